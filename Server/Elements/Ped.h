#pragma once

#include "Physical.h"

namespace Vantor3D
{
	class CServerVehicle;

	// Where a ped stands with a vehicle; carried as one byte.
	enum eVehicleEnteringState : uint32_t
	{
		VEHICLE_STATE_NONE = 0,
		VEHICLE_STATE_ENTERING = 1,
		VEHICLE_STATE_ENTERING_SEAT = 2,
		VEHICLE_STATE_IN_VEHICLE = 3,
		VEHICLE_STATE_EXITING = 4,
	};

	// A person of the world; players derive from it.
	class CServerPed : public CServerPhysical
	{
	public:
		// Seats 0 (the driver) to 8.
		static constexpr uint8_t kSeatCount = 9;
		// Peds made by scripts; players have type 0.
		static constexpr uint32_t kScriptPedType = 21;

		CServerPed(CNetObjectMgr* pManager, IElementWorld* pWorld, int32_t type = ELEMENT_PED);

		// Sets the rotation angle and the heading and rebuilds the rotation rows.
		void SetHeading(float heading) override;
		float GetHeading() override { return m_Sync.m_fHeading; }

		// A ped in an existing vehicle exists for a client exactly when the vehicle does.
		bool CanExistForMachine(CNetMachine* pMachine) override;

		bool WriteCreatePacket(Stream* pStream) override;
		bool ReadCreatePacket(Stream* pStream) override;
		bool WriteSyncPacket(Stream* pStream) override;
		bool ReadSyncPacket(Stream* pStream) override;

		// Tells scripts that the ped was spawned.
		void OnSpawned();
		// Message 129; with current, the weapon and ammunition become the ped's current ones.
		void GiveWeapon(int32_t weapon, int32_t ammunition, bool current);
		// Puts the ped into, onto or out of a vehicle (none: out of any); message 101. The
		// syncer is sent the vehicles it should have first, so it knows the one named.
		void SetVehicleEnteringState(CServerVehicle* pVehicle, uint8_t seat, eVehicleEnteringState state);

		uint32_t GetPedType() const { return m_uiPedType; }
		void SetPedType(uint32_t type) { m_uiPedType = type; }
		float GetHealth() const { return m_Sync.m_fHealth; }
		float GetArmour() const { return m_Sync.m_fArmour; }
		int16_t GetWeapon() const { return m_Sync.m_sWeapon; }
		int16_t GetAmmunition() const { return m_Sync.m_sAmmunition; }
		int16_t GetClipAmmunition() const { return m_Sync.m_sClipAmmunition; }
		uint8_t GetWeaponState() const { return m_Sync.m_ucWeaponState; }
		eVehicleEnteringState GetVehicleEnteringState() const
		{
			return static_cast<eVehicleEnteringState>(m_Sync.m_ucVehicleState);
		}
		int32_t GetVehicleId() const { return m_Sync.m_iVehicleId; }
		uint8_t GetSeat() const { return m_Sync.m_ucSeat; }
		// The vehicle the ped sits in (state in-vehicle and a registered vehicle), or null.
		CServerVehicle* GetVehicle() const;
		bool IsDead() const { return m_bDead; }
		void SetDead(bool dead) { m_bDead = dead; }
		const tPedSyncRecord& GetSyncState() const { return m_Sync; }

	protected:
		// The ped record into a copy of the ped's state; the copy is whole only when true.
		bool ReadPedSync(CRecordReader& reader, tPedSyncRecord& record);
		// Takes over a record read from the syncer: the transform is rebuilt from the position
		// and the rotation angle, and a named vehicle gets the ped as the seat's occupant.
		void ApplyPedSync(tPedSyncRecord& record);
		bool WritePedSync(CRecordWriter& writer);

	private:
		// The registered vehicle with that id, or null.
		CServerVehicle* FindVehicle(int32_t id) const;

		uint32_t m_uiPedType = kScriptPedType;
		bool m_bDead = false;
		// What the ped sync record carries, the position aside (it lives in the transform).
		tPedSyncRecord m_Sync;
	};
}
