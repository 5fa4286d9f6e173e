// One streaming pass (create what came into range, remove what left it, for every client) and
// one sync pass (message 4 to every client) with a full element table of 16384 elements and
// 100 joined clients, reported per pass. The baseline walks the same table and clients doing
// only the distance test on plain positions: what the pass costs beyond that is the manager's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "DiscardingNetSystem.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/Packet.h"

using namespace Vantor3D;

namespace
{
	constexpr int32_t kClients = 100;
	// Elements stand on a square grid this far apart; clients stand at random inside it.
	constexpr float kSpacing = 10.0f;
	constexpr int kGridSide = 128;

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

	// The full table, the clients with their players, and one streaming pass already run so
	// that the measured passes see the steady state of a running server.
	struct tWorld
	{
		CDiscardingNetSystem m_Net;
		CNetMachines m_Machines;
		CBenchManager m_Manager{&m_Net, &m_Machines};
		std::vector<CNetMachine*> m_Clients;
		std::vector<CVector3D> m_Positions;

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
				Strong<CNetObject> pPlayer = m_Manager.Create(ELEMENT_PLAYER);
				static_cast<CBenchElement*>(pPlayer.Get())->m_Position = {coordinate(random), coordinate(random), 0.0f};
				pPlayer->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
				m_Manager.RegisterNetObject(pPlayer);
				pClient->SetPlayer(pPlayer);
			}
			for (size_t i = 0; m_Manager.GetCount() < CNetObjectMgr::kCapacity; ++i)
			{
				Strong<CNetObject> pElement = m_Manager.Create(ELEMENT_OBJECT);
				CVector3D position{static_cast<float>(i % kGridSide) * kSpacing,
					static_cast<float>(i / kGridSide) * kSpacing, 0.0f};
				static_cast<CBenchElement*>(pElement.Get())->m_Position = position;
				pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
				m_Manager.RegisterNetObject(pElement);
			}
			for (size_t slot = 0; slot < CNetObjectMgr::kCapacity; ++slot)
			{
				CVector3D position;
				m_Manager.GetAt(slot)->GetPosition(position);
				m_Positions.push_back(position);
			}
			StreamingPass();
		}

		void StreamingPass()
		{
			for (CNetMachine* pClient : m_Clients)
			{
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
	};

	tWorld& World()
	{
		static tWorld world;
		return world;
	}

	void StreamingPass(benchmark::State& state)
	{
		tWorld& world = World();
		for (auto _ : state)
			world.StreamingPass();
		state.counters["elements"] = static_cast<double>(world.m_Manager.GetCount());
		state.counters["clients"] = kClients;
	}

	void SyncPass(benchmark::State& state)
	{
		tWorld& world = World();
		world.m_Net.m_uiBytes = 0;
		for (auto _ : state)
			world.SyncPass();
		state.counters["bytes/pass"] =
			benchmark::Counter(static_cast<double>(world.m_Net.m_uiBytes), benchmark::Counter::kAvgIterations);
	}

	// The distance test alone for every client and slot, on plain positions.
	void BaselineDistanceWalk(benchmark::State& state)
	{
		tWorld& world = World();
		std::vector<CVector3D> players;
		for (CNetMachine* pClient : world.m_Clients)
		{
			CVector3D position;
			pClient->GetPlayer()->GetPosition(position);
			players.push_back(position);
		}
		for (auto _ : state)
		{
			size_t inside = 0;
			for (const CVector3D& player : players)
			{
				for (const CVector3D& position : world.m_Positions)
					inside += position.GetDistance(player) < kDefaultStreamInDistance ? 1 : 0;
			}
			benchmark::DoNotOptimize(inside);
		}
	}
}

BENCHMARK(StreamingPass)->Unit(benchmark::kMillisecond);
BENCHMARK(SyncPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BaselineDistanceWalk)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
