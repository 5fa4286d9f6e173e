/*
 * Checks what spawning a player does on the server: the player is registered, its client is forced
 * as syncer, and each peer receives messages in an exact order with exact bytes. A second spawn
 * deletes the old player first, and scripts get the spawn event once the player belongs to its
 * client. Every check reads the fixture's recorded network, where a null peer marks a broadcast.
 */
#include "Network/MessageIds.h"
#include "Scripting/EventHandlers.h"
#include "unit/elements/ElementFixture.h"

using namespace ElementTest;

namespace
{
	class SpawnPlayer : public CElementTest
	{
	protected:
		// Lists, in sending order, the ids of messages that reach client index: those addressed to
		// its peer plus broadcasts, whose peer is null.
		std::vector<uint32_t> IdsTo(int32_t index) const
		{
			std::vector<uint32_t> ids;
			for (const tSentMessage& message : m_Net.m_Sent)
			{
				if (message.m_pPeer == PeerOf(index) || !message.m_pPeer)
					ids.push_back(message.m_uiId);
			}
			return ids;
		}
	};
}

TEST_F(SpawnPlayer, TheClientGetsItsNewPlayerAtOnceThenLearnsItIsItsOwn)
{
	m_Manager.SetGame(GAME_ORDEX_DUN);
	CNetMachine* pClient = AddClient(3);
	tSpawnOptions options;
	options.m_fHeading = 1.5f;
	options.m_iModel = 7;
	options.m_ucInterior = 2;
	options.m_iDimension = 0;
	// These options set the model, interior and heading checked below; heading 1.5 appears twice
	// in the create record.
	Strong<CServerPlayer> pPlayer = m_Manager.SpawnPlayer(pClient, {10, 20, 30}, options);
	ASSERT_TRUE(pPlayer);
	EXPECT_TRUE(pPlayer->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_EQ(pPlayer->GetSyncer(), pClient);
	EXPECT_TRUE(pPlayer->HasFlag(NETOBJECT_FORCED_SYNCER));
	EXPECT_EQ(pPlayer->GetModelIndex(), 7);
	EXPECT_EQ(pPlayer->GetInterior(), 2);
	EXPECT_FLOAT_EQ(pPlayer->GetHeading(), 1.5f);
	EXPECT_EQ(pClient->GetPlayer(), pPlayer.Get());
	EXPECT_TRUE(pPlayer->IsCreatedFor(3));
	EXPECT_STREQ(pPlayer->GetName(), "client3");

	// The client gets its player (11) first. Making it the client's player names it after
	// the client (18, to the client that has it), tells every peer (26) and the client that
	// the element is its own (5); the client never hears that it has none.
	std::vector<uint32_t> ids = IdsTo(3);
	// The vector comparison checks order as well as content, so any reordering of these sends
	// fails the test.
	std::vector<uint32_t> expected = {SERVER_CREATE_ELEMENTS, SERVER_ELEMENT_NAME_CHANGED, SERVER_CLIENT_PLAYER_CHANGED,
		SERVER_YOUR_PLAYER};
	EXPECT_EQ(ids, expected);
	std::vector<tSentMessage> create = Sent(SERVER_CREATE_ELEMENTS, 3);
	ASSERT_EQ(create.size(), 1u);
	int32_t id = pPlayer->GetNetworkId();
	// The name payload is a count of 1, the element id, a one-byte length of 7, then the seven
	// bytes of "client3" with no terminator.
	EXPECT_EQ(Sent(SERVER_ELEMENT_NAME_CHANGED, 3).at(0).m_Payload,
		RecordBytes().U16(1).I32(id).U8(7).Append({'c', 'l', 'i', 'e', 'n', 't', '3'}).Get());
	std::vector<tSentMessage> changed;
	for (const tSentMessage& message : m_Net.m_Sent)
	{
		if (message.m_uiId == SERVER_CLIENT_PLAYER_CHANGED)
			changed.push_back(message);
	}
	ASSERT_EQ(changed.size(), 1u);
	EXPECT_EQ(changed[0].m_pPeer, nullptr) << "every peer hears of the new player";
	// This payload is a count of 1, the client index 3, then the element id.
	EXPECT_EQ(changed[0].m_Payload, RecordBytes().U16(1).I32(3).I32(id).Get());
	std::vector<tSentMessage> yours = Sent(SERVER_YOUR_PLAYER, 3);
	ASSERT_EQ(yours.size(), 1u);
	EXPECT_EQ(yours[0].m_Payload, RecordBytes().I32(id).Get());
	// The record names the client as the syncer (forced before creation); the name follows.
	RecordBytes entry;
	// The record's values follow the spawn: model 7, interior 2, position 10, 20, 30 and heading
	// 1.5.
	entry.I32(ELEMENT_PLAYER)
		.I32(id)
		.I32(3)
		.I32(-1)
		.I32(0)
		.U8(0)
		.U16(0)
		.I32(7)
		.U8(2)
		.U8(0)
		.U32(0)
		.I32(-1)
		.Vec(10, 20, 30)
		.Vec(0, 0, 0)
		.Vec(0, 0, 0)
		.F32(1.5f)
		.F32(1.5f)
		.F32(100)
		.U8(0)
		.I32(-1)
		.U8(0)
		.I16(0)
		.U16(0);
	// The create payload is a record count, then each record prefixed by its own 16-bit byte
	// length.
	EXPECT_EQ(create[0].m_Payload, RecordBytes().U16(1).U16(static_cast<uint16_t>(entry.Get().size())).Append(entry).Get());
}

TEST_F(SpawnPlayer, ASecondSpawnRemovesTheOldPlayerFromEveryoneFirst)
{
	CNetMachine* pClient = AddClient(0);
	CNetMachine* pWatcher = AddClient(1);
	Strong<CServerPlayer> pFirst = m_Manager.SpawnPlayer(pClient, {});
	m_Manager.SpawnPlayer(pWatcher, {});
	// Creating the first player for the watcher gives its later deletion a peer other than the
	// owner to reach.
	m_Manager.SendCreatePacket(pWatcher, pFirst);
	ASSERT_TRUE(pFirst->IsCreatedFor(1));
	int32_t firstId = pFirst->GetNetworkId();
	Forget();

	Strong<CServerPlayer> pSecond = m_Manager.SpawnPlayer(pClient, {1, 0, 0});
	ASSERT_TRUE(pSecond);
	EXPECT_FALSE(pFirst->HasFlag(NETOBJECT_REGISTERED));
	ASSERT_FALSE(m_Net.m_Sent.empty());
	const tSentMessage& first = m_Net.m_Sent.front();
	// The first recorded message is a broadcast deletion carrying a count of 1 and the old id.
	EXPECT_EQ(first.m_uiId, SERVER_DELETE_ELEMENTS);
	EXPECT_EQ(first.m_pPeer, nullptr) << "every peer hears of the destruction";
	EXPECT_EQ(first.m_Payload, RecordBytes().U16(1).I32(firstId).Get());
	EXPECT_EQ(pClient->GetPlayer(), pSecond.Get());
	EXPECT_EQ(Sent(SERVER_CREATE_ELEMENTS, 0).size(), 1u);
	// The new player is created at once for its own client, not for the watcher.
	EXPECT_TRUE(Sent(SERVER_CREATE_ELEMENTS, 1).empty()) << "others get it at their next streaming pass";
}

namespace
{
	// Records the first argument of every trigger.
	class CSpawnHandler : public EventHandlers::CEventHandler
	{
	public:
		// Holds a reference to the caller's vector, so that vector must outlive the handler.
		CSpawnHandler(EventHandlers::CEventHandlers* pOwner, std::vector<CBaseObject*>& spawned)
			: CEventHandler(pOwner, nullptr, nullptr), m_Spawned(spawned)
		{
		}
		void Execute(EventHandlers::CEvent*, const char*, const CArgumentArray& arguments) override
		{
			// A first argument that is not an object is recorded as nullptr, so a wrong argument
			// still shows up as an entry.
			auto* pArgument = dynamic_cast<CArgumentObject*>(arguments.Get(0));
			m_Spawned.push_back(pArgument ? pArgument->GetObject() : nullptr);
		}

	private:
		std::vector<CBaseObject*>& m_Spawned;
	};
}

TEST(SpawnEvent, ScriptsHearOfTheSpawnedPlayerAfterItIsTheClients)
{
	CRecordingNetSystem net;
	CNetMachines machines;
	EventHandlers::CEventHandlers events;
	COrdexServerManager manager(&net, &machines, nullptr, &events);
	// The manager is expected to have registered onpedspawn when it was constructed.
	EventHandlers::CEventType* pType = events.FindEventType("onpedspawn");
	ASSERT_TRUE(pType);
	EXPECT_EQ(pType->GetDescription(), "Called when a ped is spawned.");
	EXPECT_FALSE(pType->IsCancellable());
	std::vector<CBaseObject*> spawned;
	pType->AddHandler(Strong<EventHandlers::CEventHandler>::Adopt(new CSpawnHandler(&events, spawned)));

	Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&net));
	pClient->SetIndex(0);
	pClient->SetManager(&manager);
	machines.Place(pClient);
	Strong<CServerPlayer> pPlayer = manager.SpawnPlayer(pClient, {});
	ASSERT_TRUE(pPlayer);
	// Exactly one entry, the player itself: the event fired once with the new player as its
	// argument.
	EXPECT_EQ(spawned, std::vector<CBaseObject*>{pPlayer.Get()});

	Strong<CNetObject> pPed = manager.Create(ELEMENT_PED);
	// A ped spawned directly fires the same event, so the count reaches 2.
	static_cast<CServerPed*>(pPed.Get())->OnSpawned();
	EXPECT_EQ(spawned.size(), 2u);
}
