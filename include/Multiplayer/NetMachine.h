#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Argument.h"
#include "Engine/VantorReference.h"
#include "Network/NetSystem.h"

namespace Vantor3D
{
	class Packet;
	class CNetObject;
	class CNetObjectMgr;

	// The client record as it travels in the client list (19) and client added (20) messages.
	struct tClientRecord
	{
		enum eFlags : uint8_t
		{
			FLAG_ADMINISTRATOR = 1,
			FLAG_CONSOLE = 2,
		};

		uint8_t m_ucFlags = 0;
		uint8_t m_ucGame = 0;
		int32_t m_iPlayerId = kInvalidNetworkId;
		std::string m_Name;
		Strong<CArgumentMap> m_pData = Strong<CArgumentMap>::Adopt(new CArgumentMap);

		// False when the bytes end early or the data cannot be decoded.
		bool Read(Stream* pStream);
	};

	// One party that can own and see elements: a connected client, or the console that stands
	// for the server operator (slot 255, no peer, never sent anything).
	class CNetMachine : public CBaseObject
	{
	public:
		// Messages of the client session go reliably on channel 0 at low priority.
		static constexpr ePacketPriority kPriority = PACKETPRIORITY_LOW;
		static constexpr ePacketFlags kFlags = PACKETFLAG_RELIABLE;

		// pNet may be null (nothing is sent then).
		explicit CNetMachine(CNetSystem* pNet);
		~CNetMachine() override;

		// False for the console and when there is no transport.
		bool SendPacket(Packet* pPacket, ePacketPriority priority = kPriority, ePacketFlags flags = kFlags,
			uint8_t channel = kReliableChannel);

		// Message 5 to this client alone, once it has joined: its player element's id once
		// that element has been created for it, else -1.
		void SendPlayer();
		// The element this client controls; found again by id when the reference was cleared.
		CNetObject* GetPlayer();
		// No effect when unchanged. Names the element after the client, tells every peer
		// (message 26) and the client itself (message 5).
		void SetPlayer(CNetObject* pPlayer);
		// Message 34 with this client's flags to every connected peer.
		void SendUpdate();

		// Stores a clone of value under key (null or nil removes the key); with sync, message
		// 24 tells every connected peer first. False, and nothing stored or sent, when the
		// value cannot be cloned or, with sync, cannot travel.
		bool SetData(const char* key, const CArgument* pValue, bool sync);
		CArgument* GetData(const char* key) const { return m_pData->Get(key); }
		// Removes the key; when it was there, message 24 with no value tells every peer.
		bool RemoveData(const char* key);
		// Removes every key and sends message 25 to every peer.
		void ClearData();

		// The client record; false when the data cannot be encoded.
		bool Write(Stream* pStream) const;
		uint8_t GetFlags() const;

		// The transport peer; null for the console and for a client that has left.
		void* GetPeer() const { return m_pPeer; }
		void SetPeer(void* peer) { m_pPeer = peer; }
		const CIPAddress& GetAddress() const { return m_Address; }
		const std::string& GetIPText() const { return m_IPText; }
		void SetAddress(const CIPAddress& address, std::string text);
		int32_t GetGame() const { return m_iGame; }
		void SetGame(int32_t game) { m_iGame = game; }
		int32_t GetIndex() const { return m_iIndex; }
		void SetIndex(int32_t index) { m_iIndex = index; }
		const std::string& GetName() const { return m_Name; }
		void SetName(std::string name) { m_Name = std::move(name); }
		int32_t GetPlayerId() const { return m_iPlayerId; }
		bool IsJoined() const { return m_bJoined; }
		void SetJoined(bool joined) { m_bJoined = joined; }
		bool IsAdministrator() const { return m_bAdministrator; }
		void SetAdministrator(bool administrator) { m_bAdministrator = administrator; }
		bool IsConsole() const { return m_bConsole; }
		void SetConsole(bool console) { m_bConsole = console; }
		bool IsElementStreaming() const { return m_bElementStreaming; }
		void SetElementStreaming(bool streaming) { m_bElementStreaming = streaming; }
		CNetSystem* GetNetSystem() const { return m_pNet; }
		// The element table the player is looked up in; may be null.
		CNetObjectMgr* GetManager() const { return m_pManager; }
		void SetManager(CNetObjectMgr* pManager) { m_pManager = pManager; }

	private:
		// To every connected peer, the ones still joining included.
		bool Broadcast(Packet* pPacket);

		CNetSystem* m_pNet;
		CNetObjectMgr* m_pManager = nullptr;
		CIPAddress m_Address;
		void* m_pPeer = nullptr;
		std::string m_IPText;
		int32_t m_iGame = 0;
		int32_t m_iIndex = -1;
		std::string m_Name;
		// Players are elements; until one is given to this client it has none. The id finds
		// the element again after the reference was cleared.
		Weak<CNetObject> m_pPlayer;
		int32_t m_iPlayerId = kInvalidNetworkId;
		Strong<CArgumentMap> m_pData = Strong<CArgumentMap>::Adopt(new CArgumentMap);
		bool m_bJoined = false;
		bool m_bAdministrator = false;
		bool m_bConsole = false;
		bool m_bElementStreaming = false;
	};

	// The fixed table of machines: a machine's index is its slot. Owns one count of each.
	class CNetMachines
	{
	public:
		static constexpr int32_t kSlotCount = 256;
		// The console holds the last slot from start-up on, so players use 0..254.
		static constexpr int32_t kConsoleSlot = 255;

		// The machine in the slot; null for an empty slot or an index outside the table.
		CNetMachine* Get(int32_t index) const;
		// The client whose transport peer this is; null when the peer has no client record.
		CNetMachine* FindByPeer(void* peer) const;
		// The lowest empty slot, or -1.
		int32_t FindFreeSlot() const;
		// Puts the machine in its slot (its index must name an empty slot).
		bool Place(Strong<CNetMachine> pMachine);
		// Empties the slot and hands its machine back.
		Strong<CNetMachine> Take(int32_t index);
		// Machines in the slots, the console included.
		size_t GetCount() const;

	private:
		Strong<CNetMachine> m_Slots[kSlotCount];
	};
}
