// Net objects: the per-change messages, the create record head, children, names and the
// per-client rules.
#include "ReplicationTestSupport.h"

using namespace ReplicationTest;

namespace
{
	// Fixture for the TEST_F cases: two joined clients and one element that only client 0 has,
	// with the send log emptied so each test counts only the messages its own calls cause.
	class NetObjectTest : public CReplicationTest
	{
	protected:
		// Element 1 created for client 0 (its syncer); client 1 is joined but does not have it.
		CTestElement* m_pElement = nullptr;
		CNetMachine* m_pFirst = nullptr;
		CNetMachine* m_pSecond = nullptr;

		void SetUp() override
		{
			m_pFirst = AddClient(0);
			m_pSecond = AddClient(1);
			m_pElement = AddElement();
			m_pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
			m_Manager.CreateObjectsAsNeeded(m_pFirst, ELEMENT_ELEMENT);
			// Clearing client 1's bit after the objects are created keeps every per-change message
			// in the first test addressed to peer 0 alone.
			m_pElement->SetExistsFor(1, false);
			// Forget() comes last so the creation traffic from the steps above is not counted by
			// any test.
			Forget();
		}
	};

	// One row of the change table: the call to make, the message id it must produce and the exact
	// payload it must carry.
	struct tChangeCase
	{
		const char* name;
		std::function<void(CTestElement*, CReplicationTest*)> change;
		uint32_t id;
		Bytes payload;
	};
}

TEST_F(NetObjectTest, EachChangeSendsItsMessageToTheClientsThatHaveTheElement)
{
	CArgumentInteger five(5);
	// A second registered object used as the parent; its network id, 2, is what the parent row
	// expects after the head.
	Strong<CNetObject> pParent = m_Manager.Create(ELEMENT_OBJECT);
	ASSERT_TRUE(m_Manager.RegisterNetObject(pParent));
	// Every message in the table begins with this same head, so only the bytes after it differ
	// from row to row.
	const Bytes head = Hex("0100 01000000");
	// The rows run in order on one element and build on each other: "no syncer", "no parent" and
	// "data removed" each undo the row before. Since a change that changes nothing sends nothing
	// (next test), reordering them would leave those rows with no message. The syncer payload is
	// the client index, 1 for m_pSecond, and -1 for none.
	const std::vector<tChangeCase> cases = {
		{"syncer", [&](CTestElement* p, CReplicationTest*) { p->SetSyncer(m_pSecond, false); }, SERVER_SYNCER_CHANGED,
			Join({head, Int32(1)})},
		{"no syncer", [](CTestElement* p, CReplicationTest*) { p->SetSyncer(nullptr, false); }, SERVER_SYNCER_CHANGED,
			Join({head, Int32(-1)})},
		{"parent", [&](CTestElement* p, CReplicationTest*) { p->SetParent(pParent); }, SERVER_PARENT_CHANGED,
			Join({head, Int32(2)})},
		{"no parent", [](CTestElement* p, CReplicationTest*) { p->SetParent(nullptr); }, SERVER_PARENT_CHANGED,
			Join({head, Int32(-1)})},
		{"name", [](CTestElement* p, CReplicationTest*) { p->SetName("car"); }, SERVER_ELEMENT_NAME_CHANGED,
			Join({head, Hex("03 636172")})},
		{"no name", [](CTestElement* p, CReplicationTest*) { p->SetName(nullptr); }, SERVER_ELEMENT_NAME_CHANGED,
			Join({head, Hex("00")})},
		{"data", [&](CTestElement* p, CReplicationTest*) { p->SetData("k", &five, true); }, SERVER_ELEMENT_DATA,
			Join({head, Hex("0100 01 6b 04 05000000")})},
		{"data removed", [](CTestElement* p, CReplicationTest*) { p->RemoveData("k"); }, SERVER_ELEMENT_DATA,
			Join({head, Hex("0100 01 6b 00")})},
		{"data cleared", [](CTestElement* p, CReplicationTest*) { p->ClearData(); }, SERVER_ELEMENT_DATA_CLEARED, head},
		{"dimension", [](CTestElement* p, CReplicationTest*) { p->SetDimension(3); }, SERVER_ELEMENT_DIMENSION_CHANGED,
			Join({head, Int32(3)})},
	};
	// Each row must give exactly one message, to peer 0 only even when the new syncer is client 1,
	// at low priority, reliable, on channel 0.
	for (const tChangeCase& c : cases)
	{
		// Clearing the log before each row makes the size check count just this row's change.
		Forget();
		c.change(m_pElement, this);
		ASSERT_EQ(m_Net.m_Sent.size(), 1u) << c.name;
		const tSentMessage& sent = m_Net.m_Sent[0];
		EXPECT_EQ(sent.m_pPeer, PeerOf(0)) << c.name;
		EXPECT_EQ(sent.m_uiId, c.id) << c.name;
		EXPECT_EQ(sent.m_Payload, c.payload) << c.name;
		EXPECT_EQ(sent.m_Priority, PACKETPRIORITY_LOW) << c.name;
		EXPECT_EQ(sent.m_Flags, PACKETFLAG_RELIABLE) << c.name;
		EXPECT_EQ(sent.m_ucChannel, 0) << c.name;
	}
}

// Each call repeats the current state: the dimension is already 0, there is no parent, "absent"
// was never set and client 0 is already the syncer, so none of them sends. SetData with its last
// argument false still stores the value, as GetData shows, but sends no message.
TEST_F(NetObjectTest, ChangesThatChangeNothingSendNothing)
{
	CArgumentInteger five(5);
	m_pElement->SetDimension(0);
	EXPECT_FALSE(m_pElement->SetParent(nullptr));
	EXPECT_FALSE(m_pElement->RemoveData("absent"));
	EXPECT_TRUE(m_pElement->SetData("k", &five, false));
	m_pElement->SetSyncer(m_pFirst, false);
	EXPECT_TRUE(m_Net.m_Sent.empty());
	ASSERT_NE(m_pElement->GetData("k"), nullptr);
}

// SetData refuses a plain CBaseObject wrapped in CArgumentObject and leaves no entry. A reference
// to a net object as CArgumentNetObject, as in the record test below, is stored.
TEST_F(NetObjectTest, ValuesThatCannotBeStoredAreRefusedAndNothingIsSent)
{
	Strong<CBaseObject> pObject = Strong<CBaseObject>::Adopt(new CBaseObject);
	CArgumentObject plain(pObject);
	EXPECT_FALSE(m_pElement->SetData("k", &plain, true));
	EXPECT_EQ(m_pElement->GetData("k"), nullptr);
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

// SetSyncer with true marks the syncer forced, and SetSyncerId then leaves it alone. SetSyncer
// with false clears the mark, after which SetSyncerId picks the client with that index.
TEST_F(NetObjectTest, AForcedSyncerIgnoresAutomaticChangesButNotAnExplicitOne)
{
	m_pElement->SetSyncer(m_pSecond, true);
	EXPECT_TRUE(m_pElement->HasFlag(NETOBJECT_FORCED_SYNCER));
	m_pElement->SetSyncerId(0);
	EXPECT_EQ(m_pElement->GetSyncer(), m_pSecond);
	m_pElement->SetSyncer(m_pFirst, false);
	EXPECT_EQ(m_pElement->GetSyncer(), m_pFirst);
	EXPECT_FALSE(m_pElement->HasFlag(NETOBJECT_FORCED_SYNCER));
	m_pElement->SetSyncerId(1);
	EXPECT_EQ(m_pElement->GetSyncer(), m_pSecond);
	// An index with no joined client gives no syncer, whether it is negative, a free index like 7
	// or beyond 255.
	for (int32_t index : {-1, 7, 255, 256})
	{
		m_pElement->SetSyncerId(index);
		EXPECT_EQ(m_pElement->GetSyncer(), nullptr) << index;
		// Putting client 1 back each round makes every null come from the index just tried rather
		// than from the round before.
		m_pElement->SetSyncer(m_pSecond, false);
	}
}

// On a transient element a syncer change, to a client or to none, clears ALWAYS_EXIST_FOR_SYNCER.
// That is why the flag is set again between the two changes.
TEST_F(NetObjectTest, ATransientElementLosesAlwaysExistForSyncerWithItsSyncer)
{
	m_pElement->SetFlag(NETOBJECT_TRANSIENT, true);
	m_pElement->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
	m_pElement->SetSyncer(m_pSecond, false);
	EXPECT_FALSE(m_pElement->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER));
	m_pElement->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
	m_pElement->SetSyncer(nullptr, false);
	EXPECT_FALSE(m_pElement->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER));
}

// No fixture here, so nothing else is registered: the parent gets id 1 and the element id 2, and
// the identifier ends with that 2. The create head keeps the field order that the read test below
// confirms, little-endian, so parent 1 appears as 01000000 and dimension -2 as feffffff.
TEST(NetObjectRecords, TheCreateRecordHeadAndTheIdentifierAreWrittenFieldForField)
{
	CRecordingNetSystem net;
	CNetMachines machines;
	CTestManager manager(&net, &machines);
	Strong<CNetObject> pParent = manager.Create(ELEMENT_OBJECT);
	Strong<CNetObject> pElement = manager.Create(ELEMENT_VEHICLE);
	ASSERT_TRUE(manager.RegisterNetObject(pParent));
	ASSERT_TRUE(manager.RegisterNetObject(pElement));
	pElement->SetParent(pParent);
	pElement->SetDimension(-2);
	pElement->SetName("car");
	CArgumentInteger five(5);
	pElement->SetData("k", &five, false);

	CUnlimitedStream identifier;
	ASSERT_TRUE(pElement->WriteIdentifier(&identifier));
	EXPECT_EQ(Bytes(identifier.GetData(), identifier.GetData() + identifier.GetLength()), Hex("8e000000 02000000"));

	CUnlimitedStream head;
	// The qualified call bypasses virtual dispatch, so only the head that CNetObject itself writes
	// is produced, whatever a derived type would add.
	ASSERT_TRUE(pElement->CNetObject::WriteCreatePacket(&head));
	EXPECT_EQ(Bytes(head.GetData(), head.GetData() + head.GetLength()),
		Hex("ffffffff 01000000 feffffff 03636172 0100 016b 04 05000000"));
}

TEST(NetObjectRecords, ReadingTheHeadStoresEveryFieldAndKeepsTheParentPendingUntilItRegisters)
{
	CRecordingNetSystem net;
	CNetMachines machines;
	CTestManager manager(&net, &machines);
	Strong<CNetObject> pTarget = manager.Create(ELEMENT_OBJECT);
	ASSERT_TRUE(manager.RegisterNetObject(pTarget)); // id 1: the data refers to it
	Strong<CNetObject> pElement = manager.Create(ELEMENT_OBJECT);
	// The same layout as the written head, with parent id 7 and dimension 5. The data part holds
	// "k" as in the write test and "e", which refers to network id 1, pTarget.
	const Bytes record = Hex("ffffffff 07000000 05000000 03636172 0200 016b 04 05000000 0165 06 01000000");
	CMemoryStream stream(record.data(), record.size());
	ASSERT_TRUE(pElement->ReadCreatePacket(&stream));
	// The stream position at the end shows that ReadCreatePacket consumed every byte of the
	// record.
	EXPECT_EQ(stream.Tell(), static_cast<long>(record.size()));
	EXPECT_EQ(pElement->GetPendingParentId(), 7);
	EXPECT_EQ(pElement->GetDimension(), 5);
	EXPECT_STREQ(pElement->GetName(), "car");
	auto* pValue = static_cast<CArgumentNetObject*>(pElement->GetData("e"));
	ASSERT_NE(pValue, nullptr);
	EXPECT_EQ(pValue->GetNetObject(), pTarget.Get());

	// Id 7 does not exist yet, so registering leaves the element as id 2 without a parent. The
	// loop then registers ids 3 to 7, and the parent is filled in when id 7 registers.
	ASSERT_TRUE(manager.RegisterNetObject(pElement));
	EXPECT_EQ(pElement->GetParent(), nullptr);
	Strong<CNetObject> pLater = manager.Create(ELEMENT_OBJECT);
	for (int32_t id = 3; id <= 7; ++id)
	{
		pLater = manager.Create(ELEMENT_OBJECT);
		ASSERT_TRUE(manager.RegisterNetObject(pLater));
	}
	EXPECT_EQ(pLater->GetNetworkId(), 7);
	EXPECT_EQ(pElement->GetParent(), pLater.Get());

	// The first twelve bytes are the three four-byte fields before the name, and a cut anywhere
	// inside them makes ReadCreatePacket fail.
	for (size_t cut = 0; cut < 12; ++cut)
	{
		CMemoryStream shortStream(record.data(), cut);
		Strong<CNetObject> pOther = manager.Create(ELEMENT_OBJECT);
		EXPECT_FALSE(pOther->ReadCreatePacket(&shortStream)) << cut;
	}
}

// IsElementType(type, base) holds when type carries base's bits, ancestors included. A train
// counts as a vehicle but a vehicle not as a train, and buildings, blips, markers and pickups are
// elements without being physical.
TEST(NetObjectTypes, ATypeIncludesItsAncestorsBits)
{
	const int32_t physical[] = {ELEMENT_VEHICLE, ELEMENT_TRAIN, ELEMENT_PED, ELEMENT_PLAYER, ELEMENT_OBJECT};
	const int32_t notPhysical[] = {ELEMENT_BUILDING, ELEMENT_BLIP, ELEMENT_MARKER, ELEMENT_PICKUP};
	for (int32_t type : physical)
		EXPECT_TRUE(IsElementType(type, ELEMENT_PHYSICAL)) << type;
	for (int32_t type : notPhysical)
		EXPECT_FALSE(IsElementType(type, ELEMENT_PHYSICAL)) << type;
	for (int32_t type : {ELEMENT_TRANSFORMABLE, ELEMENT_TRAIN, ELEMENT_MARKER})
		EXPECT_TRUE(IsElementType(type, ELEMENT_ELEMENT)) << type;
	EXPECT_TRUE(IsElementType(ELEMENT_TRAIN, ELEMENT_VEHICLE));
	EXPECT_FALSE(IsElementType(ELEMENT_VEHICLE, ELEMENT_TRAIN));
	EXPECT_EQ(kDefaultNetObjectFlags,
		NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_DEFAULT_EXISTANCE | NETOBJECT_NETWORKED);
}

// kMaximumChildren is 8. A refused SetParent still detaches the element from its old parent: the
// ninth ends with no parent, and the old parent with no children.
TEST(NetObjectTree, AParentTakesEightChildrenAndRefusesANinth)
{
	CTestManager manager(nullptr, nullptr);
	Strong<CNetObject> pParent = manager.Create(ELEMENT_OBJECT);
	std::vector<Strong<CNetObject>> children;
	for (size_t i = 0; i < CNetObject::kMaximumChildren; ++i)
	{
		children.push_back(manager.Create(ELEMENT_OBJECT));
		ASSERT_TRUE(children.back()->SetParent(pParent)) << i;
	}
	EXPECT_EQ(pParent->GetChildCount(), 8u);
	Strong<CNetObject> pNinth = manager.Create(ELEMENT_OBJECT);
	Strong<CNetObject> pOldParent = manager.Create(ELEMENT_OBJECT);
	ASSERT_TRUE(pNinth->SetParent(pOldParent));
	EXPECT_FALSE(pNinth->SetParent(pParent));
	EXPECT_EQ(pNinth->GetParent(), nullptr);
	EXPECT_EQ(pOldParent->GetChildCount(), 0u);

	// A freed slot takes the next child.
	ASSERT_TRUE(children[3]->SetParent(nullptr));
	// Emptying slot 3 lets the ninth in, and it takes that same slot index rather than being
	// appended at the end.
	EXPECT_TRUE(pNinth->SetParent(pParent));
	EXPECT_EQ(pParent->GetChild(3), pNinth.Get());
}

// Both a descendant and the element itself are refused as its parent, and the refusal leaves the
// top element with no parent at all.
TEST(NetObjectTree, AnElementCannotHangBelowItselfOrItsDescendants)
{
	CTestManager manager(nullptr, nullptr);
	Strong<CNetObject> pTop = manager.Create(ELEMENT_OBJECT);
	Strong<CNetObject> pMiddle = manager.Create(ELEMENT_OBJECT);
	Strong<CNetObject> pBottom = manager.Create(ELEMENT_OBJECT);
	ASSERT_TRUE(pMiddle->SetParent(pTop));
	ASSERT_TRUE(pBottom->SetParent(pMiddle));
	EXPECT_FALSE(pTop->SetParent(pBottom));
	EXPECT_FALSE(pTop->SetParent(pTop));
	EXPECT_EQ(pTop->GetParent(), nullptr);
}

// Destroying a parent that was never registered clears the child's parent pointer, so the child is
// not left pointing at a freed object.
TEST(NetObjectTree, FreeingAnUnregisteredParentLeavesNoChildPointingAtIt)
{
	CTestManager manager(nullptr, nullptr);
	Strong<CNetObject> pChild = manager.Create(ELEMENT_OBJECT);
	{
		Strong<CNetObject> pParent = manager.Create(ELEMENT_OBJECT);
		ASSERT_TRUE(pChild->SetParent(pParent));
	}
	EXPECT_EQ(pChild->GetParent(), nullptr);
}

// The index maps a name to its latest taker. A rename by an earlier taker leaves that entry alone,
// while a rename or clearing by the current holder removes it. Releasing the last reference
// removes the element's name as well.
TEST(NetObjectNames, TheIndexFindsTheElementThatTookANameLast)
{
	CTestManager manager(nullptr, nullptr);
	Strong<CNetObject> pFirst = manager.Create(ELEMENT_OBJECT);
	Strong<CNetObject> pSecond = manager.Create(ELEMENT_OBJECT);
	pFirst->SetName("car");
	EXPECT_EQ(manager.FindByName("car"), pFirst.Get());
	pSecond->SetName("car");
	EXPECT_EQ(manager.FindByName("car"), pSecond.Get());
	// The earlier holder renaming itself does not take the name from the later one.
	pFirst->SetName("van");
	EXPECT_EQ(manager.FindByName("car"), pSecond.Get());
	EXPECT_EQ(manager.FindByName("van"), pFirst.Get());
	pSecond->SetName("bus");
	EXPECT_EQ(manager.FindByName("car"), nullptr);
	pSecond->SetName(nullptr);
	EXPECT_EQ(manager.FindByName("bus"), nullptr);
	EXPECT_EQ(pSecond->GetName(), nullptr);
	pFirst = nullptr;
	EXPECT_EQ(manager.FindByName("van"), nullptr);
}

// CanExistForMachine needs both the client's bit and the NETOBJECT_DEFAULT_EXISTANCE flag.
// ClearExistsFor restores the bit, so client 4 is allowed again, but with the flag off it is
// refused even though ExistsFor(4) is true. Indices -1 and 256 read as state 0.
TEST(NetObjectClients, ExistenceFollowsTheMayExistBitAndTheMasterSwitch)
{
	CNetMachines machines;
	CTestManager manager(nullptr, &machines);
	Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(nullptr));
	pClient->SetIndex(4);
	Strong<CNetObject> pElement = manager.Create(ELEMENT_OBJECT);
	EXPECT_TRUE(pElement->CanExistForMachine(pClient));
	pElement->SetExistsFor(4, false);
	EXPECT_FALSE(pElement->ExistsFor(4));
	EXPECT_FALSE(pElement->CanExistForMachine(pClient));
	pElement->ClearExistsFor();
	EXPECT_TRUE(pElement->CanExistForMachine(pClient));
	pElement->SetFlag(NETOBJECT_DEFAULT_EXISTANCE, false);
	EXPECT_TRUE(pElement->ExistsFor(4));
	EXPECT_FALSE(pElement->CanExistForMachine(pClient));
	EXPECT_EQ(pElement->GetClientState(-1), 0);
	EXPECT_EQ(pElement->GetClientState(256), 0);
}
