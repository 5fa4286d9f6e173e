// The life of one client: new peer, handshake, join, ready, chat, commands and quit.
#include <algorithm>
#include <limits>

#include "BaseServer.h"
#include "ServerResourceMgr.h"
#include "SessionMessages.h"
#include "Engine/BinaryStream.h"
#include "Engine/Context.h"
#include "Engine/Password.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		// Player chat goes out with the chat type in the colour field.
		constexpr uint32_t kChatTypeChat = 1;
		// Messages about clients name one client at a time.
		constexpr uint16_t kOneClient = 1;

		// ASCII letters only, whatever the process locale, as the name keys are made.
		unsigned char LowerCase(char c)
		{
			auto byte = static_cast<unsigned char>(c);
			return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
		}

		// Names are compared byte for byte without regard to letter case.
		bool SameName(const std::string& a, const std::string& b)
		{
			return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return LowerCase(x) == LowerCase(y); });
		}

		// Major first, each part as an unsigned number.
		bool IsVersionBelow(const uint32_t (&version)[4], const tClientVersion& minimum)
		{
			return std::lexicographical_compare(std::begin(version), std::end(version), std::begin(minimum.m_auiParts),
				std::end(minimum.m_auiParts));
		}

		uint16_t ClampToUInt16(int64_t value)
		{
			return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<uint16_t>::max()));
		}
	}

	void CBaseServer::PacketEvent(void* peer, size_t size, const void* data)
	{
		if (!m_LeavingPeers.contains(peer))
			CNetCompatibilityShim::PacketEvent(peer, size, data);
	}

	bool CBaseServer::FormatAddress(void* peer, CIPAddress& address, std::string& text)
	{
		return GetNetSystem().GetIPAddress(peer, address) && address.ToString(text);
	}

	void CBaseServer::DisconnectClient(CNetMachine* pClient, uint32_t reason)
	{
		m_LeavingPeers.insert(pClient->GetPeer());
		if (CNetSystem* pNet = pClient->GetNetSystem())
			pNet->Disconnect(pClient->GetPeer(), reason);
	}

	void CBaseServer::DisconnectPeer(void* peer, uint32_t reason)
	{
		m_LeavingPeers.insert(peer);
		GetNetSystem().Disconnect(peer, reason);
	}

	void CBaseServer::ProcessPacket(const tPeerInfo& peerInfo, uint32_t id, Stream* pStream)
	{
		void* peer = peerInfo.m_pPeer;
		CNetMachine* pClient = m_Clients.FindByPeer(peer);
		if (id == CLIENT_HANDSHAKE)
		{
			if (!pClient)
				HandleHandshake(peer, pStream);
			return;
		}
		if (!pClient)
			return;
		switch (id)
		{
			case CLIENT_READY: HandleReady(pClient); break;
			case CLIENT_CHAT: HandleChat(pClient, pStream); break;
			case CLIENT_COMMAND: HandleCommand(pClient, pStream); break;
			case CLIENT_NETWORK_EVENT: HandleNetworkEvent(pClient, pStream); break;
			case CLIENT_QUIT:
			{
				uint32_t reason = ReadQuitReason(pStream);
				OnPlayerDisconnect(peer, reason);
				DisconnectPeer(peer, reason);
				break;
			}
			case CLIENT_ELEMENT_STREAMING: pClient->SetElementStreaming(ReadElementStreaming(pStream)); break;
			case CLIENT_ELEMENT_SYNC: HandleSync(pClient, pStream); break;
			case CLIENT_ELEMENTS_REMOVED:
				if (m_pNetObjectMgr)
					m_pNetObjectMgr->HandleElementsRemoved(pClient, pStream);
				break;
			case CLIENT_SYNCER_REQUEST:
				if (m_pNetObjectMgr)
					m_pNetObjectMgr->HandleSyncerRequest(pClient, pStream);
				break;
			default: break;
		}
	}

	void CBaseServer::HandleHandshake(void* peer, Stream* pStream)
	{
		CIPAddress address;
		std::string text;
		if (!FormatAddress(peer, address, text))
			return DisconnectPeer(peer, DISCONNECT_REFUSED);
		if (IsBanned(text))
		{
			GetContext()->LogWarn("CONNECT: %s revoked connection [BANNED]", text.c_str());
			return DisconnectPeer(peer, DISCONNECT_BANNED);
		}
		tHandshakeMessage handshake;
		ReadHandshake(pStream, handshake);
		uint32_t reason;
		if (!CheckHandshake(handshake, text, reason))
			return DisconnectPeer(peer, reason);
		AcceptClient(peer, address, text, handshake);
	}

	bool CBaseServer::CheckHandshake(const tHandshakeMessage& handshake, const std::string& address, uint32_t& reason)
	{
		using eField = tHandshakeMessage::eField;
		Context* pContext = GetContext();
		const char* ip = address.c_str();
		if (!handshake.Has(eField::FIELD_PROTOCOL) || handshake.m_uiProtocol != kNetworkProtocolVersion)
		{
			pContext->LogWarn("CONNECT: %s (%d) revoked connection [UNSUPPORTED CLIENT]", ip,
				static_cast<int>(handshake.m_uiProtocol));
			reason = DISCONNECT_UNSUPPORTED_CLIENT;
			return false;
		}
		if (!handshake.Has(eField::FIELD_VERSION) || IsVersionBelow(handshake.m_auiVersion, m_Settings.m_MinClientVersion))
		{
			pContext->LogWarn("CONNECT: %s revoked connection [UNSUPPORTED CLIENT]", ip);
			reason = DISCONNECT_UNSUPPORTED_CLIENT;
			return false;
		}
		// The one costly check (bcrypt): a peer gets at most one handshake.
		if (!handshake.Has(eField::FIELD_PASSWORD) ||
			(!m_Settings.m_Password.empty() && !VerifyPassword(handshake.m_Password.c_str(), m_Settings.m_Password.c_str())))
		{
			pContext->LogWarn("CONNECT: %s revoked connection [WRONG PASSWORD]", ip);
			reason = DISCONNECT_WRONG_PASSWORD;
			return false;
		}
		if (!handshake.Has(eField::FIELD_NAME) || !IsValidName(handshake.m_Name))
		{
			pContext->LogWarn("CONNECT: %s revoked connection [INVALID NICKNAME]", ip);
			reason = DISCONNECT_INVALID_NAME;
			return false;
		}
		std::string name = PrintableText(handshake.m_Name);
		if (!handshake.Has(eField::FIELD_GAME) || handshake.m_ucGame != m_Settings.m_iGame)
		{
			pContext->LogWarn("CONNECT: %s revoked connection [WRONG GAME]", name.c_str());
			reason = DISCONNECT_WRONG_GAME;
			return false;
		}
		if (!m_Settings.m_bDuplicateNames)
		{
			for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
			{
				CNetMachine* pClient = m_Clients.Get(index);
				if (pClient && SameName(pClient->GetName(), handshake.m_Name))
				{
					pContext->LogWarn("CONNECT: %s revoked connection [NICKNAME IN USE]", name.c_str());
					reason = DISCONNECT_NAME_IN_USE;
					return false;
				}
			}
		}
		if (m_uiPlayerCount >= static_cast<uint64_t>(std::max(m_Settings.m_iMaxPlayers, 0)) || m_Clients.FindFreeSlot() < 0)
		{
			pContext->LogWarn("CONNECT: %s revoked connection [SERVER FULL]", name.c_str());
			reason = DISCONNECT_SERVER_FULL;
			return false;
		}
		return true;
	}

	void CBaseServer::AcceptClient(void* peer, const CIPAddress& address, const std::string& text,
		const tHandshakeMessage& handshake)
	{
		Strong<CNetMachine> pClient = NewMachine();
		pClient->SetIndex(m_Clients.FindFreeSlot());
		pClient->SetPeer(peer);
		pClient->SetGame(handshake.m_ucGame);
		pClient->SetAddress(address, text);
		pClient->SetName(handshake.m_Name);
		pClient->SetElementStreaming(false);
		pClient->SetManager(m_pNetObjectMgr);
		m_Clients.Place(pClient);
		++m_uiPlayerCount;
		TriggerClientEvent(m_pPlayerJoinEvent, pClient);
		OnPlayerJoin(pClient);
		SendConfigurationVariables(pClient);
		SendWelcome(pClient);
		SendGameMode(pClient);
		SendServerName(pClient);
		SendClientAdded(pClient);
		SendClientList(pClient);
	}

	void CBaseServer::HandleReady(CNetMachine* pClient)
	{
		// The join sequence runs once: a repeated ready would make the server resend it all.
		if (pClient->IsJoined())
			return;
		pClient->SetJoined(true);
		pClient->SetElementStreaming(true);
		m_pResourceMgr->SendResourceList(pClient);
		OnPlayerJoined(pClient);
		TriggerClientEvent(m_pPlayerJoinedEvent, pClient);
		pClient->SendPlayer();
		Packet packet(SERVER_JOIN_COMPLETE);
		pClient->SendPacket(&packet);
	}

	void CBaseServer::HandleChat(CNetMachine* pClient, Stream* pStream)
	{
		std::string text;
		if (ReadChat(pStream, text))
			UserChat(pClient, text.data(), text.size());
	}

	void CBaseServer::HandleCommand(CNetMachine* pClient, Stream* pStream)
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
		if (!prevented && parameters.size() <= CCommandHandlers::kMaximumParameters)
			m_Commands.Trigger(name.c_str(), parameters.c_str(), pClient, pClient->IsAdministrator());
	}

	void CBaseServer::HandleNetworkEvent(CNetMachine* pClient, Stream* pStream)
	{
		// Handlers may let the client go; it stays alive until they are done.
		Strong<CNetMachine> pSender = pClient;
		m_NetworkHandlers.HandleMessage(pClient, pStream, m_pNetObjectMgr);
	}

	void CBaseServer::UserChat(CNetMachine* pClient, const char* text, size_t length)
	{
		Strong<CNetMachine> pSpeaker = pClient;
		CArgumentArray arguments(2);
		arguments.AddObject(pClient);
		arguments.AddString(text, length);
		bool prevented = false;
		m_pPlayerChatEvent->Trigger(arguments, prevented);
		if (prevented)
			return;
		std::string line = pClient->GetName() + ": " + std::string(text, length);
		GetContext()->Log("%s", PrintableText(line).c_str());
		SendChat(nullptr, line.data(), line.size(), kChatTypeChat);
	}

	void CBaseServer::SendChat(CNetMachine* pClient, const char* text, size_t length, uint32_t colour)
	{
		Packet packet(SERVER_CHAT);
		CBinaryWriter writer(&packet);
		writer.WriteUInt32(static_cast<uint32_t>(length));
		writer.WriteUInt32(colour);
		writer.Write(text, length);
		SendToClients(pClient, packet);
	}

	void CBaseServer::SendChatExcept(CNetMachine* pClient, const char* text, size_t length, uint32_t colour)
	{
		for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
		{
			CNetMachine* pListed = m_Clients.Get(index);
			if (pListed && pListed != pClient)
				SendChat(pListed, text, length, colour);
		}
	}

	void CBaseServer::SendGameMode(CNetMachine* pClient)
	{
		Packet packet(SERVER_GAME_MODE);
		CBinaryWriter(&packet).WriteString(m_Settings.m_GameMode);
		SendToClients(pClient, packet);
	}

	void CBaseServer::SendServerName(CNetMachine* pClient)
	{
		Packet packet(SERVER_SERVER_NAME);
		CBinaryWriter(&packet).WriteString(m_Settings.m_ServerName);
		SendToClients(pClient, packet);
	}

	void CBaseServer::SendConfigurationVariables(CNetMachine* pClient)
	{
		const CVarSystem::VariableMap& variables = m_CVars.GetVariables();
		uint16_t count = ClampToUInt16(static_cast<int64_t>(variables.size()));
		Packet packet(SERVER_CONFIGURATION_VARIABLES);
		CBinaryWriter writer(&packet);
		writer.WriteUInt16(count);
		for (auto entry = variables.begin(); count > 0; ++entry, --count)
		{
			// Each variable travels as a block of its own length.
			const ConfigVariable& variable = *entry->second;
			CInlineUnlimitedStream<kPacketInlineSize> block;
			CBinaryWriter blockWriter(&block);
			blockWriter.WriteString(variable.GetName());
			blockWriter.WriteString(variable.GetValue());
			writer.Write7BitEncodedInt(static_cast<uint32_t>(block.GetLength()));
			writer.Write(block.GetData(), static_cast<size_t>(block.GetLength()));
		}
		pClient->SendPacket(&packet);
	}

	void CBaseServer::SendWelcome(CNetMachine* pClient)
	{
		Packet packet(SERVER_WELCOME);
		CBinaryWriter writer(&packet);
		writer.WriteUInt32(static_cast<uint32_t>(pClient->GetIndex()));
		writer.WriteUInt16(m_Settings.m_usHttpPort);
		writer.WriteString(m_Settings.m_HttpURL);
		writer.WriteUInt16(m_Settings.m_usSyncInterval);
		writer.WriteUInt8(0);
		writer.WriteUInt8(m_Settings.m_SyncMethod);
		pClient->SendPacket(&packet);
	}

	void CBaseServer::SendClientList(CNetMachine* pClient)
	{
		Packet packet(SERVER_CLIENT_LIST);
		CBinaryWriter writer(&packet);
		writer.WriteUInt16(static_cast<uint16_t>(m_Clients.GetCount()));
		writer.WriteUInt16(ClampToUInt16(m_Settings.m_iMaxPlayers));
		for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
		{
			if (CNetMachine* pListed = m_Clients.Get(index))
			{
				writer.WriteUInt32(static_cast<uint32_t>(index));
				pListed->Write(&packet);
			}
		}
		pClient->SendPacket(&packet);
	}

	void CBaseServer::SendClientAdded(CNetMachine* pNewClient)
	{
		Packet packet(SERVER_CLIENT_ADDED);
		CBinaryWriter writer(&packet);
		writer.WriteUInt16(kOneClient);
		writer.WriteUInt32(static_cast<uint32_t>(pNewClient->GetIndex()));
		pNewClient->Write(&packet);
		for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
		{
			CNetMachine* pOther = m_Clients.Get(index);
			if (pOther && pOther != pNewClient)
				pOther->SendPacket(&packet);
		}
	}

	void CBaseServer::SendToClients(CNetMachine* pClient, Packet& packet)
	{
		if (pClient)
		{
			pClient->SendPacket(&packet);
			return;
		}
		for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
		{
			if (CNetMachine* pListed = m_Clients.Get(index))
				pListed->SendPacket(&packet);
		}
	}

	void CBaseServer::OnPlayerDisconnect(void* peer, uint32_t reason)
	{
		m_LeavingPeers.erase(peer);
		Strong<CNetMachine> pClient = m_Clients.FindByPeer(peer);
		if (!pClient)
			return;
		CArgumentArray arguments(2);
		arguments.AddObject(pClient);
		arguments.AddNumber(static_cast<int32_t>(reason));
		m_pPlayerQuitEvent->Trigger(arguments);
		if (m_pNetObjectMgr)
		{
			// The next streaming pass gives what it synced new syncers.
			m_pNetObjectMgr->ForgetMachine(pClient);
			if (CNetObject* pPlayer = pClient->GetPlayer())
				m_pNetObjectMgr->DestroyObject(pPlayer, true, false);
		}
		pClient->SetPlayer(nullptr);
		--m_uiPlayerCount;
		int32_t index = pClient->GetIndex();
		m_Clients.Take(index)->SetIndex(-1);
		Packet packet(SERVER_CLIENT_REMOVED);
		CBinaryWriter writer(&packet);
		writer.WriteUInt16(kOneClient);
		writer.WriteUInt32(static_cast<uint32_t>(index));
		SendToClients(nullptr, packet);
	}

	void CBaseServer::TriggerClientEvent(EventHandlers::CEventType* pType, CNetMachine* pClient)
	{
		CArgumentArray arguments(1);
		arguments.AddObject(pClient);
		pType->Trigger(arguments);
	}

	Strong<CNetMachine> CBaseServer::NewMachine()
	{
		auto pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&GetNetSystem()));
		pClient->SetReflectedClass(m_pClientClass);
		return pClient;
	}

	void CBaseServer::OnPlayerJoin(CNetMachine*)
	{
	}

	void CBaseServer::OnPlayerJoined(CNetMachine*)
	{
	}
}
