/*
 * Keeps a WebSocket connection to the server listing and announces this server on it. Process
 * steps a small state machine once per frame. An idle state waits out a retry timer and then
 * connects. A connected client is serviced and its events dispatched. A closed state logs why,
 * drops the client and returns to idle. On connect, the full announce is sent. The Set and Client
 * methods then send single updates, which are dropped while no client exists. Incoming log lines
 * from the service are written to the server log.
 */
#include "ServerListing.h"

#include <algorithm>

#include "BaseServer.h"
#include "ServedGames.h"
#include "Engine/BinaryStream.h"
#include "Engine/Context.h"
#include "Engine/Version.h"

namespace Vantor3D
{
	namespace
	{
		// Bits of the announce's flags.
		constexpr uint8_t kAlwaysSet = 0x01;
		constexpr uint8_t kHasPassword = 0x02;
		constexpr uint8_t kHasConsole = 0x04;
		constexpr uint8_t kAlsoAlwaysSet = 0x08;

		// A message of the service: its bytes as they go out.
		class CListingMessage
		{
		public:
			explicit CListingMessage(uint8_t type) : m_Writer(&m_Stream) { m_Writer.WriteUInt8(type); }
			CBinaryWriter& Writer() { return m_Writer; }
			std::vector<uint8_t> Bytes()
			{
				const uint8_t* pData = m_Stream.GetData();
				return std::vector<uint8_t>(pData, pData + m_Stream.GetLength());
			}

		private:
			CUnlimitedStream m_Stream;
			CBinaryWriter m_Writer;
		};

		uint32_t NotNegative(int64_t value)
		{
			return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX));
		}
	}

	void CMasterlistAnnouncer::Process(float delta)
	{
		Context* pContext = GetContext();
		// m_iPreviousState tells a failed connection attempt apart from a dropped one.
		if (m_iState == STATE_CLOSED)
		{
			m_pClient.reset();
			if (m_iPreviousState == STATE_CONNECTING)
				pContext->LogError("Failed to connect to the server listing");
			else
				pContext->Log("Disconnected from server listing");
			m_iPreviousState = STATE_CLOSED;
			m_iState = STATE_IDLE;
			return;
		}
		if (m_iState == STATE_IDLE)
		{
			// For example, with 0.5 s left and a delta of 0.7 s, the timer clamps to 0 and the
			// connection is tried on the next frame.
			if (m_fRetryTimer > 0.0f)
			{
				m_fRetryTimer = std::max(0.0f, m_fRetryTimer - delta);
				return;
			}
			// A later close after a successful start waits this long before reconnecting.
			m_fRetryTimer = kRetrySeconds;
			m_pClient.reset();
			// If the start fails outright, the client has already been reset, so the code below
			// returns at once.
			if (StartMasterlist())
			{
				m_iPreviousState = STATE_IDLE;
				m_iState = STATE_CONNECTING;
			}
			else
				m_fRetryTimer = kFailedStartRetrySeconds;
		}
		if (!m_pClient)
			return;
		m_pClient->Service(m_Events);
		// A handler may drop the client: the events were taken out first.
		std::vector<tWebEvent> events;
		events.swap(m_Events);
		for (const tWebEvent& event : events)
			EventHandler(event);
	}

	bool CMasterlistAnnouncer::StartMasterlist()
	{
		Context* pContext = GetContext();
		pContext->Log("Connecting to the server listing...");
		const std::string& configured = m_Server.GetSettings().m_ServerListingURL;
		std::string url = "ws://" + (configured.empty() ? std::string(kDefaultServerListingURL) : configured) + "/";
		m_pClient = std::make_unique<CWebSocketClient>();
		if (!m_pClient->Connect(url, kSubprotocol, pContext->GetUserAgent()))
		{
			m_pClient.reset();
			pContext->LogError("Failed connecting to the server listing!");
			return false;
		}
		return true;
	}

	// Every new connection gets the full current state, since the service is not sent earlier
	// updates.
	void CMasterlistAnnouncer::OnPlayerConnect(uint32_t)
	{
		SendAnnounce();
		m_iState = STATE_CONNECTED;
		GetContext()->Log("Connected to the server listing");
	}

	void CMasterlistAnnouncer::OnPlayerDisconnect(uint32_t)
	{
		// A disconnect in idle or closed state changes nothing. Otherwise the next Process logs it
		// and schedules a retry.
		if (m_iState == STATE_IDLE || m_iState == STATE_CLOSED)
			return;
		m_iPreviousState = m_iState;
		m_iState = STATE_CLOSED;
	}

	bool CMasterlistAnnouncer::ReadMessageId(CBinaryReader& reader, size_t, uint32_t& id)
	{
		// The id is a 7-bit encoded integer. The frame size is not used.
		return reader.Read7BitEncodedInt(id);
	}

	void CMasterlistAnnouncer::ProcessPacket(uint32_t, uint32_t id, Stream* pStream)
	{
		if (id != kLogLine)
			return;
		// A level above LOGTYPE_CRITICAL or an unreadable text drops the line. The text is passed
		// as a "%s" argument, so format characters in it are not interpreted.
		CBinaryReader reader(pStream);
		uint32_t level = 0;
		std::string text;
		// The service's text goes into the log as printable characters only.
		if (reader.Read7BitEncodedInt(level) && level <= LOGTYPE_CRITICAL && reader.ReadString(text))
			GetContext()->LogMessage(static_cast<eLogType>(level), "%s", PrintableText(text).c_str());
	}

	void CMasterlistAnnouncer::SendAnnounce()
	{
		const CServerSettings& settings = m_Server.GetSettings();
		CNetMachines& clients = m_Server.GetClients();
		CListingMessage message(kAnnounce);
		CBinaryWriter& writer = message.Writer();
		// For example, the flags are 0x09 with no password and no console, and 0x0F with both.
		uint8_t flags = kAlwaysSet | kAlsoAlwaysSet;
		if (!settings.m_Password.empty())
			flags |= kHasPassword;
		if (clients.Get(CNetMachines::kConsoleSlot))
			flags |= kHasConsole;
		writer.WriteUInt8(flags);
		writer.WriteUInt8(1);
		writer.WriteString(ServedGames::GetKey(settings.m_iGame));
		writer.Write7BitEncodedInt(kNetworkProtocolVersion);
		writer.Write7BitEncodedInt(settings.m_usPort);
		// NotNegative clamps into the unsigned range. For example, -3 becomes 0, and 5000000000
		// becomes UINT32_MAX.
		writer.Write7BitEncodedInt(NotNegative(settings.m_iMaxPlayers));
		writer.Write7BitEncodedInt(NotNegative(static_cast<int64_t>(m_Server.GetSessions().GetPlayerCount())));
		// Only occupied slots are written, each as slot, name and game key.
		for (int32_t slot = 0; slot < CNetMachines::kSlotCount; ++slot)
		{
			CNetMachine* pClient = clients.Get(slot);
			if (!pClient)
				continue;
			writer.Write7BitEncodedInt(static_cast<uint32_t>(slot));
			writer.WriteString(pClient->GetName());
			writer.WriteString(ServedGames::GetKey(pClient->GetGame()));
		}
		writer.WriteString(settings.m_ServerName);
		writer.WriteString(settings.m_GameMode);
		// The three parts of the minimum client version follow the game mode.
		for (int part = 0; part < 3; ++part)
			writer.Write7BitEncodedInt(settings.m_MinClientVersion.m_auiParts[part]);
		Send(message.Bytes());
	}

	void CMasterlistAnnouncer::SetName(const std::string& name)
	{
		CListingMessage message(kServerName);
		// Only the name is cut to kMaximumName. The game mode goes out whole.
		message.Writer().WriteString(name.substr(0, kMaximumName));
		Send(message.Bytes());
	}

	void CMasterlistAnnouncer::SetGameMode(const std::string& gameMode)
	{
		CListingMessage message(kGameMode);
		message.Writer().WriteString(gameMode);
		Send(message.Bytes());
	}

	void CMasterlistAnnouncer::ClientJoined(CNetMachine* pClient)
	{
		CListingMessage message(kClientJoined);
		message.Writer().Write7BitEncodedInt(NotNegative(pClient->GetIndex()));
		message.Writer().WriteString(pClient->GetName());
		message.Writer().WriteString(ServedGames::GetKey(pClient->GetGame()));
		Send(message.Bytes());
	}

	void CMasterlistAnnouncer::ClientLeft(int32_t slot)
	{
		CListingMessage message(kClientLeft);
		message.Writer().Write7BitEncodedInt(NotNegative(slot));
		Send(message.Bytes());
	}

	void CMasterlistAnnouncer::Send(const std::vector<uint8_t>& message)
	{
		// Updates made while not connected are discarded. The next announce carries the current
		// state instead.
		if (m_pClient)
			m_pClient->Send(message.data(), message.size());
	}
}
