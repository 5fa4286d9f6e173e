// The members the element kinds' classes add to Element (Entity, Physical, Vehicle, Train,
// Ped) and the game's members of Client.
#include <array>

#include "ElementKindBindings.h"
#include "Server/OrdexClient.h"
#include "Server/Elements/Train.h"

namespace Vantor3D
{
	namespace
	{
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
			std::array<Colour, 4> colours{Missing, Missing, Missing, Missing};
			if (!pVehicle || !pState->CheckNumber(0, colours[0]) || !pState->CheckNumber(1, colours[1]) ||
				!ReadOptional(pState, 2, colours[2]) || !ReadOptional(pState, 3, colours[3]))
				return false;
			(pVehicle->*Apply)(colours);
			return true;
		}

		// Opaque black.
		constexpr uint32_t kMissingRGBColour = 0xFF000000;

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
			AddResult(pState, seat < 0 ? nullptr : pVehicle->GetOccupant(static_cast<size_t>(seat)));
			return true;
		}

		bool GetOccupants(CNativeState* pState, int, void* pUser)
		{
			CServerVehicle* pVehicle = ThisVehicle(pState, pUser);
			if (!pVehicle)
				return false;
			auto pOccupants = Strong<CArgumentArray>::Adopt(new CArgumentArray());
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
			return pPed->GetVehicleEnteringState() == VEHICLE_STATE_IN_VEHICLE &&
				pPed->GetVehicleId() != kInvalidNetworkId;
		}

		bool GetPedVehicle(CNativeState* pState, int, void* pUser)
		{
			CServerPed* pPed = ThisPed(pState, pUser);
			if (!pPed)
				return false;
			AddResult(pState, IsSeated(pPed) ? pPed->GetVehicle() : nullptr);
			return true;
		}

		bool GetPedSeat(CNativeState* pState, int, void* pUser)
		{
			CServerPed* pPed = ThisPed(pState, pUser);
			if (!pPed)
				return false;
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
			AddResult(pState, ((state == States) || ...));
			return true;
		}

		bool WarpIntoVehicle(CNativeState* pState, int, void* pUser)
		{
			CServerPed* pPed = ThisPed(pState, pUser);
			CBaseObject* pObject = nullptr;
			if (!pPed || !pState->CheckClass(ManagerOf(pUser)->GetKindClass(ELEMENT_VEHICLE), 0, true, &pObject))
				return false;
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
			bool current = false;
			if (!pPed || !pState->CheckNumber(0, weapon) || !pState->CheckNumber(1, ammunition) ||
				!ReadOptional(pState, 2, current))
				return false;
			pPed->GiveWeapon(weapon, ammunition, current);
			return true;
		}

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
	}

	void COrdexServerManager::RegisterEntityMembers()
	{
		using E = CServerEntity;
		constexpr int32_t kEntity = ELEMENT_ENTITY;
		ReflectedClass* pEntity = GetKindClass(kEntity);
		pEntity->AddProperty(this, "modelIndex", ARGUMENT_INTEGER, GetKindValue<E, kEntity, &E::GetModelIndex>,
			SetKindValue<E, kEntity, int32_t, &E::SetModelIndex>);
		pEntity->AddProperty(this, "interior", ARGUMENT_INTEGER, GetKindValue<E, kEntity, &E::GetInterior>,
			SetKindValue<E, kEntity, uint8_t, &E::SetInterior>);
		pEntity->AddProperty(this, "matrix", ARGUMENT_MATRIX4X4, GetKindValue<E, kEntity, &E::GetMatrix>,
			SetKindValue<E, kEntity, CMatrix4x4, &E::SetMatrix>);
		pEntity->AddProperty(this, "heading", ARGUMENT_FLOAT, GetKindValue<E, kEntity, &E::GetHeading>,
			SetKindValue<E, kEntity, float, &E::SetHeading>);

		using P = CServerPhysical;
		constexpr int32_t kPhysical = ELEMENT_PHYSICAL;
		ReflectedClass* pPhysical = GetKindClass(kPhysical);
		pPhysical->AddProperty(this, "velocity", ARGUMENT_VECTOR3D, GetKindValue<P, kPhysical, &P::GetVelocity>,
			SetKindValue<P, kPhysical, CVector3D, &P::SetVelocity>);
		pPhysical->AddProperty(this, "turnVelocity", ARGUMENT_VECTOR3D, GetKindValue<P, kPhysical, &P::GetTurnVelocity>,
			SetKindValue<P, kPhysical, CVector3D, &P::SetTurnVelocity>);
	}

	void COrdexServerManager::RegisterVehicleMembers()
	{
		using V = CServerVehicle;
		constexpr int32_t kVehicle = ELEMENT_VEHICLE;
		ReflectedClass* pVehicle = GetKindClass(kVehicle);
		pVehicle->AddProperty(this, "locked", ARGUMENT_BOOLEAN, GetKindValue<V, kVehicle, &V::IsLocked>, SetLocked);
		pVehicle->AddProperty(this, "lockedStatus", ARGUMENT_INTEGER, GetKindValue<V, kVehicle, &V::GetLockedStatus>,
			SetLockedStatus);
		pVehicle->AddProperty(this, "engine", ARGUMENT_BOOLEAN, GetKindValue<V, kVehicle, &V::GetEngine>,
			SetKindValue<V, kVehicle, bool, &V::SetEngine>);
		pVehicle->AddProperty(this, "colour1", ARGUMENT_INTEGER, GetColour<0>, SetColour<0>);
		pVehicle->AddProperty(this, "colour2", ARGUMENT_INTEGER, GetColour<1>, SetColour<1>);
		pVehicle->AddProperty(this, "colour3", ARGUMENT_INTEGER, GetColour<2>, SetColour<2>);
		pVehicle->AddProperty(this, "colour4", ARGUMENT_INTEGER, GetColour<3>, SetColour<3>);
		pVehicle->RegisterFunction("setColours", "tii", SetAllColours<uint8_t, 0, &V::SetColours>, this);
		pVehicle->RegisterFunction("setRGBColours", "tii",
			SetAllColours<uint32_t, kMissingRGBColour, &V::SetRGBColours>, this);
		pVehicle->RegisterFunction("randomiseColours", "t", RandomiseColours, this);
		pVehicle->RegisterFunction("fix", "t", VehicleAction<&V::Fix>, this);
		pVehicle->AddProperty(this, "strongGrip", ARGUMENT_BOOLEAN, GetKindValue<V, kVehicle, &V::GetStrongGrip>,
			SetKindValue<V, kVehicle, bool, &V::SetStrongGrip>);
		pVehicle->RegisterFunction("getOccupant", "ti", GetOccupant, this);
		pVehicle->RegisterFunction("getOccupants", "t", GetOccupants, this);
	}

	void COrdexServerManager::RegisterTrainMembers()
	{
		// Clients learn each of these from the train's next create or sync record.
		using T = CServerTrain;
		constexpr int32_t kTrain = ELEMENT_TRAIN;
		ReflectedClass* pTrain = GetKindClass(kTrain);
		pTrain->AddProperty(this, "track", ARGUMENT_INTEGER, GetKindValue<T, kTrain, &T::GetTrack>,
			SetKindValue<T, kTrain, uint8_t, &T::SetTrack>);
		pTrain->AddProperty(this, "trackPosition", ARGUMENT_FLOAT, GetKindValue<T, kTrain, &T::GetTrackPosition>,
			SetKindValue<T, kTrain, float, &T::SetTrackPosition>);
		pTrain->AddProperty(this, "speed", ARGUMENT_FLOAT, GetKindValue<T, kTrain, &T::GetSpeed>,
			SetKindValue<T, kTrain, float, &T::SetSpeed>);
		pTrain->AddProperty(this, "derailed", ARGUMENT_BOOLEAN, GetKindValue<T, kTrain, &T::IsDerailed>,
			SetKindValue<T, kTrain, bool, &T::SetDerailed>);
		pTrain->AddProperty(this, "headlights", ARGUMENT_BOOLEAN, GetKindValue<T, kTrain, &T::GetHeadlights>,
			SetKindValue<T, kTrain, bool, &T::SetHeadlights>);
		pTrain->AddProperty(this, "taillights", ARGUMENT_BOOLEAN, GetKindValue<T, kTrain, &T::GetTaillights>,
			SetKindValue<T, kTrain, bool, &T::SetTaillights>);
	}

	void COrdexServerManager::RegisterPedMembers()
	{
		using P = CServerPed;
		constexpr int32_t kPed = ELEMENT_PED;
		ReflectedClass* pPed = GetKindClass(kPed);
		pPed->AddProperty(this, "skin", ARGUMENT_INTEGER, GetKindValue<P, kPed, &P::GetModelIndex>,
			SetKindValue<P, kPed, int32_t, &P::SetModelIndex>);
		pPed->AddProperty(this, "vehicle", ARGUMENT_OBJECT, GetPedVehicle, nullptr);
		pPed->AddProperty(this, "seat", ARGUMENT_INTEGER, GetPedSeat, nullptr);
		pPed->AddProperty(this, "health", ARGUMENT_FLOAT, GetKindValue<P, kPed, &P::GetHealth>, nullptr);
		pPed->AddProperty(this, "armour", ARGUMENT_FLOAT, GetKindValue<P, kPed, &P::GetArmour>, nullptr);
		pPed->AddProperty(this, "weapon", ARGUMENT_INTEGER, GetKindValue<P, kPed, &P::GetWeapon>, nullptr);
		pPed->AddProperty(this, "weaponAmmunition", ARGUMENT_INTEGER, GetKindValue<P, kPed, &P::GetAmmunition>, nullptr);
		pPed->AddProperty(this, "weaponClipAmmunition", ARGUMENT_INTEGER, GetKindValue<P, kPed, &P::GetClipAmmunition>,
			nullptr);
		pPed->AddProperty(this, "weaponState", ARGUMENT_INTEGER, GetKindValue<P, kPed, &P::GetWeaponState>, nullptr);
		pPed->AddProperty(this, "isEnteringVehicle", ARGUMENT_BOOLEAN,
			IsInVehicleState<VEHICLE_STATE_ENTERING, VEHICLE_STATE_ENTERING_SEAT>, nullptr);
		pPed->AddProperty(this, "isExitingVehicle", ARGUMENT_BOOLEAN, IsInVehicleState<VEHICLE_STATE_EXITING>, nullptr);
		pPed->RegisterFunction("warpIntoVehicle", "txi", WarpIntoVehicle, this);
		pPed->RegisterFunction("giveWeapon", "tii|b", GiveWeapon, this);
	}

	void COrdexServerManager::RegisterClientMembers()
	{
		using C = COrdexClient;
		m_pClientClass->AddProperty(this, "cameraInterior", ARGUMENT_INTEGER, GetClientValue<&C::GetCameraInterior>,
			SetClientValue<uint8_t, &C::SendCameraInterior>);
		m_pClientClass->AddProperty(this, "trainers", ARGUMENT_BOOLEAN, GetClientValue<&C::HasTrainers>,
			SetClientValue<bool, &C::SetTrainers>);
	}
}
