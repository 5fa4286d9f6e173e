// Replication messages from clients: sync (4), elements removed (12) and syncer requests (31),
// well-formed and hostile.
#include <functional>
#include <random>

#include "ReplicationTestSupport.h"

using namespace ReplicationTest;

namespace
{
	// Client 0 syncs elements 1 and 2 (both at the origin); client 1 has them too.
	class ClientMessagesTest : public CReplicationTest
	{
	protected:
		// Client 0 (m_pSyncer) is the element's syncer; client 1 (m_pOther) only has the elements
		// created.
		CNetMachine* m_pSyncer = nullptr;
		CNetMachine* m_pOther = nullptr;
		CTestElement* m_pFirst = nullptr;
		CTestElement* m_pSecond = nullptr;

		void SetUp() override
		{
			m_pSyncer = AddClient(0);
			m_pOther = AddClient(1);
			m_pFirst = AddElement();
			m_pSecond = AddElement();
			for (CTestElement* p : {m_pFirst, m_pSecond})
				p->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
			// Both clients get both elements created, so tests can remove them for either client.
			m_Manager.CreateObjectsAsNeeded(m_pSyncer, ELEMENT_ELEMENT);
			m_Manager.CreateObjectsAsNeeded(m_pOther, ELEMENT_ELEMENT);
			Forget();
		}

		// HandleSync's result says whether the whole message was consumed. The misread details are
		// thrown away.
		bool Sync(CNetMachine* pSender, const Bytes& payload)
		{
			CMemoryStream stream(payload.data(), payload.size());
			tMisreadSync misread;
			return m_Manager.HandleSync(pSender, &stream, misread);
		}
	};

	const CVector3D kMoved{7.0f, 8.0f, 9.0f};
	const CVector3D kOrigin{};

	// A sync entry: length, identifier and record.
	Bytes Entry(int32_t id, const Bytes& record, int32_t type = ELEMENT_OBJECT)
	{
		// The stored length covers the 4-byte type, the 4-byte id and the record. Entry(1, {})
		// stores 8, which is an identifier with no record.
		return Join({UInt16(static_cast<uint16_t>(8 + record.size())), Int32(type), Int32(id), record});
	}

	struct tSyncCase
	{
		const char* name;
		Bytes payload;
		bool complete;    // whether the whole message was taken (a replay answer may follow)
		CVector3D first;  // element 1 afterwards
		CVector3D second; // element 2 afterwards
	};
}

TEST_F(ClientMessagesTest, SyncFromTheSyncerIsAppliedAndHostileEntriesAreContained)
{
	const Bytes moved = Position(kMoved);
	// Lengths given in raw hex are little-endian: "0700" is 7, one short of type plus id; "ff00"
	// is 255, past the message's end; "0500" is 5. A bad length stops the message, and entries
	// read before it stay applied. Unknown or negative ids, and records that fail to read, skip
	// only their own entry. The length then moves the reader on, so the next entry still applies
	// and the message is complete.
	const std::vector<tSyncCase> cases = {
		{"one entry", Join({UInt16(1), Entry(1, moved)}), true, kMoved, kOrigin},
		{"two entries", Join({UInt16(2), Entry(1, moved), Entry(2, moved)}), true, kMoved, kMoved},
		{"empty message", {}, false, kOrigin, kOrigin},
		{"count cut short", Hex("01"), false, kOrigin, kOrigin},
		{"no entries", UInt16(0), true, kOrigin, kOrigin},
		{"length below the identifier", Join({UInt16(1), Hex("0700"), Int32(ELEMENT_OBJECT), Int32(1), moved}), false,
			kOrigin, kOrigin},
		{"short entry ends the message", Join({UInt16(2), Hex("0000"), Entry(2, moved)}), false, kOrigin, kOrigin},
		{"entry after a short one is never read", Join({UInt16(2), Entry(1, moved), Hex("0500"), Entry(2, moved)}), false,
			kMoved, kOrigin},
		{"length beyond the message", Join({UInt16(1), Hex("ff00"), Int32(ELEMENT_OBJECT), Int32(1), moved}), false,
			kOrigin, kOrigin},
		{"count beyond the entries", Join({UInt16(3), Entry(1, moved)}), false, kMoved, kOrigin},
		{"unknown id is skipped", Join({UInt16(2), Entry(99, moved), Entry(2, moved)}), true, kOrigin, kMoved},
		{"negative id is skipped", Join({UInt16(2), Entry(-1, moved), Entry(2, moved)}), true, kOrigin, kMoved},
		{"record cut short", Join({UInt16(2), Entry(1, Hex("00004040")), Entry(2, moved)}), true, kOrigin, kMoved},
		{"record longer than its reader", Join({UInt16(2), Entry(1, Join({moved, Hex("deadbeef")})), Entry(2, moved)}),
			true, kMoved, kMoved},
		{"identifier alone", Join({UInt16(2), Entry(1, {}), Entry(2, moved)}), true, kOrigin, kMoved},
	};
	for (const tSyncCase& c : cases)
	{
		m_pFirst->m_Position = kOrigin;
		m_pSecond->m_Position = kOrigin;
		EXPECT_EQ(Sync(m_pSyncer, c.payload), c.complete) << c.name;
		EXPECT_EQ(m_pFirst->m_Position, c.first) << c.name;
		EXPECT_EQ(m_pSecond->m_Position, c.second) << c.name;
		// Handling a client's sync never sends anything back in any of these cases.
		EXPECT_TRUE(m_Net.m_Sent.empty()) << c.name;
	}
}

TEST_F(ClientMessagesTest, SyncFromAClientThatIsNotTheSyncerIsSkipped)
{
	// A sync from a client that is not the syncer still counts as read whole but moves nothing.
	EXPECT_TRUE(Sync(m_pOther, Join({UInt16(2), Entry(1, Position(kMoved)), Entry(2, Position(kMoved))})));
	EXPECT_EQ(m_pFirst->m_Position, kOrigin);
	EXPECT_EQ(m_pSecond->m_Position, kOrigin);
	// Once client 1 is made the syncer, the same kind of entry from it is applied.
	m_pFirst->SetSyncer(m_pOther, false);
	EXPECT_TRUE(Sync(m_pOther, Join({UInt16(1), Entry(1, Position(kMoved))})));
	EXPECT_EQ(m_pFirst->m_Position, kMoved);
}

namespace
{
	struct tRemovedCase
	{
		const char* name;
		Bytes payload;
		bool firstCreated;
		bool secondCreated;
	};
}

TEST_F(ClientMessagesTest, ElementsRemovedByAClientAreNoLongerCreatedForIt)
{
	// A removal message is a count followed by ids. A count larger than the ids present, or a
	// cut-off id, stops the message after the ids already read. Unknown and negative ids are
	// skipped, while id 1 after them is still removed.
	const std::vector<tRemovedCase> cases = {
		{"both", Join({UInt16(2), Int32(1), Int32(2)}), false, false},
		{"one", Join({UInt16(1), Int32(2)}), true, false},
		{"empty message", {}, true, true},
		{"count beyond the ids", Join({UInt16(40000), Int32(2)}), true, false},
		{"id cut short", Join({UInt16(2), Int32(2), Hex("0100")}), true, false},
		{"unknown and negative ids", Join({UInt16(3), Int32(77), Int32(-1), Int32(1)}), false, true},
	};
	for (const tRemovedCase& c : cases)
	{
		// Each round first re-creates both elements for client 1, undoing the previous round's
		// removals.
		m_Manager.CreateObjectsAsNeeded(m_pOther, ELEMENT_ELEMENT);
		CMemoryStream stream(c.payload.data(), c.payload.size());
		m_Manager.HandleElementsRemoved(m_pOther, &stream);
		EXPECT_EQ(m_pFirst->IsCreatedFor(1), c.firstCreated) << c.name;
		EXPECT_EQ(m_pSecond->IsCreatedFor(1), c.secondCreated) << c.name;
		// The syncer (index 0) still has the element, so the lowest created index stays 0.
		EXPECT_EQ(m_pFirst->GetLowestCreatedIndex(), 0) << c.name;
	}
	const Bytes both = Join({UInt16(2), Int32(1), Int32(2)});
	CMemoryStream stream(both.data(), both.size());
	m_Manager.HandleElementsRemoved(m_pSyncer, &stream);
	// After the syncer drops it too, no client has it, so the index is -1. The element still stays
	// registered.
	EXPECT_EQ(m_pFirst->GetLowestCreatedIndex(), -1);
	EXPECT_TRUE(m_pFirst->HasFlag(NETOBJECT_REGISTERED));
}

TEST_F(ClientMessagesTest, ASyncerThatDropsAnElementThatAlwaysExistsForItDestroysItAndStops)
{
	m_pFirst->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
	// The extra reference keeps the object alive after destruction, so its flags can still be
	// read.
	Strong<CNetObject> pKeep = m_pFirst;
	const Bytes payload = Join({UInt16(2), Int32(1), Int32(2)});
	CMemoryStream stream(payload.data(), payload.size());
	m_Manager.HandleElementsRemoved(m_pSyncer, &stream);
	EXPECT_FALSE(pKeep->HasFlag(NETOBJECT_REGISTERED));
	// Only element 1 is destroyed, and element 2 stays created for the syncer.
	EXPECT_TRUE(m_pSecond->IsCreatedFor(0));
}

TEST_F(ClientMessagesTest, ATransientElementDroppedByItsLastClientIsDestroyed)
{
	m_pSecond->SetFlag(NETOBJECT_TRANSIENT, true);
	Strong<CNetObject> pKeep = m_pSecond;
	// The transient element survives client 1's removal and is destroyed once the syncer, its last
	// client, drops it too.
	for (CNetMachine* pClient : {m_pOther, m_pSyncer})
	{
		const Bytes payload = Join({UInt16(1), Int32(2)});
		CMemoryStream stream(payload.data(), payload.size());
		m_Manager.HandleElementsRemoved(pClient, &stream);
	}
	EXPECT_FALSE(pKeep->HasFlag(NETOBJECT_REGISTERED));
	ASSERT_EQ(Broadcasts().size(), 1u);
	// The destruction yields a single broadcast listing id 2.
	EXPECT_EQ(Broadcasts()[0].m_Payload, Join({UInt16(1), Int32(2)}));
}

namespace
{
	struct tRequestCase
	{
		const char* name;
		Bytes payload;
		std::function<void(CTestElement*)> setUp;
		bool granted;
	};
}

TEST_F(ClientMessagesTest, SyncerRequests)
{
	// Each case either grants client 1's request for element 1 or leaves the syncer as it was. A
	// request fails on a cut-off or empty id, an unknown id, a forced syncer or an element that is
	// not networked.
	const std::vector<tRequestCase> cases = {
		{"granted", Int32(1), [](CTestElement*) {}, true},
		{"id cut short", Hex("010000"), [](CTestElement*) {}, false},
		{"empty", {}, [](CTestElement*) {}, false},
		{"unknown id", Int32(5), [](CTestElement*) {}, false},
		{"forced syncer", Int32(1), [](CTestElement* p) { p->SetFlag(NETOBJECT_FORCED_SYNCER, true); }, false},
		{"not networked", Int32(1), [](CTestElement* p) { p->SetFlag(NETOBJECT_NETWORKED, false); }, false},
	};
	for (const tRequestCase& c : cases)
	{
		// Syncer and networked flag are reset before the case's own setup, so a granted request
		// cannot carry over into the next round.
		m_pFirst->SetSyncer(m_pSyncer, false);
		m_pFirst->SetFlag(NETOBJECT_NETWORKED, true);
		c.setUp(m_pFirst);
		Forget();
		CMemoryStream stream(c.payload.data(), c.payload.size());
		m_Manager.HandleSyncerRequest(m_pOther, &stream);
		EXPECT_EQ(m_pFirst->GetSyncer(), c.granted ? m_pOther : m_pSyncer) << c.name;
		if (c.granted)
		{
			// A grant sends two messages, and the first is SERVER_SYNCER_CHANGED with the payload
			// shown.
			ASSERT_EQ(m_Net.m_Sent.size(), 2u) << c.name;
			EXPECT_EQ(m_Net.m_Sent[0].m_uiId, SERVER_SYNCER_CHANGED);
			EXPECT_EQ(m_Net.m_Sent[0].m_Payload, Join({UInt16(1), Int32(1), Int32(1)}));
		}
		else
		{
			EXPECT_TRUE(m_Net.m_Sent.empty()) << c.name;
		}
	}
}

TEST_F(ClientMessagesTest, RandomBytesInEveryReplicationMessageAreSurvived)
{
	// Short messages over a small alphabet, so that ids 1 and 2 and small lengths turn up often.
	std::mt19937 random(4);
	std::uniform_int_distribution<int> size(0, 40);
	std::uniform_int_distribution<int> byte(0, 11);
	for (int round = 0; round < 3000; ++round)
	{
		Bytes payload(static_cast<size_t>(size(random)));
		for (uint8_t& value : payload)
			value = static_cast<uint8_t>(byte(random));
		CMemoryStream sync(payload.data(), payload.size());
		tMisreadSync misread;
		m_Manager.HandleSync(m_pSyncer, &sync, misread);
		CMemoryStream removed(payload.data(), payload.size());
		m_Manager.HandleElementsRemoved(m_pOther, &removed);
		CMemoryStream request(payload.data(), payload.size());
		m_Manager.HandleSyncerRequest(m_pOther, &request);
		// A request in this round may have moved either syncer to client 1, so both are reset for
		// the next round.
		m_pFirst->SetSyncer(m_pSyncer, false);
		m_pSecond->SetSyncer(m_pSyncer, false);
	}
	// Whatever arrives in these three messages, both elements are still there at the end.
	EXPECT_EQ(m_Manager.GetCount(), 2u);
}

TEST_F(ClientMessagesTest, AClaimReachesOnlyWhatTheClientHasAndNeverDestroysIt)
{
	m_pFirst->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
	Strong<CNetObject> pKeep = m_pFirst;
	auto send = [](const Bytes& payload, const std::function<void(Stream*)>& handle) {
		CMemoryStream stream(payload.data(), payload.size());
		handle(&stream);
	};
	auto request = [&](CNetMachine* pClient) {
		send(Int32(1), [&](Stream* pStream) { m_Manager.HandleSyncerRequest(pClient, pStream); });
	};
	auto remove = [&](CNetMachine* pClient) {
		send(Join({UInt16(1), Int32(1)}), [&](Stream* pStream) { m_Manager.HandleElementsRemoved(pClient, pStream); });
	};
	request(m_pOther);
	// The granted request makes client 1 syncer by claim, as IsSyncerClaimed reports.
	ASSERT_EQ(m_pFirst->GetSyncer(), m_pOther);
	EXPECT_TRUE(m_pFirst->IsSyncerClaimed());
	// Dropping what it only claimed drops its own copy, never the element.
	remove(m_pOther);
	EXPECT_TRUE(pKeep->HasFlag(NETOBJECT_REGISTERED));
	// Client 1's removal only ends its own copy, and the syncer (index 0) keeps the element.
	EXPECT_FALSE(m_pFirst->IsCreatedFor(1));
	EXPECT_TRUE(m_pFirst->IsCreatedFor(0));
	// Without its copy it can claim the element no more.
	m_pFirst->SetSyncer(m_pSyncer, false);
	EXPECT_FALSE(m_pFirst->IsSyncerClaimed());
	request(m_pOther);
	// With no copy of its own, client 1's request is refused and the syncer stays client 0.
	EXPECT_EQ(m_pFirst->GetSyncer(), m_pSyncer);
	// Nor can it drop it again (its removal of what it lacks changes nothing).
	remove(m_pOther);
	EXPECT_TRUE(m_pFirst->IsCreatedFor(0));
	// The syncer the server gave it still takes the element with it.
	remove(m_pSyncer);
	// Removal by client 0, the syncer given by the server, destroys an element that always exists
	// for its syncer.
	EXPECT_FALSE(pKeep->HasFlag(NETOBJECT_REGISTERED));
}
