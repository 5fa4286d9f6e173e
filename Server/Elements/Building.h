#pragma once

#include "Entity.h"

namespace Vantor3D
{
	// A fixed building of the world; nobody syncs it.
	class CServerBuilding : public CServerEntity
	{
	public:
		CServerBuilding(CNetObjectMgr* pManager, IElementWorld* pWorld);
	};
}
