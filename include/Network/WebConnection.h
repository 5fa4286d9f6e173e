#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vantor3D
{
	class CBinaryReader;
	class Stream;

	// What a WebSocket connection reports to the main thread. Connections are named by an id
	// that is never reused while the endpoint lives, so a late answer to a connection that has
	// gone finds nothing instead of another connection.
	enum eWebEvent : uint8_t
	{
		WEB_EVENT_OPENED, // the WebSocket handshake completed
		WEB_EVENT_FRAME,  // one whole binary message
		WEB_EVENT_CLOSED, // closed, or failed before the handshake completed
	};

	struct tWebEvent
	{
		uint32_t m_uiConnection = 0;
		eWebEvent m_Event = WEB_EVENT_CLOSED;
		// The peer's address (opened events of a server).
		std::string m_Address;
		std::vector<uint8_t> m_Data;
	};

	// The base of the server's WebSocket endpoints: the remote console's server side and the
	// listing announcer's client side. The event handler runs on the main thread.
	class WebConnection
	{
	public:
		// No message of a WebSocket endpoint is larger: a bigger one closes its connection.
		static constexpr size_t kMaximumMessageSize = 64 * 1024;

		virtual ~WebConnection() = default;

		// Opened goes to OnPlayerConnect, closed to OnPlayerDisconnect, and a frame whose head
		// reads as a message id to ProcessPacket with the rest of the frame.
		virtual void EventHandler(const tWebEvent& event);
		virtual void ProcessPacket(uint32_t connection, uint32_t id, Stream* pStream) = 0;
		virtual void OnPlayerConnect(uint32_t connection) = 0;
		virtual void OnPlayerDisconnect(uint32_t connection) = 0;

	protected:
		// Reads the head of an incoming frame; false ignores the frame.
		virtual bool ReadMessageId(CBinaryReader& reader, size_t size, uint32_t& id) = 0;
	};
}
