// What one client's adoption messages cost the main thread, per message: a ped (116) into
// tables of growing occupancy, and a vehicle the game placed itself (111, creation kind 1),
// whose room check walks the whole table. The baseline is a relayed ped report (124) through
// the game messages, the cheapest report a client can flood with.
#include <benchmark/benchmark.h>

#include <vector>

#include "DiscardingNetSystem.h"
#include "Engine/RecordStream.h"
#include "Engine/VantorStream.h"
#include "Multiplayer/NetMachine.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "Server/Elements/Entity.h"
#include "Server/GameMessages.h"
#include "Server/OrdexClient.h"
#include "Server/OrdexServerManager.h"
#include "Server/OrdexSettings.h"
#include "Server/Peer2PeerSystem.h"
#include "Server/VehicleColours.h"

using namespace Vantor3D;

namespace
{
	struct tServer
	{
		CDiscardingNetSystem m_Net;
		CNetMachines m_Machines;
		CVehicleColours m_Colours;
		COrdexServerManager m_Manager{&m_Net, &m_Machines, &m_Colours};
		COrdexSettings m_Settings;
		CPeer2PeerSystem m_Peer2Peer{m_Manager, m_Settings};
		COrdexGameMessages m_Messages{&m_Manager, nullptr};
		COrdexClient* m_pClient = nullptr;
		std::vector<Strong<CNetObject>> m_Filler;

		tServer()
		{
			m_Settings.m_bSyncLocalEntities = true;
			auto pClient = Strong<COrdexClient>::Adopt(new COrdexClient(&m_Net));
			pClient->SetIndex(0);
			pClient->SetPeer(reinterpret_cast<void*>(0x100));
			pClient->SetManager(&m_Manager);
			pClient->SetJoined(true);
			m_pClient = pClient;
			m_Machines.Place(std::move(pClient));
		}

		// Registers peds far from the origin until the table holds count elements.
		void Fill(size_t count)
		{
			while (m_Manager.GetCount() < count)
			{
				Strong<CNetObject> pPed = m_Manager.Create(ELEMENT_PED);
				pPed->SetPosition(CVector3D(1000.0f + static_cast<float>(m_Manager.GetCount()), 0, 0));
				m_Manager.RegisterNetObject(pPed);
				m_Filler.push_back(pPed);
			}
		}

		std::vector<uint8_t> Adoption(int32_t type, uint8_t creationKind)
		{
			Strong<CNetObject> pElement = m_Manager.Create(type);
			dynamic_cast<CServerEntity*>(pElement.Get())->SetCreationKind(creationKind);
			CUnlimitedStream stream;
			CRecordWriter writer(&stream);
			writer.UInt32(1);
			writer.UInt64(2);
			pElement->WriteCreatePacket(&stream);
			pElement->WriteSyncPacket(&stream);
			return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetLength());
		}
	};

	// One adoption message after another into a table that already holds range(0) elements;
	// each adopted element is destroyed again so the occupancy stays put.
	void Adopt(benchmark::State& state, uint32_t id, int32_t type, uint8_t creationKind)
	{
		tServer server;
		server.Fill(static_cast<size_t>(state.range(0)));
		std::vector<uint8_t> message = server.Adoption(type, creationKind);
		for (auto _ : state)
		{
			CMemoryStream stream(message.data(), message.size());
			server.m_Peer2Peer.Handle(server.m_pClient, id, &stream);
			state.PauseTiming();
			for (size_t slot = 0; slot < CNetObjectMgr::kCapacity; ++slot)
			{
				CNetObject* pElement = server.m_Manager.GetAt(slot);
				if (pElement && pElement->HasFlag(NETOBJECT_TRANSIENT))
					server.m_Manager.DestroyObject(pElement, true, true);
			}
			state.ResumeTiming();
		}
	}

	void AdoptPed(benchmark::State& state)
	{
		Adopt(state, CLIENT_PED_CREATION_REQUEST, ELEMENT_PED, 0);
	}

	// A vehicle the game placed at the origin, where nothing stands, so it is adopted after
	// the walk of the whole table.
	void AdoptPlacedVehicle(benchmark::State& state)
	{
		Adopt(state, CLIENT_VEHICLE_CREATION_REQUEST, ELEMENT_VEHICLE, 1);
	}

	void BaselinePedReport(benchmark::State& state)
	{
		tServer server;
		Strong<CNetObject> pPed = server.m_Manager.Create(ELEMENT_PED);
		server.m_Manager.RegisterNetObject(pPed);
		pPed->SetSyncer(server.m_pClient, false);
		CUnlimitedStream payload;
		CRecordWriter(&payload).Int32(pPed->GetNetworkId());
		std::vector<uint8_t> message(payload.GetData(), payload.GetData() + payload.GetLength());
		for (auto _ : state)
		{
			CMemoryStream stream(message.data(), message.size());
			server.m_Messages.Handle(server.m_pClient, CLIENT_PED_JUMP, &stream);
		}
	}
}

BENCHMARK(AdoptPed)->Arg(0)->Arg(8192)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AdoptPlacedVehicle)->Arg(0)->Arg(8192)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BaselinePedReport)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
