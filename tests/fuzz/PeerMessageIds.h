#pragma once

// The messages the peer-message harness sends, picked by one byte of its input: what clients
// exchange through the server and the key events that reach key binds.

#include <cstdint>
#include <vector>

#include "Network/MessageIds.h"

namespace ZelkorFuzz
{
	inline const std::vector<uint32_t> kPeerMessageIds = {Vantor3D::CLIENT_KEY_EVENT,
		Vantor3D::CLIENT_VEHICLE_CREATION_REQUEST, Vantor3D::CLIENT_PED_CREATION_REQUEST, Vantor3D::CLIENT_SESSION_RELAY,
		Vantor3D::CLIENT_SESSION_STATE, Vantor3D::CLIENT_SESSION_REQUEST, Vantor3D::CLIENT_SESSION_DATA,
		Vantor3D::CLIENT_SESSION_DATA_QUERY, Vantor3D::CLIENT_SESSION_TAGGED_RELAY, Vantor3D::CLIENT_SESSION_ENTER,
		Vantor3D::CLIENT_DUN_NETWORK_EVENT, Vantor3D::CLIENT_ELEMENT_SYNC, Vantor3D::CLIENT_READY};
}
