#pragma once

#include "Physical.h"

namespace Vantor3D
{
	// A movable object of the world; nobody syncs it.
	class CServerObject : public CServerPhysical
	{
	public:
		CServerObject(CNetObjectMgr* pManager, IElementWorld* pWorld);
	};
}
