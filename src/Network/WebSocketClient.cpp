/*
 * A single-connection web socket client driven by polling. Connect parses the URL, creates the
 * library context and starts a detached thread that resolves the host name. Each Service call then
 * moves the state on: once the name has resolved it starts the connection, services the library
 * without blocking, and hands back the events gathered so far. The library's callbacks queue
 * events and pass incoming and outgoing bytes through the shared state. Send only queues data and
 * asks for a writable callback. Phases run idle, resolving, connecting, open, closed, and a closed
 * client is not reopened.
 */
#include "Network/WebSocketClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <libwebsockets.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace Vantor3D
{
	namespace
	{
		// The only connection of a client.
		constexpr uint32_t kConnectionId = 1;
		// Messages waiting to be written; a peer that stops reading loses the newest beyond this.
		constexpr size_t kMaximumQueuedMessages = 1024;
		// One connection needs only a few descriptors; the library would otherwise size its
		// tables for the process's whole descriptor limit.
		constexpr unsigned kDescriptorLimit = 8;
		constexpr int kDefaultPort = 80;

		// The outcome of one name lookup, shared with the thread that does it: the thread may
		// outlive the client that asked.
		struct tResolution
		{
			// Guards both fields, which the lookup thread writes and Service reads.
			std::mutex m_Lock;
			bool m_bDone = false;
			std::string m_Address; // dotted IPv4; empty when the name did not resolve
		};

		// Parameters are taken by value so the thread owns its copies; the shared pointer keeps
		// the result alive after the client is gone.
		void Resolve(std::shared_ptr<tResolution> pResolution, std::string host)
		{
			std::string address;
			addrinfo hints{};
			hints.ai_family = AF_INET;
			hints.ai_socktype = SOCK_STREAM;
			addrinfo* pResults = nullptr;
			// Only IPv4 stream results are asked for, and just the first one is used.
			if (getaddrinfo(host.c_str(), nullptr, &hints, &pResults) == 0 && pResults)
			{
				char text[INET_ADDRSTRLEN] = {};
				const auto* pAddress = reinterpret_cast<const sockaddr_in*>(pResults->ai_addr);
				if (inet_ntop(AF_INET, &pAddress->sin_addr, text, sizeof(text)))
					address = text;
			}
			if (pResults)
				freeaddrinfo(pResults);
			// Publishes only after the lookup has finished, so Service never sees m_bDone set with
			// a half-written address.
			std::lock_guard lock(pResolution->m_Lock);
			pResolution->m_Address = std::move(address);
			pResolution->m_bDone = true;
		}
	}

	// Per-client data reached from the library's callbacks through the context's user pointer.
	struct tWebSocketClientState
	{
		enum ePhase
		{
			PHASE_IDLE,
			PHASE_RESOLVING,
			PHASE_CONNECTING,
			PHASE_OPEN,
			PHASE_CLOSED,
		};

		ePhase m_Phase = PHASE_IDLE;
		std::string m_Host;
		int m_iPort = kDefaultPort;
		std::string m_Path;
		std::string m_Subprotocol;
		std::string m_UserAgent;
		std::shared_ptr<tResolution> m_pResolution;
		// The second entry stays zeroed to end the protocol list, as the library requires.
		lws_protocols m_Protocols[2] = {};
		lws_context* m_pContext = nullptr;
		lws* m_pSocket = nullptr;
		// Whole messages waiting to be written, oldest first, at most kMaximumQueuedMessages.
		std::deque<std::vector<uint8_t>> m_Outgoing;
		// Collects fragments until the final one arrives.
		std::vector<uint8_t> m_Incoming;
		// Events gathered since the last Service call.
		std::vector<tWebEvent> m_Events;

		void Report(eWebEvent type, std::vector<uint8_t> data = {})
		{
			tWebEvent& event = m_Events.emplace_back();
			event.m_uiConnection = kConnectionId;
			event.m_Event = type;
			event.m_Data = std::move(data);
		}

		// Reports the end once, whatever way it came.
		void Closed()
		{
			// During destruction the phase is already closed, so callbacks triggered then add no
			// event.
			if (m_Phase == PHASE_CLOSED)
				return;
			m_Phase = PHASE_CLOSED;
			// Cleared so that Send refuses to queue data for a dead socket.
			m_pSocket = nullptr;
			Report(WEB_EVENT_CLOSED);
		}

		void StartConnect(const std::string& address)
		{
			lws_client_connect_info info{};
			info.context = m_pContext;
			info.address = address.c_str();
			info.port = m_iPort;
			info.path = m_Path.c_str();
			info.host = m_Host.c_str();
			info.origin = m_Host.c_str();
			info.protocol = m_Subprotocol.empty() ? nullptr : m_Subprotocol.c_str();
			info.ietf_version_or_minus_one = -1;
			// The library stores the new socket here, which Send and the close handling compare
			// against.
			info.pwsi = &m_pSocket;
			m_Phase = PHASE_CONNECTING;
			// A connection that fails to start is reported closed at once.
			if (!lws_client_connect_via_info(&info))
				Closed();
		}

		static int Callback(lws* pSocket, lws_callback_reasons reason, void*, void* in, size_t length)
		{
			lws_context* pContext = lws_get_context(pSocket);
			// Callbacks without a context or user state are ignored with 0.
			auto* pState = pContext ? static_cast<tWebSocketClientState*>(lws_context_user(pContext)) : nullptr;
			if (!pState)
				return 0;
			return pState->Handle(pSocket, reason, in, length);
		}

		int Handle(lws* pSocket, lws_callback_reasons reason, void* in, size_t length)
		{
			switch (reason)
			{
				case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER:
				{
					if (m_UserAgent.empty())
						return 0;
					auto** ppCursor = static_cast<unsigned char**>(in);
					unsigned char* pEnd = *ppCursor + length;
					// Adding the header can fail for lack of room, and -1 then fails the
					// handshake.
					return lws_add_http_header_by_token(pSocket, WSI_TOKEN_HTTP_USER_AGENT,
							   reinterpret_cast<const unsigned char*>(m_UserAgent.c_str()),
							   static_cast<int>(m_UserAgent.size()), ppCursor, pEnd)
						? -1
						: 0;
				}
				case LWS_CALLBACK_CLIENT_ESTABLISHED:
					m_Phase = PHASE_OPEN;
					Report(WEB_EVENT_OPENED);
					// Data queued earlier is written as soon as the connection opens.
					if (!m_Outgoing.empty())
						lws_callback_on_writable(pSocket);
					return 0;
				case LWS_CALLBACK_CLIENT_RECEIVE:
				{
					// Text frames are not messages of ours; a message beyond the limit ends the
					// connection.
					if (lws_is_first_fragment(pSocket))
						m_Incoming.clear();
					// The limit applies to the whole message across all of its fragments, checked
					// before appending.
					if (m_Incoming.size() + length > WebConnection::kMaximumMessageSize)
						return -1;
					const auto* pBytes = static_cast<const uint8_t*>(in);
					m_Incoming.insert(m_Incoming.end(), pBytes, pBytes + length);
					if (lws_is_final_fragment(pSocket) && lws_frame_is_binary(pSocket))
						Report(WEB_EVENT_FRAME, std::move(m_Incoming));
					// The buffer may have been moved out, and clearing it makes it empty again for
					// the next message.
					if (lws_is_final_fragment(pSocket))
						m_Incoming.clear();
					return 0;
				}
				case LWS_CALLBACK_CLIENT_WRITEABLE:
				{
					if (m_Outgoing.empty())
						return 0;
					// The library needs LWS_PRE bytes of headroom in front of the data it writes.
					std::vector<uint8_t> buffer(LWS_PRE + m_Outgoing.front().size());
					size_t size = m_Outgoing.front().size();
					if (size > 0)
						memcpy(buffer.data() + LWS_PRE, m_Outgoing.front().data(), size);
					// Popped before writing, so a message that fails is lost along with the
					// connection.
					m_Outgoing.pop_front();
					// A short write is treated as failure and closes the connection.
					if (lws_write(pSocket, buffer.data() + LWS_PRE, size, LWS_WRITE_BINARY) < static_cast<int>(size))
						return -1;
					if (!m_Outgoing.empty())
						lws_callback_on_writable(pSocket);
					return 0;
				}
				case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
				case LWS_CALLBACK_CLIENT_CLOSED:
					// Reported only for our own socket or while a connection was pending or open.
					if (pSocket == m_pSocket || m_Phase == PHASE_CONNECTING || m_Phase == PHASE_OPEN)
						Closed();
					return 0;
				default: return 0;
			}
		}
	};

	CWebSocketClient::CWebSocketClient() : m_pState(std::make_unique<tWebSocketClientState>())
	{
	}

	CWebSocketClient::~CWebSocketClient()
	{
		if (m_pState->m_pContext)
		{
			// Destroying the context closes the connection through the callback; nothing is
			// reported any more.
			lws_context* pContext = m_pState->m_pContext;
			// Makes Closed return early for the callbacks that destroying the context triggers.
			m_pState->m_Phase = tWebSocketClientState::PHASE_CLOSED;
			lws_context_destroy(pContext);
		}
	}

	bool CWebSocketClient::Connect(const std::string& url, const std::string& subprotocol, const std::string& userAgent)
	{
		tWebSocketClientState& state = *m_pState;
		// Connect works only once per client; a failure before the context exists leaves it idle
		// so that Connect may be tried again.
		if (state.m_Phase != tWebSocketClientState::PHASE_IDLE)
			return false;
		// The URI parser writes into its buffer, so it gets a null-terminated copy.
		std::vector<char> parsed(url.begin(), url.end());
		parsed.push_back('\0');
		const char* scheme = nullptr;
		const char* host = nullptr;
		const char* path = nullptr;
		int port = kDefaultPort;
		// Only plain ws URLs with a host and a port from 1 to 65535 are accepted.
		if (lws_parse_uri(parsed.data(), &scheme, &host, &port, &path) || strcmp(scheme, "ws") != 0 || host[0] == '\0' ||
			port <= 0 || port > 65535)
			return false;
		state.m_Host = host;
		state.m_iPort = port;
		// The library gives the path with or without its leading slash, depending on its version.
		state.m_Path = path[0] == '/' ? path : std::string("/") + path;
		state.m_Subprotocol = subprotocol;
		state.m_UserAgent = userAgent;

		// The library's own diagnostics go nowhere: what matters is reported as events.
		lws_set_log_level(0, nullptr);
		// Points into m_Subprotocol, which must stay unchanged while the context lives.
		state.m_Protocols[0].name = state.m_Subprotocol.empty() ? "default" : state.m_Subprotocol.c_str();
		state.m_Protocols[0].callback = &tWebSocketClientState::Callback;
		state.m_Protocols[0].rx_buffer_size = WebConnection::kMaximumMessageSize;
		lws_context_creation_info info{};
		info.port = CONTEXT_PORT_NO_LISTEN;
		info.protocols = state.m_Protocols;
		info.gid = -1;
		info.uid = -1;
		info.fd_limit_per_thread = kDescriptorLimit;
		// The state lives on the heap behind m_pState, so this address stays fixed for the
		// context's whole life.
		info.user = &state;
		state.m_pContext = lws_create_context(&info);
		if (!state.m_pContext)
			return false;

		state.m_Phase = tWebSocketClientState::PHASE_RESOLVING;
		state.m_pResolution = std::make_shared<tResolution>();
		// The lookup runs off the caller's thread so that Service never blocks on it.
		std::thread(Resolve, state.m_pResolution, state.m_Host).detach();
		return true;
	}

	void CWebSocketClient::Service(std::vector<tWebEvent>& events)
	{
		tWebSocketClientState& state = *m_pState;
		if (state.m_Phase == tWebSocketClientState::PHASE_RESOLVING)
		{
			std::string address;
			bool done = false;
			{
				std::lock_guard lock(state.m_pResolution->m_Lock);
				done = state.m_pResolution->m_bDone;
				address = state.m_pResolution->m_Address;
			}
			// A failed lookup closes without an open event; an unfinished one keeps the resolving
			// phase.
			if (done && address.empty())
				state.Closed();
			else if (done)
				state.StartConnect(address);
		}
		// A negative timeout makes the library poll without waiting.
		if (state.m_pContext && state.m_Phase != tWebSocketClientState::PHASE_RESOLVING)
			lws_service(state.m_pContext, -1);
		events.clear();
		// The caller receives every event, including those raised during this call, and the state
		// reuses the emptied vector.
		events.swap(state.m_Events);
	}

	bool CWebSocketClient::Send(const void* data, size_t size)
	{
		tWebSocketClientState& state = *m_pState;
		// Sending is refused when the connection is not open or the queue is full; nothing is
		// dropped.
		if (state.m_Phase != tWebSocketClientState::PHASE_OPEN || !state.m_pSocket ||
			state.m_Outgoing.size() >= kMaximumQueuedMessages)
			return false;
		const auto* pBytes = static_cast<const uint8_t*>(data);
		// The bytes are copied, so the caller may reuse its buffer.
		state.m_Outgoing.emplace_back(pBytes, pBytes + size);
		lws_callback_on_writable(state.m_pSocket);
		return true;
	}

	bool CWebSocketClient::IsOpen() const
	{
		return m_pState->m_Phase == tWebSocketClientState::PHASE_OPEN;
	}
}
