#include "Network/ENetSystem.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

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
		if (!CreateHost(nullptr, 1))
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
		InstallCompressor();
		return true;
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

	void CENetSystem::Update()
	{
		if (m_EventsSignal.IsSignalled())
		{
			{
				std::lock_guard lock(m_EventsLock);
				m_ProcessingEvents.swap(m_IncomingEvents);
				m_EventsSignal.Reset();
			}
			ProcessEvents(m_ProcessingEvents);
		}
		AdjustThread();
		if (m_pThread || !m_pHost)
			return;
		t_pServicingSystem = this;
		{
			std::lock_guard lock(m_HostLock);
			Service(false);
		}
		AdjustThread();
	}

	void CENetSystem::Service(bool queueEvents)
	{
		FlushPendingSends();
		for (size_t count = 0; count < kMaximumEventsPerPass && m_pHost; ++count)
		{
			ENetEvent event;
			int result = enet_host_check_events(m_pHost, &event);
			if (result == 0)
				result = enet_host_service(m_pHost, &event, 0);
			if (result <= 0)
				return;
			tIncomingEvent incoming{static_cast<eEventType>(event.type), event.peer, event.channelID, event.data,
				event.packet};
			if (!queueEvents)
			{
				ProcessEvent(incoming);
				continue;
			}
			if (incoming.m_eType == EVENT_CONNECT)
				event.peer->data = nullptr;
			std::lock_guard lock(m_EventsLock);
			m_IncomingEvents.push_back(incoming);
			m_EventsSignal.Signal();
		}
	}

	void CENetSystem::ProcessEvents(std::vector<tIncomingEvent>& events)
	{
		for (tIncomingEvent& event : events)
			ProcessEvent(event);
		events.clear();
	}

	void CENetSystem::ProcessEvent(tIncomingEvent& event)
	{
		switch (event.m_eType)
		{
			case EVENT_CONNECT:
				++m_uiConnectedPeers;
				event.m_pPeer->data = nullptr;
				if (m_bClientMode && event.m_pPeer == m_pServerPeer)
					m_eState = NETSTATE_CONNECTED;
				if (!m_pSink->ConnectEvent(event.m_pPeer))
					Disconnect(event.m_pPeer, kRefusedPeerReason);
				break;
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
				event.m_pPeer->data = nullptr;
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
		else if (m_pThread && m_uiConnectedPeers == 0)
			StopThread();
	}

	void CENetSystem::StartThread()
	{
		m_pThread = std::make_unique<Thread>("NetworkThread", [this] { ThreadBody(); });
		// Without a thread the transport keeps working from the main thread.
		if (!m_pThread->Start())
			m_pThread.reset();
	}

	void CENetSystem::StopThread()
	{
		if (!m_pThread)
			return;
		m_StopSignal.Signal();
		m_pThread->Join();
		m_pThread.reset();
		m_StopSignal.Reset();
		// Sends queued for the thread go out now rather than waiting for the next pass.
		std::lock_guard lock(m_HostLock);
		if (m_pHost)
			FlushPendingSends();
	}

	void CENetSystem::ThreadBody()
	{
		t_pServicingSystem = this;
		while (!m_StopSignal.IsSignalled())
		{
			{
				std::lock_guard lock(m_HostLock);
				if (m_pHost)
					Service(true);
			}
			if (m_StopSignal.Wait(kNetworkThreadSleep))
				return;
		}
	}

	bool CENetSystem::SendPacket(void* peer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t channel)
	{
		// ENet's range coder reads through the null buffer of an empty packet.
		if (!m_pHost || pPacket->GetSize() == 0)
			return false;
		// The ENet packet is a copy made on the caller's thread, so the caller may reuse or
		// drop its Packet at once.
		ENetPacket* pENetPacket = enet_packet_create(pPacket->GetData(), pPacket->GetSize(), ToENetFlags(flags));
		if (!pENetPacket)
			return false;
		// A broadcast goes to every connected peer.
		if (m_pTraffic)
			m_pTraffic->CountMessage(CTrafficCounters::TRAFFIC_OUT, pPacket->GetData(), pPacket->GetSize(),
				(flags & PACKETFLAG_BROADCAST) ? m_uiConnectedPeers : 1);
		if (m_pThread)
		{
			std::lock_guard lock(m_PendingSendsLock);
			m_PendingSends.push_back({priority, flags, channel, static_cast<ENetPeer*>(peer), pENetPacket});
			m_PendingSendsSignal.Signal();
			return true;
		}
		std::lock_guard lock(m_HostLock);
		Transmit(static_cast<ENetPeer*>(peer), flags, channel, pENetPacket);
		return true;
	}

	void CENetSystem::FlushPendingSends()
	{
		if (!m_PendingSendsSignal.IsSignalled())
			return;
		{
			std::lock_guard lock(m_PendingSendsLock);
			m_FlushingSends.swap(m_PendingSends);
			m_PendingSendsSignal.Reset();
		}
		for (const tPendingSend& send : m_FlushingSends)
			Transmit(send.m_pPeer, send.m_uiFlags, send.m_ucChannel, send.m_pPacket);
		m_FlushingSends.clear();
	}

	void CENetSystem::Transmit(ENetPeer* pPeer, uint32_t flags, uint8_t channel, ENetPacket* pPacket)
	{
		if (flags & PACKETFLAG_BROADCAST)
		{
			// One packet shared by every connected peer; ENet destroys it if nobody took it.
			enet_host_broadcast(m_pHost, channel, pPacket);
			return;
		}
		if (!pPeer || enet_peer_send(pPeer, channel, pPacket) < 0)
		{
			if (pPacket->referenceCount == 0)
				enet_packet_destroy(pPacket);
		}
	}

	void CENetSystem::Disconnect(void* peer, uint32_t reason)
	{
		if (peer)
		{
			std::lock_guard lock(m_HostLock);
			if (m_pHost)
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
			tIncomingEvent incoming{static_cast<eEventType>(event.type), event.peer, event.channelID, event.data,
				event.packet};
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
		{
			std::lock_guard lock(m_EventsLock);
			for (std::vector<tIncomingEvent>* pEvents : {&m_IncomingEvents, &m_ProcessingEvents})
			{
				for (tIncomingEvent& event : *pEvents)
				{
					if (event.m_pPacket)
						enet_packet_destroy(event.m_pPacket);
				}
				pEvents->clear();
			}
			m_EventsSignal.Reset();
		}
		std::lock_guard lock(m_PendingSendsLock);
		for (std::vector<tPendingSend>* pSends : {&m_PendingSends, &m_FlushingSends})
		{
			for (tPendingSend& send : *pSends)
				enet_packet_destroy(send.m_pPacket);
			pSends->clear();
		}
		m_PendingSendsSignal.Reset();
	}

	bool CENetSystem::GetIPAddress(void* peer, CIPAddress& address)
	{
		if (!peer)
			return false;
		std::lock_guard lock(m_HostLock);
		const ENetAddress& enetAddress = static_cast<ENetPeer*>(peer)->address;
		address.m_usFamily = CIPAddress::kFamilyIPv4;
		address.m_uiAddress = enetAddress.host;
		address.m_usPort = enetAddress.port;
		return true;
	}

	uint32_t CENetSystem::GetLastPing(void* peer)
	{
		if (!peer)
			return kNoPing;
		std::lock_guard lock(m_HostLock);
		return static_cast<ENetPeer*>(peer)->roundTripTime;
	}

	uint16_t CENetSystem::GetPort()
	{
		std::lock_guard lock(m_HostLock);
		return m_pHost ? m_pHost->address.port : 0;
	}
}
