/*
 * Runs the session side of each client's connection: admitting peers, the handshake, joining,
 * message dispatch, chat and leaving. A peer is timed in m_Arrivals from OnConnect until its
 * handshake arrives, and peers in m_Joining are dropped if they do not send ready in time; Process
 * must run regularly for both timeouts to apply. HandleMessage rate-limits the costly kinds
 * through m_Allowances before dispatching them. The script events from CreateEvents let resources
 * watch, or prevent, connects, chat and commands. OnDisconnect clears every table and element the
 * peer held and tells the remaining clients.
 */
#include "ClientSessions.h"

#include <utility>

#include "BaseServer.h"
#include "ServerResourceMgr.h"
#include "SessionMessages.h"
#include "Engine/BinaryStream.h"
#include "Engine/Context.h"
#include "Engine/Threading.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		// Player chat goes out with the chat type in the colour field.
		constexpr uint32_t kChatTypeChat = 1;

		// The session messages each client sends at a bounded rate, and the allowance of each.
		constexpr std::pair<uint32_t, eClientAllowance> kLimitedMessages[] = {
			{CLIENT_CHAT, ALLOWANCE_CHAT},
			{CLIENT_COMMAND, ALLOWANCE_COMMAND},
			{CLIENT_NETWORK_EVENT, ALLOWANCE_NETWORK_EVENT},
			{CLIENT_KEY_EVENT, ALLOWANCE_KEY_EVENT},
		};

		// Linear search over the limited ids. Any other id is not limited, returns false and
		// leaves allowance unchanged.
		bool FindAllowance(uint32_t id, eClientAllowance& allowance)
		{
			for (const auto& [limitedId, limitedAllowance] : kLimitedMessages)
			{
				if (limitedId == id)
				{
					allowance = limitedAllowance;
					return true;
				}
			}
			return false;
		}
	}

	void CClientSessions::CreateEvents()
	{
		EventHandlers::CEventHandlers& events = m_Server.GetEvents();
		// The last two arguments match how each event is triggered: its argument count, and
		// whether handlers may prevent it. Connect, chat and command can be refused; the others
		// only report.
		m_pPlayerConnectEvent =
			events.CreateEventType("OnPlayerConnect", "Called when a player is attempting to connect", 1, true);
		m_pPlayerJoinEvent =
			events.CreateEventType("OnPlayerJoin", "Called when a player has connected and is joining", 1, false);
		m_pPlayerJoinedEvent =
			events.CreateEventType("OnPlayerJoined", "Called when the player has joined the game", 1, false);
		m_pPlayerQuitEvent = events.CreateEventType("OnPlayerQuit", "Called when a player disconnects", 2, false);
		m_pPlayerChatEvent = events.CreateEventType("OnPlayerChat", "Called when a player chats", 2, true);
		m_pPlayerCommandEvent = events.CreateEventType("OnPlayerCommand", "Called when a player types a command", 3, true);
	}

	bool CClientSessions::OnConnect(void* peer)
	{
		CIPAddress address;
		std::string text;
		if (m_Server.GetNetSystem().GetIPAddress(peer, address))
			address.ToString(text);
		GetContext()->Log("CONNECT: %s is attempting to connect", text.c_str());
		CArgumentArray arguments(1);
		arguments.AddString(text.c_str(), text.size());
		bool refused = false;
		// If a handler refuses, the peer is never added to m_Arrivals and false goes back to the
		// caller. Otherwise the peer's handshake clock starts now.
		m_pPlayerConnectEvent->Trigger(arguments, refused);
		if (!refused)
			m_Arrivals[peer] = Clock::GetMilliseconds64();
		return !refused;
	}

	void CClientSessions::Process(uint64_t now)
	{
		m_Handshake.Process();
		// Both tables are checked against the same now. With timeout T, a peer that arrived at
		// 1000 ms is dropped by the first call whose now is at least 1000 + T.
		DropOverdue(m_Arrivals, now, kHandshakeTimeoutMilliseconds);
		DropOverdue(m_Joining, now, kJoinTimeoutMilliseconds);
	}

	void CClientSessions::DropOverdue(std::unordered_map<void*, uint64_t>& waiting, uint64_t now, uint64_t timeout)
	{
		// Collected first: telling a peer to go may reach back into these tables.
		m_Overdue.clear();
		for (const auto& [peer, since] : waiting)
		{
			// A peer that arrived during this frame came after `now` was taken.
			if (now >= since && now - since >= timeout)
				m_Overdue.push_back(peer);
		}
		for (void* peer : m_Overdue)
		{
			// The entry is erased before the disconnect, so anything the disconnect reaches
			// already sees the peer gone from this table.
			waiting.erase(peer);
			DisconnectPeer(peer, DISCONNECT_TIMED_OUT);
		}
	}

	void CClientSessions::HandleMessage(void* peer, CNetMachine* pClient, uint32_t id, Stream* pStream)
	{
		if (id == CLIENT_HANDSHAKE)
		{
			// A handshake counts only from a peer that has no client yet; its arrival timer stops
			// here. A repeat from an existing client is ignored.
			if (!pClient)
			{
				m_Arrivals.erase(peer);
				m_Handshake.Handle(peer, pStream);
			}
			return;
		}
		// Every other message needs a client; from a peer still in the handshake it is ignored.
		if (!pClient)
			return;
		// The costly kinds come at a bounded rate; the excess is dropped.
		eClientAllowance allowance;
		// A chat message beyond the chat allowance returns here and never reaches HandleChat. A
		// message that is not limited, such as CLIENT_READY, always passes.
		if (FindAllowance(id, allowance) && !Allows(pClient, allowance))
			return;
		CNetObjectMgr* pElements = m_Server.GetNetObjectMgr();
		switch (id)
		{
			case CLIENT_READY: HandleReady(pClient); break;
			case CLIENT_CHAT: HandleChat(pClient, pStream); break;
			case CLIENT_COMMAND: HandleCommand(pClient, pStream); break;
			case CLIENT_NETWORK_EVENT: HandleNetworkEvent(pClient, pStream); break;
			case CLIENT_QUIT:
			{
				// The server's own disconnect handling runs first, with the reason the client
				// gave; then the peer is told to go with that same reason.
				uint32_t reason = ReadQuitReason(pStream);
				m_Server.OnPlayerDisconnect(peer, reason);
				DisconnectPeer(peer, reason);
				break;
			}
			case CLIENT_KEY_EVENT: HandleKeyEvent(pClient, pStream); break;
			case CLIENT_ELEMENT_STREAMING: pClient->SetElementStreaming(ReadElementStreaming(pStream)); break;
			// Element messages mean something only from a client that has joined: before that it
			// has been given no element.
			case CLIENT_ELEMENT_SYNC:
				if (pClient->IsJoined())
					HandleSync(pClient, pStream);
				break;
			case CLIENT_ELEMENTS_REMOVED:
				if (pElements && pClient->IsJoined())
					pElements->HandleElementsRemoved(pClient, pStream);
				break;
			case CLIENT_SYNCER_REQUEST:
				if (pElements && pClient->IsJoined())
					pElements->HandleSyncerRequest(pClient, pStream);
				break;
			default: break;
		}
	}

	void CClientSessions::HandleReady(CNetMachine* pClient)
	{
		// The join sequence runs once: a repeated ready would make the server resend it all.
		if (pClient->IsJoined())
			return;
		// The client is marked joined before anything is sent, so element messages are accepted
		// from this point on.
		pClient->SetJoined(true);
		// Leaving m_Joining stops the join timeout for this peer.
		m_Joining.erase(pClient->GetPeer());
		pClient->SetElementStreaming(true);
		m_Server.GetResourceMgr().SendResourceList(pClient);
		m_Server.OnPlayerJoined(pClient);
		TriggerClientEvent(m_pPlayerJoinedEvent, pClient);
		pClient->SendPlayer();
		// SERVER_JOIN_COMPLETE goes out last, after the resource list, the join event and the
		// player have been sent.
		Packet packet(SERVER_JOIN_COMPLETE);
		pClient->SendPacket(&packet);
	}

	void CClientSessions::HandleChat(CNetMachine* pClient, Stream* pStream)
	{
		std::string text;
		// A message that cannot be read is dropped without a reply.
		if (ReadChat(pStream, text))
			UserChat(pClient, text.data(), text.size());
	}

	void CClientSessions::HandleCommand(CNetMachine* pClient, Stream* pStream)
	{
		std::string name;
		std::string parameters;
		if (!ReadCommand(pStream, name, parameters))
			return;
		// Handlers may let the client go; it stays alive for the rest of the command.
		Strong<CNetMachine> pIssuer = pClient;
		CArgumentArray arguments(3);
		arguments.AddObject(pClient);
		arguments.AddString(name.data(), name.size());
		arguments.AddString(parameters.data(), parameters.size());
		bool prevented = false;
		m_pPlayerCommandEvent->Trigger(arguments, prevented);
		// The command runs unless a script prevented it. Parameters longer than kMaximumParameters
		// are not run, though scripts saw them. The client's administrator flag goes to the
		// command table.
		if (!prevented && parameters.size() <= CCommandHandlers::kMaximumParameters)
			m_Server.GetCommands().Trigger(name.c_str(), parameters.c_str(), pClient, pClient->IsAdministrator());
	}

	void CClientSessions::HandleNetworkEvent(CNetMachine* pClient, Stream* pStream)
	{
		// Handlers may let the client go; it stays alive until they are done.
		Strong<CNetMachine> pSender = pClient;
		m_Server.GetNetworkHandlers().HandleMessage(pClient, pStream, m_Server.GetNetObjectMgr());
	}

	void CClientSessions::HandleKeyEvent(CNetMachine* pClient, Stream* pStream)
	{
		KeyBinds::tKeyReport report;
		if (!ReadKeyEvent(pStream, report))
			return;
		// Binds may let the client go; it stays alive until they are done.
		Strong<CNetMachine> pSender = pClient;
		m_Server.GetResourceMgr().GetKeyBinds().HandleKey(pClient, report);
	}

	void CClientSessions::HandleSync(CNetMachine* pClient, Stream* pStream)
	{
		CNetObjectMgr* pElements = m_Server.GetNetObjectMgr();
		if (!pElements)
			return;
		tMisreadSync misread;
		// Misread entries are logged only under the client's log allowance, as the comment below
		// explains.
		bool complete = pElements->HandleSync(pClient, pStream, misread);
		// One line per message at most, and a client's lines are rate-limited: a message full of
		// bad entries must not become thousands of lines.
		if (misread.m_uiCount != 0 && m_Allowances.MayLog(pClient))
			GetContext()->LogError("Sync record of element %d (type %d) read %ld of %ld bytes (%u entries misread)",
				misread.m_iId, misread.m_iType, misread.m_lRead, misread.m_lLength, misread.m_uiCount);
		// The sender hears the current state of everything else it has at once.
		if (complete && m_Server.GetSettings().m_SyncMethod == SYNCMETHOD_REPLAY)
			m_Server.SendSync(pClient);
	}

	void CClientSessions::OnDisconnect(void* peer, uint32_t reason)
	{
		// The peer is removed from every table first, whether or not a client exists for it, so a
		// peer that leaves mid-handshake leaves nothing behind.
		m_LeavingPeers.erase(peer);
		m_Arrivals.erase(peer);
		m_Joining.erase(peer);
		m_Handshake.Forget(peer);
		CNetMachines& clients = m_Server.GetClients();
		Strong<CNetMachine> pClient = clients.FindByPeer(peer);
		// A peer that never became a client gets no quit event, and the other clients are not
		// told.
		if (!pClient)
			return;
		CArgumentArray arguments(2);
		arguments.AddObject(pClient);
		arguments.AddNumber(static_cast<int32_t>(reason));
		// Scripts get OnPlayerQuit while the client still has its index, its player and its peer.
		m_pPlayerQuitEvent->Trigger(arguments);
		m_Allowances.ReportLeaving(pClient);
		if (CNetObjectMgr* pElements = m_Server.GetNetObjectMgr())
		{
			// The next streaming pass gives what it synced new syncers.
			pElements->ForgetMachine(pClient);
			if (CNetObject* pPlayer = pClient->GetPlayer())
				pElements->DestroyObject(pPlayer, true, false);
		}
		pClient->SetPlayer(nullptr);
		--m_uiPlayerCount;
		// The index is read before the slot is taken. After Take, the client's index is -1, so
		// IsConnected and the allowance lookup both treat it as gone.
		int32_t index = pClient->GetIndex();
		clients.Take(index)->SetIndex(-1);
		// Scripts may keep the record, but the transport gives its peer to the next connection:
		// a client that left reaches nobody.
		pClient->SetPeer(nullptr);
		// The remaining clients learn the freed slot index. The leaving client is already out of
		// the table, so SendToClients does not reach it.
		m_Server.GetListing().ClientLeft(index);
		Packet packet(SERVER_CLIENT_REMOVED);
		CBinaryWriter writer(&packet);
		writer.WriteUInt16(kOneClient);
		writer.WriteUInt32(static_cast<uint32_t>(index));
		SendToClients(nullptr, packet);
	}

	void CClientSessions::DisconnectClient(CNetMachine* pClient, uint32_t reason)
	{
		// A client that has already left has no peer, so it is not disconnected twice.
		if (!pClient->GetPeer())
			return;
		// The peer is marked as leaving before the transport is told; OnDisconnect clears the
		// mark.
		m_LeavingPeers.insert(pClient->GetPeer());
		if (CNetSystem* pNet = pClient->GetNetSystem())
			pNet->Disconnect(pClient->GetPeer(), reason);
	}

	void CClientSessions::DisconnectPeer(void* peer, uint32_t reason)
	{
		m_LeavingPeers.insert(peer);
		m_Server.GetNetSystem().Disconnect(peer, reason);
	}

	bool CClientSessions::FormatAddress(void* peer, CIPAddress& address, std::string& text)
	{
		// True only when the address was both read and formatted.
		return m_Server.GetNetSystem().GetIPAddress(peer, address) && address.ToString(text);
	}

	void CClientSessions::UserChat(CNetMachine* pClient, const char* text, size_t length)
	{
		// Held strongly, because chat handlers may let the speaker go while it is still used
		// below.
		Strong<CNetMachine> pSpeaker = pClient;
		CArgumentArray arguments(2);
		arguments.AddObject(pClient);
		arguments.AddString(text, length);
		bool prevented = false;
		m_pPlayerChatEvent->Trigger(arguments, prevented);
		if (prevented)
			return;
		// A prevented line is neither logged nor sent. The log gets a printable form, but clients
		// get the line as typed, e.g. "name: hi".
		std::string line = pClient->GetName() + ": " + std::string(text, length);
		GetContext()->Log("%s", PrintableText(line).c_str());
		SendChat(nullptr, line.data(), line.size(), kChatTypeChat);
	}

	void CClientSessions::SendChat(CNetMachine* pClient, const char* text, size_t length, uint32_t colour)
	{
		Packet packet(SERVER_CHAT);
		CBinaryWriter writer(&packet);
		// The length comes first, so the reader knows how many text bytes follow the colour. For
		// "hi" in colour 1, the packet holds 2, 1 and the two bytes.
		writer.WriteUInt32(static_cast<uint32_t>(length));
		writer.WriteUInt32(colour);
		writer.Write(text, length);
		SendToClients(pClient, packet);
	}

	void CClientSessions::SendChatExcept(CNetMachine* pClient, const char* text, size_t length, uint32_t colour)
	{
		CNetMachines& clients = m_Server.GetClients();
		// Every filled slot except the excluded client gets its own packet through SendChat.
		for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
		{
			CNetMachine* pListed = clients.Get(index);
			if (pListed && pListed != pClient)
				SendChat(pListed, text, length, colour);
		}
	}

	void CClientSessions::SendGameMode(CNetMachine* pClient)
	{
		Packet packet(SERVER_GAME_MODE);
		CBinaryWriter(&packet).WriteString(m_Server.GetSettings().m_GameMode);
		SendToClients(pClient, packet);
	}

	void CClientSessions::SendServerName(CNetMachine* pClient)
	{
		Packet packet(SERVER_SERVER_NAME);
		CBinaryWriter(&packet).WriteString(m_Server.GetSettings().m_ServerName);
		SendToClients(pClient, packet);
	}

	void CClientSessions::SendToClients(CNetMachine* pClient, Packet& packet)
	{
		// With a client, the packet goes only to it; with null, it goes to every filled slot.
		if (pClient)
		{
			pClient->SendPacket(&packet);
			return;
		}
		CNetMachines& clients = m_Server.GetClients();
		for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
		{
			if (CNetMachine* pListed = clients.Get(index))
				pListed->SendPacket(&packet);
		}
	}

	void CClientSessions::TriggerClientEvent(EventHandlers::CEventType* pType, CNetMachine* pClient)
	{
		CArgumentArray arguments(1);
		arguments.AddObject(pClient);
		pType->Trigger(arguments);
	}
}
