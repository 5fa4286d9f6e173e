#pragma once

// Loopback helpers shared by the transport, query and bot tests: a sink that records what
// the transport reports, and a pump that services transports until something holds.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/VantorStream.h"
#include "Network/ENetSystem.h"
#include "Network/NetCompatibilityShim.h"

namespace Vantor3D::Testing
{
	constexpr const char* kLoopback = "127.0.0.1";
	// Generous: a loaded machine under the sanitizers is slow, and a passing test never waits it out.
	constexpr std::chrono::milliseconds kWaitLimit{10000};

	struct tRecordedEvent
	{
		enum eKind
		{
			CONNECT,
			DISCONNECT,
			MESSAGE,
			DATAGRAM,
		};

		eKind m_eKind;
		void* m_pPeer = nullptr;
		uint32_t m_uiValue = 0; // disconnect reason or message id
		std::vector<uint8_t> m_Bytes;
	};

	// Records every callback. Datagrams may arrive on the network thread, hence the lock.
	class CRecordingSink : public CNetCompatibilityShim
	{
	public:
		bool m_bRefuse = false;
		// Decides whether a raw datagram is taken (default: not taken).
		std::function<bool(CNetSocket*)> m_DatagramHandler;
		// Runs after a message is recorded, as a server's handler would.
		std::function<void(void* peer, uint32_t id)> m_MessageHandler;

		std::vector<tRecordedEvent> Events()
		{
			std::lock_guard lock(m_Mutex);
			return m_Events;
		}

		size_t Count(tRecordedEvent::eKind kind)
		{
			std::lock_guard lock(m_Mutex);
			size_t count = 0;
			for (const tRecordedEvent& event : m_Events)
				count += event.m_eKind == kind ? 1 : 0;
			return count;
		}

		std::vector<tRecordedEvent> Of(tRecordedEvent::eKind kind)
		{
			std::vector<tRecordedEvent> result;
			for (tRecordedEvent& event : Events())
			{
				if (event.m_eKind == kind)
					result.push_back(std::move(event));
			}
			return result;
		}

		using CNetCompatibilityShim::ProcessPacket;
		void ProcessPacket(const tPeerInfo& peerInfo, uint32_t id, Stream* pStream) override
		{
			std::vector<uint8_t> payload(static_cast<size_t>(pStream->GetLength() - pStream->Tell()));
			payload.resize(pStream->Read(payload.data(), payload.size()));
			Record({tRecordedEvent::MESSAGE, peerInfo.m_pPeer, id, std::move(payload)});
			if (m_MessageHandler)
				m_MessageHandler(peerInfo.m_pPeer, id);
		}

		bool OnPlayerConnect(void* peer) override
		{
			Record({tRecordedEvent::CONNECT, peer, 0, {}});
			return !m_bRefuse;
		}

		void OnPlayerDisconnect(void* peer, uint32_t reason) override
		{
			Record({tRecordedEvent::DISCONNECT, peer, reason, {}});
		}

		bool ReceiveDatagram(CNetSocket* pSocket) override
		{
			size_t length = 0;
			const uint8_t* data = pSocket->GetData(length);
			Record({tRecordedEvent::DATAGRAM, nullptr, 0, std::vector<uint8_t>(data, data + length)});
			return m_DatagramHandler && m_DatagramHandler(pSocket);
		}

	private:
		void Record(tRecordedEvent event)
		{
			std::lock_guard lock(m_Mutex);
			m_Events.push_back(std::move(event));
		}

		std::mutex m_Mutex; // guards m_Events
		std::vector<tRecordedEvent> m_Events;
	};

	// Calls update() until done() holds or the wait limit passes; returns done().
	inline bool PumpUntil(const std::function<void()>& update, const std::function<bool()>& done)
	{
		auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
		for (;;)
		{
			update();
			if (done())
				return true;
			if (std::chrono::steady_clock::now() >= deadline)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}

	// A listening server transport on an ephemeral loopback port.
	struct tLoopbackServer
	{
		CRecordingSink m_Sink;
		CENetSystem m_Net{&m_Sink};

		explicit tLoopbackServer(bool multithreaded = false)
		{
			m_Net.SetMultithreaded(multithreaded);
			m_Net.Listen(kLoopback, 0);
		}

		uint16_t Port() { return m_Net.GetPort(); }
	};

	inline std::vector<uint8_t> Bytes(std::initializer_list<int> values)
	{
		std::vector<uint8_t> bytes;
		for (int value : values)
			bytes.push_back(static_cast<uint8_t>(value));
		return bytes;
	}
}
