#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "PasswordVerifier.h"
#include "Engine/Context.h"
#include "Network/HttpServer.h"
#include "Network/WebConnection.h"

namespace Vantor3D
{
	class CBaseServer;
	class CRConServer;

	// Sends what a command logs to the remote-console connection that issued it.
	class CRConLogger : public Logger
	{
	public:
		CRConLogger(CRConServer& server, uint32_t connection) : m_Server(server), m_uiConnection(connection) {}
		void Log(eLogType type, const char* text) override;

	private:
		CRConServer& m_Server;
		uint32_t m_uiConnection;
	};

	// The remote console: WebSocket connections on the remote-console port log in with the
	// remote-console password and run command lines as the administrator, hearing back what
	// those commands log. Plain HTTP requests on the same port are answered by the HTTP file
	// server's own handler. Connections are served by the web library's threads; every message
	// is handled here on the main thread, once per frame.
	class CRConServer : public WebConnection
	{
	public:
		// Head of every message: a client's frames start with the marker, then the magic.
		static constexpr uint8_t kClientMarker = 0x86;
		static constexpr uint32_t kMagic = 0x54523402;
		// Messages of the client.
		static constexpr uint32_t kCommandMessage = 1;
		static constexpr uint32_t kLoginMessage = 2;
		// Messages of the server.
		static constexpr uint32_t kLogMessage = 1;
		static constexpr uint32_t kLoginResultMessage = 2;

		// Events a connection may send while its login is verified; a client that sends more
		// is closed.
		static constexpr size_t kMaximumWaitingEvents = 256;
		// A connection that has not logged in after this long is closed: it would otherwise hold
		// one of the few WebSocket slots of the port for nothing.
		static constexpr uint32_t kLoginTimeoutMilliseconds = 10000;
		// Every login costs a password verification (a bcrypt hash of cost 10) of the verifier
		// thread. An address may fail this often freely; after that it gets one verification per
		// pause, and its other attempts are refused unverified.
		static constexpr uint32_t kFreeLoginFailures = 3;
		static constexpr uint32_t kLoginPauseMilliseconds = 2000;
		// An address that has not failed for this long starts afresh.
		static constexpr uint32_t kForgetFailuresMilliseconds = 60000;

		explicit CRConServer(CBaseServer& server) : m_Server(server) {}
		~CRConServer() override { Stop(); }
		CRConServer(const CRConServer&) = delete;
		CRConServer& operator=(const CRConServer&) = delete;

		// Listens on the port on all addresses, serving documentRoot to plain HTTP requests;
		// logs "Failed to start the RCon server!" and returns false when it cannot.
		bool Start(uint16_t port, const std::string& documentRoot);
		// Handles what the connections sent since the last call, without waiting.
		void Process();
		void Stop();
		bool IsRunning() const { return m_Web.IsRunning(); }

		// One log line to the connection (nothing when it is gone).
		void SendLog(uint32_t connection, eLogType type, const char* text);

		// Remembers the address of a new connection; holds back the events of a connection whose
		// login is being verified, so its messages are still handled in order; handles the rest
		// as every endpoint does.
		void EventHandler(const tWebEvent& event) override;
		void ProcessPacket(uint32_t connection, uint32_t id, Stream* pStream) override;
		void OnPlayerConnect(uint32_t connection) override;
		void OnPlayerDisconnect(uint32_t connection) override;

	protected:
		bool ReadMessageId(CBinaryReader& reader, size_t size, uint32_t& id) override;

	private:
		struct tConnection
		{
			std::string m_Address;
			uint64_t m_uiOpened = 0;
			bool m_bAuthenticated = false;
			// A login of this connection is being verified; its later events wait here.
			bool m_bVerifying = false;
			std::deque<tWebEvent> m_Waiting;
		};
		struct tFailures
		{
			uint32_t m_uiCount = 0;
			uint64_t m_uiLast = 0;
		};

		void HandleLogin(uint32_t connection, tConnection& state, Stream* pStream);
		void HandleCommand(uint32_t connection, const tConnection& state, Stream* pStream);
		// Whether the address may have its password verified now.
		bool MayVerify(const std::string& address, uint64_t now);
		void RecordFailure(const std::string& address, uint64_t now);
		void Send(uint32_t connection, uint32_t id, const void* payload, size_t size);
		void CloseIdleConnections(uint64_t now);
		// Answers the finished logins and handles what their connections sent meanwhile.
		void FinishLogins();

		CBaseServer& m_Server;
		CHttpServer m_Web;
		std::unordered_map<uint32_t, tConnection> m_Connections;
		std::unordered_map<std::string, tFailures> m_Failures;
		std::vector<tWebEvent> m_Events;
		CPasswordVerifier m_Verifier;
		std::vector<CPasswordVerifier::tResult> m_Results;
	};
}
