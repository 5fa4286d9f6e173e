// The object manager: registration and ids, destruction, streaming passes, syncers, sync and
// the clean-up when a client leaves.
#include "ReplicationTestSupport.h"

using namespace ReplicationTest;

namespace
{
	// ManagerTest adds nothing to the shared CReplicationTest fixture; it only groups these tests
	// under their own name.
	class ManagerTest : public CReplicationTest
	{
	};
}

// Ids start at 1 and only go up while any object is registered: destroying id 1 does not let the
// next element reuse it, so that element gets 3. Once the table is empty, counting starts again at
// 1.
TEST_F(ManagerTest, IdsCountFromOneAndStartOverOnceTheTableIsEmpty)
{
	CTestElement* pFirst = AddElement();
	CTestElement* pSecond = AddElement();
	EXPECT_EQ(pFirst->GetNetworkId(), 1);
	EXPECT_EQ(pSecond->GetNetworkId(), 2);
	EXPECT_EQ(m_Manager.FindNetObject(2), pSecond);
	EXPECT_EQ(m_Manager.FindNetObject(-1), nullptr);
	ASSERT_TRUE(m_Manager.DestroyObject(pFirst, true, false));
	EXPECT_EQ(AddElement()->GetNetworkId(), 3);
	ASSERT_TRUE(m_Manager.DestroyObject(pSecond, true, false));
	ASSERT_TRUE(m_Manager.DestroyObject(m_Manager.FindNetObject(3), true, false));
	EXPECT_EQ(m_Manager.GetCount(), 0u);
	EXPECT_EQ(AddElement()->GetNetworkId(), 1);
}

// With a null transport, registration still succeeds and sets NETOBJECT_REGISTERED, but no network
// id is given out.
TEST_F(ManagerTest, WithoutTransportOrMachinesElementsGetNoId)
{
	CTestManager manager(nullptr, &m_Machines);
	Strong<CNetObject> pElement = manager.Create(ELEMENT_OBJECT);
	ASSERT_TRUE(manager.RegisterNetObject(pElement));
	EXPECT_EQ(pElement->GetNetworkId(), kInvalidNetworkId);
	EXPECT_TRUE(pElement->HasFlag(NETOBJECT_REGISTERED));
}

// Filling kCapacity slots gives the last element id 16384, so one more registration is refused.
// The refused object is left unregistered and nothing is sent.
TEST_F(ManagerTest, The16385thRegistrationIsRefusedAndAFreedSlotIsReused)
{
	std::vector<CTestElement*> elements;
	for (size_t i = 0; i < CNetObjectMgr::kCapacity; ++i)
		elements.push_back(AddElement());
	EXPECT_EQ(elements.back()->GetNetworkId(), 16384);
	Strong<CNetObject> pExtra = m_Manager.Create(ELEMENT_OBJECT);
	Forget();
	EXPECT_FALSE(m_Manager.RegisterNetObject(pExtra));
	EXPECT_FALSE(pExtra->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_TRUE(m_Net.m_Sent.empty());
	// Registering an element that is already in the table returns true and changes nothing.
	EXPECT_TRUE(m_Manager.RegisterNetObject(elements[5])); // already in: true, nothing changes
	ASSERT_TRUE(m_Manager.DestroyObject(elements[5], true, false));
	// A refused object, unlike a destroyed one, can register later. It takes the freed slot 5, the
	// slot elements[5] held before.
	ASSERT_TRUE(m_Manager.RegisterNetObject(pExtra));
	EXPECT_EQ(pExtra->GetSlot(), 5u);
	EXPECT_EQ(m_Manager.GetAt(5), pExtra.Get());
}

// pKeep keeps the object alive after DestroyObject releases it. A second destroy then returns
// false, and the object can never be registered again.
TEST_F(ManagerTest, ADestroyedElementIsNeverRegisteredAgain)
{
	CTestElement* pElement = AddElement();
	Strong<CNetObject> pKeep = pElement;
	ASSERT_TRUE(m_Manager.DestroyObject(pElement, true, false));
	EXPECT_FALSE(m_Manager.DestroyObject(pElement, true, false));
	EXPECT_FALSE(m_Manager.RegisterNetObject(pElement));
	EXPECT_EQ(pElement->GetNetworkId(), kInvalidNetworkId);
}

// A three-level chain, where each element records when its removal starts and ends in the shared
// removals list.
TEST_F(ManagerTest, DestroyingTellsEveryPeerAndDestroysChildrenFirst)
{
	std::vector<std::string> removals;
	CTestElement* pParent = AddElement();
	CTestElement* pChild = AddElement();
	CTestElement* pGrandChild = AddElement();
	for (CTestElement* p : {pParent, pChild, pGrandChild})
		p->m_pRemovals = &removals;
	// The strong reference keeps the child alive so its state can be checked after the manager
	// lets go of it.
	Strong<CNetObject> pKeepChild = pChild;
	pChild->SetParent(pParent);
	pGrandChild->SetParent(pChild);
	pParent->SetName("boss");
	CArgumentInteger five(5);
	pParent->SetData("k", &five, false);
	Forget();

	ASSERT_TRUE(m_Manager.DestroyObject(pParent, true, false));
	// Each child is gone (its removal over) while its parent still has its id.
	EXPECT_EQ(removals, (std::vector<std::string>{"enter 1", "enter 2", "enter 3", "leave 3", "leave 2", "leave 1"}));
	// Each destruction is one message 12 to every connected peer, the children's first.
	ASSERT_EQ(m_Net.m_Sent.size(), 3u);
	EXPECT_EQ(m_Net.m_Sent[0].m_Payload, Hex("0100 01000000"));
	EXPECT_EQ(m_Net.m_Sent[1].m_Payload, Hex("0100 02000000"));
	EXPECT_EQ(m_Net.m_Sent[2].m_Payload, Hex("0100 03000000"));
	for (const tSentMessage& sent : m_Net.m_Sent)
	{
		EXPECT_EQ(sent.m_uiId, SERVER_DELETE_ELEMENTS);
		EXPECT_EQ(sent.m_pPeer, nullptr);
	}
	// The destroyed child loses its id, its parent link and its registration. The manager no
	// longer finds its parent's name "boss", and the table is empty.
	EXPECT_EQ(pKeepChild->GetNetworkId(), kInvalidNetworkId);
	EXPECT_EQ(pKeepChild->GetParent(), nullptr);
	EXPECT_FALSE(pKeepChild->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_EQ(m_Manager.FindByName("boss"), nullptr);
	EXPECT_EQ(m_Manager.GetCount(), 0u);
}

// When an element is not deletable, DestroyObject returns false, sends nothing and leaves
// NETOBJECT_DELETING unset, so the element stays as it was.
TEST_F(ManagerTest, ARefusedDestructionLeavesTheElementAndAFreedOneLetsGoOfEveryLink)
{
	CTestElement* pElement = AddElement();
	pElement->m_bDeletable = false;
	Forget();
	EXPECT_FALSE(m_Manager.DestroyObject(pElement, true, false));
	EXPECT_TRUE(m_Net.m_Sent.empty());
	EXPECT_FALSE(pElement->HasFlag(NETOBJECT_DELETING));
	pElement->m_bDeletable = true;

	Strong<CNetObject> pKeep = pElement;
	Weak<CNetObject> seat = pElement;
	Strong<CBaseObject> pResource = Strong<CBaseObject>::Adopt(new CBaseObject);
	pElement->SetResource(pResource);
	pElement->SetExistsFor(9, false);
	ASSERT_TRUE(m_Manager.DestroyObject(pElement, true, false));
	// The weak reference becomes null even though pKeep still holds the object, so destruction
	// cuts weak links itself rather than waiting for the last strong one.
	EXPECT_EQ(seat.Get(), nullptr);
	EXPECT_EQ(pElement->GetResource(), nullptr);
	// ExistsFor(9) was turned off before the destruction and reads true afterwards, so the
	// destroyed element's per-client setting is back to its default.
	EXPECT_TRUE(pElement->ExistsFor(9));
}

// Destroying an element that serves as a client's player also clears the client's player pointer
// and sets its player id to kInvalidNetworkId.
TEST_F(ManagerTest, DestroyingAPlayerClearsItsClient)
{
	CNetMachine* pClient = AddClient(0);
	CTestElement* pPlayer = GivePlayer(pClient, {});
	EXPECT_EQ(pClient->GetPlayer(), pPlayer);
	ASSERT_TRUE(m_Manager.DestroyObject(pPlayer, true, false));
	EXPECT_EQ(pClient->GetPlayer(), nullptr);
	EXPECT_EQ(pClient->GetPlayerId(), kInvalidNetworkId);
}

// When the manager goes out of scope it destroys every element still registered. The element
// outlives it only through pKept, and then has no id, no registration and no manager.
TEST_F(ManagerTest, TheManagerDestroysWhatIsLeftWhenItGoes)
{
	Strong<CNetObject> pKept;
	{
		CTestManager manager(&m_Net, &m_Machines);
		pKept = manager.Create(ELEMENT_OBJECT);
		ASSERT_TRUE(manager.RegisterNetObject(pKept));
		pKept->SetName("left");
	}
	EXPECT_EQ(pKept->GetNetworkId(), kInvalidNetworkId);
	EXPECT_FALSE(pKept->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_EQ(pKept->GetManager(), nullptr);
	// After the manager is gone, renaming must not reach it; GetManager being null is what
	// prevents that.
	pKept->SetName("safe"); // reaches no manager any more
}

// FindByName already finds a named element before it is registered. When the manager goes, it must
// also detach this element, so that renaming and the final release do not touch the freed manager.
TEST_F(ManagerTest, ANamedElementThatWasNeverRegisteredOutlivesTheManagerSafely)
{
	Strong<CNetObject> pKept;
	{
		CTestManager manager(&m_Net, &m_Machines);
		pKept = manager.Create(ELEMENT_OBJECT);
		pKept->SetName("held by a script");
		EXPECT_EQ(manager.FindByName("held by a script"), pKept.Get());
	}
	EXPECT_EQ(pKept->GetManager(), nullptr);
	pKept->SetName("renamed"); // neither this nor freeing it below may reach the manager
	pKept = nullptr;
}

namespace
{
	// One row of the stream-in table: where the element is and how it is set up, and whether
	// the pass creates it for a client whose player stands at the origin in dimension 0.
	struct tStreamInCase
	{
		// Used only in failure output, to say which case failed.
		const char* name;
		// Placed along the y axis from the origin, so this is the element's exact distance from
		// the client's player.
		float distance;
		// Runs after the element is placed and before the pass; it gets the element and the client
		// in slot 0.
		std::function<void(CTestElement*, CNetMachine*)> setUp;
		// Whether the element should be created for slot 0 after one CreateObjectsAsNeeded pass.
		bool created;
	};

	// Turns on distance streaming, which makes an element's position decide whether it is streamed
	// in; most of the cases below build on it.
	void Streaming(CTestElement* p, CNetMachine*)
	{
		p->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
	}
}

TEST_F(ManagerTest, TheStreamInTest)
{
	// 99.5 is created but exactly 100 is not, so stream-in needs a distance strictly below 100.
	// Without distance streaming, even 5000 is created.
	const std::vector<tStreamInCase> cases = {
		{"inside", 99.5f, Streaming, true},
		{"exactly at the stream-in distance", 100.0f, Streaming, false},
		{"beyond", 150.0f, Streaming, false},
		{"no distance streaming", 5000.0f, [](CTestElement*, CNetMachine*) {}, true},
		{"other dimension", 10.0f,
			[](CTestElement* p, CNetMachine* m) {
				Streaming(p, m);
				p->SetDimension(1);
			},
			false},
		{"on all dimensions", 10.0f,
			[](CTestElement* p, CNetMachine* m) {
				Streaming(p, m);
				p->SetDimension(1);
				p->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
			},
			true},
		{"always exists for its syncer", 5000.0f,
			[](CTestElement* p, CNetMachine* m) {
				Streaming(p, m);
				p->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
				p->SetSyncer(m, false);
			},
			true},
		{"always exists for another syncer", 5000.0f,
			[](CTestElement* p, CNetMachine* m) {
				Streaming(p, m);
				p->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
			},
			false},
		{"default existance off", 10.0f,
			[](CTestElement* p, CNetMachine* m) {
				Streaming(p, m);
				p->SetFlag(NETOBJECT_DEFAULT_EXISTANCE, false);
			},
			false},
		{"hidden from the client", 10.0f,
			[](CTestElement* p, CNetMachine* m) {
				Streaming(p, m);
				p->SetExistsFor(m->GetIndex(), false);
			},
			false},
		{"not networked", 10.0f,
			[](CTestElement* p, CNetMachine* m) {
				Streaming(p, m);
				p->SetFlag(NETOBJECT_NETWORKED, false);
			},
			false},
		{"parent in another dimension", 10.0f,
			[this](CTestElement* p, CNetMachine* m) {
				Streaming(p, m);
				CTestElement* pParent = AddElement({5000.0f, 0.0f, 0.0f});
				pParent->SetDimension(2);
				pParent->SetFlag(NETOBJECT_NETWORKED, false);
				p->SetParent(pParent);
			},
			false},
	};
	// The player is not networked, so the pass never creates it and only each case's element is
	// checked.
	CNetMachine* pClient = AddClient(0);
	GivePlayer(pClient, {})->SetFlag(NETOBJECT_NETWORKED, false);
	for (const tStreamInCase& c : cases)
	{
		CTestElement* pElement = AddElement({0.0f, c.distance, 0.0f});
		c.setUp(pElement, pClient);
		m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
		EXPECT_EQ(pElement->IsCreatedFor(0), c.created) << c.name;
		// -1 means no client holds the element; 0 means slot 0 is the lowest slot that does.
		EXPECT_EQ(pElement->GetLowestCreatedIndex(), c.created ? 0 : -1) << c.name;
		// Each element is destroyed so the next case starts with an empty table apart from the
		// player.
		m_Manager.DestroyObject(pElement, true, false);
	}
}

// With no player, the pass creates only elements in all dimensions that do not stream by distance.
// An element in dimension -1 is treated like one in all dimensions, while one in dimension 0 is
// left out.
TEST_F(ManagerTest, AClientWithoutAPlayerGetsOnlyWhatIsEverywhereAndNotStreamedByDistance)
{
	CNetMachine* pClient = AddClient(0);
	CTestElement* pHere = AddElement();
	CTestElement* pEverywhere = AddElement();
	pEverywhere->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	CTestElement* pStreamed = AddElement();
	pStreamed->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	pStreamed->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
	CTestElement* pNowhere = AddElement();
	pNowhere->SetDimension(-1);
	m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
	EXPECT_FALSE(pHere->IsCreatedFor(0));
	EXPECT_TRUE(pEverywhere->IsCreatedFor(0));
	EXPECT_FALSE(pStreamed->IsCreatedFor(0));
	EXPECT_TRUE(pNowhere->IsCreatedFor(0));
}

// A client that has not joined (the false argument) and one with element streaming off both get
// nothing: no message, and no slot is marked as holding the element.
TEST_F(ManagerTest, ClientsThatAreNotJoinedOrNotStreamingGetNothing)
{
	CNetMachine* pJoining = AddClient(0, false);
	CNetMachine* pPaused = AddClient(1);
	pPaused->SetElementStreaming(false);
	CTestElement* pElement = AddElement();
	pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	Forget();
	m_Manager.CreateObjectsAsNeeded(pJoining, ELEMENT_ELEMENT);
	m_Manager.CreateObjectsAsNeeded(pPaused, ELEMENT_ELEMENT);
	EXPECT_TRUE(m_Net.m_Sent.empty());
	EXPECT_EQ(pElement->GetLowestCreatedIndex(), -1);
}

TEST_F(ManagerTest, TheCreateMessageCarriesEveryEntryWithItsLengthAndTheFirstClientBecomesSyncer)
{
	CNetMachine* pClient = AddClient(2);
	CTestElement* pElement = AddElement({1.0f, 2.0f, 3.0f}, ELEMENT_VEHICLE);
	pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	pElement->SetFlag(NETOBJECT_FIND_SYNCER, false);
	pElement->SetName("car");
	CTestElement* pFiltered = AddElement();
	pFiltered->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	Forget();
	m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_VEHICLE);
	std::vector<tSentMessage> sent = SentTo(2);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].m_uiId, SERVER_CREATE_ELEMENTS);
	const Bytes position = Position({1.0f, 2.0f, 3.0f});
	// Identifier, head (syncer 2, no parent, dimension 0, "car", no data), position, then
	// the sync record's position.
	const Bytes entry =
		Join({Hex("8e000000 01000000"), Int32(2), Int32(-1), Int32(0), Hex("03636172 0000"), position, position});
	// The payload is an entry count, then each entry's byte length before the entry itself, so a
	// reader can skip an entry it does not understand.
	EXPECT_EQ(sent[0].m_Payload, Join({UInt16(1), UInt16(static_cast<uint16_t>(entry.size())), entry}));
	EXPECT_EQ(sent[0].m_Priority, PACKETPRIORITY_LOW);
	EXPECT_EQ(sent[0].m_Flags, PACKETFLAG_RELIABLE);
	EXPECT_EQ(sent[0].m_ucChannel, 0);
	EXPECT_EQ(pElement->GetSyncer(), pClient);
	EXPECT_FALSE(pFiltered->IsCreatedFor(2));

	// A second client gets it too, with the first as its syncer.
	CNetMachine* pSecond = AddClient(1);
	// This pass asks for ELEMENT_ELEMENT, so the second client gets both elements and its count is
	// 2. The syncer stays with the first client, and the lowest holder becomes slot 1.
	m_Manager.CreateObjectsAsNeeded(pSecond, ELEMENT_ELEMENT);
	EXPECT_EQ(pElement->GetSyncer(), pClient);
	EXPECT_EQ(pElement->GetLowestCreatedIndex(), 1);
	std::vector<tSentMessage> second = SentTo(1);
	ASSERT_EQ(second.size(), 1u);
	EXPECT_EQ(Bytes(second[0].m_Payload.begin(), second[0].m_Payload.begin() + 2), UInt16(2));
}

// The in and out limits differ. An element not yet created at 150 stays absent, one already
// created at 150 stays, exactly 200 still stays, and 200.5 is deleted for the client and loses its
// syncer.
TEST_F(ManagerTest, TheStreamOutTestAndTheHysteresisBand)
{
	CNetMachine* pClient = AddClient(0);
	CTestElement* pPlayer = GivePlayer(pClient, {});
	pPlayer->SetFlag(NETOBJECT_NETWORKED, false);
	CTestElement* pInside = AddElement({0.0f, 50.0f, 0.0f});
	CTestElement* pBand = AddElement({0.0f, 150.0f, 0.0f});
	CTestElement* pAtEdge = AddElement({0.0f, 50.0f, 0.0f});
	CTestElement* pBeyond = AddElement({0.0f, 50.0f, 0.0f});
	for (CTestElement* p : {pInside, pBand, pAtEdge, pBeyond})
		p->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
	m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
	EXPECT_FALSE(pBand->IsCreatedFor(0)); // absent and in the band: stays absent
	pAtEdge->m_Position = {0.0f, 200.0f, 0.0f};
	pBeyond->m_Position = {0.0f, 200.5f, 0.0f};
	pInside->m_Position = {0.0f, 150.0f, 0.0f};
	Forget();
	m_Manager.DeleteFarAwayStuff(pClient);
	EXPECT_TRUE(pInside->IsCreatedFor(0)); // created and in the band: stays created
	EXPECT_TRUE(pAtEdge->IsCreatedFor(0));
	EXPECT_FALSE(pBeyond->IsCreatedFor(0));
	EXPECT_EQ(pBeyond->GetSyncer(), nullptr);
	std::vector<tSentMessage> sent = SentTo(0);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].m_uiId, SERVER_DELETE_ELEMENTS);
	EXPECT_EQ(sent[0].m_Payload, Join({UInt16(1), Int32(pBeyond->GetNetworkId())}));
	// The client synced it and was told message 13 only if it still had it: it did not.
	EXPECT_TRUE(Broadcasts().empty());
}

// Once the player moves to dimension 4, the elements left in dimension 0 leave the client, and so
// does the element hidden from it. The player took id 1, so the one delete message removes ids 2
// and 3.
TEST_F(ManagerTest, ElementsLeaveAClientThatChangesDimensionOrIsHiddenFrom)
{
	CNetMachine* pClient = AddClient(0);
	CTestElement* pPlayer = GivePlayer(pClient, {});
	CTestElement* pElement = AddElement();
	CTestElement* pHidden = AddElement();
	m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
	ASSERT_TRUE(pElement->IsCreatedFor(0));
	pHidden->SetExistsFor(0, false);
	pPlayer->SetDimension(4);
	Forget();
	m_Manager.DeleteFarAwayStuff(pClient);
	EXPECT_FALSE(pElement->IsCreatedFor(0));
	EXPECT_FALSE(pHidden->IsCreatedFor(0));
	// The player moved with its client: it stays.
	EXPECT_TRUE(pPlayer->IsCreatedFor(0));
	ASSERT_EQ(SentTo(0).size(), 1u);
	EXPECT_EQ(RemovedIds(SentTo(0)[0].m_Payload), (std::vector<int32_t>{2, 3}));
}

// When a transient element leaves the last client that held it, it is destroyed outright. The
// client gets no delete of its own; instead a single SERVER_DELETE_ELEMENTS goes to every peer.
TEST_F(ManagerTest, ATransientElementLeavingItsLastClientIsDestroyedForEveryone)
{
	CNetMachine* pClient = AddClient(0);
	GivePlayer(pClient, {});
	CTestElement* pElement = AddElement({0.0f, 10.0f, 0.0f});
	pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
	pElement->SetFlag(NETOBJECT_TRANSIENT, true);
	Strong<CNetObject> pKeep = pElement;
	int32_t id = pElement->GetNetworkId();
	m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
	pElement->m_Position = {0.0f, 500.0f, 0.0f};
	Forget();
	m_Manager.DeleteFarAwayStuff(pClient);
	EXPECT_FALSE(pKeep->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_TRUE(SentTo(0).empty());
	std::vector<tSentMessage> broadcasts = Broadcasts();
	ASSERT_EQ(broadcasts.size(), 1u);
	EXPECT_EQ(broadcasts[0].m_uiId, SERVER_DELETE_ELEMENTS);
	EXPECT_EQ(broadcasts[0].m_Payload, Join({UInt16(1), Int32(id)}));
}

// SendCreatePacket sends the create at once, and a second call for a client that already holds the
// element sends nothing. The syncer is named in a separate SERVER_SYNCER_CHANGED message.
TEST_F(ManagerTest, SendCreatePacketCreatesAtOnceAndNamesTheSyncerAfterwards)
{
	CNetMachine* pClient = AddClient(0);
	CTestElement* pElement = AddElement();
	pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	Forget();
	m_Manager.SendCreatePacket(pClient, pElement);
	m_Manager.SendCreatePacket(pClient, pElement); // already created: nothing
	ASSERT_EQ(m_Net.Ids(), (std::vector<uint32_t>{SERVER_CREATE_ELEMENTS, SERVER_SYNCER_CHANGED}));
	const Bytes& payload = m_Net.m_Sent[0].m_Payload;
	// The record was written before the syncer was set: it names none.
	EXPECT_EQ(Bytes(payload.begin() + 12, payload.begin() + 16), Int32(-1));
	// A count of one, then element id 1 and syncer slot 0.
	EXPECT_EQ(m_Net.m_Sent[1].m_Payload, Join({UInt16(1), Int32(1), Int32(0)}));
	EXPECT_EQ(pElement->GetSyncer(), pClient);
}

namespace
{
	// One row of the spawned-player table: a name for failure output, a setup applied to the
	// player, and whether SendSpawnedPlayerCreatePacket should create it for slot 0.
	struct tSpawnedCreateCase
	{
		const char* name;
		std::function<void(CTestElement*, CNetMachine*)> setUp;
		bool created;
	};
}

TEST_F(ManagerTest, OnlyTheSpawnedPlayerCreateLooksPastTheClientsMissingPlayer)
{
	// A player as a spawn makes it: far away, in a dimension of its own, synced by the
	// client for good, and always there for its syncer.
	auto spawned = [](CTestElement* p, CNetMachine* m) {
		p->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
		p->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
		p->SetDimension(3);
		p->SetSyncer(m, true);
	};
	const std::vector<tSpawnedCreateCase> cases = {
		{"spawned for the client", spawned, true},
		{"synced by nobody",
			[&](CTestElement* p, CNetMachine* m) {
				spawned(p, m);
				p->SetSyncer(nullptr, false);
			},
			false},
		{"not networked",
			[&](CTestElement* p, CNetMachine* m) {
				spawned(p, m);
				p->SetFlag(NETOBJECT_NETWORKED, false);
			},
			false},
		{"hidden from the client",
			[&](CTestElement* p, CNetMachine* m) {
				spawned(p, m);
				p->SetExistsFor(m->GetIndex(), false);
			},
			false},
	};
	CNetMachine* pClient = AddClient(0);
	CNetMachine* pOther = AddClient(1);
	for (const tSpawnedCreateCase& c : cases)
	{
		// Each player starts at x 5000, far from anything, so only the spawned-player path can
		// create it.
		CTestElement* pPlayer = AddElement({5000.0f, 0.0f, 0.0f}, ELEMENT_PLAYER);
		c.setUp(pPlayer, pClient);
		Forget();
		// Neither the plain create nor a streaming pass serves a client without a player.
		m_Manager.SendCreatePacket(pClient, pPlayer);
		m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
		m_Manager.CreateObjectsAsNeeded(pOther, ELEMENT_ELEMENT);
		EXPECT_TRUE(m_Net.m_Sent.empty()) << c.name;
		// Only this call creates the player for a client that has no player, and only when that
		// client is its syncer and the player is networked and not hidden from it. The client's
		// own player pointer stays null either way.
		m_Manager.SendSpawnedPlayerCreatePacket(pClient, pPlayer);
		EXPECT_EQ(pPlayer->IsCreatedFor(0), c.created) << c.name;
		EXPECT_EQ(m_Net.Ids(), c.created ? std::vector<uint32_t>{SERVER_CREATE_ELEMENTS} : std::vector<uint32_t>{})
			<< c.name;
		EXPECT_FALSE(pPlayer->IsCreatedFor(1)) << c.name;
		EXPECT_EQ(pClient->GetPlayer(), nullptr) << c.name;
		m_Manager.DestroyObject(pPlayer, true, false);
	}
}

// GivePlayer tells the client -1 while its player has not been created for it. It also sends one
// message to every peer that carries slot 0 and the player's id.
TEST_F(ManagerTest, APlayerLearnsItsElementOnlyOnceItHasBeenCreatedForIt)
{
	CNetMachine* pClient = AddClient(0);
	Forget();
	CTestElement* pPlayer = GivePlayer(pClient, {});
	std::vector<tSentMessage> before = SentTo(0);
	ASSERT_EQ(before.size(), 1u);
	EXPECT_EQ(before[0].m_uiId, SERVER_YOUR_PLAYER);
	EXPECT_EQ(before[0].m_Payload, Int32(-1));
	ASSERT_EQ(Broadcasts().size(), 1u);
	EXPECT_EQ(Broadcasts()[0].m_Payload, Join({UInt16(1), Int32(0), Int32(pPlayer->GetNetworkId())}));
	Forget();
	// The pass creates the player, and only after that is the real id sent to the client, in that
	// order.
	m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
	std::vector<uint32_t> expected = {SERVER_CREATE_ELEMENTS, SERVER_YOUR_PLAYER};
	ASSERT_EQ(m_Net.Ids(), expected);
	EXPECT_EQ(m_Net.m_Sent[1].m_Payload, Int32(pPlayer->GetNetworkId()));
	Forget();
	// Setting the same player again sends nothing.
	pClient->SetPlayer(pPlayer); // unchanged: nothing
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

// The syncer's own SendSync sends nothing. The other client gets one SERVER_ELEMENT_SYNC on
// kSyncChannel with only pSynced: pSilent has send-sync off, pParked refuses to sync to others,
// and pNoSyncer is marked as having a forced syncer.
TEST_F(ManagerTest, SyncGoesToEveryOtherHolderAndNeverToTheSyncer)
{
	CNetMachine* pSyncer = AddClient(0);
	CNetMachine* pOther = AddClient(1);
	CTestElement* pSynced = AddElement({1.0f, 1.0f, 1.0f});
	CTestElement* pSilent = AddElement();
	pSilent->SetFlag(NETOBJECT_SEND_SYNC, false);
	CTestElement* pParked = AddElement();
	pParked->m_bSyncToOthers = false;
	CTestElement* pNoSyncer = AddElement();
	pNoSyncer->SetFlag(NETOBJECT_FORCED_SYNCER, true);
	for (CTestElement* p : {pSynced, pSilent, pParked, pNoSyncer})
		p->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	m_Manager.CreateObjectsAsNeeded(pSyncer, ELEMENT_ELEMENT);
	m_Manager.CreateObjectsAsNeeded(pOther, ELEMENT_ELEMENT);
	Forget();
	m_Manager.SendSync(pSyncer, PACKETPRIORITY_MEDIUM, PACKETFLAG_UNSEQUENCED);
	EXPECT_TRUE(m_Net.m_Sent.empty());
	m_Manager.SendSync(pOther, PACKETPRIORITY_MEDIUM, PACKETFLAG_UNSEQUENCED);
	ASSERT_EQ(m_Net.m_Sent.size(), 1u);
	const tSentMessage& sent = m_Net.m_Sent[0];
	EXPECT_EQ(sent.m_uiId, SERVER_ELEMENT_SYNC);
	EXPECT_EQ(sent.m_pPeer, PeerOf(1));
	EXPECT_EQ(sent.m_Priority, PACKETPRIORITY_MEDIUM);
	EXPECT_EQ(sent.m_Flags, PACKETFLAG_UNSEQUENCED);
	EXPECT_EQ(sent.m_ucChannel, kSyncChannel);
	// 20 is the byte length of the single entry: the 8-byte identifier plus the position after it.
	EXPECT_EQ(sent.m_Payload, Join({UInt16(1), UInt16(20), Hex("0e020000 01000000"), Position({1.0f, 1.0f, 1.0f})}));
}

// While the child's parent is attached and held by the client, CanSendSync is false both for that
// client and with no client given. Detaching the child makes both true.
TEST_F(ManagerTest, OnlySyncIfDetachedHoldsBackTheSyncOfAChildWhoseParentTheClientHas)
{
	CNetMachine* pSyncer = AddClient(0);
	CNetMachine* pOther = AddClient(1);
	CTestElement* pParent = AddElement();
	CTestElement* pChild = AddElement();
	for (CTestElement* p : {pParent, pChild})
		p->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	pChild->SetFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED, true);
	pChild->SetParent(pParent);
	m_Manager.CreateObjectsAsNeeded(pSyncer, ELEMENT_ELEMENT);
	m_Manager.CreateObjectsAsNeeded(pOther, ELEMENT_ELEMENT);
	EXPECT_FALSE(pChild->CanSendSync(pOther));
	EXPECT_FALSE(pChild->CanSendSync());
	pChild->SetParent(nullptr);
	EXPECT_TRUE(pChild->CanSendSync(pOther));
	EXPECT_TRUE(pChild->CanSendSync());
}

// The client that created the element first became its syncer, even though its slot number is
// higher. RepairSyncers then picks the lowest slot that holds the element, and with
// NETOBJECT_FIND_SYNCER off it assigns none.
TEST_F(ManagerTest, SyncerRepairGivesTheLowestHolderTheElement)
{
	CNetMachine* pLow = AddClient(3);
	CNetMachine* pHigh = AddClient(7);
	CTestElement* pElement = AddElement();
	pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	m_Manager.CreateObjectsAsNeeded(pHigh, ELEMENT_ELEMENT);
	m_Manager.CreateObjectsAsNeeded(pLow, ELEMENT_ELEMENT);
	EXPECT_EQ(pElement->GetSyncer(), pHigh);
	pElement->SetSyncer(nullptr, false);
	m_Manager.RepairSyncers();
	EXPECT_EQ(pElement->GetSyncer(), pLow);

	pElement->SetSyncer(nullptr, false);
	pElement->SetFlag(NETOBJECT_FIND_SYNCER, false);
	m_Manager.RepairSyncers();
	EXPECT_EQ(pElement->GetSyncer(), nullptr);
}

// pTransient is held only by the first client, pUnseen by nobody, and pShared by both.
TEST_F(ManagerTest, AClientLeavingLetsGoOfWhatItSyncedAndLeavesAFreshStateByte)
{
	CNetMachine* pFirst = AddClient(0);
	CNetMachine* pSecond = AddClient(1);
	CTestElement* pShared = AddElement();
	CTestElement* pTransient = AddElement();
	CTestElement* pUnseen = AddElement();
	for (CTestElement* p : {pShared, pTransient, pUnseen})
		p->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	pTransient->SetFlag(NETOBJECT_TRANSIENT, true);
	pUnseen->SetFlag(NETOBJECT_TRANSIENT, true);
	pUnseen->SetExistsFor(0, false);
	pUnseen->SetExistsFor(1, false);
	pTransient->SetExistsFor(1, false);
	Strong<CNetObject> pKeepTransient = pTransient;
	m_Manager.CreateObjectsAsNeeded(pFirst, ELEMENT_ELEMENT);
	m_Manager.CreateObjectsAsNeeded(pSecond, ELEMENT_ELEMENT);
	ASSERT_EQ(pShared->GetSyncer(), pFirst);

	// ForgetMachine clears what the first client synced and removes its slot from the holders. It
	// sets slot 0's state back to CLIENTSTATE_MAY_EXIST, even for pUnseen, which had been hidden
	// from that slot. It destroys pTransient, because pTransient has now lost its only holder.
	m_Manager.ForgetMachine(pFirst);
	EXPECT_EQ(pShared->GetSyncer(), nullptr);
	EXPECT_EQ(pShared->GetLowestCreatedIndex(), 1);
	EXPECT_EQ(pShared->GetClientState(0), CLIENTSTATE_MAY_EXIST);
	EXPECT_EQ(pUnseen->GetClientState(0), CLIENTSTATE_MAY_EXIST);
	EXPECT_FALSE(pKeepTransient->HasFlag(NETOBJECT_REGISTERED));
	// A transient element nobody had yet is not orphaned by someone leaving.
	EXPECT_TRUE(pUnseen->HasFlag(NETOBJECT_REGISTERED));
	// The syncer is not reassigned while the client is forgotten; only the next RepairSyncers call
	// gives pShared to the remaining holder.
	m_Manager.RepairSyncers();
	EXPECT_EQ(pShared->GetSyncer(), pSecond);
}
