// One streaming pass (create what came into range, remove what left it, for every client) and
// one sync pass (message 4 to every client) with a full element table of 16384 elements and
// 127 joined clients, each timed against a plain loop over the same positions in the same
// iteration: the distance test alone for every client and slot. The counter "ratio" is the
// pass's time over the plain loop's; what the pass costs beyond that is the manager's. In the
// moving world an eighth of the elements jump farther than the stream-out distance before
// each pass, so creates and removals are part of what is measured.
#include <benchmark/benchmark.h>

#include <time.h>

#include <random>
#include <vector>

#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/Packet.h"

using namespace Vantor3D;

namespace
{
	constexpr int32_t kClients = 127;
	// Elements stand on a square grid this far apart; clients stand at random inside it.
	constexpr float kSpacing = 10.0f;
	constexpr int kGridSide = 128;
	// Far enough that a jumping element leaves every client that had it.
	constexpr float kJump = 300.0f;
	// The moving world moves every kMovingShare-th element before each pass.
	constexpr size_t kMovingShare = 8;

	// Counts the bytes it is asked to send and drops them.
	class CDiscardingNetSystem : public CNetSystem
	{
	public:
		bool Connect(const char*, uint16_t) override { return false; }
		void Disconnect(void*, uint32_t) override {}
		void Update() override {}
		bool GetIPAddress(void*, CIPAddress&) override { return false; }
		uint32_t GetLastPing(void*) override { return kNoPing; }
		bool SendPacket(void*, Packet* pPacket, ePacketPriority, ePacketFlags, uint8_t) override
		{
			m_uiBytes += pPacket->GetSize();
			return true;
		}

		size_t m_uiBytes = 0;
	};

	// A positioned element with a 12-byte sync record, as small kinds have.
	class CBenchElement : public CNetObject
	{
	public:
		using CNetObject::CNetObject;
		CVector3D m_Position;

		bool GetPosition(CVector3D& position) override
		{
			position = m_Position;
			return true;
		}
		bool WriteSyncPacket(Stream* pStream) override
		{
			return CNetObject::WriteSyncPacket(pStream) && CBinaryWriter(pStream).WriteVector3D(m_Position);
		}
	};

	class CBenchManager : public CNetObjectMgr
	{
	public:
		using CNetObjectMgr::CNetObjectMgr;
		Strong<CNetObject> Create(int32_t type) override
		{
			return Strong<CNetObject>::Adopt(new CBenchElement(this, type));
		}
	};

	// Processor time of this thread: the machine is shared, and wall time would count the
	// other processes too.
	double ThreadSeconds()
	{
		timespec now;
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
		return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
	}

	template<class Body>
	double Timed(Body&& body)
	{
		double start = ThreadSeconds();
		body();
		return ThreadSeconds() - start;
	}

	// The full table, the clients with their players, and one streaming pass already run so
	// that the measured passes see the steady state of a running server.
	struct tWorld
	{
		CDiscardingNetSystem m_Net;
		CNetMachines m_Machines;
		CBenchManager m_Manager{&m_Net, &m_Machines};
		std::vector<CNetMachine*> m_Clients;
		std::vector<CBenchElement*> m_Elements;
		// The plain loop's copy of every element's position, slot by slot.
		std::vector<CVector3D> m_Positions;
		std::vector<CVector3D> m_Players;
		size_t m_uiMoves = 0;

		tWorld()
		{
			std::mt19937 random(29);
			std::uniform_real_distribution<float> coordinate(0.0f, kSpacing * kGridSide);
			for (int32_t index = 0; index < kClients; ++index)
			{
				Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&m_Net));
				pClient->SetIndex(index);
				pClient->SetPeer(&m_Clients);
				pClient->SetManager(&m_Manager);
				pClient->SetJoined(true);
				pClient->SetElementStreaming(true);
				m_Machines.Place(pClient);
				m_Clients.push_back(pClient);
				CBenchElement* pPlayer = Add(ELEMENT_PLAYER, {coordinate(random), coordinate(random), 0.0f});
				// As the server's players: always there for their own client.
				pPlayer->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
				pClient->SetPlayer(pPlayer);
				m_Players.push_back(pPlayer->m_Position);
			}
			for (size_t i = 0; m_Manager.GetCount() < CNetObjectMgr::kCapacity; ++i)
			{
				Add(ELEMENT_OBJECT,
					{static_cast<float>(i % kGridSide) * kSpacing, static_cast<float>(i / kGridSide) * kSpacing, 0.0f});
			}
			StreamingPass();
		}

		CBenchElement* Add(int32_t type, const CVector3D& position)
		{
			Strong<CNetObject> pElement = m_Manager.Create(type);
			auto* pBench = static_cast<CBenchElement*>(pElement.Get());
			pBench->m_Position = position;
			pBench->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
			m_Manager.RegisterNetObject(pBench);
			m_Elements.push_back(pBench);
			m_Positions.push_back(position);
			return pBench;
		}

		// Every kMovingShare-th element, a different share each time, jumps away from where it
		// stood or back to it.
		void Move()
		{
			size_t share = m_uiMoves++ % kMovingShare;
			bool away = (m_uiMoves - 1) / kMovingShare % 2 == 0;
			for (size_t i = share; i < m_Elements.size(); i += kMovingShare)
			{
				CBenchElement* pElement = m_Elements[i];
				if (pElement->IsType(ELEMENT_PLAYER))
					continue;
				pElement->m_Position.x += away ? kJump : -kJump;
				m_Positions[pElement->GetSlot()] = pElement->m_Position;
			}
		}

		// As the server's main loop runs it.
		void StreamingPass()
		{
			CNetObjectMgr::CStreamingPass pass(m_Manager);
			for (CNetMachine* pClient : m_Clients)
			{
				m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_VEHICLE);
				m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
				m_Manager.DeleteFarAwayStuff(pClient);
			}
			m_Manager.RepairSyncers();
		}

		void SyncPass()
		{
			for (CNetMachine* pClient : m_Clients)
				m_Manager.SendSync(pClient, PACKETPRIORITY_LOW, PACKETFLAG_NONE);
		}

		// The distance test alone for every client and slot, on plain positions.
		void PlainLoop() const
		{
			size_t inside = 0;
			for (const CVector3D& player : m_Players)
			{
				for (const CVector3D& position : m_Positions)
					inside += position.GetDistance(player) < kDefaultStreamInDistance ? 1 : 0;
			}
			benchmark::DoNotOptimize(inside);
		}
	};

	// Each iteration times the pass and the plain loop one after the other, so both see the
	// same load of the machine; the iteration's time is the pass's.
	template<class Pass>
	void AgainstPlainLoop(benchmark::State& state, tWorld& world, Pass&& pass, bool moving)
	{
		world.m_Net.m_uiBytes = 0;
		double passSeconds = 0;
		double plainSeconds = 0;
		for (auto _ : state)
		{
			if (moving)
				world.Move();
			double seconds = Timed([&] { pass(world); });
			passSeconds += seconds;
			plainSeconds += Timed([&] { world.PlainLoop(); });
			state.SetIterationTime(seconds);
		}
		state.counters["plain_ms"] = benchmark::Counter(plainSeconds * 1e3, benchmark::Counter::kAvgIterations);
		state.counters["ratio"] = passSeconds / plainSeconds;
		state.counters["bytes/pass"] =
			benchmark::Counter(static_cast<double>(world.m_Net.m_uiBytes), benchmark::Counter::kAvgIterations);
	}

	tWorld& StaticWorld()
	{
		static tWorld world;
		return world;
	}

	tWorld& MovingWorld()
	{
		static tWorld world;
		return world;
	}

	void StreamingPass(benchmark::State& state)
	{
		AgainstPlainLoop(
			state, StaticWorld(), [](tWorld& world) { world.StreamingPass(); }, false);
	}

	void StreamingPassMoving(benchmark::State& state)
	{
		AgainstPlainLoop(
			state, MovingWorld(), [](tWorld& world) { world.StreamingPass(); }, true);
	}

	void SyncPass(benchmark::State& state)
	{
		AgainstPlainLoop(
			state, StaticWorld(), [](tWorld& world) { world.SyncPass(); }, false);
	}
}

BENCHMARK(StreamingPass)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StreamingPassMoving)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(SyncPass)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
