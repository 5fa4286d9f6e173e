/*
 * CNetMachine is the server's record of one client machine. It sends packets to its own peer and
 * broadcasts changes to every client: its player element, its flag byte and its data map. Every
 * broadcast starts with a machine count of one and the machine's index. Write produces the client
 * record that tClientRecord::Read parses, with both sides using the same field order. CNetMachines
 * keeps machines in a fixed array of slots, and each machine sits in the slot equal to its own
 * index.
 */
#include "Multiplayer/NetMachine.h"

#include "Engine/BinaryStream.h"
#include "Engine/RecordStream.h"
#include "Multiplayer/DataMap.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		// Messages about one machine carry a machine count; the server always names one.
		constexpr uint16_t kOneMachine = 1;
		constexpr uint16_t kOneEntry = 1;

		// Message 24 up to the value's type code: one machine, one entry.
		void WriteDataMessage(CBinaryWriter& writer, int32_t index, const char* key, uint8_t type)
		{
			writer.WriteUInt16(kOneMachine);
			writer.WriteInt32(index);
			writer.WriteUInt16(kOneEntry);
			writer.WriteString(key);
			writer.WriteUInt8(type);
		}
	}

	CNetMachine::CNetMachine(CNetSystem* pNet) : m_pNet(pNet)
	{
	}

	CNetMachine::~CNetMachine()
	{
		m_pData->Clear();
	}

	bool CNetMachine::SendPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t channel)
	{
		// A console machine, or one with no net system or peer, is sent nothing, and the caller
		// gets false.
		if (m_bConsole || !m_pNet || !m_pPeer)
			return false;
		return m_pNet->SendPacket(m_pPeer, pPacket, priority, flags, channel);
	}

	bool CNetMachine::Broadcast(Packet* pPacket)
	{
		// Goes to every peer on the reliable channel, using the class's default priority and
		// flags.
		return m_pNet && m_pNet->SendEveryonePacket(pPacket, kPriority, kFlags, kReliableChannel);
	}

	void CNetMachine::SendPlayer()
	{
		if (!m_bJoined)
			return;
		// The client learns which element is its own only once it has that element.
		CNetObject* pPlayer = GetPlayer();
		// The id stays invalid until the player element has been created for this machine's index,
		// so SendPlayer is called again once that happens.
		int32_t id = pPlayer && pPlayer->IsCreatedFor(m_iIndex) ? pPlayer->GetNetworkId() : kInvalidNetworkId;
		Packet packet(SERVER_YOUR_PLAYER);
		CBinaryWriter(&packet).WriteInt32(id);
		SendPacket(&packet);
	}

	CNetObject* CNetMachine::GetPlayer()
	{
		if (!m_pPlayer && m_iPlayerId != kInvalidNetworkId && m_pManager)
			m_pPlayer = m_pManager->FindNetObject(m_iPlayerId);
		return m_pPlayer;
	}

	void CNetMachine::SetPlayer(CNetObject* pPlayer)
	{
		int32_t id = pPlayer ? pPlayer->GetNetworkId() : kInvalidNetworkId;
		// If the element and id are unchanged, nothing is sent.
		if (pPlayer == m_pPlayer.Get() && id == m_iPlayerId)
			return;
		m_pPlayer = pPlayer;
		m_iPlayerId = id;
		// The new player element takes on the machine's name.
		if (pPlayer)
			pPlayer->SetName(m_Name.c_str());
		Packet packet(SERVER_CLIENT_PLAYER_CHANGED);
		CBinaryWriter writer(&packet);
		writer.WriteUInt16(kOneMachine);
		writer.WriteInt32(m_iIndex);
		writer.WriteInt32(id);
		Broadcast(&packet);
		// Everyone first learns the new pairing, and then this machine is told which element is
		// its own.
		SendPlayer();
	}

	void CNetMachine::SendUpdate()
	{
		Packet packet(SERVER_CLIENT_FLAGS_CHANGED);
		CBinaryWriter writer(&packet);
		writer.WriteUInt16(kOneMachine);
		writer.WriteInt32(m_iIndex);
		writer.WriteUInt8(GetFlags());
		Broadcast(&packet);
	}

	bool CNetMachine::SetData(const char* key, const CArgument* pValue, bool sync)
	{
		CDataChange change;
		// The value is cloned before anything is sent, so a failed clone leaves both the map and
		// the clients unchanged.
		if (!change.Prepare(pValue))
			return false;
		if (sync)
		{
			Packet packet(SERVER_CLIENT_DATA);
			CBinaryWriter writer(&packet);
			WriteDataMessage(writer, m_iIndex, key, change.GetType());
			// A value that cannot be encoded would leave the clients with something else.
			if (!change.WriteValue(&packet))
				return false;
			Broadcast(&packet);
		}
		// The map is changed only after a successful encode. With sync false, only the local map
		// changes.
		change.Apply(*m_pData, key);
		return true;
	}

	bool CNetMachine::RemoveData(const char* key)
	{
		// A key that was not present sends nothing. A removal goes out as an entry of type nil,
		// which is the same message SetData sends for a nil value.
		if (!m_pData->Remove(key))
			return false;
		Packet packet(SERVER_CLIENT_DATA);
		CBinaryWriter writer(&packet);
		WriteDataMessage(writer, m_iIndex, key, ARGUMENT_NIL);
		Broadcast(&packet);
		return true;
	}

	void CNetMachine::ClearData()
	{
		m_pData->Clear();
		Packet packet(SERVER_CLIENT_DATA_CLEARED);
		CBinaryWriter writer(&packet);
		writer.WriteUInt16(kOneMachine);
		writer.WriteInt32(m_iIndex);
		Broadcast(&packet);
	}

	void CNetMachine::SetAddress(const CIPAddress& address, std::string text)
	{
		m_Address = address;
		m_IPText = std::move(text);
	}

	uint8_t CNetMachine::GetFlags() const
	{
		// The flag byte is an OR of the administrator and console bits, so for example both set
		// gives both bits.
		return static_cast<uint8_t>(
			(m_bAdministrator ? tClientRecord::FLAG_ADMINISTRATOR : 0) | (m_bConsole ? tClientRecord::FLAG_CONSOLE : 0));
	}

	// The client record: writer and reader side by side.
	bool CNetMachine::Write(Stream* pStream) const
	{
		CBinaryWriter writer(pStream);
		// The field order (flags, game, player id, name, data map) must match tClientRecord::Read
		// below.
		bool written = writer.WriteUInt8(GetFlags()) && writer.WriteUInt8(static_cast<uint8_t>(m_iGame)) &&
			writer.WriteInt32(m_iPlayerId) && writer.WriteString(m_Name);
		// The data map is written only if every head field was written.
		bool dataWritten = written && WriteDataMap(pStream, *m_pData);
		VANTOR_ASSERT(dataWritten);
		return dataWritten;
	}

	bool tClientRecord::Read(Stream* pStream)
	{
		CRecordReader reader(pStream);
		return reader.UInt8(m_ucFlags) && reader.UInt8(m_ucGame) && reader.Int32(m_iPlayerId) && reader.String(m_Name) &&
			ReadDataMap(pStream, *m_pData);
	}

	CNetMachine* CNetMachines::Get(int32_t index) const
	{
		// An index outside 0 to kSlotCount-1 gives null instead of reading past the array.
		if (index < 0 || index >= kSlotCount)
			return nullptr;
		return m_Slots[index];
	}

	CNetMachine* CNetMachines::FindByPeer(void* peer) const
	{
		// A null peer never matches, even if some machine has no peer.
		if (!peer)
			return nullptr;
		for (const Strong<CNetMachine>& pMachine : m_Slots)
		{
			if (pMachine && pMachine->GetPeer() == peer)
				return pMachine;
		}
		return nullptr;
	}

	int32_t CNetMachines::FindFreeSlot() const
	{
		for (int32_t index = 0; index < kSlotCount; ++index)
		{
			if (!m_Slots[index])
				return index;
		}
		// -1 means every slot is taken.
		return -1;
	}

	bool CNetMachines::Place(Strong<CNetMachine> pMachine)
	{
		int32_t index = pMachine ? pMachine->GetIndex() : -1;
		// The slot is chosen by the machine's own index. If that index is out of range or already
		// in use, the call is refused and the reference passed in by value is released.
		if (index < 0 || index >= kSlotCount || m_Slots[index])
			return false;
		m_Slots[index] = std::move(pMachine);
		return true;
	}

	Strong<CNetMachine> CNetMachines::Take(int32_t index)
	{
		if (index < 0 || index >= kSlotCount)
			return nullptr;
		// Moving the reference out leaves the slot empty, so FindFreeSlot can hand it out again.
		return std::move(m_Slots[index]);
	}

	size_t CNetMachines::GetCount() const
	{
		// Walks every slot and counts the occupied ones.
		size_t count = 0;
		for (const Strong<CNetMachine>& pMachine : m_Slots)
			count += pMachine ? 1 : 0;
		return count;
	}
}
