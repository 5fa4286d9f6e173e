// Scripts hear of every ped the game puts into the world through "OnPedSpawn".
#include "ElementFixture.h"
#include "Engine/Argument.h"
#include "Scripting/EventHandlers.h"

using namespace ElementTest;
using namespace Vantor3D::EventHandlers;

namespace
{
	// Keeps the element each trigger named.
	class CRecordingHandler : public CEventHandler
	{
	public:
		// No function or other context is given, because the test only needs Execute to be called.
		explicit CRecordingHandler(CEventHandlers* pOwner) : CEventHandler(pOwner, nullptr, nullptr) {}

		void Execute(CEvent*, const char*, const CArgumentArray& arguments) override
		{
			// The first argument is kept as an object, or null when the trigger passed none, so
			// each trigger adds exactly one entry.
			CArgument* pFirst = arguments.Get(0);
			m_Spawned.push_back(pFirst ? pFirst->ToObject(nullptr) : nullptr);
		}

		std::vector<CBaseObject*> m_Spawned;
	};

	class PedSpawnEvent : public ::testing::Test
	{
	protected:
		CRecordingNetSystem m_Net;
		CNetMachines m_Machines;
		CEventHandlers m_Events;
		// Built from pointers to the members above, which their declaration order sets up first.
		COrdexServerManager m_Manager{&m_Net, &m_Machines, nullptr, &m_Events};
	};
}

TEST_F(PedSpawnEvent, ASpawnedPlayerIsAnnouncedOnceItIsTheClientsOwn)
{
	// The event type must exist before the spawn, so the spawn's trigger finds a handler.
	CEventType* pType = m_Events.CreateEventType("OnPedSpawn", "Called when a ped is spawned.", 1, false);
	ASSERT_TRUE(pType);
	auto pHandler = Strong<CRecordingHandler>::Adopt(new CRecordingHandler(&m_Events));
	pType->AddHandler(pHandler);
	auto pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&m_Net));
	pClient->SetIndex(0);
	pClient->SetPeer(PeerOf(0));
	pClient->SetManager(&m_Manager);
	// The client gets index 0 and its peer, is tied to the manager and is placed among the
	// machines before SpawnPlayer is called with it.
	m_Machines.Place(pClient);

	Strong<CServerPlayer> pPlayer = m_Manager.SpawnPlayer(pClient, {});
	ASSERT_TRUE(pPlayer);
	// One spawn gives exactly one trigger, and its argument is the player object itself.
	ASSERT_EQ(pHandler->m_Spawned.size(), 1u);
	EXPECT_EQ(pHandler->m_Spawned[0], pPlayer.Get());

	auto pPed = Strong<CServerPed>::Adopt(new CServerPed(&m_Manager, nullptr));
	// A ped reported through OnPedSpawned triggers the same event.
	m_Manager.OnPedSpawned(pPed);
	EXPECT_EQ(pHandler->m_Spawned.back(), pPed.Get());
}

TEST_F(PedSpawnEvent, WithoutTheEventASpawnStillWorks)
{
	auto pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&m_Net));
	pClient->SetIndex(0);
	pClient->SetPeer(PeerOf(0));
	pClient->SetManager(&m_Manager);
	m_Machines.Place(pClient);
	// With no OnPedSpawn type created, SpawnPlayer still returns a player.
	EXPECT_TRUE(m_Manager.SpawnPlayer(pClient, {}));
}
