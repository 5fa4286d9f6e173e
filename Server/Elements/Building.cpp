/*
 * Creates a building entity with the find-syncer and send-sync flags turned off.
 */
#include "Building.h"

namespace Vantor3D
{
	CServerBuilding::CServerBuilding(CNetObjectMgr* pManager, IElementWorld* pWorld)
		: CServerEntity(pManager, pWorld, ELEMENT_BUILDING)
	{
		SetFlag(NETOBJECT_FIND_SYNCER, false);
		SetFlag(NETOBJECT_SEND_SYNC, false);
	}
}
