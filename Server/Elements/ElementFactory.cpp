/*
 * Maps an element type code to a new server element of the matching class, returned in a strong
 * reference.
 */
#include "ElementFactory.h"

#include "Blip.h"
#include "Building.h"
#include "Marker.h"
#include "Object.h"
#include "Pickup.h"
#include "Player.h"
#include "Train.h"

namespace Vantor3D
{
	Strong<CNetObject> CreateServerElement(CNetObjectMgr* pManager, IElementWorld* pWorld, int32_t type)
	{
		switch (type)
		{
			case ELEMENT_PED: return Strong<CNetObject>::Adopt(new CServerPed(pManager, pWorld));
			case ELEMENT_PLAYER: return Strong<CNetObject>::Adopt(new CServerPlayer(pManager, pWorld));
			case ELEMENT_VEHICLE: return Strong<CNetObject>::Adopt(new CServerVehicle(pManager, pWorld));
			case ELEMENT_TRAIN: return Strong<CNetObject>::Adopt(new CServerTrain(pManager, pWorld));
			case ELEMENT_OBJECT: return Strong<CNetObject>::Adopt(new CServerObject(pManager, pWorld));
			case ELEMENT_BUILDING: return Strong<CNetObject>::Adopt(new CServerBuilding(pManager, pWorld));
			// Blips, markers and pickups are built without the world.
			case ELEMENT_BLIP: return Strong<CNetObject>::Adopt(new CServerBlip(pManager));
			case ELEMENT_MARKER: return Strong<CNetObject>::Adopt(new CServerMarker(pManager));
			case ELEMENT_PICKUP: return Strong<CNetObject>::Adopt(new CServerPickup(pManager));
			// Callers must check for null before using the result.
			default: return nullptr;
		}
	}
}
