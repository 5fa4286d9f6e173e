/*
 * Keeps a ped's synced state on the server and ties the ped to a vehicle. Most state lives in the
 * ped's sync record, but the position and rotation live in the entity transform. Writing a record
 * first copies the position in from the transform, and applying a received record rebuilds the
 * transform from it. Vehicles are found by network id through the manager. A ped named in a seat
 * becomes that vehicle's occupant both when the server places it and when its syncer reports it.
 * Weapon and vehicle-state changes go out as messages to the clients holding the ped.
 */
#include "Ped.h"

#include "ElementWorld.h"
#include "Vehicle.h"
#include "Engine/BinaryStream.h"
#include "Engine/RecordStream.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	CServerPed::CServerPed(CNetObjectMgr* pManager, IElementWorld* pWorld, int32_t type)
		: CServerPhysical(pManager, pWorld, type)
	{
	}

	CServerVehicle* CServerPed::FindVehicle(int32_t id) const
	{
		// Returns null when there is no manager; the dynamic_cast also gives null for an id that
		// names an element other than a vehicle.
		CNetObject* pElement = GetManager() ? GetManager()->FindNetObject(id) : nullptr;
		return dynamic_cast<CServerVehicle*>(pElement);
	}

	CServerVehicle* CServerPed::GetVehicle() const
	{
		// Returns null in any other state, such as while entering, even when a vehicle id is set.
		if (GetVehicleEnteringState() != VEHICLE_STATE_IN_VEHICLE)
			return nullptr;
		return FindVehicle(m_Sync.m_iVehicleId);
	}

	void CServerPed::SetHeading(float heading)
	{
		// Both angles are set so the next record sent agrees with the rebuilt rotation rows.
		m_Sync.m_fRotation = heading;
		m_Sync.m_fHeading = heading;
		SetRotationAboutUp(heading);
	}

	bool CServerPed::CanExistForMachine(CNetMachine* pMachine)
	{
		// If the id names no element, the physical rule applies. If it names one, a null machine
		// gives false.
		CNetObject* pVehicle = GetManager() ? GetManager()->FindNetObject(m_Sync.m_iVehicleId) : nullptr;
		if (pVehicle)
			return pMachine && pVehicle->IsCreatedFor(pMachine->GetIndex());
		return CServerPhysical::CanExistForMachine(pMachine);
	}

	bool CServerPed::WriteCreatePacket(Stream* pStream)
	{
		// The ped's create record is the entity record followed by the ped type.
		return CNetObject::WriteCreatePacket(pStream) &&
			WriteRecord(pStream, tPedCreateRecord{GetEntityCreateRecord(), m_uiPedType});
	}

	bool CServerPed::ReadCreatePacket(Stream* pStream)
	{
		tPedCreateRecord record;
		if (!CNetObject::ReadCreatePacket(pStream) || !ReadRecord(pStream, record))
			return false;
		SetEntityCreateRecord(record.m_Entity);
		m_uiPedType = record.m_uiPedType;
		return true;
	}

	bool CServerPed::WritePedSync(CRecordWriter& writer)
	{
		// Copies the position from the transform first, since m_Sync's position is otherwise not
		// kept current.
		GetPosition(m_Sync.m_Position);
		return m_Sync.Write(writer, GetGame());
	}

	bool CServerPed::ReadPedSync(CRecordReader& reader, tPedSyncRecord& record)
	{
		// Fields the game's layout leaves out keep their values.
		record = m_Sync;
		// The game decides which record layout is read.
		return record.Read(reader, GetGame());
	}

	void CServerPed::ApplyPedSync(tPedSyncRecord& record)
	{
		m_Sync = record;
		SetRotationAboutUp(m_Sync.m_fRotation);
		SetPosition(m_Sync.m_Position);
		// An invalid id or a seat of 9 or more updates no occupant; seat 9, for example, is
		// ignored.
		if (m_Sync.m_iVehicleId == kInvalidNetworkId || m_Sync.m_ucSeat >= kSeatCount)
			return;
		if (CServerVehicle* pVehicle = FindVehicle(m_Sync.m_iVehicleId))
			pVehicle->SetOccupant(m_Sync.m_ucSeat, this);
	}

	bool CServerPed::WriteSyncPacket(Stream* pStream)
	{
		CRecordWriter writer(pStream);
		return CNetObject::WriteSyncPacket(pStream) && WritePedSync(writer);
	}

	bool CServerPed::ReadSyncPacket(Stream* pStream)
	{
		CRecordReader reader(pStream);
		tPedSyncRecord record;
		// The record is applied only after both reads succeed.
		if (!CNetObject::ReadSyncPacket(pStream) || !ReadPedSync(reader, record))
			return false;
		ApplyPedSync(record);
		return true;
	}

	void CServerPed::OnSpawned()
	{
		if (m_pWorld)
			m_pWorld->OnPedSpawned(this);
	}

	void CServerPed::GiveWeapon(int32_t weapon, int32_t ammunition, bool current)
	{
		if (current)
		{
			m_Sync.m_sWeapon = static_cast<int16_t>(weapon);
			m_Sync.m_sAmmunition = static_cast<int16_t>(ammunition);
		}
		Packet packet(SERVER_WEAPON_GIVEN);
		CBinaryWriter writer(&packet);
		writer.WriteInt32(GetNetworkId());
		writer.WriteInt32(weapon);
		writer.WriteInt32(ammunition);
		writer.WriteBoolean(current);
		SendToHolders(&packet);
	}

	void CServerPed::SetVehicleEnteringState(CServerVehicle* pVehicle, uint8_t seat, eVehicleEnteringState state)
	{
		m_Sync.m_ucVehicleState = static_cast<uint8_t>(state);
		if (pVehicle)
		{
			// The syncer is sent the vehicles it needs before it receives this vehicle's id.
			if (GetSyncer() && GetManager())
				GetManager()->CreateObjectsAsNeeded(GetSyncer(), ELEMENT_VEHICLE);
			m_Sync.m_iVehicleId = pVehicle->GetNetworkId();
			m_Sync.m_ucSeat = seat;
			// A ped placed in a seat is that seat's occupant at once, not only after its
			// syncer's next record.
			if (state == VEHICLE_STATE_IN_VEHICLE && seat < kSeatCount)
				pVehicle->SetOccupant(seat, this);
		}
		else
			m_Sync.m_iVehicleId = kInvalidNetworkId;
		// The message carries ped id, vehicle id (invalid when there is none), seat and state; the
		// seat is sent as given even with no vehicle.
		Packet packet(SERVER_PED_VEHICLE_STATE);
		CBinaryWriter writer(&packet);
		writer.WriteInt32(GetNetworkId());
		writer.WriteInt32(m_Sync.m_iVehicleId);
		writer.WriteUInt8(seat);
		writer.WriteUInt8(static_cast<uint8_t>(state));
		SendToHolders(&packet);
	}
}
