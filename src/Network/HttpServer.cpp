/*
 * Serves a document root over HTTP through CivetWeb. Its begin_request hook rejects requests over
 * a per-address limit and paths that could leave the root, answers /sig and, when metrics are set,
 * /metrics; any other request returns 0 and is served from files by CivetWeb. In WebSocket mode,
 * tWebSocketRegistry tracks connections by numeric id under one mutex. CivetWeb worker threads
 * queue open, frame and close events into it, and the owning thread collects them with
 * TakeWebEvents and answers by id with SendWebSocket or CloseWebSocket. Listen must succeed before
 * any of these do anything, and StopServer ends the server and drops the registry.
 */
#include "Network/HttpServer.h"

#include <strings.h>
#include <sys/stat.h>

#include <civetweb.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Engine/Context.h"
#include "Network/HostAddress.h"
#include "Network/MetricsEndpoint.h"

namespace Vantor3D
{
	namespace
	{
		// Gives 0 to 15 for a hex digit in either case, for example 'B' gives 11, and -1 for
		// anything else.
		int HexValue(char character)
		{
			if (character >= '0' && character <= '9')
				return character - '0';
			character = static_cast<char>(tolower(static_cast<unsigned char>(character)));
			if (character >= 'a' && character <= 'f')
				return character - 'a' + 10;
			return -1;
		}

		// Percent-decodes once; an invalid escape is kept as it is.
		std::string DecodePath(const char* path)
		{
			std::string decoded;
			for (size_t i = 0; path[i] != '\0'; ++i)
			{
				// A '%' just before the terminating NUL fails the first test, so the short-circuit
				// never reads past the string.
				if (path[i] == '%' && HexValue(path[i + 1]) >= 0 && HexValue(path[i + 2]) >= 0)
				{
					// For example, "%2e" gives 2 * 16 + 14 = 46, which is '.'.
					decoded += static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
					i += 2;
				}
				else
					decoded += path[i];
			}
			return decoded;
		}

		// A path could leave the document root when, decoded, it has a ".." segment, a
		// backslash or a NUL, or when it hides a separator behind an escape.
		bool IsPathSafe(const char* path)
		{
			if (!path)
				return false;
			// These checks run on the raw text, because an encoded slash, backslash or NUL would
			// only appear as an ordinary character after decoding. The hex letter check ignores
			// case, and "%00" has no letters to compare.
			for (const char* escape = strchr(path, '%'); escape; escape = strchr(escape + 1, '%'))
			{
				if (strncasecmp(escape, "%2f", 3) == 0 || strncasecmp(escape, "%5c", 3) == 0 ||
					strncmp(escape, "%00", 3) == 0)
					return false;
			}
			// Encoded dots are caught here: "%2e%2e" decodes to "..".
			std::string decoded = DecodePath(path);
			if (decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos)
				return false;
			size_t start = 0;
			// Walks each '/'-separated segment, including empty ones and the last. For example,
			// "/a/../b" gives "", "a", "..", which is rejected; "..." is allowed because only an
			// exact ".." is refused.
			while (start <= decoded.size())
			{
				size_t end = decoded.find('/', start);
				if (end == std::string::npos)
					end = decoded.size();
				if (decoded.compare(start, end - start, "..") == 0)
					return false;
				start = end + 1;
			}
			return true;
		}

		void SendSignature(mg_connection* pConnection)
		{
			mg_printf(pConnection,
				"HTTP/1.1 200 OK\r\n"
				"Content-Type: text/html\r\n"
				"Content-Length: %zu\r\n"
				"Connection: close\r\n"
				"\r\n"
				"%s",
				strlen(kHttpServerSignature), kHttpServerSignature);
		}

		// The path of the operator's metrics; like the paths Prometheus scrapes, matched exactly.
		constexpr const char* kMetricsPath = "/metrics";

		// extraHeaders is inserted as-is, so it must be empty or end in CRLF. The body is sent
		// with mg_write, so it is not passed through the format string.
		void SendText(mg_connection* pConnection, int status, const char* extraHeaders, const char* contentType,
			const std::string& body)
		{
			mg_printf(pConnection,
				"HTTP/1.1 %d %s\r\n"
				"%s"
				"Content-Type: %s\r\n"
				"Content-Length: %zu\r\n"
				"Cache-Control: no-store\r\n"
				"Connection: close\r\n"
				"\r\n",
				status, mg_get_response_code_text(pConnection, status), extraHeaders, contentType, body.size());
			mg_write(pConnection, body.data(), body.size());
		}

		// CivetWeb's own diagnostics (bad requests, failed binds) are not ours to log.
		int SilenceMessage(const mg_connection*, const char*)
		{
			// A nonzero return tells CivetWeb the message is handled, so it prints nothing.
			return 1;
		}
	}

	namespace
	{
		// The status of a close the server starts: 1008, policy violation.
		constexpr char kPolicyViolation[] = {0x03, static_cast<char>(0xF0)};
	}

	// Shared by CivetWeb's worker threads, through the callbacks, and by the server's owner; every
	// field is guarded by m_Lock. A connection moves through Connect, which registers it, Ready,
	// which queues OPENED, Data, which queues FRAME, and Close, which queues CLOSED and forgets
	// it.
	struct tWebSocketRegistry
	{
		struct tOpen
		{
			mg_connection* m_pConnection = nullptr;
			// Set once the handshake is done; only ready connections get events or writes.
			bool m_bReady = false;
			// Set by CloseWebSocket; after that, any frame from the client closes the connection.
			bool m_bClosing = false;
		};

		std::mutex m_Lock;
		// Ids start at 1, so a connection with no stored id reads as 0 and never matches an entry.
		uint32_t m_uiNextId = 1;
		std::unordered_map<uint32_t, tOpen> m_Open;
		std::vector<tWebEvent> m_Events;

		// The id CivetWeb keeps with the connection.
		static uint32_t IdOf(const mg_connection* pConnection)
		{
			return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mg_get_user_connection_data(pConnection)));
		}

		// Runs before the upgrade is answered: 1 refuses it.
		static int Connect(const mg_connection* pConnection, void* pData)
		{
			auto* pRegistry = static_cast<tWebSocketRegistry*>(pData);
			std::lock_guard lock(pRegistry->m_Lock);
			// A refused upgrade is turned away before an id is taken.
			if (pRegistry->m_Open.size() >= static_cast<size_t>(CHttpServer::kMaximumWebSockets))
				return 1;
			uint32_t id = pRegistry->m_uiNextId++;
			pRegistry->m_Open[id].m_pConnection = const_cast<mg_connection*>(pConnection);
			mg_set_user_connection_data(pConnection, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
			return 0;
		}

		static void Ready(mg_connection* pConnection, void* pData)
		{
			auto* pRegistry = static_cast<tWebSocketRegistry*>(pData);
			tWebEvent event;
			event.m_uiConnection = IdOf(pConnection);
			event.m_Event = WEB_EVENT_OPENED;
			// The event is built before the lock is taken, to keep the locked part short.
			event.m_Address = mg_get_request_info(pConnection)->remote_addr;
			std::lock_guard lock(pRegistry->m_Lock);
			auto found = pRegistry->m_Open.find(event.m_uiConnection);
			if (found == pRegistry->m_Open.end())
				return;
			found->second.m_bReady = true;
			pRegistry->m_Events.push_back(std::move(event));
		}

		// Whole binary messages are queued; continuation frames, text and control frames are
		// not messages of ours. 0 closes the connection.
		static int Data(mg_connection* pConnection, int flags, char* data, size_t size, void* pData)
		{
			auto* pRegistry = static_cast<tWebSocketRegistry*>(pData);
			uint32_t id = IdOf(pConnection);
			// In the WebSocket frame header, the low four bits are the opcode and bit 0x80 marks
			// the final fragment.
			int opcode = flags & 0x0F;
			bool final = (flags & 0x80) != 0;
			std::lock_guard lock(pRegistry->m_Lock);
			auto found = pRegistry->m_Open.find(id);
			if (found == pRegistry->m_Open.end() || found->second.m_bClosing ||
				opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE || size > WebConnection::kMaximumMessageSize)
				return 0;
			// Frames that arrive before Ready are accepted but not queued.
			if (opcode == MG_WEBSOCKET_OPCODE_BINARY && final && found->second.m_bReady)
			{
				tWebEvent& event = pRegistry->m_Events.emplace_back();
				event.m_uiConnection = id;
				event.m_Event = WEB_EVENT_FRAME;
				event.m_Data.assign(data, data + size);
			}
			return 1;
		}

		static void Close(const mg_connection* pConnection, void* pData)
		{
			auto* pRegistry = static_cast<tWebSocketRegistry*>(pData);
			uint32_t id = IdOf(pConnection);
			std::lock_guard lock(pRegistry->m_Lock);
			auto found = pRegistry->m_Open.find(id);
			if (found == pRegistry->m_Open.end())
				return;
			// CLOSED is queued only for connections that got OPENED, so the consumer sees matched
			// pairs.
			if (found->second.m_bReady)
			{
				tWebEvent& event = pRegistry->m_Events.emplace_back();
				event.m_uiConnection = id;
				event.m_Event = WEB_EVENT_CLOSED;
			}
			pRegistry->m_Open.erase(found);
		}
	};

	CHttpServer::CHttpServer() = default;

	CHttpServer::~CHttpServer()
	{
		StopServer();
	}

	// A nonzero return tells CivetWeb the request is answered with that status. AdmitRequest
	// counts the request even when it is refused; EndRequest is where that count falls.
	int CHttpServer::HandleRequest(mg_connection* pConnection)
	{
		auto* pServer = static_cast<CHttpServer*>(mg_get_user_data(mg_get_context(pConnection)));
		if (!pServer->AdmitRequest(pConnection))
		{
			mg_send_http_error(pConnection, 503, "%s", "Service Unavailable");
			return 503;
		}
		const mg_request_info* pRequest = mg_get_request_info(pConnection);
		// Both the full request target and the raw local path are checked.
		if (!IsPathSafe(pRequest->request_uri) || !IsPathSafe(pRequest->local_uri_raw))
		{
			mg_send_http_error(pConnection, 403, "%s", "Forbidden");
			return 403;
		}
		// /sig matches in any case; the metrics path must match exactly.
		if (pRequest->local_uri && strcasecmp(pRequest->local_uri, "/sig") == 0)
		{
			SendSignature(pConnection);
			return 200;
		}
		if (pServer->m_pMetrics && pRequest->local_uri && strcmp(pRequest->local_uri, kMetricsPath) == 0)
			return pServer->AnswerMetrics(pConnection);
		return 0;
	}

	int CHttpServer::AnswerMetrics(mg_connection* pConnection)
	{
		constexpr const char* kPlainText = "text/plain; charset=utf-8";
		const char* method = mg_get_request_info(pConnection)->request_method;
		// Only GET is accepted, so HEAD also gets 405.
		if (strcmp(method, "GET") != 0)
		{
			SendText(pConnection, 405, "Allow: GET\r\n", kPlainText, "Method Not Allowed\n");
			return 405;
		}
		if (!m_pMetrics->IsAuthorised(mg_get_header(pConnection, "Authorization")))
		{
			SendText(pConnection, 401, "WWW-Authenticate: Bearer realm=\"metrics\"\r\n", kPlainText, "Unauthorized\n");
			return 401;
		}
		std::string text;
		if (!m_pMetrics->Request(text))
		{
			SendText(pConnection, 503, "", kPlainText, "The main loop did not answer\n");
			return 503;
		}
		SendText(pConnection, 200, "", "text/plain; version=0.0.4; charset=utf-8", text);
		return 200;
	}

	// Counts requests in service per remote address. For example, with a limit of 4, a fifth
	// concurrent request from one address sees 5 and is refused.
	bool CHttpServer::AdmitRequest(mg_connection* pConnection)
	{
		std::lock_guard lock(m_RequestsLock);
		return ++m_RequestsInService[mg_get_request_info(pConnection)->remote_addr] <= kMaximumRequestsPerAddress;
	}

	void CHttpServer::EndRequest(const mg_connection* pConnection, int)
	{
		auto* pServer = static_cast<CHttpServer*>(mg_get_user_data(mg_get_context(pConnection)));
		std::lock_guard lock(pServer->m_RequestsLock);
		auto found = pServer->m_RequestsInService.find(mg_get_request_info(pConnection)->remote_addr);
		// The entry is erased at zero, so the map holds only addresses with requests in service.
		if (found != pServer->m_RequestsInService.end() && --found->second <= 0)
			pServer->m_RequestsInService.erase(found);
	}

	bool CHttpServer::StartServer(const char* address, uint16_t port, const std::string& documentRoot)
	{
		if (!Listen(address, port, documentRoot, false))
		{
			if (Context* pContext = GetContext())
				pContext->LogError("Failed to start the HTTP server!");
			return false;
		}
		return true;
	}

	bool CHttpServer::Listen(const char* address, uint16_t port, const std::string& documentRoot, bool webSockets)
	{
		if (m_pContext)
			return false;
		std::string listening = std::to_string(port);
		if (address && address[0] != '\0')
		{
			std::string dotted;
			if (!ResolveIPv4Address(address, dotted))
				return false;
			listening = dotted + ":" + listening;
		}
		// The root may not exist before the first resource puts files there.
		mkdir(documentRoot.c_str(), 0755);

		// The option strings below point into these locals, which stay alive through mg_start.
		std::string threads = std::to_string(webSockets ? kWebSocketWorkerThreads : kWorkerThreads);
		std::string timeout = std::to_string(kRequestTimeoutMilliseconds);
		std::string ping = std::to_string(kWebSocketPingMilliseconds);
		const char* options[] = {
			"listening_ports",
			listening.c_str(),
			"document_root",
			documentRoot.c_str(),
			"enable_directory_listing",
			"no",
			"enable_keep_alive",
			"no",
			"num_threads",
			threads.c_str(),
			"request_timeout_ms",
			timeout.c_str(),
			"websocket_timeout_ms",
			ping.c_str(),
			"enable_websocket_ping_pong",
			"yes",
			nullptr,
		};
		mg_callbacks callbacks{};
		callbacks.begin_request = &CHttpServer::HandleRequest;
		callbacks.end_request = &CHttpServer::EndRequest;
		callbacks.log_message = &SilenceMessage;

		// Each mg_init_library is paired with mg_exit_library, here on failure or later in
		// StopServer.
		mg_init_library(0);
		m_pContext = mg_start(&callbacks, this, options);
		if (!m_pContext)
		{
			mg_exit_library();
			return false;
		}
		if (webSockets)
		{
			m_pWebSockets = std::make_unique<tWebSocketRegistry>();
			mg_set_websocket_handler(m_pContext, "/", &tWebSocketRegistry::Connect, &tWebSocketRegistry::Ready,
				&tWebSocketRegistry::Data, &tWebSocketRegistry::Close, m_pWebSockets.get());
		}
		return true;
	}

	void CHttpServer::StopServer()
	{
		if (!m_pContext)
			return;
		// The registry is destroyed only after mg_stop, because the WebSocket callbacks hold a
		// pointer to it.
		mg_stop(m_pContext);
		m_pContext = nullptr;
		m_pWebSockets.reset();
		mg_exit_library();
	}

	// events is cleared first, so the swap hands the registry an empty vector and gives the caller
	// all queued events.
	void CHttpServer::TakeWebEvents(std::vector<tWebEvent>& events)
	{
		events.clear();
		if (!m_pWebSockets)
			return;
		std::lock_guard lock(m_pWebSockets->m_Lock);
		events.swap(m_pWebSockets->m_Events);
	}

	bool CHttpServer::SendWebSocket(uint32_t connection, const void* data, size_t size)
	{
		if (!m_pWebSockets)
			return false;
		// Held through the write: the connection cannot close meanwhile.
		std::lock_guard lock(m_pWebSockets->m_Lock);
		auto found = m_pWebSockets->m_Open.find(connection);
		if (found == m_pWebSockets->m_Open.end() || !found->second.m_bReady || found->second.m_bClosing)
			return false;
		// Succeeds only when the write reports more than zero bytes.
		return mg_websocket_write(found->second.m_pConnection, MG_WEBSOCKET_OPCODE_BINARY, static_cast<const char*>(data),
				   size) > 0;
	}

	void CHttpServer::CloseWebSocket(uint32_t connection)
	{
		if (!m_pWebSockets)
			return;
		std::lock_guard lock(m_pWebSockets->m_Lock);
		auto found = m_pWebSockets->m_Open.find(connection);
		if (found == m_pWebSockets->m_Open.end() || found->second.m_bClosing)
			return;
		// The flag is set even for a connection that is not ready, so its next frame closes it.
		found->second.m_bClosing = true;
		// A client answers the close with its own, which ends the connection; one that does
		// not is closed at its next frame or pong.
		if (found->second.m_bReady)
			mg_websocket_write(found->second.m_pConnection, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, kPolicyViolation,
				sizeof(kPolicyViolation));
	}
}
