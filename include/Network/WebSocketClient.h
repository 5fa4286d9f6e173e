#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Network/WebConnection.h"

namespace Vantor3D
{
	struct tWebSocketClientState;

	// One outgoing WebSocket connection, serviced without waiting from the thread that owns it
	// (libwebsockets underneath). The host name is resolved by the system resolver on a thread
	// of its own, so nothing here blocks on a slow or silent name server. Its events use
	// connection id 1.
	class CWebSocketClient
	{
	public:
		CWebSocketClient();
		~CWebSocketClient();
		CWebSocketClient(const CWebSocketClient&) = delete;
		CWebSocketClient& operator=(const CWebSocketClient&) = delete;

		// Starts connecting to url ("ws://host[:port]/path") with the subprotocol (none when
		// empty) and a User-Agent header (none when empty). False when the url cannot be read or
		// the connection cannot be created; the outcome of resolving and connecting arrives
		// later as an opened or closed event.
		bool Connect(const std::string& url, const std::string& subprotocol, const std::string& userAgent);
		// Runs what is due now and moves the events into events (emptied first).
		void Service(std::vector<tWebEvent>& events);
		// Queues one binary message; false when not connected or the queue is full.
		bool Send(const void* data, size_t size);
		bool IsOpen() const;

	private:
		std::unique_ptr<tWebSocketClientState> m_pState;
	};
}
