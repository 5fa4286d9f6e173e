#pragma once

#include <array>

#include "Ped.h"
#include "Physical.h"
#include "Engine/VantorReference.h"

namespace Vantor3D
{
	// A vehicle with up to nine occupants. An empty vehicle sends no sync; its driver's client
	// syncs it.
	class CServerVehicle : public CServerPhysical
	{
	public:
		static constexpr size_t kSeatCount = 9;
		static constexpr float kFullHealth = 1000.0f;
		// Locked statuses above this one count as locked.
		static constexpr uint32_t kUnlockedStatus = 1;

		CServerVehicle(CNetObjectMgr* pManager, IElementWorld* pWorld, int32_t type = ELEMENT_VEHICLE);

		// Stores the model, message 105, then picks colours for it (without telling clients).
		void SetModelIndex(int32_t model) override;

		bool CanSendSync() override;
		bool CanSendSync(CNetMachine* pMachine) override;
		// Occupants go first: players and peds of a resource step out, other peds are destroyed.
		void Remove() override;

		bool WriteCreatePacket(Stream* pStream) override;
		bool ReadCreatePacket(Stream* pStream) override;
		bool WriteSyncPacket(Stream* pStream) override;
		bool ReadSyncPacket(Stream* pStream) override;

		// The ped in the seat if it still names this vehicle and seat, else null (also for a
		// seat above 8).
		CServerPed* GetOccupant(size_t seat) const;
		bool HasOccupant() const;
		void SetOccupant(size_t seat, CServerPed* pPed);

		// Message 120 when it changes.
		void SetEngine(bool engine);
		bool GetEngine() const { return m_bEngine; }
		// Message 119 when it changes.
		void SetDoorsLocked(uint32_t status);
		uint32_t GetLockedStatus() const { return m_uiLockedStatus; }
		bool IsLocked() const { return m_uiLockedStatus > kUnlockedStatus; }
		// Full health (the damage state stays as the syncer last reported it); message 118.
		void Fix();
		// Message 117 with the stored colours.
		void ApplyColourChanges();
		// A colour definition of the model at random; nothing is sent.
		void RandomiseColours();
		// Palette colours: nothing when they are already in use, else stored, RGB cleared, 117.
		void SetColours(const std::array<uint8_t, 4>& colours);
		// RGB colours: nothing when they are already in use, else stored, RGB set, 117.
		void SetRGBColours(const std::array<uint32_t, 4>& colours);
		// One palette colour (0 to 3); a different value is stored and sent with 117.
		void SetColour(size_t index, uint8_t colour);
		const std::array<uint8_t, 4>& GetColours() const { return m_Colours; }
		const std::array<uint32_t, 4>& GetRGBColours() const { return m_RGBColours; }
		bool HasRGBColours() const { return m_bRGBColours; }

		float GetHealth() const { return m_Sync.m_fHealth; }
		void SetHealth(float health) { m_Sync.m_fHealth = health; }
		bool GetStrongGrip() const { return m_bStrongGrip; }
		void SetStrongGrip(bool strongGrip) { m_bStrongGrip = strongGrip; }
		// The flag clients change with message 121.
		bool GetSecondFlag() const { return m_bSecondFlag; }
		void SetSecondFlag(bool flag) { m_bSecondFlag = flag; }
		const tVehicleSyncRecord& GetSyncState() const { return m_Sync; }

	protected:
		tVehicleCreateRecord GetVehicleCreateRecord() const;
		void SetVehicleCreateRecord(const tVehicleCreateRecord& record);

	private:
		// Sends a message of the element id and one byte.
		void SendByte(uint32_t message, uint8_t value);

		bool m_bStrongGrip = false;
		bool m_bEngine = false;
		bool m_bSecondFlag = false;
		bool m_bRGBColours = false;
		std::array<uint8_t, 4> m_Colours{};
		std::array<uint32_t, 4> m_RGBColours{};
		uint32_t m_uiLockedStatus = kUnlockedStatus;
		// What the vehicle sync record carries besides the transform and velocities.
		tVehicleSyncRecord m_Sync;
		std::array<Weak<CServerPed>, kSeatCount> m_Occupants;
	};
}
