#include "Network/ENetSystem.h"

#include <enet/enet.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "Engine/Context.h"
#include "Network/ENetSocket.h"
#include "Network/Packet.h"
#include "Network/TrafficCounters.h"

namespace Vantor3D
{
	namespace
	{
		// ENet's intercept hook carries no user data: the system servicing a host on this
		// thread is remembered here, set before every servicing pass.
		thread_local CENetSystem* t_pServicingSystem = nullptr;

		// Raw datagrams for the query protocol start with these two bytes, which no ENet
		// header can (a peer id of 0xFFF never carries session bits).
		constexpr uint8_t kRawDatagramMarker = 0xFF;

		void InitialiseENet()
		{
			static std::once_flag s_Once;
			std::call_once(s_Once, [] {
				if (enet_initialize() == 0)
					atexit(enet_deinitialize);
			});
		}

		// The wake-up of the network thread's poll. A failed write or read changes nothing:
		// the thread looks at the hand-overs again within one sleep anyway.
		void Poke(int fd)
		{
			uint64_t one = 1;
			[[maybe_unused]] ssize_t written = write(fd, &one, sizeof(one));
		}

		void Drain(int fd)
		{
			uint64_t count = 0;
			[[maybe_unused]] ssize_t taken = read(fd, &count, sizeof(count));
		}

		uint32_t ToENetFlags(uint32_t flags)
		{
			uint32_t enetFlags = 0;
			if (flags & PACKETFLAG_RELIABLE)
				enetFlags |= ENET_PACKET_FLAG_RELIABLE;
			if (flags & PACKETFLAG_UNSEQUENCED)
				enetFlags |= ENET_PACKET_FLAG_UNSEQUENCED;
			return enetFlags;
		}
	}

	struct tENetCallbacks
	{
		static size_t Compress(void* context, const ENetBuffer* inBuffers, size_t inBufferCount, size_t inLimit,
			uint8_t* outData, size_t outLimit)
		{
			auto* pSystem = static_cast<CENetSystem*>(context);
			// 0 makes ENet send the datagram uncompressed.
			if (!pSystem->m_bCompression.load(std::memory_order_relaxed))
				return 0;
			return enet_range_coder_compress(pSystem->m_pCompressorContext, inBuffers, inBufferCount, inLimit, outData,
				outLimit);
		}

		static size_t Decompress(void* context, const uint8_t* inData, size_t inLimit, uint8_t* outData, size_t outLimit)
		{
			// Whatever arrives compressed is decoded, whether or not we compress ourselves.
			auto* pSystem = static_cast<CENetSystem*>(context);
			return enet_range_coder_decompress(pSystem->m_pCompressorContext, inData, inLimit, outData, outLimit);
		}

		static void DestroyCompressor(void* context)
		{
			auto* pSystem = static_cast<CENetSystem*>(context);
			enet_range_coder_destroy(pSystem->m_pCompressorContext);
			pSystem->m_pCompressorContext = nullptr;
		}

		static int Intercept(ENetHost* pHost, ENetEvent*)
		{
			CENetSystem* pSystem = t_pServicingSystem;
			if (!pSystem || pSystem->m_pHost != pHost)
				return 0;
			const uint8_t* data = pHost->receivedData;
			if (pHost->receivedDataLength < 2 || data[0] != kRawDatagramMarker || data[1] != kRawDatagramMarker)
				return 0;
			CENetSocket socket(pHost);
			return pSystem->m_pSink->ReceiveDatagram(&socket) ? 1 : 0;
		}
	};

	CENetSystem::CENetSystem(CNetEvents* pSink) : m_pSink(pSink)
	{
		InitialiseENet();
	}

	CENetSystem::~CENetSystem()
	{
		StopThread();
		if (m_bClientMode && m_pServerPeer)
		{
			// No waiting for the acknowledgement here: many bots may go at once.
			std::lock_guard lock(m_HostLock);
			enet_peer_disconnect_now(m_pServerPeer, kClientQuitReason);
		}
		DropQueues();
		DestroyHost();
	}

	bool CENetSystem::Listen(const char* bindAddress, uint16_t port)
	{
		if (m_pHost)
			return false;
		ENetAddress address;
		address.host = ENET_HOST_ANY;
		// An IPv4 name lookup, falling back to a dotted-quad parse.
		if (bindAddress && *bindAddress && enet_address_set_host(&address, bindAddress) != 0)
			return false;
		address.port = port;
		if (!CreateHost(&address, kMaximumPeers))
			return false;
		m_bClientMode = false;
		m_pHost->intercept = &tENetCallbacks::Intercept;
		m_eState = NETSTATE_LISTENING;
		return true;
	}

	bool CENetSystem::Connect(const char* host, uint16_t port)
	{
		if (m_pHost)
			return false;
		ENetAddress address;
		if (enet_address_set_host(&address, host) != 0)
			return false;
		address.port = port;
		ENetAddress local{m_uiLocalAddress, 0};
		if (!CreateHost(m_uiLocalAddress ? &local : nullptr, 1))
			return false;
		m_bClientMode = true;
		{
			std::lock_guard lock(m_HostLock);
			m_pServerPeer = enet_host_connect(m_pHost, &address, kChannelCount, 0);
		}
		if (!m_pServerPeer)
		{
			DestroyHost();
			return false;
		}
		m_eState = NETSTATE_CONNECTING;
		return true;
	}

	bool CENetSystem::CreateHost(const void* pAddress, size_t peerCount)
	{
		std::lock_guard lock(m_HostLock);
		m_pHost = enet_host_create(static_cast<const ENetAddress*>(pAddress), peerCount, kChannelCount, 0, 0);
		if (!m_pHost)
			return false;
		m_pHost->maximumPacketSize = m_uiMaximumMessageSize;
		m_pHost->maximumWaitingData = kMaximumWaitingData;
		m_pHost->duplicatePeers = kMaximumPeersPerAddress;
		m_ServicedPeers.assign(peerCount, tServicedPeer{});
		m_pHandledPeers = std::make_unique<tHandledPeer[]>(peerCount);
		InstallCompressor();
		return true;
	}

	void CENetSystem::SetMaximumMessageSize(size_t size)
	{
		std::lock_guard lock(m_HostLock);
		m_uiMaximumMessageSize = size;
		if (m_pHost)
			m_pHost->maximumPacketSize = size;
	}

	void CENetSystem::InstallCompressor()
	{
		// Without a coder context ENet simply sends and accepts uncompressed datagrams.
		m_pCompressorContext = enet_range_coder_create();
		if (!m_pCompressorContext)
			return;
		ENetCompressor compressor;
		compressor.context = this;
		compressor.compress = &tENetCallbacks::Compress;
		compressor.decompress = &tENetCallbacks::Decompress;
		compressor.destroy = &tENetCallbacks::DestroyCompressor;
		enet_host_compress(m_pHost, &compressor);
	}

	void CENetSystem::DestroyHost()
	{
		std::lock_guard lock(m_HostLock);
		if (!m_pHost)
			return;
		// Closes the socket, resets every peer and destroys the compressor context.
		enet_host_destroy(m_pHost);
		m_pHost = nullptr;
		m_pServerPeer = nullptr;
	}

	size_t CENetSystem::SlotOf(const void* peer) const
	{
		// The host's peers never move; a handle from anywhere else names no slot.
		if (!peer || !m_pHost)
			return kNoSlot;
		auto address = reinterpret_cast<uintptr_t>(peer);
		auto first = reinterpret_cast<uintptr_t>(m_pHost->peers);
		if (address < first || (address - first) % sizeof(ENetPeer) != 0)
			return kNoSlot;
		size_t slot = (address - first) / sizeof(ENetPeer);
		return slot < m_pHost->peerCount ? slot : kNoSlot;
	}

	bool CENetSystem::IsCurrent(const ENetPeer* pPeer, uint32_t generation) const
	{
		size_t slot = SlotOf(pPeer);
		return slot != kNoSlot && m_ServicedPeers[slot].m_uiGeneration == generation;
	}

	size_t CENetSystem::GetQueuedEventCount() const
	{
		return static_cast<size_t>(
			m_uiQueuedEvents.load(std::memory_order_relaxed) - m_uiHandledEvents.load(std::memory_order_relaxed));
	}

	void CENetSystem::Update()
	{
		bool tookEvents = HandleQueuedEvents();
		HandOverSends();
		// One wake per frame at most: for the sends handed over, or for events the thread
		// could not hand over while the main thread still held the previous batch.
		if (m_bSendsToAnnounce || (tookEvents && m_bThreadBacklog.load()))
		{
			m_bSendsToAnnounce = false;
			WakeThread();
		}
		AdjustThread();
		// Events left by a stopped thread come before anything ENet reports now.
		if (m_pThread || !m_pHost || HasUnhandledEvents())
			return;
		t_pServicingSystem = this;
		{
			std::lock_guard lock(m_HostLock);
			Service(false);
		}
		AdjustThread();
	}

	void CENetSystem::SendQueued()
	{
		if (m_pThread)
		{
			HandOverSends();
			if (m_bSendsToAnnounce)
			{
				m_bSendsToAnnounce = false;
				WakeThread();
			}
			return;
		}
		std::lock_guard lock(m_HostLock);
		if (m_pHost)
			enet_host_flush(m_pHost);
	}

	bool CENetSystem::Service(bool queueEvents)
	{
		FlushPendingSends();
		for (size_t count = 0; count < kMaximumEventsPerPass && m_pHost; ++count)
		{
			if (queueEvents && IsQueueFull())
			{
				// What arrives meanwhile waits in ENet and the socket; sends still go out.
				enet_host_flush(m_pHost);
				return true;
			}
			ENetEvent event;
			int result = enet_host_check_events(m_pHost, &event);
			if (result == 0)
				result = enet_host_service(m_pHost, &event, 0);
			if (result <= 0)
				return false;
			tIncomingEvent incoming = TakeEvent(event);
			if (queueEvents)
				Enqueue(incoming);
			else
				ProcessEvent(incoming);
		}
		return false;
	}

	CENetSystem::tIncomingEvent CENetSystem::TakeEvent(const ENetEvent& event)
	{
		tIncomingEvent incoming{event.peer, event.packet, event.data, 0, 0, 0, static_cast<eEventType>(event.type),
			event.channelID};
		size_t slot = SlotOf(event.peer);
		if (incoming.m_eType != EVENT_RECEIVE)
			event.peer->data = nullptr;
		if (slot == kNoSlot)
			return incoming;
		tServicedPeer& serviced = m_ServicedPeers[slot];
		if (incoming.m_eType == EVENT_CONNECT)
		{
			++serviced.m_uiGeneration;
			serviced.m_uiOccupantEvents = serviced.m_uiQueuedEvents;
			serviced.m_uiOccupantBytes = serviced.m_uiQueuedBytes;
			incoming.m_uiAddress = event.peer->address.host;
			incoming.m_usPort = event.peer->address.port;
		}
		incoming.m_uiGeneration = serviced.m_uiGeneration;
		return incoming;
	}

	bool CENetSystem::IsQueueFull() const
	{
		return m_uiQueuedEvents.load(std::memory_order_relaxed) - m_uiHandledEvents.load(std::memory_order_relaxed) >=
			kMaximumQueuedEvents ||
			m_uiQueuedBytes.load(std::memory_order_relaxed) - m_uiHandledBytes.load(std::memory_order_relaxed) >=
			kMaximumQueuedBytes;
	}

	void CENetSystem::Enqueue(tIncomingEvent& event)
	{
		size_t bytes = event.m_pPacket ? event.m_pPacket->dataLength : 0;
		size_t slot = SlotOf(event.m_pPeer);
		tServicedPeer& serviced = m_ServicedPeers[slot];
		if (event.m_eType == EVENT_RECEIVE)
		{
			// Handling runs in order, so what the main thread handled beyond the occupant's
			// start is the occupant's.
			const tHandledPeer& handled = m_pHandledPeers[slot];
			uint64_t waitingEvents = serviced.m_uiQueuedEvents -
				std::max(serviced.m_uiOccupantEvents, handled.m_uiEvents.load(std::memory_order_relaxed));
			uint64_t waitingBytes = serviced.m_uiQueuedBytes -
				std::max(serviced.m_uiOccupantBytes, handled.m_uiBytes.load(std::memory_order_relaxed));
			if (waitingEvents > 0 &&
				(waitingEvents >= kMaximumQueuedEventsPerPeer || waitingBytes + bytes > kMaximumQueuedBytesPerPeer))
			{
				// ENet drops what else the peer has sent and takes nothing more from it.
				enet_packet_destroy(event.m_pPacket);
				enet_peer_disconnect(event.m_pPeer, kOverQuotaPeerReason);
				return;
			}
		}
		serviced.m_uiQueuedEvents += 1;
		serviced.m_uiQueuedBytes += bytes;
		m_uiQueuedEvents.store(m_uiQueuedEvents.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
		m_uiQueuedBytes.store(m_uiQueuedBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
		m_QueuingEvents.push_back(event);
	}

	bool CENetSystem::HandleQueuedEvents()
	{
		bool took = false;
		for (size_t handled = 0; handled < kMaximumEventsPerUpdate; ++handled)
		{
			if (!HasUnhandledEvents())
			{
				m_HandlingEvents.clear();
				m_uiNextEvent = 0;
				if (!m_IncomingEvents.Take(m_HandlingEvents))
					break;
				took = true;
			}
			// A copy: a handler may change the vector.
			tIncomingEvent event = m_HandlingEvents[m_uiNextEvent++];
			size_t bytes = event.m_pPacket ? event.m_pPacket->dataLength : 0;
			size_t slot = SlotOf(event.m_pPeer);
			ProcessEvent(event);
			// Written here only, read by the network thread for the quotas.
			tHandledPeer& handledPeer = m_pHandledPeers[slot];
			handledPeer.m_uiEvents.store(handledPeer.m_uiEvents.load(std::memory_order_relaxed) + 1,
				std::memory_order_relaxed);
			handledPeer.m_uiBytes.store(handledPeer.m_uiBytes.load(std::memory_order_relaxed) + bytes,
				std::memory_order_relaxed);
			m_uiHandledEvents.store(m_uiHandledEvents.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
			m_uiHandledBytes.store(m_uiHandledBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
		}
		return took;
	}

	void CENetSystem::ProcessEvent(tIncomingEvent& event)
	{
		switch (event.m_eType)
		{
			case EVENT_CONNECT:
			{
				++m_uiConnectedPeers;
				size_t slot = SlotOf(event.m_pPeer);
				if (slot != kNoSlot)
				{
					// From here on the sink's handle means this connection.
					tHandledPeer& handled = m_pHandledPeers[slot];
					handled.m_uiGeneration = event.m_uiGeneration;
					handled.m_uiAddress = event.m_uiAddress;
					handled.m_usPort = event.m_usPort;
				}
				if (m_bClientMode && event.m_pPeer == m_pServerPeer)
					m_eState = NETSTATE_CONNECTED;
				if (!m_pSink->ConnectEvent(event.m_pPeer))
					Disconnect(event.m_pPeer, kRefusedPeerReason);
				break;
			}
			case EVENT_DISCONNECT:
				// A client's connection attempt that times out ends without having connected.
				if (m_uiConnectedPeers > 0)
					--m_uiConnectedPeers;
				if (m_bClientMode && event.m_pPeer == m_pServerPeer)
				{
					m_pServerPeer = nullptr;
					m_eState = NETSTATE_DISCONNECTED;
				}
				m_pSink->DisconnectEvent(event.m_pPeer, event.m_uiData);
				break;
			case EVENT_RECEIVE:
				if (m_pTraffic)
					m_pTraffic->CountMessage(CTrafficCounters::TRAFFIC_IN, event.m_pPacket->data,
						event.m_pPacket->dataLength);
				m_pSink->PacketEvent(event.m_pPeer, event.m_pPacket->dataLength, event.m_pPacket->data);
				enet_packet_destroy(event.m_pPacket);
				event.m_pPacket = nullptr;
				break;
		}
	}

	void CENetSystem::AdjustThread()
	{
		// The thread serves a server only while someone is connected. Starting and stopping
		// happen here, outside the host lock, so the main thread never joins a thread that
		// waits for a lock it holds.
		if (m_bClientMode || !m_bMultithreaded || !m_pHost)
			return;
		if (!m_pThread && m_uiConnectedPeers > 0)
			StartThread();
		else if (m_pThread && m_uiConnectedPeers == 0 && GetQueuedEventCount() == 0)
			StopThread();
	}

	void CENetSystem::StartThread()
	{
		m_iWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
		m_iSocketFd = m_pHost->socket;
		m_pThread = std::make_unique<Thread>("NetworkThread", [this] { ThreadBody(); });
		// Without a thread the transport keeps working from the main thread.
		if (!m_pThread->Start())
		{
			m_pThread.reset();
			if (m_iWakeFd >= 0)
				close(m_iWakeFd);
			m_iWakeFd = -1;
		}
	}

	void CENetSystem::StopThread()
	{
		if (!m_pThread)
			return;
		m_bStopThread = true;
		Poke(m_iWakeFd);
		m_pThread->Join();
		m_pThread.reset();
		m_bStopThread = false;
		m_bThreadWaiting = false;
		m_bThreadBacklog = false;
		if (m_iWakeFd >= 0)
			close(m_iWakeFd);
		m_iWakeFd = -1;
		// What the thread queued is handled from the main thread, after what it handed over.
		std::vector<tIncomingEvent> published;
		if (m_IncomingEvents.Take(published))
			m_HandlingEvents.insert(m_HandlingEvents.end(), published.begin(), published.end());
		m_HandlingEvents.insert(m_HandlingEvents.end(), m_QueuingEvents.begin(), m_QueuingEvents.end());
		m_QueuingEvents.clear();
		// Sends queued for the thread go out now rather than waiting for the next pass.
		SendPendingNow();
	}

	void CENetSystem::ThreadBody()
	{
		t_pServicingSystem = this;
		while (!m_bStopThread.load())
		{
			bool heldBack = false;
			{
				std::lock_guard lock(m_HostLock);
				if (m_pHost)
					heldBack = Service(true);
			}
			m_IncomingEvents.Publish(m_QueuingEvents);
			m_bThreadBacklog = heldBack || !m_QueuingEvents.empty();
			WaitForWork(heldBack);
		}
	}

	void CENetSystem::WaitForWork(bool heldBack)
	{
		// The flag goes up before the last look at the hand-overs: work handed over after
		// that look finds it up and wakes the poll.
		m_bThreadWaiting = true;
		bool work =
			m_PendingSends.IsFull() || m_bStopThread.load() || (!m_QueuingEvents.empty() && !m_IncomingEvents.IsFull());
		if (!work)
		{
			// Holding back, the thread leaves the socket alone: unread, it stays readable
			// and would not let the thread sleep.
			pollfd fds[2] = {{heldBack ? -1 : m_iSocketFd, POLLIN, 0}, {m_iWakeFd, POLLIN, 0}};
			if (poll(fds, 2, static_cast<int>(kNetworkThreadSleep)) > 0 && (fds[1].revents & POLLIN))
				Drain(m_iWakeFd);
		}
		// A wake that comes after this point is drained by the next poll, which it ends at once.
		m_bThreadWaiting = false;
	}

	void CENetSystem::WakeThread()
	{
		if (m_bThreadWaiting.exchange(false))
			Poke(m_iWakeFd);
	}

	bool CENetSystem::SendPacket(void* peer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t channel)
	{
		// ENet's range coder reads through the null buffer of an empty packet.
		if (!m_pHost || pPacket->GetSize() == 0)
			return false;
		// ENet would drop it without a word; no receiver would accept it anyway.
		if (pPacket->GetSize() > m_uiMaximumMessageSize)
		{
			if (Context* pContext = GetContext())
				pContext->LogError(
					"A message of %zu bytes is larger than the largest a peer accepts (%zu bytes); it was not sent",
					pPacket->GetSize(), m_uiMaximumMessageSize);
			return false;
		}
		// The ENet packet is a copy made on the caller's thread, so the caller may reuse or
		// drop its Packet at once.
		ENetPacket* pENetPacket = enet_packet_create(pPacket->GetData(), pPacket->GetSize(), ToENetFlags(flags));
		if (!pENetPacket)
			return false;
		// A broadcast goes to every connected peer.
		if (m_pTraffic)
			m_pTraffic->CountMessage(CTrafficCounters::TRAFFIC_OUT, pPacket->GetData(), pPacket->GetSize(),
				(flags & PACKETFLAG_BROADCAST) ? m_uiConnectedPeers : 1);
		auto* pPeer = static_cast<ENetPeer*>(peer);
		size_t slot = SlotOf(peer);
		uint32_t generation = slot == kNoSlot ? 0 : m_pHandledPeers[slot].m_uiGeneration;
		if (m_pThread)
		{
			m_CollectingSends.push_back({priority, flags, generation, channel, pPeer, pENetPacket});
			m_uiCollectingBytes += pENetPacket->dataLength;
			HandOverSends();
			bool full = m_PendingSends.IsFull();
			if (m_CollectingSends.size() + (full ? m_uiPublishedSends : 0) > kMaximumPendingSends ||
				m_uiCollectingBytes + (full ? m_uiPublishedBytes : 0) > kMaximumPendingSendBytes)
				SendPendingNow();
			return true;
		}
		std::lock_guard lock(m_HostLock);
		Transmit(pPeer, generation, flags, channel, pENetPacket);
		return true;
	}

	void CENetSystem::HandOverSends()
	{
		size_t count = m_CollectingSends.size();
		if (!m_PendingSends.Publish(m_CollectingSends))
			return;
		m_uiPublishedSends = count;
		m_uiPublishedBytes = m_uiCollectingBytes;
		m_uiCollectingBytes = 0;
		m_bSendsToAnnounce = true;
	}

	void CENetSystem::SendPendingNow()
	{
		// Under the host lock the thread is between passes: the batch it has not taken yet
		// goes first, then what was collected since.
		std::lock_guard lock(m_HostLock);
		if (m_pHost)
			FlushPendingSends();
		for (const tPendingSend& send : m_CollectingSends)
		{
			if (m_pHost)
				Transmit(send.m_pPeer, send.m_uiGeneration, send.m_uiFlags, send.m_ucChannel, send.m_pPacket);
			else
				enet_packet_destroy(send.m_pPacket);
		}
		m_CollectingSends.clear();
		m_uiCollectingBytes = 0;
	}

	void CENetSystem::FlushPendingSends()
	{
		if (!m_PendingSends.Take(m_FlushingSends))
			return;
		for (const tPendingSend& send : m_FlushingSends)
			Transmit(send.m_pPeer, send.m_uiGeneration, send.m_uiFlags, send.m_ucChannel, send.m_pPacket);
		m_FlushingSends.clear();
	}

	void CENetSystem::Transmit(ENetPeer* pPeer, uint32_t generation, uint32_t flags, uint8_t channel, ENetPacket* pPacket)
	{
		if (flags & PACKETFLAG_BROADCAST)
		{
			// One packet shared by every connected peer; ENet destroys it if nobody took it.
			enet_host_broadcast(m_pHost, channel, pPacket);
			return;
		}
		// A send meant for a connection that has ended never reaches the peer's next one.
		if (!IsCurrent(pPeer, generation) || enet_peer_send(pPeer, channel, pPacket) < 0)
		{
			if (pPacket->referenceCount == 0)
				enet_packet_destroy(pPacket);
		}
	}

	void CENetSystem::Disconnect(void* peer, uint32_t reason)
	{
		if (peer)
		{
			size_t slot = SlotOf(peer);
			std::lock_guard lock(m_HostLock);
			// A connection that has already ended leaves the peer's next one alone.
			if (m_pHost && slot != kNoSlot && IsCurrent(static_cast<ENetPeer*>(peer), m_pHandledPeers[slot].m_uiGeneration))
				enet_peer_disconnect(static_cast<ENetPeer*>(peer), reason);
			return;
		}
		if (m_bClientMode && m_pServerPeer)
			DisconnectFromServer(reason);
	}

	void CENetSystem::DisconnectFromServer(uint32_t reason)
	{
		StopThread();
		t_pServicingSystem = this;
		std::lock_guard lock(m_HostLock);
		FlushPendingSends();
		m_eState = NETSTATE_DISCONNECTING;
		ENetPeer* pPeer = m_pServerPeer;
		enet_peer_disconnect(pPeer, reason);
		auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientDisconnectWait);
		bool acknowledged = false;
		while (!acknowledged)
		{
			auto left =
				std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
			if (left <= 0)
				break;
			ENetEvent event;
			int result = enet_host_service(m_pHost, &event, static_cast<uint32_t>(left));
			if (result < 0)
				break;
			if (result == 0)
				continue;
			tIncomingEvent incoming = TakeEvent(event);
			if (incoming.m_eType == EVENT_RECEIVE)
			{
				enet_packet_destroy(incoming.m_pPacket);
				continue;
			}
			acknowledged = incoming.m_eType == EVENT_DISCONNECT && incoming.m_pPeer == pPeer;
			ProcessEvent(incoming);
		}
		enet_peer_reset(pPeer);
		m_pServerPeer = nullptr;
		m_eState = NETSTATE_DISCONNECTED;
		DropQueues();
		// The sink hears of the end once: from the acknowledgement, or from here.
		if (!acknowledged)
			m_pSink->LocalDisconnectEvent(reason);
	}

	void CENetSystem::DropQueues()
	{
		// Only while no thread runs: every queue belongs to the calling thread. The handled
		// events gave up their packets already.
		m_HandlingEvents.erase(m_HandlingEvents.begin(), m_HandlingEvents.begin() + static_cast<ptrdiff_t>(m_uiNextEvent));
		std::vector<tIncomingEvent> published;
		m_IncomingEvents.Take(published);
		for (std::vector<tIncomingEvent>* pEvents : {&m_HandlingEvents, &published, &m_QueuingEvents})
		{
			for (tIncomingEvent& event : *pEvents)
			{
				if (event.m_pPacket)
					enet_packet_destroy(event.m_pPacket);
			}
			pEvents->clear();
		}
		m_uiNextEvent = 0;
		std::vector<tPendingSend> pending;
		m_PendingSends.Take(pending);
		for (std::vector<tPendingSend>* pSends : {&m_CollectingSends, &pending, &m_FlushingSends})
		{
			for (tPendingSend& send : *pSends)
				enet_packet_destroy(send.m_pPacket);
			pSends->clear();
		}
		m_uiCollectingBytes = 0;
	}

	bool CENetSystem::GetIPAddress(void* peer, CIPAddress& address)
	{
		if (!peer)
			return false;
		address.m_usFamily = CIPAddress::kFamilyIPv4;
		// The address of the connection the sink knows, even once ENet gave the peer to the
		// next; a peer the sink has not heard connect yet, or one this host does not own (a
		// server driven without its port), has only its current address.
		size_t slot = SlotOf(peer);
		if (slot != kNoSlot && m_pHandledPeers[slot].m_uiGeneration != 0)
		{
			const tHandledPeer& handled = m_pHandledPeers[slot];
			address.m_uiAddress = handled.m_uiAddress;
			address.m_usPort = handled.m_usPort;
			return true;
		}
		std::lock_guard lock(m_HostLock);
		const ENetAddress& enetAddress = static_cast<ENetPeer*>(peer)->address;
		address.m_uiAddress = enetAddress.host;
		address.m_usPort = enetAddress.port;
		return true;
	}

	uint32_t CENetSystem::GetLastPing(void* peer)
	{
		size_t slot = SlotOf(peer);
		if (slot == kNoSlot)
			return kNoPing;
		std::lock_guard lock(m_HostLock);
		// A connection that has ended has no ping; the peer's next one is someone else.
		auto* pPeer = static_cast<ENetPeer*>(peer);
		if (!m_pHost || !IsCurrent(pPeer, m_pHandledPeers[slot].m_uiGeneration))
			return kNoPing;
		return pPeer->roundTripTime;
	}

	uint16_t CENetSystem::GetPort()
	{
		std::lock_guard lock(m_HostLock);
		return m_pHost ? m_pHost->address.port : 0;
	}

	int CENetSystem::GetSocket()
	{
		std::lock_guard lock(m_HostLock);
		return m_pHost ? static_cast<int>(m_pHost->socket) : -1;
	}

	CENetSystem::tTraffic CENetSystem::GetTraffic()
	{
		std::lock_guard lock(m_HostLock);
		if (!m_pHost)
			return {};
		return {m_pHost->totalSentData, m_pHost->totalReceivedData};
	}
}
