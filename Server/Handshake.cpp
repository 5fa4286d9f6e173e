/*
 * Admits a new network peer as a client. The address, ban list, protocol and version are checked
 * first, then the password when the server has one. Password checks run on a separate verifier
 * under a ticket: m_Pending maps each ticket to its peer's data, m_Tickets maps each peer to its
 * ticket, and m_Waiting holds the tickets not yet submitted. Submissions are limited both in total
 * and per address. Process must be called regularly to collect results, and Forget must be called
 * when a peer leaves. An accepted peer goes through the admission checks, is placed in a free slot
 * and is sent its join packets.
 */
#include "Handshake.h"

#include <algorithm>
#include <limits>

#include "BaseServer.h"
#include "ClientSessions.h"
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
		// ASCII letters only, whatever the process locale, as the name keys are made.
		unsigned char LowerCase(char c)
		{
			// Bytes of 128 and above are returned unchanged.
			auto byte = static_cast<unsigned char>(c);
			return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
		}

		// Names are compared byte for byte without regard to letter case.
		bool SameName(const std::string& a, const std::string& b)
		{
			// Names of different lengths never match; "Bob" and "bOB" do.
			return std::equal(a.begin(), a.end(), b.begin(), b.end(),
				[](char x, char y) { return LowerCase(x) == LowerCase(y); });
		}

		// Major first, each part as an unsigned number.
		bool IsVersionBelow(const uint32_t (&version)[4], const tClientVersion& minimum)
		{
			return std::lexicographical_compare(std::begin(version), std::end(version), std::begin(minimum.m_auiParts),
				std::end(minimum.m_auiParts));
		}

		uint16_t ClampToUInt16(int64_t value)
		{
			// Example: -5 becomes 0 and 70000 becomes 65535.
			return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<uint16_t>::max()));
		}
	}

	void CHandshake::Handle(void* peer, Stream* pStream)
	{
		// One handshake per peer: a second one while the first waits for its password is dropped.
		if (IsVerifying(peer))
			return;
		CIPAddress address;
		std::string text;
		if (!m_Sessions.FormatAddress(peer, address, text))
			return m_Sessions.DisconnectPeer(peer, DISCONNECT_REFUSED);
		if (m_Server.IsBanned(text))
		{
			GetContext()->LogWarn("CONNECT: %s revoked connection [BANNED]", text.c_str());
			return m_Sessions.DisconnectPeer(peer, DISCONNECT_BANNED);
		}
		tHandshakeMessage handshake;
		ReadHandshake(pStream, handshake);
		uint32_t reason;
		if (!CheckClient(handshake, text, reason))
			return m_Sessions.DisconnectPeer(peer, reason);
		// This check comes before the empty-password check, so a handshake without a password
		// field is refused even when the server has no password.
		if (!handshake.Has(tHandshakeMessage::FIELD_PASSWORD))
			return RefusePassword(peer, text);
		// With no server password any text is accepted.
		if (m_Server.GetSettings().m_Password.empty())
			return Admit(peer, address, text, handshake);
		Verify(peer, address, text, handshake);
	}

	void CHandshake::RefusePassword(void* peer, const std::string& address)
	{
		GetContext()->LogWarn("CONNECT: %s revoked connection [WRONG PASSWORD]", address.c_str());
		m_Sessions.DisconnectPeer(peer, DISCONNECT_WRONG_PASSWORD);
	}

	void CHandshake::Verify(void* peer, const CIPAddress& address, const std::string& text, tHandshakeMessage& handshake)
	{
		// The password is cut to a fixed length before it is queued.
		if (handshake.m_Password.size() > kVerifiedPasswordLength)
			handshake.m_Password.resize(kVerifiedPasswordLength);
		// Tickets only ever increase, so a late result for a forgotten ticket cannot match a newer
		// handshake.
		uint64_t ticket = m_uiNextTicket++;
		tPending& pending = m_Pending[ticket];
		pending.m_pPeer = peer;
		pending.m_Address = address;
		pending.m_Text = text;
		pending.m_Handshake = std::move(handshake);
		m_Tickets[peer] = ticket;
		m_Waiting.push_back(ticket);
		SubmitWaiting();
	}

	void CHandshake::SubmitWaiting()
	{
		const std::string& stored = m_Server.GetSettings().m_Password;
		// Tickets are tried in arrival order until the global limit is reached.
		for (auto waiting = m_Waiting.begin(); waiting != m_Waiting.end() && m_uiSubmitted < kMaximumVerificationsInFlight;)
		{
			auto found = m_Pending.find(*waiting);
			tPending& pending = found->second;
			size_t& submitted = m_SubmittedByAddress[pending.m_Text];
			// A ticket whose address has reached its limit stays queued and is skipped for now.
			// Example: with a limit of 2 and three tickets from one address, the first two are
			// submitted and the third waits for a result.
			if (submitted >= kMaximumVerificationsPerAddress)
			{
				++waiting;
				continue;
			}
			++submitted;
			++m_uiSubmitted;
			pending.m_bSubmitted = true;
			m_Verifier.Submit(found->first, pending.m_Text, pending.m_Handshake.m_Password, stored);
			// Erasing returns the next ticket, so the loop moves on without incrementing.
			waiting = m_Waiting.erase(waiting);
		}
	}

	void CHandshake::Process()
	{
		// m_Results is reused between calls and cleared after each pass.
		m_Verifier.TakeResults(m_Results);
		for (const CPasswordVerifier::tResult& result : m_Results)
		{
			auto found = m_Pending.find(result.m_uiTicket);
			// Results for tickets that are no longer pending are skipped.
			if (found == m_Pending.end())
				continue;
			// The data is moved out before the entry is erased, because Admit and RefusePassword
			// still need it.
			tPending pending = std::move(found->second);
			m_Pending.erase(found);
			--m_uiSubmitted;
			// Address entries are erased when their count reaches zero, so the map holds only
			// addresses that have a submission in flight.
			if (--m_SubmittedByAddress[pending.m_Text] == 0)
				m_SubmittedByAddress.erase(pending.m_Text);
			// A peer that left while its password was verified is gone for good.
			if (!pending.m_pPeer)
				continue;
			m_Tickets.erase(pending.m_pPeer);
			if (result.m_bAccepted)
				Admit(pending.m_pPeer, pending.m_Address, pending.m_Text, pending.m_Handshake);
			else
				RefusePassword(pending.m_pPeer, pending.m_Text);
		}
		m_Results.clear();
		// Slots freed by these results are filled straight away from the waiting queue.
		SubmitWaiting();
	}

	void CHandshake::Forget(void* peer)
	{
		auto found = m_Tickets.find(peer);
		// A peer that has no verification pending is ignored.
		if (found == m_Tickets.end())
			return;
		uint64_t ticket = found->second;
		m_Tickets.erase(found);
		auto pending = m_Pending.find(ticket);
		// A verification on the verifier runs to its end and is counted until then.
		if (pending->second.m_bSubmitted)
		{
			// With the peer cleared, Process releases the counts when the result arrives but takes
			// no other action.
			pending->second.m_pPeer = nullptr;
			return;
		}
		m_Pending.erase(pending);
		// A ticket that was never submitted is simply removed from the queue.
		std::erase(m_Waiting, ticket);
	}

	void CHandshake::Admit(void* peer, const CIPAddress& address, const std::string& text,
		const tHandshakeMessage& handshake)
	{
		uint32_t reason;
		// Name, game and capacity are checked only after the password, so they reflect the client
		// table as it is at admission time.
		if (!CheckAdmission(handshake, text, reason))
			return m_Sessions.DisconnectPeer(peer, reason);
		Accept(peer, address, text, handshake);
	}

	bool CHandshake::CheckClient(const tHandshakeMessage& handshake, const std::string& address, uint32_t& reason)
	{
		using eField = tHandshakeMessage::eField;
		const CServerSettings& settings = m_Server.GetSettings();
		Context* pContext = GetContext();
		const char* ip = address.c_str();
		// The protocol has to match exactly; the log line shows the value received.
		if (!handshake.Has(eField::FIELD_PROTOCOL) || handshake.m_uiProtocol != kNetworkProtocolVersion)
		{
			pContext->LogWarn("CONNECT: %s (%d) revoked connection [UNSUPPORTED CLIENT]", ip,
				static_cast<int>(handshake.m_uiProtocol));
			reason = DISCONNECT_UNSUPPORTED_CLIENT;
			return false;
		}
		if (!handshake.Has(eField::FIELD_VERSION) || IsVersionBelow(handshake.m_auiVersion, settings.m_MinClientVersion))
		{
			pContext->LogWarn("CONNECT: %s revoked connection [UNSUPPORTED CLIENT]", ip);
			reason = DISCONNECT_UNSUPPORTED_CLIENT;
			return false;
		}
		return true;
	}

	bool CHandshake::CheckAdmission(const tHandshakeMessage& handshake, const std::string& address, uint32_t& reason)
	{
		using eField = tHandshakeMessage::eField;
		const CServerSettings& settings = m_Server.GetSettings();
		Context* pContext = GetContext();
		const char* ip = address.c_str();
		if (!handshake.Has(eField::FIELD_NAME) || !IsValidName(handshake.m_Name))
		{
			pContext->LogWarn("CONNECT: %s revoked connection [INVALID NICKNAME]", ip);
			reason = DISCONNECT_INVALID_NAME;
			return false;
		}
		// Log lines use a printable form of the name, not the raw bytes.
		std::string name = PrintableText(handshake.m_Name);
		if (!handshake.Has(eField::FIELD_GAME) || handshake.m_ucGame != settings.m_iGame)
		{
			pContext->LogWarn("CONNECT: %s revoked connection [WRONG GAME]", name.c_str());
			reason = DISCONNECT_WRONG_GAME;
			return false;
		}
		CNetMachines& clients = m_Server.GetClients();
		if (!settings.m_bDuplicateNames)
		{
			// Every slot is compared with the ASCII-case-insensitive SameName.
			for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
			{
				CNetMachine* pClient = clients.Get(index);
				if (pClient && SameName(pClient->GetName(), handshake.m_Name))
				{
					pContext->LogWarn("CONNECT: %s revoked connection [NICKNAME IN USE]", name.c_str());
					reason = DISCONNECT_NAME_IN_USE;
					return false;
				}
			}
		}
		// A negative maximum is treated as 0, which refuses every client.
		if (m_Sessions.m_uiPlayerCount >= static_cast<uint64_t>(std::max(settings.m_iMaxPlayers, 0)) ||
			clients.FindFreeSlot() < 0)
		{
			pContext->LogWarn("CONNECT: %s revoked connection [SERVER FULL]", name.c_str());
			reason = DISCONNECT_SERVER_FULL;
			return false;
		}
		return true;
	}

	void CHandshake::Accept(void* peer, const CIPAddress& address, const std::string& text,
		const tHandshakeMessage& handshake)
	{
		CNetMachines& clients = m_Server.GetClients();
		Strong<CNetMachine> pClient = m_Server.NewMachine();
		// The slot is taken before Place; CheckAdmission has already confirmed that a free slot
		// exists.
		pClient->SetIndex(clients.FindFreeSlot());
		pClient->SetPeer(peer);
		pClient->SetGame(handshake.m_ucGame);
		pClient->SetAddress(address, text);
		pClient->SetName(handshake.m_Name);
		pClient->SetElementStreaming(false);
		pClient->SetManager(m_Server.GetNetObjectMgr());
		clients.Place(pClient);
		m_Sessions.m_Allowances.Reset(pClient->GetIndex());
		++m_Sessions.m_uiPlayerCount;
		// The time the peer started joining is recorded in milliseconds.
		m_Sessions.m_Joining[peer] = Clock::GetMilliseconds64();
		m_Server.GetListing().ClientJoined(pClient);
		m_Sessions.TriggerClientEvent(m_Sessions.m_pPlayerJoinEvent, pClient);
		m_Server.OnPlayerJoin(pClient);
		// Join packets are sent in this order: variables, welcome, game mode, server name, the
		// announcement to other clients, and finally the full list.
		SendConfigurationVariables(pClient);
		SendWelcome(pClient);
		m_Sessions.SendGameMode(pClient);
		m_Sessions.SendServerName(pClient);
		SendClientAdded(pClient);
		SendClientList(pClient);
	}

	void CHandshake::SendConfigurationVariables(CNetMachine* pClient)
	{
		const CVarSystem::VariableMap& variables = m_Server.GetCVars().GetVariables();
		// Example: with 70000 variables only the first 65535 are sent, because the loop stops when
		// count reaches zero.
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
			// The length is 7-bit encoded, so a client can skip a variable it cannot parse.
			writer.Write7BitEncodedInt(static_cast<uint32_t>(block.GetLength()));
			writer.Write(block.GetData(), static_cast<size_t>(block.GetLength()));
		}
		pClient->SendPacket(&packet);
	}

	void CHandshake::SendWelcome(CNetMachine* pClient)
	{
		const CServerSettings& settings = m_Server.GetSettings();
		Packet packet(SERVER_WELCOME);
		CBinaryWriter writer(&packet);
		writer.WriteUInt32(static_cast<uint32_t>(pClient->GetIndex()));
		writer.WriteUInt16(settings.m_usHttpPort);
		writer.WriteString(settings.m_HttpURL);
		writer.WriteUInt16(settings.m_usSyncInterval);
		// A zero byte sits between the sync interval and the sync method.
		writer.WriteUInt8(0);
		writer.WriteUInt8(settings.m_SyncMethod);
		pClient->SendPacket(&packet);
	}

	void CHandshake::SendClientList(CNetMachine* pClient)
	{
		CNetMachines& clients = m_Server.GetClients();
		Packet packet(SERVER_CLIENT_LIST);
		CBinaryWriter writer(&packet);
		// The new client is already placed at this point, so the list includes the client itself.
		writer.WriteUInt16(static_cast<uint16_t>(clients.GetCount()));
		// A negative maximum is sent as 0.
		writer.WriteUInt16(ClampToUInt16(m_Server.GetSettings().m_iMaxPlayers));
		for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
		{
			if (CNetMachine* pListed = clients.Get(index))
			{
				writer.WriteUInt32(static_cast<uint32_t>(index));
				pListed->Write(&packet);
			}
		}
		pClient->SendPacket(&packet);
	}

	void CHandshake::SendClientAdded(CNetMachine* pNewClient)
	{
		CNetMachines& clients = m_Server.GetClients();
		Packet packet(SERVER_CLIENT_ADDED);
		CBinaryWriter writer(&packet);
		// Uses the same layout as a client list entry: a count, then an index followed by the
		// client's data.
		writer.WriteUInt16(kOneClient);
		writer.WriteUInt32(static_cast<uint32_t>(pNewClient->GetIndex()));
		pNewClient->Write(&packet);
		for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
		{
			CNetMachine* pOther = clients.Get(index);
			// Every placed client except the newcomer hears of it; the newcomer learns of itself
			// from the full list.
			if (pOther && pOther != pNewClient)
				pOther->SendPacket(&packet);
		}
	}
}
