/*
 * Creates the game namespace's class for each element kind and the functions that create elements
 * of those kinds, spawn players, fade client cameras and list or count elements. These natives get
 * the COrdexServerManager as their user data, and it supplies the kind classes, the client class,
 * element creation and registration. Creation follows one path: arguments are checked, the manager
 * creates an element of the requested type, the element is configured, and AddToWorld gives it the
 * caller's resource, registers it and returns it. Registration order matters: the client class and
 * the kind classes are stored in the manager before the natives and member bindings that read
 * them.
 */
#include "ElementKindBindings.h"

#include <iterator>
#include <utility>

#include "ElementKindMemberBindings.h"
#include "Engine/BinaryStream.h"
#include "Multiplayer/NetMachine.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "Scripting/ScriptingVM.h"
#include "Server/Elements/Blip.h"
#include "Server/Elements/Building.h"
#include "Server/Elements/Marker.h"
#include "Server/Elements/Object.h"
#include "Server/Elements/Pickup.h"
#include "Server/Elements/Player.h"
#include "Server/Elements/Train.h"

namespace Vantor3D
{
	namespace
	{
		// One script class to create; baseType names the already-registered kind class it derives
		// from.
		struct tKindClass
		{
			const char* name;
			int32_t type;
			int32_t baseType; // ELEMENT_ELEMENT: the class derives from Element itself
		};

		// In the order the game namespace lists them, each after its base.
		constexpr tKindClass kKindClasses[] = {
			{"Entity", ELEMENT_ENTITY, ELEMENT_ELEMENT},
			{"Physical", ELEMENT_PHYSICAL, ELEMENT_ENTITY},
			{"Ped", ELEMENT_PED, ELEMENT_PHYSICAL},
			{"Player", ELEMENT_PLAYER, ELEMENT_PED},
			{"Vehicle", ELEMENT_VEHICLE, ELEMENT_PHYSICAL},
			{"Train", ELEMENT_TRAIN, ELEMENT_VEHICLE},
			{"Blip", ELEMENT_BLIP, ELEMENT_ELEMENT},
			{"Object", ELEMENT_OBJECT, ELEMENT_PHYSICAL},
			{"Building", ELEMENT_BUILDING, ELEMENT_ENTITY},
			{"Pickup", ELEMENT_PICKUP, ELEMENT_ELEMENT},
			{"Marker", ELEMENT_MARKER, ELEMENT_ELEMENT},
		};

		// The game model that runs on rails.
		constexpr int32_t kTrainModel = 124;
		// Size used when createBlip or createBlipAttachedTo omit argument 2.
		constexpr uint8_t kScriptBlipSize = 2;
		// Radius used when createSphere omits argument 1.
		constexpr float kSphereRadius = 3.0f;
		// Pickup type used when createPickup omits argument 2.
		constexpr uint8_t kDefaultPickupType = 2;
		// Rejected before any pickup is created.
		constexpr uint8_t kInvalidPickupType = 0;
		// Duration used when fadeCamera omits argument 2.
		constexpr float kDefaultFadeDuration = 1.0f;

		// Named arrays, so the create templates can take them as template arguments.
		constexpr char kFailedVehicle[] = "Failed to create vehicle";
		constexpr char kFailedBuilding[] = "Failed to create building";
		constexpr char kFailedObject[] = "Failed to create object";
		constexpr char kFailedPed[] = "Failed to create ped";
		constexpr char kFailedPlayer[] = "Failed to create player";
		constexpr char kFailedBlip[] = "Failed to create blip";
		constexpr char kFailedPickup[] = "Failed to create pickup";
		constexpr char kFailedMarker[] = "Failed to create marker";

		// A new element of the kind, or null.
		template<class T>
		Strong<T> NewElement(void* pUser, int32_t type)
		{
			// When the created element is not a T, the cast yields null and the caller reports the
			// same failure as a failed creation.
			Strong<CNetObject> pElement = ManagerOf(pUser)->Create(type);
			return dynamic_cast<T*>(pElement.Get());
		}

		// The new element joins the world, owned by the calling script's resource, and is
		// handed to the script; on failure the script gets the message and the element is
		// not registered.
		bool AddToWorld(CNativeState* pState, void* pUser, CNetObject* pElement, const char* failure)
		{
			// A null element gets the kind's failure message as a script error.
			if (!pElement)
				return pState->Error("%s", failure);
			CScriptEnvironment* pEnvironment = pState->GetEnvironment();
			// The resource is set before registration; without an environment the element has no
			// resource.
			pElement->SetResource(pEnvironment ? pEnvironment->GetOwner() : nullptr);
			if (!ManagerOf(pUser)->RegisterNetObject(pElement))
				return pState->Error("%s", failure);
			pState->m_RVal.AddObject(pElement);
			return true;
		}

		// The model and the optional position of a new entity.
		bool ReadEntityArguments(CNativeState* pState, int32_t& model, CVector3D& position)
		{
			// The model is required. The position is read only when argument 1 is present.
			return pState->CheckNumber(0, model) && ReadOptional(pState, 1, position);
		}

		// A new entity of the type with the model and position, or null.
		template<class T>
		Strong<T> NewEntity(void* pUser, int32_t type, int32_t model, const CVector3D& position)
		{
			Strong<T> pEntity = NewElement<T>(pUser, type);
			if (pEntity)
			{
				// Applied only when creation succeeded; a null entity is left for AddToWorld to
				// report.
				pEntity->SetModelIndex(model);
				pEntity->SetPosition(position);
			}
			return pEntity;
		}

		template<class T, int32_t Type, const char* Failure>
		bool CreateEntity(CNativeState* pState, int, void* pUser)
		{
			int32_t model;
			CVector3D position;
			// Short-circuiting means no element is created when the arguments fail.
			return ReadEntityArguments(pState, model, position) &&
				AddToWorld(pState, pUser, NewEntity<T>(pUser, Type, model, position), Failure);
		}

		bool CreateVehicle(CNativeState* pState, int, void* pUser)
		{
			int32_t model;
			CVector3D position;
			if (!ReadEntityArguments(pState, model, position))
				return false;
			// Setting the model picks the vehicle's colours from the game's table.
			int32_t type = model == kTrainModel ? ELEMENT_TRAIN : ELEMENT_VEHICLE;
			// For example, model 124 requests an ELEMENT_TRAIN but still casts it to
			// CServerVehicle, so it succeeds only if that cast holds.
			return AddToWorld(pState, pUser, NewEntity<CServerVehicle>(pUser, type, model, position), kFailedVehicle);
		}

		// Peds and players announce themselves to scripts once they are in the world.
		template<class T, int32_t Type, const char* Failure>
		bool CreatePed(CNativeState* pState, int, void* pUser)
		{
			int32_t model;
			CVector3D position;
			if (!ReadEntityArguments(pState, model, position))
				return false;
			Strong<T> pPed = NewEntity<T>(pUser, Type, model, position);
			if (!AddToWorld(pState, pUser, pPed, Failure))
				return false;
			// Reached only after successful registration, which also guarantees pPed is non-null.
			pPed->OnSpawned();
			return true;
		}

		// The value field holds an icon when one is given, else the colour.
		void SetBlipLook(CServerBlip* pBlip, uint8_t flags, uint32_t icon, uint8_t size, uint32_t colour)
		{
			// For example, icon 0 stores the colour as the value and leaves flags as given, while
			// a non-zero icon stores the icon and adds FLAG_ICON.
			pBlip->SetSize(size);
			pBlip->SetValue(icon != 0 ? icon : colour);
			pBlip->SetBlipFlags(icon != 0 ? flags | CServerBlip::FLAG_ICON : flags);
		}

		bool CreateBlip(CNativeState* pState, int, void* pUser)
		{
			// icon is required, so it needs no default; colour stays 0 when omitted.
			uint32_t icon, colour = 0;
			CVector3D position;
			uint8_t size = kScriptBlipSize;
			if (!pState->CheckNumber(0, icon) || !pState->CheckVector3D(1, position) || !ReadOptional(pState, 2, size) ||
				!ReadOptional(pState, 3, colour))
				return false;
			Strong<CServerBlip> pBlip = NewElement<CServerBlip>(pUser, ELEMENT_BLIP);
			if (pBlip)
			{
				// The flags the blip already has are kept, and only FLAG_ICON may be added.
				SetBlipLook(pBlip, pBlip->GetBlipFlags(), icon, size, colour);
				pBlip->SetPosition(position);
			}
			return AddToWorld(pState, pUser, pBlip, kFailedBlip);
		}

		bool CreateBlipAttachedTo(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pParent = nullptr;
			uint32_t icon, colour = 0;
			uint8_t size = kScriptBlipSize;
			bool flag0 = true, flag1 = false;
			// Checked against the Element class registered for ELEMENT_ELEMENT, so a parent of any
			// kind is accepted.
			ReflectedClass* pElementClass = ManagerOf(pUser)->GetKindClass(ELEMENT_ELEMENT);
			if (!pState->CheckClass(pElementClass, 0, false, &pParent) || !pState->CheckNumber(1, icon) ||
				!ReadOptional(pState, 2, size) || !ReadOptional(pState, 3, colour) || !ReadOptional(pState, 4, flag0) ||
				!ReadOptional(pState, 5, flag1))
				return false;
			Strong<CServerBlip> pBlip = NewElement<CServerBlip>(pUser, ELEMENT_BLIP);
			// A parent whose child slots are all taken cannot carry the blip.
			if (!pBlip || !pBlip->SetParent(pParent))
				return pState->Error("%s", kFailedBlip);
			// These flags replace the blip's own; flag0 defaults to on and flag1 to off.
			uint8_t flags = (flag0 ? CServerBlip::FLAG_0 : 0) | (flag1 ? CServerBlip::FLAG_1 : 0);
			SetBlipLook(pBlip, flags, icon, size, colour);
			if (AddToWorld(pState, pUser, pBlip, kFailedBlip))
				return true;
			// Undoes the parenting when registration fails, so the parent does not keep the
			// unregistered blip as a child.
			pBlip->SetParent(nullptr);
			return false;
		}

		bool CreatePickup(CNativeState* pState, int, void* pUser)
		{
			int32_t model;
			CVector3D position;
			uint8_t type = kDefaultPickupType;
			// Only the model is required; position and type are optional.
			if (!pState->CheckNumber(0, model) || !ReadOptional(pState, 1, position) || !ReadOptional(pState, 2, type))
				return false;
			// Clients cannot make a pickup of type 0.
			if (type == kInvalidPickupType)
				return pState->Error("Pickup type 0 is invalid");
			// The type is validated first, so an invalid type never creates an element.
			Strong<CServerPickup> pPickup = NewElement<CServerPickup>(pUser, ELEMENT_PICKUP);
			if (pPickup)
			{
				pPickup->SetModel(model);
				pPickup->SetPosition(position);
				pPickup->SetPickupType(type);
			}
			return AddToWorld(pState, pUser, pPickup, kFailedPickup);
		}

		bool CreateSphere(CNativeState* pState, int, void* pUser)
		{
			CVector3D position;
			float radius = kSphereRadius;
			if (!pState->CheckVector3D(0, position) || !ReadOptional(pState, 1, radius))
				return false;
			// The sphere is a marker; only its position and radius are set here.
			Strong<CServerMarker> pMarker = NewElement<CServerMarker>(pUser, ELEMENT_MARKER);
			if (pMarker)
			{
				pMarker->SetPosition(position);
				pMarker->SetRadius(radius);
			}
			return AddToWorld(pState, pUser, pMarker, kFailedMarker);
		}

		// The client is always argument 0 and must not be null.
		bool CheckClient(CNativeState* pState, void* pUser, CNetMachine*& pClient)
		{
			return pState->CheckClass(ManagerOf(pUser)->GetClientClass(), 0, false, &pClient);
		}

		// The client's new player element, or null when it could not be registered.
		bool SpawnClientPlayer(CNativeState* pState, int, void* pUser)
		{
			CNetMachine* pClient = nullptr;
			CVector3D position;
			tSpawnOptions options;
			if (!CheckClient(pState, pUser, pClient) || !pState->CheckVector3D(1, position) ||
				!ReadOptional(pState, 2, options.m_fHeading) || !ReadOptional(pState, 3, options.m_iModel) ||
				!ReadOptional(pState, 4, options.m_ucInterior) || !ReadOptional(pState, 5, options.m_iDimension))
				return false;
			// Options not given by the script keep their default values. The spawned player, or
			// null, is returned as it stands.
			AddResult(pState, ManagerOf(pUser)->SpawnPlayer(pClient, position, options).Get());
			return true;
		}

		// Message 108: flags (bit 0 fade in, bit 1 a colour follows), duration, the colour.
		bool FadeCamera(CNativeState* pState, int, void* pUser)
		{
			CNetMachine* pClient = nullptr;
			bool fadeIn;
			float duration = kDefaultFadeDuration;
			uint32_t colour = 0;
			if (!CheckClient(pState, pUser, pClient) || !pState->CheckBoolean(1, fadeIn) ||
				!ReadOptional(pState, 2, duration) || !ReadOptional(pState, 3, colour))
				return false;
			Packet packet(SERVER_CAMERA_FADE);
			CBinaryWriter writer(&packet);
			// For example, fading in with a colour writes 3, and fading out without one writes 0.
			// A colour of 0 cannot be sent, since it also means "no colour follows".
			writer.WriteUInt8(static_cast<uint8_t>((fadeIn ? 1 : 0) | (colour != 0 ? 2 : 0)));
			writer.WriteSingle(duration);
			if (colour != 0)
				writer.WriteUInt32(colour);
			pClient->SendPacket(&packet);
			return true;
		}

		// One native pair per entry: listName returns the matching elements, countName their
		// number.
		struct tElementList
		{
			const char* listName;
			const char* countName;
			int32_t type;
		};

		constexpr tElementList kElementLists[] = {
			{"getElements", "getElementCount", ELEMENT_ELEMENT},
			{"getPhysicals", "getPhysicalCount", ELEMENT_PHYSICAL},
			{"getPeds", "getPedCount", ELEMENT_PED},
			{"getPlayers", "getPlayerCount", ELEMENT_PLAYER},
			{"getVehicles", "getVehicleCount", ELEMENT_VEHICLE},
			{"getTrains", "getTrainCount", ELEMENT_TRAIN},
			{"getObjects", "getObjectCount", ELEMENT_OBJECT},
			{"getBuildings", "getBuildingCount", ELEMENT_BUILDING},
			{"getBlips", "getBlipCount", ELEMENT_BLIP},
			{"getPickups", "getPickupCount", ELEMENT_PICKUP},
			{"getMarkers", "getMarkerCount", ELEMENT_MARKER},
		};

		// Calls visit with every registered element whose type includes all bits of type, in
		// table order.
		template<class Visitor>
		void VisitElements(COrdexServerManager* pManager, int32_t type, Visitor&& visit)
		{
			// remaining counts down the occupied slots, so the scan stops after the last
			// registered element rather than at kCapacity.
			size_t remaining = pManager->GetCount();
			for (size_t slot = 0; remaining > 0 && slot < CNetObjectMgr::kCapacity; ++slot)
			{
				CNetObject* pElement = pManager->GetAt(slot);
				if (!pElement)
					continue;
				--remaining;
				if (pElement->IsType(type))
					visit(pElement);
			}
		}

		template<int32_t Type>
		bool GetElementList(CNativeState* pState, int, void* pUser)
		{
			auto pElements = Strong<CArgumentArray>::Adopt(new CArgumentArray());
			VisitElements(ManagerOf(pUser), Type, [&](CNetObject* pElement) { pElements->AddObject(pElement); });
			pState->m_RVal.Append(std::move(pElements));
			return true;
		}

		template<int32_t Type>
		bool GetElementCount(CNativeState* pState, int, void* pUser)
		{
			int32_t count = 0;
			VisitElements(ManagerOf(pUser), Type, [&](CNetObject*) { ++count; });
			// Counts using the same matching rule as the list, so the count always equals the
			// length of the matching list.
			AddResult(pState, count);
			return true;
		}

		// The first fold registers every list function, the second every count function; none
		// takes arguments.
		template<size_t... Index>
		void RegisterElementLists(ReflectedNamespace& global, void* pUser, std::index_sequence<Index...>)
		{
			(global.RegisterFunction(kElementLists[Index].listName, "", GetElementList<kElementLists[Index].type>, pUser),
				...);
			(global.RegisterFunction(kElementLists[Index].countName, "", GetElementCount<kElementLists[Index].type>, pUser),
				...);
		}

		void RegisterKindClasses(ReflectedNamespace& game, COrdexServerManager& manager, ReflectedClass* pElementClass)
		{
			// Element goes in first so that Entity, Blip, Pickup and Marker find their base. Each
			// later entry relies on its base already being stored by the table order.
			manager.AddKindClass(ELEMENT_ELEMENT, pElementClass);
			for (const tKindClass& kind : kKindClasses)
				manager.AddKindClass(kind.type, game.NewClass(kind.name, manager.GetKindClass(kind.baseType)));
			// Clients know car generators; no element of this server is one.
			game.NewClass("CarGenerator", pElementClass);
		}

		void RegisterCreateFunctions(ReflectedNamespace& game, COrdexServerManager& manager)
		{
			COrdexServerManager* pManager = &manager;
			game.RegisterFunction("createVehicle", "i|v", CreateVehicle, pManager);
			game.RegisterFunction("createBuilding", "i|v", CreateEntity<CServerBuilding, ELEMENT_BUILDING, kFailedBuilding>,
				pManager);
			game.RegisterFunction("createObject", "i|v", CreateEntity<CServerObject, ELEMENT_OBJECT, kFailedObject>,
				pManager);
			game.RegisterFunction("createPed", "i|v", CreatePed<CServerPed, ELEMENT_PED, kFailedPed>, pManager);
			game.RegisterFunction("createPlayer", "i|v", CreatePed<CServerPlayer, ELEMENT_PLAYER, kFailedPlayer>, pManager);
			game.RegisterFunction("createBlip", "iv|ii", CreateBlip, pManager);
			game.RegisterFunction("createBlipAttachedTo", "xi|iibb", CreateBlipAttachedTo, pManager);
			game.RegisterFunction("createPickup", "i|vi", CreatePickup, pManager);
			game.RegisterFunction("createSphere", "v|f", CreateSphere, pManager);
		}

		void RegisterWorldFunctions(ReflectedNamespace& global, ReflectedNamespace& game, COrdexServerManager& manager)
		{
			COrdexServerManager* pManager = &manager;
			// Only spawnPlayer lives solely in the global namespace.
			global.RegisterFunction("spawnPlayer", "xv|fiii", SpawnClientPlayer, pManager);
			global.RegisterFunction("fadeCamera", "xb|fi", FadeCamera, pManager);
			// The same native, reachable from both namespaces.
			game.RegisterFunction("fadeCamera", "xb|fi", FadeCamera, pManager);
			// List and count functions go into the global namespace, not the game one.
			RegisterElementLists(global, pManager, std::make_index_sequence<std::size(kElementLists)>());
		}
	}

	void RegisterElementKindBindings(ReflectedNamespace& global, ReflectedNamespace& game, COrdexServerManager& manager,
		ReflectedClass* pElementClass, ReflectedClass* pClientClass)
	{
		// Set first, because CheckClient and createBlipAttachedTo read classes back from the
		// manager.
		manager.SetClientClass(pClientClass);
		RegisterKindClasses(game, manager, pElementClass);
		RegisterCreateFunctions(game, manager);
		RegisterWorldFunctions(global, game, manager);
		// Runs last, when the manager holds every kind class.
		RegisterElementKindMemberBindings(manager);
	}
}
