/*
 * Adds the script properties and methods of the element kinds' classes and the game's members of
 * the Client class. Each native here gets the element manager as user data and finds its object
 * through ThisKind, ThisVehicle, ThisPed or ThisGameClient, which yield null when 'this' cannot be
 * taken as that kind. It then forwards to the element's getter, setter or action. The generic
 * natives from ElementKindBindings.h cover plain get and set pairs, and the hand-written ones
 * handle ranges, optional arguments, seats and vehicle states. RegisterElementKindMemberBindings
 * must run once the kinds' classes exist, because every step fetches them from the manager.
 */
#include "ElementKindMemberBindings.h"

#include <array>

#include "ElementKindBindings.h"
#include "Server/Elements/Train.h"
#include "Server/OrdexClient.h"

namespace Vantor3D
{
	namespace
	{
		// Vehicle and ped shorthands for ThisKind: null once the script error has been raised, so
		// callers only return false.
		CServerVehicle* ThisVehicle(CNativeState* pState, void* pUser)
		{
			return ThisKind<CServerVehicle, ELEMENT_VEHICLE>(pState, pUser);
		}

		CServerPed* ThisPed(CNativeState* pState, void* pUser)
		{
			return ThisKind<CServerPed, ELEMENT_PED>(pState, pUser);
		}

		// Locked statuses the game knows; anything above is refused.
		constexpr uint8_t kHighestLockedStatus = 6;
		// Status written when a script sets locked to true; false writes
		// CServerVehicle::kUnlockedStatus instead.
		constexpr uint32_t kLockedStatus = 2;

		bool SetLocked(CNativeState* pState, int, void* pUser)
		{
			CServerVehicle* pVehicle = ThisVehicle(pState, pUser);
			bool locked;
			if (!pVehicle || !pState->CheckBoolean(0, locked))
				return false;
			pVehicle->SetDoorsLocked(locked ? kLockedStatus : CServerVehicle::kUnlockedStatus);
			return true;
		}

		// Takes the raw status number: 0 through kHighestLockedStatus are stored, so 6 passes, but
		// 7 raises 'invalid vehicle lock status' and leaves the doors as they were.
		bool SetLockedStatus(CNativeState* pState, int, void* pUser)
		{
			CServerVehicle* pVehicle = ThisVehicle(pState, pUser);
			uint8_t status;
			if (!pVehicle || !pState->CheckNumber(0, status))
				return false;
			if (status > kHighestLockedStatus)
				return pState->Error("invalid vehicle lock status");
			pVehicle->SetDoorsLocked(status);
			return true;
		}

		// colour1 to colour4 map to Index 0 to 3 of GetColours(), and each setter changes only its
		// own slot through SetColour.
		template<size_t Index>
		bool GetColour(CNativeState* pState, int, void* pUser)
		{
			CServerVehicle* pVehicle = ThisVehicle(pState, pUser);
			if (!pVehicle)
				return false;
			AddResult(pState, pVehicle->GetColours()[Index]);
			return true;
		}

		template<size_t Index>
		bool SetColour(CNativeState* pState, int, void* pUser)
		{
			CServerVehicle* pVehicle = ThisVehicle(pState, pUser);
			uint8_t colour;
			if (!pVehicle || !pState->CheckNumber(0, colour))
				return false;
			pVehicle->SetColour(Index, colour);
			return true;
		}

		// setColours and setRGBColours: two colours, then two optional ones that default to
		// Missing.
		template<class Colour, Colour Missing, void (CServerVehicle::*Apply)(const std::array<Colour, 4>&)>
		bool SetAllColours(CNativeState* pState, int, void* pUser)
		{
			CServerVehicle* pVehicle = ThisVehicle(pState, pUser);
			// Slots the script leaves out keep Missing. setColours(3, 5) applies {3, 5, 0, 0}, and
			// setRGBColours with two colours fills the last two with opaque black. Apply runs only
			// after all four reads succeed, so a bad argument leaves the vehicle unchanged.
			std::array<Colour, 4> colours{Missing, Missing, Missing, Missing};
			if (!pVehicle || !pState->CheckNumber(0, colours[0]) || !pState->CheckNumber(1, colours[1]) ||
				!ReadOptional(pState, 2, colours[2]) || !ReadOptional(pState, 3, colours[3]))
				return false;
			(pVehicle->*Apply)(colours);
			return true;
		}

		// Opaque black.
		constexpr uint32_t kMissingRGBColour = 0xFF000000;

		// Runs a vehicle method that takes no arguments, such as fix, on 'this' and returns
		// nothing to the script.
		template<void (CServerVehicle::*Action)()>
		bool VehicleAction(CNativeState* pState, int, void* pUser)
		{
			CServerVehicle* pVehicle = ThisVehicle(pState, pUser);
			if (!pVehicle)
				return false;
			(pVehicle->*Action)();
			return true;
		}

		bool RandomiseColours(CNativeState* pState, int, void* pUser)
		{
			CServerVehicle* pVehicle = ThisVehicle(pState, pUser);
			if (!pVehicle)
				return false;
			// Randomising is followed by ApplyColourChanges, a two-call sequence that
			// VehicleAction cannot express because it calls a single method.
			pVehicle->RandomiseColours();
			pVehicle->ApplyColourChanges();
			return true;
		}

		bool GetOccupant(CNativeState* pState, int, void* pUser)
		{
			CServerVehicle* pVehicle = ThisVehicle(pState, pUser);
			int32_t seat;
			if (!pVehicle || !pState->CheckNumber(0, seat))
				return false;
			// A negative seat yields null without calling GetOccupant; a seat of zero or more goes
			// to the vehicle as given.
			AddResult(pState, seat < 0 ? nullptr : pVehicle->GetOccupant(static_cast<size_t>(seat)));
			return true;
		}

		bool GetOccupants(CNativeState* pState, int, void* pUser)
		{
			CServerVehicle* pVehicle = ThisVehicle(pState, pUser);
			if (!pVehicle)
				return false;
			auto pOccupants = Strong<CArgumentArray>::Adopt(new CArgumentArray());
			// Empty seats are skipped, so positions in the returned array are not seat numbers: a
			// vehicle with only seat 2 filled returns a one-element array.
			for (size_t seat = 0; seat < CServerVehicle::kSeatCount; ++seat)
			{
				if (CServerPed* pPed = pVehicle->GetOccupant(seat))
					pOccupants->AddObject(pPed);
			}
			pState->m_RVal.Append(std::move(pOccupants));
			return true;
		}

		// A ped counts as seated while it is in a vehicle that it names.
		bool IsSeated(const CServerPed* pPed)
		{
			return pPed->GetVehicleEnteringState() == VEHICLE_STATE_IN_VEHICLE && pPed->GetVehicleId() != kInvalidNetworkId;
		}

		bool GetPedVehicle(CNativeState* pState, int, void* pUser)
		{
			CServerPed* pPed = ThisPed(pState, pUser);
			if (!pPed)
				return false;
			// Anything short of IsSeated, such as a ped still entering, yields null even when
			// GetVehicle would name a vehicle.
			AddResult(pState, IsSeated(pPed) ? pPed->GetVehicle() : nullptr);
			return true;
		}

		bool GetPedSeat(CNativeState* pState, int, void* pUser)
		{
			CServerPed* pPed = ThisPed(pState, pUser);
			if (!pPed)
				return false;
			// -1 means not seated, for example while entering or exiting, so scripts must not use
			// it as a seat index.
			AddResult(pState, IsSeated(pPed) ? int32_t{pPed->GetSeat()} : int32_t{-1});
			return true;
		}

		// Whether the ped's vehicle state is one of the states given.
		template<eVehicleEnteringState... States>
		bool IsInVehicleState(CNativeState* pState, int, void* pUser)
		{
			CServerPed* pPed = ThisPed(pState, pUser);
			if (!pPed)
				return false;
			eVehicleEnteringState state = pPed->GetVehicleEnteringState();
			// The fold is true when the state equals any listed state; isEnteringVehicle passes
			// two states, so both entering phases count.
			AddResult(pState, ((state == States) || ...));
			return true;
		}

		bool WarpIntoVehicle(CNativeState* pState, int, void* pUser)
		{
			CServerPed* pPed = ThisPed(pState, pUser);
			CBaseObject* pObject = nullptr;
			// When argument 0 yields no vehicle, the seat argument is never read; otherwise the
			// seat must follow, as the 'txi' signature lists.
			if (!pPed || !pState->CheckClass(ManagerOf(pUser)->GetKindClass(ELEMENT_VEHICLE), 0, true, &pObject))
				return false;
			// The cast also turns an object of another kind that passed the class check into null,
			// which takes the ped out rather than raising an error.
			auto* pVehicle = dynamic_cast<CServerVehicle*>(pObject);
			if (!pVehicle)
			{
				// Null takes the ped out of whatever it is in.
				pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_STATE_NONE);
				return true;
			}
			uint8_t seat;
			if (!pState->CheckNumber(1, seat))
				return false;
			pPed->SetVehicleEnteringState(pVehicle, seat, VEHICLE_STATE_IN_VEHICLE);
			return true;
		}

		bool GiveWeapon(CNativeState* pState, int, void* pUser)
		{
			CServerPed* pPed = ThisPed(pState, pUser);
			int32_t weapon, ammunition;
			// current starts false, so giveWeapon(weapon, ammunition) leaves the flag off; an
			// explicit null or undefined also keeps false through ReadOptional.
			bool current = false;
			if (!pPed || !pState->CheckNumber(0, weapon) || !pState->CheckNumber(1, ammunition) ||
				!ReadOptional(pState, 2, current))
				return false;
			pPed->GiveWeapon(weapon, ammunition, current);
			return true;
		}

		// Stricter than ThisClient: besides the Client class, 'this' must be a COrdexClient,
		// otherwise 'Client expected for this' is raised and null returned.
		COrdexClient* ThisGameClient(CNativeState* pState, void* pUser)
		{
			CBaseObject* pObject = nullptr;
			if (!pState->GetThis(ManagerOf(pUser)->GetClientClass(), &pObject))
				return nullptr;
			auto* pClient = dynamic_cast<COrdexClient*>(pObject);
			if (!pClient)
				pState->Error("Client expected for 'this'");
			return pClient;
		}

		// Client counterparts of GetKindValue and SetKindValue, built on ThisGameClient and given
		// the manager as user data.
		template<auto Getter>
		bool GetClientValue(CNativeState* pState, int, void* pUser)
		{
			COrdexClient* pClient = ThisGameClient(pState, pUser);
			if (!pClient)
				return false;
			AddResult(pState, (pClient->*Getter)());
			return true;
		}

		template<class V, auto Setter>
		bool SetClientValue(CNativeState* pState, int, void* pUser)
		{
			COrdexClient* pClient = ThisGameClient(pState, pUser);
			V value{};
			if (!pClient || !ReadArgument(pState, 0, value))
				return false;
			(pClient->*Setter)(value);
			return true;
		}

		// The property type tells scripts what the getter returns, while the setter's V decides
		// how argument 0 is read; interior, for instance, is read into a uint8_t.
		void RegisterEntityMembers(COrdexServerManager& manager)
		{
			using E = CServerEntity;
			constexpr int32_t kEntity = ELEMENT_ENTITY;
			ReflectedClass* pEntity = manager.GetKindClass(kEntity);
			pEntity->AddProperty(&manager, "modelIndex", ARGUMENT_INTEGER, GetKindValue<E, kEntity, &E::GetModelIndex>,
				SetKindValue<E, kEntity, int32_t, &E::SetModelIndex>);
			pEntity->AddProperty(&manager, "interior", ARGUMENT_INTEGER, GetKindValue<E, kEntity, &E::GetInterior>,
				SetKindValue<E, kEntity, uint8_t, &E::SetInterior>);
			pEntity->AddProperty(&manager, "matrix", ARGUMENT_MATRIX4X4, GetKindValue<E, kEntity, &E::GetMatrix>,
				SetKindValue<E, kEntity, CMatrix4x4, &E::SetMatrix>);
			pEntity->AddProperty(&manager, "heading", ARGUMENT_FLOAT, GetKindValue<E, kEntity, &E::GetHeading>,
				SetKindValue<E, kEntity, float, &E::SetHeading>);

			using P = CServerPhysical;
			constexpr int32_t kPhysical = ELEMENT_PHYSICAL;
			ReflectedClass* pPhysical = manager.GetKindClass(kPhysical);
			pPhysical->AddProperty(&manager, "velocity", ARGUMENT_VECTOR3D, GetKindValue<P, kPhysical, &P::GetVelocity>,
				SetKindValue<P, kPhysical, CVector3D, &P::SetVelocity>);
			pPhysical->AddProperty(&manager, "turnVelocity", ARGUMENT_VECTOR3D,
				GetKindValue<P, kPhysical, &P::GetTurnVelocity>,
				SetKindValue<P, kPhysical, CVector3D, &P::SetTurnVelocity>);
		}

		void RegisterVehicleMembers(COrdexServerManager& manager)
		{
			using V = CServerVehicle;
			constexpr int32_t kVehicle = ELEMENT_VEHICLE;
			ReflectedClass* pVehicle = manager.GetKindClass(kVehicle);
			// locked and lockedStatus write the same door state: locked maps a boolean to
			// kLockedStatus or the unlocked status, and lockedStatus takes the checked number.
			pVehicle->AddProperty(&manager, "locked", ARGUMENT_BOOLEAN, GetKindValue<V, kVehicle, &V::IsLocked>, SetLocked);
			pVehicle->AddProperty(&manager, "lockedStatus", ARGUMENT_INTEGER,
				GetKindValue<V, kVehicle, &V::GetLockedStatus>, SetLockedStatus);
			pVehicle->AddProperty(&manager, "engine", ARGUMENT_BOOLEAN, GetKindValue<V, kVehicle, &V::GetEngine>,
				SetKindValue<V, kVehicle, bool, &V::SetEngine>);
			pVehicle->AddProperty(&manager, "colour1", ARGUMENT_INTEGER, GetColour<0>, SetColour<0>);
			pVehicle->AddProperty(&manager, "colour2", ARGUMENT_INTEGER, GetColour<1>, SetColour<1>);
			pVehicle->AddProperty(&manager, "colour3", ARGUMENT_INTEGER, GetColour<2>, SetColour<2>);
			pVehicle->AddProperty(&manager, "colour4", ARGUMENT_INTEGER, GetColour<3>, SetColour<3>);
			// The 'tii' signatures list only the two required colours; SetAllColours reads the
			// optional third and fourth itself.
			pVehicle->RegisterFunction("setColours", "tii", SetAllColours<uint8_t, 0, &V::SetColours>, &manager);
			pVehicle->RegisterFunction("setRGBColours", "tii",
				SetAllColours<uint32_t, kMissingRGBColour, &V::SetRGBColours>, &manager);
			pVehicle->RegisterFunction("randomiseColours", "t", RandomiseColours, &manager);
			pVehicle->RegisterFunction("fix", "t", VehicleAction<&V::Fix>, &manager);
			pVehicle->AddProperty(&manager, "strongGrip", ARGUMENT_BOOLEAN, GetKindValue<V, kVehicle, &V::GetStrongGrip>,
				SetKindValue<V, kVehicle, bool, &V::SetStrongGrip>);
			pVehicle->RegisterFunction("getOccupant", "ti", GetOccupant, &manager);
			pVehicle->RegisterFunction("getOccupants", "t", GetOccupants, &manager);
		}

		void RegisterTrainMembers(COrdexServerManager& manager)
		{
			// Clients learn each of these from the train's next create or sync record.
			using T = CServerTrain;
			constexpr int32_t kTrain = ELEMENT_TRAIN;
			ReflectedClass* pTrain = manager.GetKindClass(kTrain);
			pTrain->AddProperty(&manager, "track", ARGUMENT_INTEGER, GetKindValue<T, kTrain, &T::GetTrack>,
				SetKindValue<T, kTrain, uint8_t, &T::SetTrack>);
			pTrain->AddProperty(&manager, "trackPosition", ARGUMENT_FLOAT, GetKindValue<T, kTrain, &T::GetTrackPosition>,
				SetKindValue<T, kTrain, float, &T::SetTrackPosition>);
			pTrain->AddProperty(&manager, "speed", ARGUMENT_FLOAT, GetKindValue<T, kTrain, &T::GetSpeed>,
				SetKindValue<T, kTrain, float, &T::SetSpeed>);
			pTrain->AddProperty(&manager, "derailed", ARGUMENT_BOOLEAN, GetKindValue<T, kTrain, &T::IsDerailed>,
				SetKindValue<T, kTrain, bool, &T::SetDerailed>);
			pTrain->AddProperty(&manager, "headlights", ARGUMENT_BOOLEAN, GetKindValue<T, kTrain, &T::GetHeadlights>,
				SetKindValue<T, kTrain, bool, &T::SetHeadlights>);
			pTrain->AddProperty(&manager, "taillights", ARGUMENT_BOOLEAN, GetKindValue<T, kTrain, &T::GetTaillights>,
				SetKindValue<T, kTrain, bool, &T::SetTaillights>);
		}

		void RegisterPedMembers(COrdexServerManager& manager)
		{
			using P = CServerPed;
			constexpr int32_t kPed = ELEMENT_PED;
			ReflectedClass* pPed = manager.GetKindClass(kPed);
			// skin reads and writes the ped's model index as int32_t, the same value that
			// modelIndex gives on the entity class.
			pPed->AddProperty(&manager, "skin", ARGUMENT_INTEGER, GetKindValue<P, kPed, &P::GetModelIndex>,
				SetKindValue<P, kPed, int32_t, &P::SetModelIndex>);
			// A null setter makes the property read-only to scripts: vehicle, seat, health, armour
			// and the weapon fields cannot be assigned here.
			pPed->AddProperty(&manager, "vehicle", ARGUMENT_OBJECT, GetPedVehicle, nullptr);
			pPed->AddProperty(&manager, "seat", ARGUMENT_INTEGER, GetPedSeat, nullptr);
			pPed->AddProperty(&manager, "health", ARGUMENT_FLOAT, GetKindValue<P, kPed, &P::GetHealth>, nullptr);
			pPed->AddProperty(&manager, "armour", ARGUMENT_FLOAT, GetKindValue<P, kPed, &P::GetArmour>, nullptr);
			pPed->AddProperty(&manager, "weapon", ARGUMENT_INTEGER, GetKindValue<P, kPed, &P::GetWeapon>, nullptr);
			pPed->AddProperty(&manager, "weaponAmmunition", ARGUMENT_INTEGER, GetKindValue<P, kPed, &P::GetAmmunition>,
				nullptr);
			pPed->AddProperty(&manager, "weaponClipAmmunition", ARGUMENT_INTEGER,
				GetKindValue<P, kPed, &P::GetClipAmmunition>, nullptr);
			pPed->AddProperty(&manager, "weaponState", ARGUMENT_INTEGER, GetKindValue<P, kPed, &P::GetWeaponState>,
				nullptr);
			pPed->AddProperty(&manager, "isEnteringVehicle", ARGUMENT_BOOLEAN,
				IsInVehicleState<VEHICLE_STATE_ENTERING, VEHICLE_STATE_ENTERING_SEAT>, nullptr);
			pPed->AddProperty(&manager, "isExitingVehicle", ARGUMENT_BOOLEAN, IsInVehicleState<VEHICLE_STATE_EXITING>,
				nullptr);
			// The bool after the bar in 'tii|b' is optional, which GiveWeapon handles through
			// ReadOptional.
			pPed->RegisterFunction("warpIntoVehicle", "txi", WarpIntoVehicle, &manager);
			pPed->RegisterFunction("giveWeapon", "tii|b", GiveWeapon, &manager);
		}

		void RegisterClientMembers(COrdexServerManager& manager)
		{
			using C = COrdexClient;
			// Both members go on the Client class the manager holds, and their natives fail unless
			// 'this' is a COrdexClient.
			manager.GetClientClass()->AddProperty(&manager, "cameraInterior", ARGUMENT_INTEGER,
				GetClientValue<&C::GetCameraInterior>, SetClientValue<uint8_t, &C::SendCameraInterior>);
			manager.GetClientClass()->AddProperty(&manager, "trainers", ARGUMENT_BOOLEAN, GetClientValue<&C::HasTrainers>,
				SetClientValue<bool, &C::SetTrainers>);
		}
	}

	// The manager must already return the kinds' classes and the client class, since no step here
	// creates a class.
	void RegisterElementKindMemberBindings(COrdexServerManager& manager)
	{
		RegisterEntityMembers(manager);
		RegisterVehicleMembers(manager);
		RegisterTrainMembers(manager);
		RegisterPedMembers(manager);
		RegisterClientMembers(manager);
	}
}
