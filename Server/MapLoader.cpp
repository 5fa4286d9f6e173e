/*
 * Turns the direct children of a parsed map into server objects. Each "vehicle" or "pickup"
 * element becomes a net object of that kind, tied to the resource, placed and set up from its
 * attributes, and only then registered with the manager. Any other child is passed over, and the
 * map is still accepted.
 */
#include "MapLoader.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "OrdexServerManager.h"
#include "Elements/Pickup.h"
#include "Elements/Vehicle.h"
#include "Engine/ElementChunk.h"
#include "Scripting/Resource.h"

namespace Vantor3D
{
	namespace
	{
		// The first attribute present of the two, as a number; 0 when neither is (or for text
		// that is no number).
		double Number(const CElementChunk& element, const char* name, const char* fallback)
		{
			// The first name is tried before the fallback, so an element that carries both "posX"
			// and "x" takes "posX". strtod reads only the leading number, so "12.5m" gives 12.5
			// and "abc" gives 0.
			const char* text = element.Attribute(name);
			if (!text && fallback)
				text = element.Attribute(fallback);
			return text ? strtod(text, nullptr) : 0.0;
		}

		CVector3D Position(const CElementChunk& element)
		{
			return CVector3D(static_cast<float>(Number(element, "posX", "x")),
				static_cast<float>(Number(element, "posY", "y")), static_cast<float>(Number(element, "posZ", "z")));
		}

		void LoadVehicle(COrdexServerManager& manager, const CElementChunk& element, CResource* pResource)
		{
			// When Create gives no object, this element is left out and nothing is registered.
			// Otherwise the cast takes the created object to be a vehicle.
			Strong<CNetObject> pObject = manager.Create(ELEMENT_VEHICLE);
			auto* pVehicle = static_cast<CServerVehicle*>(pObject.Get());
			if (!pVehicle)
				return;
			pVehicle->SetResource(pResource);
			double degrees = Number(element, "angle", "rotZ");
			// The map gives degrees and the heading is set in radians: an angle of 90 becomes 90 ×
			// π / 180 ≈ 1.5708.
			pVehicle->SetHeading(static_cast<float>(degrees * M_PI / 180.0));
			pVehicle->SetPosition(Position(element));
			// The model is read in base 10, and only when the attribute is present; otherwise the
			// model is left as Create made it.
			if (const char* model = element.Attribute("model"))
				pVehicle->SetModelIndex(static_cast<int32_t>(strtol(model, nullptr, 10)));
			// Registration comes last, once resource, heading, position and model are in place.
			manager.RegisterNetObject(pVehicle);
		}

		void LoadPickup(COrdexServerManager& manager, const CElementChunk& element, CResource* pResource)
		{
			Strong<CNetObject> pObject = manager.Create(ELEMENT_PICKUP);
			auto* pPickup = static_cast<CServerPickup*>(pObject.Get());
			if (!pPickup)
				return;
			pPickup->SetResource(pResource);
			pPickup->SetPosition(Position(element));
			if (const char* model = element.Attribute("model"))
				pPickup->SetModel(static_cast<int32_t>(strtol(model, nullptr, 10)));
			manager.RegisterNetObject(pPickup);
		}
	}

	bool LoadMapElements(COrdexServerManager& manager, const CElementChunk& map, CResource* pResource)
	{
		for (size_t i = 0; i < map.GetChildCount(); ++i)
		{
			CChunk* pChild = map.GetChild(i);
			// Chunks of any other type are skipped.
			if (pChild->GetType() != CHUNK_ELEMENT)
				continue;
			const auto& element = static_cast<const CElementChunk&>(*pChild);
			// Names are compared without regard to case, so "Vehicle" and "PICKUP" load as well.
			if (strcasecmp(element.GetName().c_str(), "vehicle") == 0)
				LoadVehicle(manager, element, pResource);
			else if (strcasecmp(element.GetName().c_str(), "pickup") == 0)
				LoadPickup(manager, element, pResource);
		}
		// An element that could not be created is passed over, not reported.
		return true;
	}
}
