// Messages per second the server's transport takes in and sends back on loopback, against a
// bare ENet echo of the same traffic built with the same library. Both servers run on their
// own thread; one client host with several peers drives both with identical bursts. With
// "metrics" our transport also counts every message as the server does for its operator's
// metrics.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Engine/BinaryStream.h"
#include "Network/ENetSystem.h"
#include "Network/MessageIds.h"
#include "Network/NetCompatibilityShim.h"
#include "Network/Packet.h"
#include "Network/TrafficCounters.h"

using namespace Vantor3D;

namespace
{
	constexpr const char* kLoopback = "127.0.0.1";
	constexpr size_t kClients = 8;
	constexpr size_t kBurst = 200; // messages per client per round
	constexpr size_t kPayload = 48;
	constexpr auto kRoundLimit = std::chrono::seconds(30);

	// Our transport, echoing every message to its sender.
	class COurEcho : public CNetCompatibilityShim
	{
	public:
		COurEcho(bool multithreaded, bool metrics)
		{
			m_Net.SetMultithreaded(multithreaded);
			if (metrics)
				m_Net.SetTrafficCounters(&m_Traffic);
			m_Net.Listen(kLoopback, 0);
			m_Thread = std::thread([this] {
				while (!m_bStop.load(std::memory_order_relaxed))
					m_Net.Update();
			});
		}

		~COurEcho() override
		{
			m_bStop = true;
			m_Thread.join();
		}

		using CNetCompatibilityShim::ProcessPacket;
		void ProcessPacket(const tPeerInfo& peerInfo, uint32_t id, Stream* pStream) override
		{
			uint8_t payload[kPayload];
			size_t size = pStream->Read(payload, sizeof(payload));
			Packet packet(id);
			CBinaryWriter(&packet).Write(payload, size);
			m_Net.SendPacket(peerInfo.m_pPeer, &packet, PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel);
		}

		uint16_t Port() { return m_Net.GetPort(); }

	private:
		CTrafficCounters m_Traffic;
		CENetSystem m_Net{this};
		std::atomic<bool> m_bStop{false};
		std::thread m_Thread;
	};

	// ENet alone with the same host settings and compressor, echoing every packet.
	class CBareEcho
	{
	public:
		CBareEcho()
		{
			ENetAddress address;
			enet_address_set_host_ip(&address, kLoopback);
			address.port = 0;
			m_pHost = enet_host_create(&address, kMaximumPeers, kChannelCount, 0, 0);
			enet_host_compress_with_range_coder(m_pHost);
			m_Thread = std::thread([this] {
				ENetEvent event;
				while (!m_bStop.load(std::memory_order_relaxed))
				{
					while (enet_host_service(m_pHost, &event, 0) > 0)
					{
						if (event.type != ENET_EVENT_TYPE_RECEIVE)
							continue;
						ENetPacket* pEcho =
							enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
						if (enet_peer_send(event.peer, kReliableChannel, pEcho) < 0)
							enet_packet_destroy(pEcho);
						enet_packet_destroy(event.packet);
					}
				}
			});
		}

		~CBareEcho()
		{
			m_bStop = true;
			m_Thread.join();
			enet_host_destroy(m_pHost);
		}

		uint16_t Port() const { return m_pHost->address.port; }

	private:
		ENetHost* m_pHost;
		std::atomic<bool> m_bStop{false};
		std::thread m_Thread;
	};

	// One ENet host with kClients peers connected to a server.
	class CDriver
	{
	public:
		explicit CDriver(uint16_t port)
		{
			m_pHost = enet_host_create(nullptr, kClients, kChannelCount, 0, 0);
			enet_host_compress_with_range_coder(m_pHost);
			ENetAddress address;
			enet_address_set_host_ip(&address, kLoopback);
			address.port = port;
			for (size_t i = 0; i < kClients; ++i)
				m_Peers.push_back(enet_host_connect(m_pHost, &address, kChannelCount, 0));
			size_t connected = 0;
			Service([&](const ENetEvent& event) { connected += event.type == ENET_EVENT_TYPE_CONNECT; },
				[&] { return connected == kClients; });
		}

		~CDriver() { enet_host_destroy(m_pHost); }

		bool IsReady() const { return m_bReady; }

		// Sends a burst from every peer and waits for all echoes; returns the seconds taken.
		double Round()
		{
			Packet packet(CLIENT_CHAT);
			uint8_t payload[kPayload];
			memset(payload, 0x5A, sizeof(payload));
			CBinaryWriter(&packet).Write(payload, sizeof(payload));
			auto start = std::chrono::steady_clock::now();
			for (size_t i = 0; i < kBurst; ++i)
			{
				for (ENetPeer* pPeer : m_Peers)
					enet_peer_send(pPeer, kReliableChannel,
						enet_packet_create(packet.GetData(), packet.GetSize(), ENET_PACKET_FLAG_RELIABLE));
			}
			size_t echoes = 0;
			Service([&](const ENetEvent& event) { echoes += event.type == ENET_EVENT_TYPE_RECEIVE; },
				[&] { return echoes == kBurst * kClients; });
			return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		}

	private:
		template<class OnEvent, class Done>
		void Service(OnEvent onEvent, Done done)
		{
			auto deadline = std::chrono::steady_clock::now() + kRoundLimit;
			ENetEvent event;
			while (!done() && std::chrono::steady_clock::now() < deadline)
			{
				if (enet_host_service(m_pHost, &event, 1) <= 0)
					continue;
				onEvent(event);
				if (event.type == ENET_EVENT_TYPE_RECEIVE)
					enet_packet_destroy(event.packet);
			}
			m_bReady = done();
		}

		ENetHost* m_pHost;
		std::vector<ENetPeer*> m_Peers;
		bool m_bReady = false;
	};

	void TransportAgainstBareENet(benchmark::State& state)
	{
		enet_initialize();
		bool multithreaded = state.range(0) != 0;
		COurEcho ours(multithreaded, state.range(1) != 0);
		CBareEcho bare;
		CDriver oursDriver(ours.Port());
		CDriver bareDriver(bare.Port());
		if (!oursDriver.IsReady() || !bareDriver.IsReady())
		{
			state.SkipWithError("clients could not connect");
			return;
		}
		double oursSeconds = 0;
		double bareSeconds = 0;
		for (auto _ : state)
		{
			oursSeconds += oursDriver.Round();
			bareSeconds += bareDriver.Round();
			if (!oursDriver.IsReady() || !bareDriver.IsReady())
			{
				state.SkipWithError("echoes went missing");
				return;
			}
		}
		// Each message is taken in once and sent out once.
		double messages = 2.0 * kBurst * kClients * static_cast<double>(state.iterations());
		state.counters["ours_msgs_per_s"] = messages / oursSeconds;
		state.counters["bare_msgs_per_s"] = messages / bareSeconds;
		state.counters["ratio"] = bareSeconds / oursSeconds;
	}
}

BENCHMARK(TransportAgainstBareENet)
	->ArgsProduct({{0, 1}, {0, 1}})
	->ArgNames({"multithreaded", "metrics"})
	->Unit(benchmark::kMillisecond)
	->UseRealTime();

BENCHMARK_MAIN();
