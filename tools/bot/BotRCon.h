#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Network/WebSocketClient.h"

namespace Vantor3D
{
	// One message of the remote console: a log line (id 1, with its level) or the answer to a
	// login (id 2, with its result).
	struct tRConMessage
	{
		uint32_t m_uiId = 0;
		uint8_t m_ucLevel = 0;
		std::string m_Text;
		uint8_t m_ucResult = 0;
	};

	// A remote-console client: logs in and runs command lines, collecting what they log.
	class CBotRCon
	{
	public:
		// The server answers a lone slash with its not-recognised line and nothing else, so that
		// line marks the end of what the lines sent before it logged.
		static constexpr const char* kBarrierLine = "/";
		static constexpr const char* kBarrierReply =
			"'/' is not recognized as an internal or external command, operable program or batch file.";

		// Opens ws://host:port/ and waits for the handshake; false when it did not complete in time.
		bool Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);
		bool SendCommand(const std::string& line);
		bool SendLogin(const std::string& password);
		// Any bytes as one binary message.
		bool SendRaw(const std::vector<uint8_t>& frame);
		// The next message; false when none came in time or the connection closed first.
		bool Receive(tRConMessage& message, std::chrono::milliseconds timeout);
		// Logs in; false when no answer came.
		bool Login(const std::string& password, bool& accepted, std::chrono::milliseconds timeout);
		// Runs the line and collects every log line it produced; false when they did not all
		// arrive in time.
		bool RunCommand(const std::string& line, std::vector<tRConMessage>& lines, std::chrono::milliseconds timeout);
		// Waits until the server closed the connection.
		bool WaitClosed(std::chrono::milliseconds timeout);
		bool IsOpen() const { return m_bOpen; }

	private:
		bool Send(uint32_t id, const std::string& text);
		// Services the connection once and decodes what arrived.
		void Poll();

		CWebSocketClient m_Client;
		bool m_bOpen = false;
		bool m_bClosed = false;
		std::deque<tRConMessage> m_Received;
		std::vector<tWebEvent> m_Events;
	};
}
