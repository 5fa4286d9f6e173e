#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Threading.h"
#include "Network/DisconnectReason.h"
#include "Network/NetEvents.h"
#include "Network/NetSystem.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetPacket ENetPacket;

namespace Vantor3D
{
	class CTrafficCounters;

	// Up to 4095 connections per host.
	constexpr size_t kMaximumPeers = 4095;
	// The network thread's pause between servicing passes bounds the added latency.
	constexpr uint32_t kNetworkThreadSleep = 5;
	// How long a client-mode disconnect waits for the server's acknowledgement.
	constexpr uint32_t kClientDisconnectWait = 500;
	// The reason a client-mode connection is closed with when its transport goes.
	constexpr uint32_t kClientQuitReason = DISCONNECT_QUIT;
	// The reason a peer hears when the server refuses its connection outright.
	constexpr uint32_t kRefusedPeerReason = DISCONNECT_REFUSED;
	// One servicing pass hands over at most this many events, so a flooding peer cannot
	// keep the main loop inside the transport; the rest wait for the next pass.
	constexpr size_t kMaximumEventsPerPass = 4096;

	// The transport over ENet: framing, range-coder compression, the raw-datagram intercept
	// and the optional network thread.
	class CENetSystem : public CNetSystem
	{
	public:
		explicit CENetSystem(CNetEvents* pSink);
		~CENetSystem() override;
		CENetSystem(const CENetSystem&) = delete;
		CENetSystem& operator=(const CENetSystem&) = delete;

		// Server mode: binds bindAddress (a host name or dotted address; empty or null for
		// every interface) and port, installs the intercept and the compressor and listens.
		bool Listen(const char* bindAddress, uint16_t port);
		void SetMultithreaded(bool multithreaded) { m_bMultithreaded = multithreaded; }
		void SetCompression(bool compression) { m_bCompression = compression; }
		// Every message received and sent is counted there (not owned; null counts nothing).
		void SetTrafficCounters(CTrafficCounters* pCounters) { m_pTraffic = pCounters; }

		bool Connect(const char* host, uint16_t port) override;
		void Disconnect(void* peer, uint32_t reason) override;
		void Update() override;
		bool SendPacket(void* peer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
			uint8_t channel) override;
		bool GetIPAddress(void* peer, CIPAddress& address) override;
		uint32_t GetLastPing(void* peer) override;

		eNetState GetState() const { return m_eState; }
		bool IsMultithreaded() const { return m_bMultithreaded; }
		bool IsThreadRunning() const { return m_pThread != nullptr; }
		size_t GetConnectedPeerCount() const { return m_uiConnectedPeers; }
		// The bound port (the one the system chose when Listen was given 0).
		uint16_t GetPort();

	private:
		enum eEventType : uint8_t
		{
			EVENT_CONNECT = 1,
			EVENT_DISCONNECT = 2,
			EVENT_RECEIVE = 3,
		};

		// One ENet event copied out of ENet; owns its packet until processed.
		struct tIncomingEvent
		{
			eEventType m_eType;
			ENetPeer* m_pPeer;
			uint8_t m_ucChannel;
			uint32_t m_uiData;
			ENetPacket* m_pPacket;
		};

		struct tPendingSend
		{
			uint32_t m_uiPriority;
			uint32_t m_uiFlags;
			uint8_t m_ucChannel;
			ENetPeer* m_pPeer; // null for a broadcast
			ENetPacket* m_pPacket;
		};

		bool CreateHost(const void* pAddress, size_t peerCount);
		void InstallCompressor();
		void DestroyHost();

		void Service(bool queueEvents);
		void FlushPendingSends();
		void Transmit(ENetPeer* pPeer, uint32_t flags, uint8_t channel, ENetPacket* pPacket);
		void ProcessEvent(tIncomingEvent& event);
		void ProcessEvents(std::vector<tIncomingEvent>& events);
		void AdjustThread();
		void StartThread();
		void StopThread();
		void ThreadBody();
		void DropQueues();
		void DisconnectFromServer(uint32_t reason);

		// ENet's callbacks: the intercept and the compressor.
		friend struct tENetCallbacks;

		eNetState m_eState = NETSTATE_IDLE;
		CNetEvents* m_pSink;
		ENetHost* m_pHost = nullptr;
		ENetPeer* m_pServerPeer = nullptr;
		bool m_bClientMode = false;
		bool m_bMultithreaded = false;
		std::atomic<bool> m_bCompression{true}; // read by the compressor on the servicing thread
		// ENet's range coder, installed behind our own callbacks.
		void* m_pCompressorContext = nullptr;
		std::unique_ptr<Thread> m_pThread;
		Signalable m_StopSignal{true};
		Signalable m_EventsSignal{true};
		Signalable m_PendingSendsSignal{true};
		CLockable m_EventsLock;       // guards m_IncomingEvents
		CLockable m_PendingSendsLock; // guards m_PendingSends
		// Guards every call into ENet for this host. Recursive: events are processed while
		// the main thread services the host, and their handlers send and disconnect.
		CLockable m_HostLock{true};
		std::vector<tIncomingEvent> m_IncomingEvents;
		std::vector<tPendingSend> m_PendingSends;
		// The other halves of the swaps; each keeps its capacity from frame to frame.
		std::vector<tIncomingEvent> m_ProcessingEvents; // main thread only
		std::vector<tPendingSend> m_FlushingSends;      // under the host lock
		size_t m_uiConnectedPeers = 0;
		CTrafficCounters* m_pTraffic = nullptr;
	};
}
