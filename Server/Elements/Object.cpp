/*
 * Creates object elements with the find-syncer and send-sync flags cleared.
 */
#include "Object.h"

namespace Vantor3D
{
	CServerObject::CServerObject(CNetObjectMgr* pManager, IElementWorld* pWorld)
		: CServerPhysical(pManager, pWorld, ELEMENT_OBJECT)
	{
		SetFlag(NETOBJECT_FIND_SYNCER, false);
		SetFlag(NETOBJECT_SEND_SYNC, false);
	}
}
