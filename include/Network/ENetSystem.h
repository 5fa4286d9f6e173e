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
typedef struct _ENetEvent ENetEvent;

namespace Vantor3D
{
	class CTrafficCounters;

	// Up to 4095 connections per host.
	constexpr size_t kMaximumPeers = 4095;
	// The longest the network thread waits between servicing passes when no datagram arrives
	// and nothing is handed over; it bounds the latency added to sends made outside Update.
	constexpr uint32_t kNetworkThreadSleep = 5;
	// How long a client-mode disconnect waits for the server's acknowledgement.
	constexpr uint32_t kClientDisconnectWait = 500;
	// The reason a client-mode connection is closed with when its transport goes.
	constexpr uint32_t kClientQuitReason = DISCONNECT_QUIT;
	// The reason a peer hears when the server refuses its connection outright.
	constexpr uint32_t kRefusedPeerReason = DISCONNECT_REFUSED;
	// The largest message either side sends or accepts. The largest the server sends are a
	// streaming message creating every element in range at once (about 137 bytes per vehicle
	// or object measured, some 2.5 MB for the whole 16384-element table) and the resource list,
	// which carries the client scripts; 8 MiB covers both with room to spare. ENet's default of
	// 32 MiB let one fragment make the receiver set aside 32 MiB for a message never finished.
	constexpr size_t kMaximumMessageSize = 8 * 1024 * 1024;
	// What one peer may have received and not yet handed over (ENet sets a fragmented message's
	// whole size aside at its first fragment): one largest message at a time. Data beyond it is
	// not acknowledged, so the sender sends it again later; nothing is lost.
	constexpr size_t kMaximumWaitingData = kMaximumMessageSize;
	// Connections from one address: no household or shared address needs more, and one
	// address can no longer take all kMaximumPeers. ENet answers no further connection request
	// from that address until one of them has gone.
	constexpr size_t kMaximumPeersPerAddress = 32;
	// One servicing pass takes at most this many events from ENet, so under a flood the
	// servicing thread still lets go of the host and hands over regularly.
	constexpr size_t kMaximumEventsPerPass = 4096;
	// One Update hands the sink at most this many events, so a flood cannot keep the main loop
	// inside the transport; the rest wait for the next frame, in order.
	constexpr size_t kMaximumEventsPerUpdate = 4096;
	// Events and bytes of one peer waiting for the main thread. A client syncing every 30 ms
	// fills the count only after two minutes of a stalled main thread, and the bytes hold many
	// of the largest messages a client sends; a peer past either floods and is disconnected.
	// A message is always taken while its peer has nothing waiting, whatever its size.
	constexpr size_t kMaximumQueuedEventsPerPeer = 4096;
	constexpr size_t kMaximumQueuedBytesPerPeer = 8 * 1024 * 1024;
	// Events and bytes of all peers together waiting for the main thread: past either, the
	// network thread takes nothing more from ENet until the main thread catches up, so what
	// arrives meanwhile waits in the socket (and reliable data is sent again) instead of
	// growing the queue.
	constexpr size_t kMaximumQueuedEvents = 65536;
	constexpr size_t kMaximumQueuedBytes = 64 * 1024 * 1024;
	// Sends waiting for the network thread: past either, the main thread hands them to ENet
	// itself, in order, rather than letting them pile up while the thread is held up.
	constexpr size_t kMaximumPendingSends = 65536;
	constexpr size_t kMaximumPendingSendBytes = 64 * 1024 * 1024;
	// The reason a peer over its quota hears: it is refused like a peer the server does not
	// accept, a value every client already knows.
	constexpr uint32_t kOverQuotaPeerReason = kRefusedPeerReason;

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
		// Changes the largest message this end sends and accepts (kMaximumMessageSize unless
		// set); load tools raise it to send what a server must refuse.
		void SetMaximumMessageSize(size_t size);

		// Client mode: the local IPv4 address (network byte order) the next Connect binds; 0,
		// the default, leaves the choice to the system.
		void SetLocalAddress(uint32_t address) { m_uiLocalAddress = address; }
		bool Connect(const char* host, uint16_t port) override;
		void Disconnect(void* peer, uint32_t reason) override;
		void Update() override;
		// Sends at once what was queued since the update (to ENet, or handed to the network
		// thread and the thread woken) instead of at the next update: what a frame sends leaves
		// at its end, not after the pause before the next frame.
		void SendQueued();
		bool SendPacket(void* peer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
			uint8_t channel) override;
		bool GetIPAddress(void* peer, CIPAddress& address) override;
		uint32_t GetLastPing(void* peer) override;

		eNetState GetState() const { return m_eState; }
		bool IsMultithreaded() const { return m_bMultithreaded; }
		bool IsThreadRunning() const { return m_pThread != nullptr; }
		size_t GetConnectedPeerCount() const { return m_uiConnectedPeers; }
		// Events the network thread took from ENet that the sink has not heard yet.
		size_t GetQueuedEventCount() const;
		// The bound port (the one the system chose when Listen was given 0).
		uint16_t GetPort();
		// The host's UDP socket, so that one thread can wait on many client hosts at once; -1
		// without a host.
		int GetSocket();
		// What ENet has sent and received on this host, datagram headers included.
		struct tTraffic
		{
			uint64_t m_ulSent = 0;
			uint64_t m_ulReceived = 0;
		};
		tTraffic GetTraffic();

	private:
		enum eEventType : uint8_t
		{
			EVENT_CONNECT = 1,
			EVENT_DISCONNECT = 2,
			EVENT_RECEIVE = 3,
		};

		// One ENet event copied out of ENet; owns its packet until processed. The generation
		// tells the connections ENet hands the same peer apart; a connect carries the address.
		struct tIncomingEvent
		{
			ENetPeer* m_pPeer;
			ENetPacket* m_pPacket;
			uint32_t m_uiData;
			uint32_t m_uiGeneration;
			uint32_t m_uiAddress;
			uint16_t m_usPort;
			eEventType m_eType;
			uint8_t m_ucChannel;
		};

		struct tPendingSend
		{
			uint32_t m_uiPriority;
			uint32_t m_uiFlags;
			uint32_t m_uiGeneration; // of the connection the sender meant
			uint8_t m_ucChannel;
			ENetPeer* m_pPeer; // null for a broadcast
			ENetPacket* m_pPacket;
		};

		// One ENet peer as the servicing side sees it (under the host lock). The counters
		// run on across connections; the occupant's share starts at its connect.
		struct tServicedPeer
		{
			uint32_t m_uiGeneration = 0;
			uint64_t m_uiQueuedEvents = 0;
			uint64_t m_uiQueuedBytes = 0;
			uint64_t m_uiOccupantEvents = 0; // the counters when the occupant connected
			uint64_t m_uiOccupantBytes = 0;
		};

		// One ENet peer as the main thread sees it: the connection the sink knows, and what
		// of the peer's queued events the main thread has handled (read by the network thread).
		struct tHandledPeer
		{
			std::atomic<uint64_t> m_uiEvents{0};
			std::atomic<uint64_t> m_uiBytes{0};
			uint32_t m_uiGeneration = 0;
			uint32_t m_uiAddress = 0;
			uint16_t m_usPort = 0;
		};

		static constexpr size_t kNoSlot = SIZE_MAX;

		bool CreateHost(const void* pAddress, size_t peerCount);
		void InstallCompressor();
		void DestroyHost();
		size_t SlotOf(const void* peer) const;
		// Servicing side: whether the peer still holds the connection of that generation.
		bool IsCurrent(const ENetPeer* pPeer, uint32_t generation) const;

		// One pass; true when it stopped taking events because the queue is full.
		bool Service(bool queueEvents);
		tIncomingEvent TakeEvent(const ENetEvent& event);
		void Enqueue(tIncomingEvent& event);
		bool IsQueueFull() const;
		void FlushPendingSends();
		void Transmit(ENetPeer* pPeer, uint32_t generation, uint32_t flags, uint8_t channel, ENetPacket* pPacket);
		void ProcessEvent(tIncomingEvent& event);
		// Main thread: hands the sink up to kMaximumEventsPerUpdate queued events; true when
		// it took a batch from the network thread.
		bool HandleQueuedEvents();
		bool HasUnhandledEvents() const { return m_uiNextEvent < m_HandlingEvents.size(); }
		void HandOverSends();
		void SendPendingNow();
		void AdjustThread();
		void StartThread();
		void StopThread();
		void ThreadBody();
		void WaitForWork(bool heldBack);
		void WakeThread();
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
		// Guards every call into ENet for this host. Recursive: events are processed while
		// the main thread services the host, and their handlers send and disconnect.
		CLockable m_HostLock{true};
		std::vector<tServicedPeer> m_ServicedPeers; // under the host lock
		std::unique_ptr<tHandledPeer[]> m_pHandledPeers;

		// Network thread to main thread: events, handed over a batch at a time.
		CHandOver<tIncomingEvent> m_IncomingEvents;
		std::vector<tIncomingEvent> m_QueuingEvents;  // network thread
		std::vector<tIncomingEvent> m_HandlingEvents; // main thread, handled up to m_uiNextEvent
		size_t m_uiNextEvent = 0;
		// Written by one side each, read by the other: the difference is what waits.
		alignas(64) std::atomic<uint64_t> m_uiQueuedEvents{0};
		std::atomic<uint64_t> m_uiQueuedBytes{0};
		alignas(64) std::atomic<uint64_t> m_uiHandledEvents{0};
		std::atomic<uint64_t> m_uiHandledBytes{0};

		// Main thread to network thread: sends, handed over a batch at a time.
		CHandOver<tPendingSend> m_PendingSends;
		std::vector<tPendingSend> m_CollectingSends; // main thread
		std::vector<tPendingSend> m_FlushingSends;   // under the host lock
		// Main thread: the bytes collected, and what the batch in the hand-over holds.
		size_t m_uiCollectingBytes = 0;
		size_t m_uiPublishedSends = 0;
		size_t m_uiPublishedBytes = 0;
		// Sends published since the thread was last woken.
		bool m_bSendsToAnnounce = false;

		// The network thread sleeps in poll on the host's socket and an eventfd the main
		// thread writes when it has handed work over and the thread waits.
		int m_iWakeFd = -1;
		int m_iSocketFd = -1;
		std::atomic<bool> m_bStopThread{false};
		std::atomic<bool> m_bThreadWaiting{false};
		// The thread holds events it could not hand over, or took no more from ENet: the main
		// thread wakes it when it takes a batch.
		std::atomic<bool> m_bThreadBacklog{false};
		size_t m_uiConnectedPeers = 0;
		CTrafficCounters* m_pTraffic = nullptr;
		size_t m_uiMaximumMessageSize = kMaximumMessageSize;
		uint32_t m_uiLocalAddress = 0;
	};
}
