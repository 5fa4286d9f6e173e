/*
 * The server-side player's sync packet is the ped record plus, when IsDunGame does not hold for
 * its game, a player sync record. Each accepted sync may hand the vehicle it drives to this
 * player's syncer, and position changes are pushed to holders directly.
 */
#include "Player.h"

#include "Vehicle.h"
#include "Engine/BinaryStream.h"
#include "Engine/RecordStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	CServerPlayer::CServerPlayer(CNetObjectMgr* pManager, IElementWorld* pWorld)
		: CServerPed(pManager, pWorld, ELEMENT_PLAYER)
	{
		SetPedType(0);
		SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
	}

	bool CServerPlayer::SetPosition(const CVector3D& position)
	{
		CServerPed::SetPosition(position);
		if (!IsRegistered())
			return true;
		// The message carries the network id and then the position, and goes to the clients
		// holding this element.
		Packet packet(SERVER_PLAYER_POSITION);
		CBinaryWriter writer(&packet);
		writer.WriteInt32(GetNetworkId());
		writer.WriteVector3D(position);
		SendToHolders(&packet);
		return true;
	}

	bool CServerPlayer::WriteSyncPacket(Stream* pStream)
	{
		CRecordWriter writer(pStream);
		if (!CNetObject::WriteSyncPacket(pStream) || !WritePedSync(writer))
			return false;
		return IsDunGame(GetGame()) || m_PlayerSync.Write(writer);
	}

	bool CServerPlayer::ReadSyncPacket(Stream* pStream)
	{
		if (!CNetObject::ReadSyncPacket(pStream))
			return false;
		CRecordReader reader(pStream);
		tPedSyncRecord ped;
		// Starts from the stored player record and applies both records only after every read
		// succeeds, so a short packet leaves the ped and player state untouched.
		tPlayerSyncRecord player = m_PlayerSync;
		if (!ReadPedSync(reader, ped) || (!IsDunGame(GetGame()) && !player.Read(reader)))
			return false;
		ApplyPedSync(ped);
		m_PlayerSync = player;
		TakeOverDrivenVehicle();
		return true;
	}

	void CServerPlayer::TakeOverDrivenVehicle()
	{
		CServerVehicle* pVehicle = GetVehicle();
		// Only the occupant of seat 0 takes over the vehicle.
		if (!pVehicle || GetSeat() != 0)
			return;
		if (pVehicle->GetSyncer() != GetSyncer() && !pVehicle->HasFlag(NETOBJECT_FORCED_SYNCER))
			pVehicle->SetSyncer(GetSyncer(), false);
	}
}
