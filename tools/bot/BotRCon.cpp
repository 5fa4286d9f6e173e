/*
 * Speaks the remote console protocol over a WebSocket connection. Outgoing frames are a marker
 * byte, a magic number, a message id and a string. Poll services the socket, tracks the open and
 * closed states, and queues the incoming log lines and login results that begin with the magic
 * number. Connect, Receive and WaitClosed all wait through WaitFor, which polls every 2 ms, so the
 * connection is serviced only while one of these methods runs. Login and RunCommand build on
 * Receive, skipping messages they are not waiting for.
 */
#include "BotRCon.h"

#include <thread>

#include "Engine/BinaryStream.h"

namespace Vantor3D
{
	namespace
	{
		constexpr uint8_t kClientMarker = 0x86;
		constexpr uint32_t kMagic = 0x54523402;
		constexpr uint32_t kCommandMessage = 1;
		constexpr uint32_t kLoginMessage = 2;
		constexpr uint32_t kLogMessage = 1;
		constexpr uint32_t kLoginResultMessage = 2;
		// How often a waiting client looks at its connection.
		constexpr std::chrono::milliseconds kPollInterval{2};

		using SteadyClock = std::chrono::steady_clock;

		// Polls until done() holds or the time is up.
		template<class Done>
		bool WaitFor(std::chrono::milliseconds timeout, Done done)
		{
			// done() is tried before the deadline, so a condition already met succeeds even with a
			// zero timeout.
			auto deadline = SteadyClock::now() + timeout;
			while (!done())
			{
				if (SteadyClock::now() >= deadline)
					return false;
				std::this_thread::sleep_for(kPollInterval);
			}
			return true;
		}
	}

	bool CBotRCon::Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout)
	{
		if (!m_Client.Connect("ws://" + host + ":" + std::to_string(port) + "/", "", ""))
			return false;
		return WaitFor(timeout,
				   [this] {
					   Poll();
					   // Returns false when the server closed before the handshake finished, as
					   // well as on time-out.
					   return m_bOpen || m_bClosed;
				   }) &&
			m_bOpen;
	}

	void CBotRCon::Poll()
	{
		m_Client.Service(m_Events);
		for (tWebEvent& event : m_Events)
		{
			if (event.m_Event == WEB_EVENT_OPENED)
				m_bOpen = true;
			else if (event.m_Event == WEB_EVENT_CLOSED)
			{
				m_bOpen = false;
				m_bClosed = true;
			}
			else
			{
				auto pStream = Strong<Stream>::Adopt(new CMemoryStream(event.m_Data.data(), event.m_Data.size()));
				CBinaryReader reader(pStream);
				tRConMessage message;
				uint32_t magic = 0;
				// Frames shorter than the magic and id, frames with another magic, and frames
				// whose id cannot be read are skipped without being queued.
				if (event.m_Data.size() < 8 || !reader.ReadUInt32(magic) || magic != kMagic ||
					!reader.ReadUInt32(message.m_uiId))
					continue;
				// A log line carries a level byte and a string, and a login result carries one
				// byte. Any other id, or fields that do not read, leave the frame unqueued.
				bool read = message.m_uiId == kLogMessage
					? reader.ReadUInt8(message.m_ucLevel) && reader.ReadString(message.m_Text)
					: message.m_uiId == kLoginResultMessage && reader.ReadUInt8(message.m_ucResult);
				if (read)
					m_Received.push_back(std::move(message));
			}
		}
	}

	bool CBotRCon::SendRaw(const std::vector<uint8_t>& frame)
	{
		// A message sent now goes out at the next service.
		bool queued = m_Client.Send(frame.data(), frame.size());
		Poll();
		return queued;
	}

	bool CBotRCon::Send(uint32_t id, const std::string& text)
	{
		CUnlimitedStream frame;
		CBinaryWriter writer(&frame);
		// Frame layout is the client marker byte, the magic, the message id, then the text in the
		// writer's string form.
		writer.WriteUInt8(kClientMarker);
		writer.WriteUInt32(kMagic);
		writer.WriteUInt32(id);
		writer.WriteString(text);
		return SendRaw(std::vector<uint8_t>(frame.GetData(), frame.GetData() + frame.GetLength()));
	}

	bool CBotRCon::SendCommand(const std::string& line)
	{
		return Send(kCommandMessage, line);
	}

	bool CBotRCon::SendLogin(const std::string& password)
	{
		return Send(kLoginMessage, password);
	}

	bool CBotRCon::Receive(tRConMessage& message, std::chrono::milliseconds timeout)
	{
		if (!WaitFor(timeout,
				[this] {
					Poll();
					// Stopping on close still lets queued messages be read after the server hung
					// up. Only an empty queue then fails.
					return !m_Received.empty() || m_bClosed;
				}) ||
			m_Received.empty())
			return false;
		message = std::move(m_Received.front());
		m_Received.pop_front();
		return true;
	}

	bool CBotRCon::Login(const std::string& password, bool& accepted, std::chrono::milliseconds timeout)
	{
		tRConMessage message;
		if (!SendLogin(password))
			return false;
		// Log lines that arrive first are discarded. Each Receive gets the full timeout again, so
		// steady logging lengthens the total wait. The login counts as accepted only when the
		// result byte is 1.
		while (Receive(message, timeout))
		{
			if (message.m_uiId == kLoginResultMessage)
			{
				accepted = message.m_ucResult == 1;
				return true;
			}
		}
		return false;
	}

	bool CBotRCon::RunCommand(const std::string& line, std::vector<tRConMessage>& lines, std::chrono::milliseconds timeout)
	{
		// The barrier is sent right after the line, so the reply to it marks where that line's
		// output ends. Collected lines are appended to the caller's vector, which is not cleared
		// here.
		if (!SendCommand(line) || !SendCommand(kBarrierLine))
			return false;
		tRConMessage message;
		while (Receive(message, timeout))
		{
			// Login results are skipped; only log lines are collected or matched against the
			// barrier reply.
			if (message.m_uiId != kLogMessage)
				continue;
			if (message.m_Text == kBarrierReply)
				return true;
			lines.push_back(std::move(message));
		}
		return false;
	}

	bool CBotRCon::WaitClosed(std::chrono::milliseconds timeout)
	{
		return WaitFor(timeout, [this] {
			Poll();
			return m_bClosed;
		});
	}
}
