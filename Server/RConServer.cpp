/*
 * Runs the remote console on the main thread. Process drains the web events each frame. Logins are
 * queued for the password verifier thread, and the connection's later events are held back until
 * FinishLogins answers the login and replays them in order. Failed logins are counted per address
 * to pause repeated guessing. Connections that have not logged in are closed after a timeout.
 * Authenticated command lines run through the shared command handlers, with their log output sent
 * back to the issuing connection.
 */
#include "RConServer.h"

#include "BaseServer.h"
#include "Engine/BinaryStream.h"
#include "Engine/Password.h"
#include "Engine/Threading.h"

namespace Vantor3D
{
	namespace
	{
		// Marker, magic and id.
		constexpr size_t kClientHeadSize = 1 + 4 + 4;

		// Puts the replaced logger back however the command ends.
		class CLoggerSwap
		{
		public:
			// The previous logger is saved so nested swaps unwind correctly.
			CLoggerSwap(CCommandHandlers& commands, Logger* pLogger) : m_Commands(commands)
			{
				m_pPrevious = commands.SetLogger(pLogger);
			}
			// The destructor also runs when ConsoleCommand throws.
			~CLoggerSwap() { m_Commands.SetLogger(m_pPrevious); }
			CLoggerSwap(const CLoggerSwap&) = delete;
			CLoggerSwap& operator=(const CLoggerSwap&) = delete;

		private:
			CCommandHandlers& m_Commands;
			Logger* m_pPrevious = nullptr;
		};
	}

	void CRConLogger::Log(eLogType type, const char* text)
	{
		m_Server.SendLog(m_uiConnection, type, text);
	}

	// The empty address means all addresses. Plain HTTP requests are served from documentRoot.
	bool CRConServer::Start(uint16_t port, const std::string& documentRoot)
	{
		if (!m_Web.Listen("", port, documentRoot, true))
		{
			GetContext()->LogError("Failed to start the RCon server!");
			return false;
		}
		return true;
	}

	// Stopping the verifier discards unanswered logins, so those connections never get a result.
	void CRConServer::Stop()
	{
		m_Web.StopServer();
		m_Verifier.Stop();
		m_Connections.clear();
	}

	// New events come first so logins can be submitted, then finished logins are answered and
	// their held events replayed, then idle connections are closed.
	void CRConServer::Process()
	{
		if (!m_Web.IsRunning())
			return;
		m_Web.TakeWebEvents(m_Events);
		for (const tWebEvent& event : m_Events)
			EventHandler(event);
		m_Events.clear();
		FinishLogins();
		CloseIdleConnections(Clock::GetMilliseconds64());
	}

	void CRConServer::CloseIdleConnections(uint64_t now)
	{
		for (const auto& [id, state] : m_Connections)
		{
			// Authenticated connections are never timed out. For example, a connection opened at
			// 5000 ms with no login by 15000 ms is closed, because 10000 reaches the limit.
			if (!state.m_bAuthenticated && now - state.m_uiOpened >= kLoginTimeoutMilliseconds)
				m_Web.CloseWebSocket(id);
		}
	}

	void CRConServer::EventHandler(const tWebEvent& event)
	{
		// operator[] creates the entry, so the address is known before OnPlayerConnect fills in
		// the rest.
		if (event.m_Event == WEB_EVENT_OPENED)
			m_Connections[event.m_uiConnection].m_Address = event.m_Address;
		auto found = m_Connections.find(event.m_uiConnection);
		// Every event, including a close, is held while a login is verified. The 257th held event
		// closes the socket instead.
		if (found != m_Connections.end() && found->second.m_bVerifying)
		{
			if (found->second.m_Waiting.size() >= kMaximumWaitingEvents)
				m_Web.CloseWebSocket(event.m_uiConnection);
			else
				found->second.m_Waiting.push_back(event);
			return;
		}
		WebConnection::EventHandler(event);
	}

	void CRConServer::FinishLogins()
	{
		m_Verifier.TakeResults(m_Results);
		uint64_t now = Clock::GetMilliseconds64();
		for (const CPasswordVerifier::tResult& result : m_Results)
		{
			if (result.m_bAccepted)
				m_Failures.erase(result.m_Address);
			else
				RecordFailure(result.m_Address, now);
			// The ticket is the connection id passed in HandleLogin, so narrowing it back is
			// exact.
			auto connection = static_cast<uint32_t>(result.m_uiTicket);
			auto found = m_Connections.find(connection);
			if (found == m_Connections.end())
				continue;
			found->second.m_bVerifying = false;
			if (result.m_bAccepted)
				found->second.m_bAuthenticated = true;
			uint8_t answer = result.m_bAccepted ? 1 : 0;
			// The answer byte is 1 for accepted and 0 for refused.
			Send(connection, kLoginResultMessage, &answer, 1);
			// Handled in order until the next login has to wait again; a closed event among
			// them removes the connection.
			std::deque<tWebEvent> waiting;
			// The queue is moved out first because replaying may queue new events or erase the
			// connection. found is looked up again after each event.
			waiting.swap(found->second.m_Waiting);
			while (!waiting.empty())
			{
				tWebEvent event = std::move(waiting.front());
				waiting.pop_front();
				EventHandler(event);
				found = m_Connections.find(connection);
				if (found == m_Connections.end())
					break;
				if (found->second.m_bVerifying)
				{
					for (tWebEvent& rest : waiting)
						found->second.m_Waiting.push_back(std::move(rest));
					break;
				}
			}
		}
		// The buffer is kept for reuse on the next frame.
		m_Results.clear();
	}

	void CRConServer::OnPlayerConnect(uint32_t connection)
	{
		// Keeps the address already stored when the opened event arrived.
		tConnection& state = m_Connections[connection];
		state.m_uiOpened = Clock::GetMilliseconds64();
		state.m_bAuthenticated = false;
	}

	void CRConServer::OnPlayerDisconnect(uint32_t connection)
	{
		// Held events are dropped with the entry. A verifier result that arrives later still
		// counts against the address.
		m_Connections.erase(connection);
	}

	bool CRConServer::ReadMessageId(CBinaryReader& reader, size_t size, uint32_t& id)
	{
		uint8_t marker = 0;
		uint32_t magic = 0;
		// The size is checked before any read. The order is one marker byte, then the magic, then
		// the id, nine bytes in all.
		return size >= kClientHeadSize && reader.ReadUInt8(marker) && marker == kClientMarker && reader.ReadUInt32(magic) &&
			magic == kMagic && reader.ReadUInt32(id);
	}

	void CRConServer::ProcessPacket(uint32_t connection, uint32_t id, Stream* pStream)
	{
		auto found = m_Connections.find(connection);
		if (found == m_Connections.end())
			return;
		// Other message ids are ignored.
		if (id == kLoginMessage)
			HandleLogin(connection, found->second, pStream);
		else if (id == kCommandMessage)
			HandleCommand(connection, found->second, pStream);
	}

	void CRConServer::HandleLogin(uint32_t connection, tConnection& state, Stream* pStream)
	{
		std::string password;
		// Submit takes the stored password by value, so the job holds its own copy.
		const std::string& stored = m_Server.GetSettings().m_RConPassword;
		// Without a password every login is refused, and no verification is spent on it; the
		// answer to one that is verified comes once the verifier is done.
		if (CBinaryReader(pStream).ReadString(password) && !stored.empty() &&
			MayVerify(state.m_Address, Clock::GetMilliseconds64()))
		{
			// From here until FinishLogins, this connection's events are held in m_Waiting.
			state.m_bVerifying = true;
			m_Verifier.Submit(connection, state.m_Address, std::move(password), stored);
			return;
		}
		// This covers an unreadable string, an empty stored password and a paused address. None of
		// these records a failure, so an unverified refusal never extends the pause.
		uint8_t result = 0;
		Send(connection, kLoginResultMessage, &result, 1);
	}

	// For example, with 3 failures, the last at 10000 ms, a try at 11500 ms is refused and a try
	// at 12000 ms is verified. If that one fails too, the count becomes 4 and the pause restarts.
	bool CRConServer::MayVerify(const std::string& address, uint64_t now)
	{
		auto found = m_Failures.find(address);
		if (found == m_Failures.end() || found->second.m_uiCount < kFreeLoginFailures)
			return true;
		return now - found->second.m_uiLast >= kLoginPauseMilliseconds;
	}

	// Stale entries are pruned first, which may include this address. A failure 60000 ms after the
	// last one therefore starts again at a count of 1.
	void CRConServer::RecordFailure(const std::string& address, uint64_t now)
	{
		std::erase_if(m_Failures,
			[now](const auto& entry) { return now - entry.second.m_uiLast >= kForgetFailuresMilliseconds; });
		tFailures& failures = m_Failures[address];
		++failures.m_uiCount;
		failures.m_uiLast = now;
	}

	void CRConServer::HandleCommand(uint32_t connection, const tConnection& state, Stream* pStream)
	{
		// Each command from a connection that is not authenticated gets this error and is not run.
		if (!state.m_bAuthenticated)
		{
			SendLog(connection, LOGTYPE_ERROR, "Not authenticated");
			return;
		}
		std::string line;
		if (!CBinaryReader(pStream).ReadString(line))
			return;
		CRConLogger logger(*this, connection);
		CCommandHandlers& commands = m_Server.GetCommands();
		CLoggerSwap swap(commands, &logger);
		if (!commands.ConsoleCommand(line.c_str(), true))
		{
			// When the line has no space, find returns npos and the whole line becomes the word.
			std::string word = line.substr(0, line.find(' '));
			logger.Log(LOGTYPE_WARN,
				("'" + word + "' is not recognized as an internal or external command, operable program or batch file.")
					.c_str());
		}
	}

	// The payload is the log type byte followed by the text written as a string.
	void CRConServer::SendLog(uint32_t connection, eLogType type, const char* text)
	{
		CUnlimitedStream payload;
		CBinaryWriter writer(&payload);
		writer.WriteUInt8(static_cast<uint8_t>(type));
		writer.WriteString(text);
		Send(connection, kLogMessage, payload.GetData(), static_cast<size_t>(payload.GetLength()));
	}

	// Server frames carry only the magic, the id and the payload, with no marker byte as client
	// frames have.
	void CRConServer::Send(uint32_t connection, uint32_t id, const void* payload, size_t size)
	{
		CUnlimitedStream frame;
		CBinaryWriter writer(&frame);
		writer.WriteUInt32(kMagic);
		writer.WriteUInt32(id);
		writer.Write(payload, size);
		m_Web.SendWebSocket(connection, frame.GetData(), static_cast<size_t>(frame.GetLength()));
	}
}
