#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ClientAllowances.h"
#include "Handshake.h"

namespace Vantor3D
{
	class CBaseServer;
	class CNetMachine;
	class Packet;
	class Stream;
	struct CIPAddress;
	namespace EventHandlers
	{
		class CEventType;
	}

	// The life of every client after its handshake: the session messages it sends (ready,
	// chat, commands, network events, sync and the element messages, quit), its departure,
	// the peers told to go, the session events scripts hear, and the messages that go to
	// every client.
	class CClientSessions
	{
	public:
		// A client sends its handshake as soon as it is connected: a peer that has sent none
		// after this long only holds a connection, and is told to go.
		static constexpr uint64_t kHandshakeTimeoutMilliseconds = 5000;
		// From its accepted handshake to its ready message a client answers the anticheat
		// request and downloads the resources' files; two minutes cover tens of megabytes on a
		// slow line. A client that has not joined by then is told to go, so no player slot is
		// held for ever by a client that never joins.
		static constexpr uint64_t kJoinTimeoutMilliseconds = 120000;

		explicit CClientSessions(CBaseServer& server) : m_Server(server), m_Handshake(server, *this) {}
		CClientSessions(const CClientSessions&) = delete;
		CClientSessions& operator=(const CClientSessions&) = delete;

		// The session events, once the event registry exists.
		void CreateEvents();

		// A new peer: "OnPlayerConnect" may refuse it (false).
		bool OnConnect(void* peer);
		// One message of a peer; pClient is its client record, null before the handshake.
		void HandleMessage(void* peer, CNetMachine* pClient, uint32_t id, Stream* pStream);
		// Once per frame: handshakes whose password has been verified go on, and peers that
		// took too long to send their handshake or to join are told to go.
		void Process(uint64_t now);
		// The client left (message 16 or the transport): scripts hear of it, its player goes,
		// its slot is emptied and the others are told. Nothing for a peer without a record.
		void OnDisconnect(void* peer, uint32_t reason);

		// Tells the client to go; whatever it still sends is dropped.
		void DisconnectClient(CNetMachine* pClient, uint32_t reason);
		// Tells the peer to go; whatever it still sends is dropped.
		void DisconnectPeer(void* peer, uint32_t reason);
		// Whether the peer was told to go and the transport has not yet reported it gone.
		bool IsLeaving(void* peer) const { return m_LeavingPeers.contains(peer); }
		// The peer's address alone as text; false when it cannot be formatted.
		bool FormatAddress(void* peer, CIPAddress& address, std::string& text);

		// The client chats: "name: text" to every client, and to the log.
		void UserChat(CNetMachine* pClient, const char* text, size_t length);
		// Message 6 to the client, or to every client when there is none.
		void SendChat(CNetMachine* pClient, const char* text, size_t length, uint32_t colour);
		// Message 6 to every client but the given one.
		void SendChatExcept(CNetMachine* pClient, const char* text, size_t length, uint32_t colour);
		// Message 17 to the client, or to every client when there is none.
		void SendGameMode(CNetMachine* pClient);
		// Message 29 to the client, or to every client when there is none.
		void SendServerName(CNetMachine* pClient);
		// To the client, or to every client in the slots when there is none.
		void SendToClients(CNetMachine* pClient, Packet& packet);

		// Whether the client may send one more message of the kind now; the caller drops one
		// that may not (the game's own messages are limited here too).
		bool Allows(CNetMachine* pClient, eClientAllowance kind) { return m_Allowances.Allow(pClient, kind); }

		// Clients that completed the handshake, the console not counted.
		uint64_t GetPlayerCount() const { return m_uiPlayerCount; }

	private:
		// The handshake admits clients: it counts them and triggers their join event.
		friend class CHandshake;

		void HandleReady(CNetMachine* pClient);
		void HandleChat(CNetMachine* pClient, Stream* pStream);
		void HandleCommand(CNetMachine* pClient, Stream* pStream);
		// Message 10: a script network event from the client.
		void HandleNetworkEvent(CNetMachine* pClient, Stream* pStream);
		// Message 27: the key binds of the reported key hear it; a cut or unreadable message is
		// dropped.
		void HandleKeyEvent(CNetMachine* pClient, Stream* pStream);
		// Message 4, with the replay answer when sync is relayed as it arrives.
		void HandleSync(CNetMachine* pClient, Stream* pStream);
		// Tells the peers that have waited since longer than timeout to go.
		void DropOverdue(std::unordered_map<void*, uint64_t>& waiting, uint64_t now, uint64_t timeout);
		// Triggers an event whose one argument is the client.
		void TriggerClientEvent(EventHandlers::CEventType* pType, CNetMachine* pClient);

		CBaseServer& m_Server;
		CHandshake m_Handshake;
		uint64_t m_uiPlayerCount = 0;
		CClientAllowances m_Allowances;
		// Peers told to go, until the transport reports them gone: each gets one handshake.
		std::unordered_set<void*> m_LeavingPeers;
		// When each connected peer that has not sent its handshake came, and when each client
		// that has not reported ready was accepted.
		std::unordered_map<void*, uint64_t> m_Arrivals;
		std::unordered_map<void*, uint64_t> m_Joining;
		std::vector<void*> m_Overdue; // kept from frame to frame
		// Triggered directly; the event registry owns them.
		EventHandlers::CEventType* m_pPlayerConnectEvent = nullptr;
		EventHandlers::CEventType* m_pPlayerJoinEvent = nullptr;
		EventHandlers::CEventType* m_pPlayerJoinedEvent = nullptr;
		EventHandlers::CEventType* m_pPlayerQuitEvent = nullptr;
		EventHandlers::CEventType* m_pPlayerChatEvent = nullptr;
		EventHandlers::CEventType* m_pPlayerCommandEvent = nullptr;
	};
}
