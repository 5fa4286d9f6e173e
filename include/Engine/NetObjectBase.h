#pragma once

#include <cstdint>

#include "Engine/VantorReference.h"

namespace Vantor3D
{
	// The id of an element that is not registered (before registration and after destruction).
	constexpr int32_t kInvalidNetworkId = -1;

	// What the argument values need of a replicated element: its network id. The replication
	// layer derives its elements from this.
	class CNetObjectBase : public CBaseObject
	{
	public:
		virtual int32_t GetNetworkId() const = 0;
		// Elements travel as net-object values that carry their id.
		CArgument* CreateArgument() override;
	};

	// Turns network ids back into elements while argument values are decoded; the object
	// manager implements it.
	class INetObjectResolver
	{
	public:
		// The registered element with that id, or null.
		virtual CNetObjectBase* FindNetObject(int32_t networkId) = 0;

	protected:
		~INetObjectResolver() = default;
	};
}
