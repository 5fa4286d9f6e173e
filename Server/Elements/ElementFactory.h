#pragma once

#include <cstdint>

#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CNetObject;
	class CNetObjectMgr;
	class IElementWorld;

	// A new, unregistered element of the kind with that type code, with the kind's defaults;
	// null for the two base codes (entity, physical) and every unknown code.
	Strong<CNetObject> CreateServerElement(CNetObjectMgr* pManager, IElementWorld* pWorld, int32_t type);
}
