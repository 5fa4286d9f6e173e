/*
 * The server-side vehicle tracks its occupants by seat through references that count only while
 * the ped still names this vehicle and seat, and it sends sync only when it has an occupant. It
 * carries create state (flags, lock status, colours) and a game-dependent sync record. The setters
 * for engine, locks, colours and repair push small messages keyed by network id to the element's
 * holders. Removal first releases or destroys the peds recorded as inside it.
 */
#include "Vehicle.h"

#include "ElementWorld.h"
#include "Ped.h"
#include "Engine/BinaryStream.h"
#include "Engine/RecordStream.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	CServerVehicle::CServerVehicle(CNetObjectMgr* pManager, IElementWorld* pWorld, int32_t type)
		: CServerPhysical(pManager, pWorld, type)
	{
	}

	void CServerVehicle::SetModelIndex(int32_t model)
	{
		CServerPhysical::SetModelIndex(model);
		// Colours are picked again on every model change; clients learn of them only through a
		// later create packet or ApplyColourChanges.
		RandomiseColours();
	}

	CServerPed* CServerVehicle::GetOccupant(size_t seat) const
	{
		// An unregistered vehicle with the invalid id reports no occupants, since peds are matched
		// against the network id.
		if (seat >= kSeatCount || GetNetworkId() == kInvalidNetworkId)
			return nullptr;
		CServerPed* pPed = m_Occupants[seat].Get();
		// The slot counts only while the ped still points back at this seat.
		if (!pPed || pPed->GetVehicleId() != GetNetworkId() || pPed->GetSeat() != seat)
			return nullptr;
		return pPed;
	}

	bool CServerVehicle::HasOccupant() const
	{
		for (size_t seat = 0; seat < kSeatCount; ++seat)
		{
			if (GetOccupant(seat))
				return true;
		}
		return false;
	}

	void CServerVehicle::SetOccupant(size_t seat, CServerPed* pPed)
	{
		// Seats 9 and above are ignored without notice.
		if (seat < kSeatCount)
			m_Occupants[seat] = pPed;
	}

	bool CServerVehicle::CanSendSync()
	{
		// The occupant test comes first, so an empty vehicle never sends sync even when the base
		// would allow it.
		return HasOccupant() && CServerPhysical::CanSendSync();
	}

	bool CServerVehicle::CanSendSync(CNetMachine* pMachine)
	{
		return HasOccupant() && CServerPhysical::CanSendSync(pMachine);
	}

	void CServerVehicle::Remove()
	{
		CNetObjectMgr* pManager = GetManager();
		int32_t id = GetNetworkId();
		// Scans every manager slot instead of the seat array, so every ped whose state names this
		// vehicle is found; the loop does not run without a manager or a valid id.
		for (size_t slot = 0; pManager && id != kInvalidNetworkId && slot < CNetObjectMgr::kCapacity; ++slot)
		{
			Strong<CServerPed> pPed = dynamic_cast<CServerPed*>(pManager->GetAt(slot));
			if (!pPed || pPed->GetVehicleEnteringState() != VEHICLE_STATE_IN_VEHICLE || pPed->GetVehicleId() != id)
				continue;
			// Players and peds with a resource are set back to no vehicle; any other ped inside is
			// destroyed.
			if (pPed->IsType(ELEMENT_PLAYER) || pPed->GetResource())
				pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_STATE_NONE);
			else
				pManager->DestroyObject(pPed, true, true);
		}
		CServerPhysical::Remove();
	}

	tVehicleCreateRecord CServerVehicle::GetVehicleCreateRecord() const
	{
		tVehicleCreateRecord record;
		record.m_Entity = GetEntityCreateRecord();
		// Three booleans pack into the flag word. The lock status is narrowed to a byte, so for
		// example a status of 257 goes out as 1.
		record.m_uiFlags = (m_bStrongGrip ? uint32_t{tVehicleCreateRecord::FLAG_STRONG_GRIP} : 0u) |
			(m_bRGBColours ? uint32_t{tVehicleCreateRecord::FLAG_RGB_COLOURS} : 0u) |
			(m_bEngine ? uint32_t{tVehicleCreateRecord::FLAG_ENGINE} : 0u);
		record.m_ucLockedStatus = static_cast<uint8_t>(m_uiLockedStatus);
		record.m_Colours = m_Colours;
		record.m_RGBColours = m_RGBColours;
		return record;
	}

	void CServerVehicle::SetVehicleCreateRecord(const tVehicleCreateRecord& record)
	{
		SetEntityCreateRecord(record.m_Entity);
		m_bStrongGrip = (record.m_uiFlags & tVehicleCreateRecord::FLAG_STRONG_GRIP) != 0;
		m_bRGBColours = (record.m_uiFlags & tVehicleCreateRecord::FLAG_RGB_COLOURS) != 0;
		m_bEngine = (record.m_uiFlags & tVehicleCreateRecord::FLAG_ENGINE) != 0;
		m_uiLockedStatus = record.m_ucLockedStatus;
		// Only the colour set in use is taken from the record; the other set keeps its previous
		// values.
		if (m_bRGBColours)
			m_RGBColours = record.m_RGBColours;
		else
			m_Colours = record.m_Colours;
	}

	bool CServerVehicle::WriteCreatePacket(Stream* pStream)
	{
		return CNetObject::WriteCreatePacket(pStream) && WriteRecord(pStream, GetVehicleCreateRecord());
	}

	bool CServerVehicle::ReadCreatePacket(Stream* pStream)
	{
		tVehicleCreateRecord record;
		if (!CNetObject::ReadCreatePacket(pStream) || !ReadRecord(pStream, record))
			return false;
		SetVehicleCreateRecord(record);
		return true;
	}

	bool CServerVehicle::WriteSyncPacket(Stream* pStream)
	{
		// The transform and velocities live in the physical members, so they are copied into
		// m_Sync before writing; the record layout depends on the game.
		m_Sync.m_Physical = GetPhysicalSyncRecord();
		return CNetObject::WriteSyncPacket(pStream) && WriteRecord(pStream, m_Sync, GetGame());
	}

	bool CServerVehicle::ReadSyncPacket(Stream* pStream)
	{
		// Fields the game's layout leaves out keep their values.
		tVehicleSyncRecord record = m_Sync;
		if (!CNetObject::ReadSyncPacket(pStream) || !ReadRecord(pStream, record, GetGame()))
			return false;
		// Stored only after a successful read, and the physical part is then applied to the
		// members.
		m_Sync = record;
		SetPhysicalSyncRecord(record.m_Physical);
		return true;
	}

	void CServerVehicle::SendByte(uint32_t message, uint8_t value)
	{
		Packet packet(message);
		CBinaryWriter writer(&packet);
		writer.WriteInt32(GetNetworkId());
		writer.WriteUInt8(value);
		SendToHolders(&packet);
	}

	void CServerVehicle::SetEngine(bool engine)
	{
		// An unchanged value sends nothing.
		if (engine == m_bEngine)
			return;
		m_bEngine = engine;
		SendByte(SERVER_VEHICLE_ENGINE, engine ? 1 : 0);
	}

	void CServerVehicle::SetDoorsLocked(uint32_t status)
	{
		if (status == m_uiLockedStatus)
			return;
		m_uiLockedStatus = status;
		// The full status is stored, but only its low byte is sent.
		SendByte(SERVER_VEHICLE_LOCKED, static_cast<uint8_t>(status));
	}

	void CServerVehicle::Fix()
	{
		// Only the health is reset. The message carries nothing but the network id.
		m_Sync.m_fHealth = kFullHealth;
		Packet packet(SERVER_VEHICLE_FIXED);
		CBinaryWriter writer(&packet);
		writer.WriteInt32(GetNetworkId());
		SendToHolders(&packet);
	}

	void CServerVehicle::ApplyColourChanges()
	{
		Packet packet(SERVER_VEHICLE_COLOURS);
		CBinaryWriter writer(&packet);
		writer.WriteInt32(GetNetworkId());
		// The layout is the id, the RGB flag, then four colours, as 32-bit values in RGB mode or
		// as bytes otherwise.
		writer.WriteBoolean(m_bRGBColours);
		for (size_t i = 0; i < m_Colours.size(); ++i)
		{
			if (m_bRGBColours)
				writer.WriteUInt32(m_RGBColours[i]);
			else
				writer.WriteUInt8(m_Colours[i]);
		}
		SendToHolders(&packet);
	}

	void CServerVehicle::RandomiseColours()
	{
		// With no world, or no definition for the model, the colours stay as they are.
		const tVehicleColourDefinition* pDefinition = m_pWorld ? m_pWorld->PickVehicleColours(m_iModel) : nullptr;
		if (!pDefinition)
			return;
		// A non-zero m_uiRGB selects RGB mode; otherwise each definition value is truncated to a
		// palette byte, so 0x1FF becomes 0xFF.
		m_bRGBColours = pDefinition->m_uiRGB != 0;
		for (size_t i = 0; i < m_Colours.size(); ++i)
		{
			if (m_bRGBColours)
				m_RGBColours[i] = pDefinition->m_auiColours[i];
			else
				m_Colours[i] = static_cast<uint8_t>(pDefinition->m_auiColours[i]);
		}
	}

	void CServerVehicle::SetColours(const std::array<uint8_t, 4>& colours)
	{
		// Switching from RGB to palette always sends, even when the palette values already match.
		if (!m_bRGBColours && colours == m_Colours)
			return;
		m_Colours = colours;
		m_bRGBColours = false;
		ApplyColourChanges();
	}

	void CServerVehicle::SetRGBColours(const std::array<uint32_t, 4>& colours)
	{
		if (m_bRGBColours && colours == m_RGBColours)
			return;
		m_RGBColours = colours;
		m_bRGBColours = true;
		ApplyColourChanges();
	}

	void CServerVehicle::SetColour(size_t index, uint8_t colour)
	{
		// Only the palette slot changes; the RGB mode flag stays as it is.
		if (index >= m_Colours.size() || m_Colours[index] == colour)
			return;
		m_Colours[index] = colour;
		ApplyColourChanges();
	}
}
