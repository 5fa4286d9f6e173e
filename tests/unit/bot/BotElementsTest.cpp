/*
 * Tests how the bot decodes element messages from the server and the world it keeps from them.
 * Messages that carry one field are checked against their exact payload lengths. Entry and
 * deletion lists are checked against counts and lengths that overrun their bytes. A fixture test
 * drives a real server manager: it spawns a player and a vehicle, applies what client 2 was sent
 * to a CBotWorld, and checks that the server's own element objects read the sync records the bot
 * builds, down to the last byte.
 */
#include "BotElements.h"
#include "BotClient.h"
#include "Network/MessageIds.h"
#include "unit/elements/ElementFixture.h"

using namespace ElementTest;

namespace
{
	// One case of a message that decodes to a single checked field: its id, the exact payload, the
	// field name passed to tElementMessage::Get, and the expected value. The value is held as a
	// double so that integer and float fields compare the same way.
	struct tSmallMessage
	{
		uint32_t m_uiId;
		Bytes m_Payload;
		const char* m_Field;
		double m_dValue;
	};

	// Extends the element fixture with a way to take what the manager sent to one client and hand
	// it to CBotWorld::Apply.
	class BotElements : public CElementTest
	{
	protected:
		// The last message with this id sent to the client, as the bot receives it.
		tReceivedMessage Received(uint32_t id, int32_t index) const
		{
			// Sent lists the messages with this id sent to the client at this index, so back() is
			// the newest. An empty list fails the test but still yields a message with an empty
			// payload, so the caller has something to apply.
			std::vector<tSentMessage> sent = Sent(id, index);
			EXPECT_FALSE(sent.empty());
			return sent.empty() ? tReceivedMessage{id, {}} : tReceivedMessage{id, sent.back().m_Payload};
		}
	};
}

TEST(BotElementMessages, SmallMessagesDecodeIntoTheirFields)
{
	// Each payload is exactly as long as its fields. Cases that share an id cover a leading
	// selector byte that changes the layout. For example, colours with 1 is followed by four U32
	// values and with 0 by four U8 values, and the "colours" field reads back that selector.
	const tSmallMessage cases[] = {
		{SERVER_SYNCER_CHANGED, RecordBytes().U16(1).I32(7).I32(2), "syncer", 2},
		{SERVER_PARENT_CHANGED, RecordBytes().U16(1).I32(7).I32(-1), "parent", -1},
		{SERVER_ELEMENT_DATA_CLEARED, RecordBytes().U16(1).I32(7), "element", 7},
		{SERVER_CLIENT_PLAYER_CHANGED, RecordBytes().U16(1).I32(3).I32(12), "player", 12},
		{SERVER_ELEMENT_DIMENSION_CHANGED, RecordBytes().U16(1).I32(7).I32(4), "dimension", 4},
		{SERVER_PED_VEHICLE_STATE, RecordBytes().I32(7).I32(9).U8(1).U8(3), "state", 3},
		{SERVER_MODEL_CHANGED, RecordBytes().I32(7).I32(400), "model", 400},
		{SERVER_VEHICLE_FIXED, RecordBytes().I32(7), "element", 7},
		{SERVER_VEHICLE_LOCKED, RecordBytes().I32(7).U8(2), "locked", 2},
		{SERVER_VEHICLE_ENGINE, RecordBytes().I32(7).U8(1), "engine", 1},
		{SERVER_WEAPON_GIVEN, RecordBytes().I32(7).I32(24).I32(30).U8(1), "ammunition", 30},
		{SERVER_INTERIOR_CHANGED, RecordBytes().I32(7).U8(5), "interior", 5},
		{SERVER_VEHICLE_COLOURS, RecordBytes().I32(7).U8(1).U32(1).U32(2).U32(3).U32(4), "colours", 1},
		{SERVER_VEHICLE_COLOURS, RecordBytes().I32(7).U8(0).U8(1).U8(2).U8(3).U8(4), "colours", 0},
		{SERVER_PLAYER_POSITION, RecordBytes().I32(7).Vec(1, 2, 3), "element", 7},
		{SERVER_ELEMENT_NAME_CHANGED, RecordBytes().U16(1).I32(7).U8(2).U8('a').U8('b'), "element", 7},
		{SERVER_ELEMENT_DATA, RecordBytes().U16(1).I32(7).U16(1).U8(1).U8('k').U8(0), "value", 0},
		{SERVER_PED_ENTER_EXIT_VEHICLE, RecordBytes().I32(7).U8(1), "request", 1},
		{SERVER_PED_ENTER_EXIT_VEHICLE, RecordBytes().I32(7).U8(2).I32(9), "vehicle", 9},
		{SERVER_CAMERA_FADE, RecordBytes().U8(1).F32(1.0f), "duration", 1.0},
		{SERVER_CAMERA_FADE, RecordBytes().U8(2).F32(0.5f).U32(0xFF0000FF), "colour", 0xFF0000FF},
		{SERVER_VEHICLE_SECOND_FLAG, RecordBytes().I32(7).U8(1), "flag", 1},
		{SERVER_PED_FALL, RecordBytes().I32(7).I32(1).I32(2).U8(3), "c", 3},
		{SERVER_PED_JUMP, RecordBytes().I32(7), "ped", 7},
		{SERVER_PED_CROUCH, RecordBytes().I32(7), "ped", 7},
		{SERVER_PED_UNCROUCH, RecordBytes().I32(7), "ped", 7},
		{SERVER_PED_REPORT_128, RecordBytes().I32(7).U8(1).I32(2).I32(3), "c", 3},
		{SERVER_PED_REPORT_144, RecordBytes().I32(7).U8(4), "a", 4},
		{SERVER_PED_REPORT_145, RecordBytes().I32(7).U8(5), "a", 5},
		{SERVER_PED_REPORT_146, RecordBytes().I32(7).U8(1).U8(2).U8(3).U8(4), "d", 4},
		{SERVER_PED_REPORT_147, RecordBytes().U8(1).I32(7).F32(2.0f), "factor", 2.0},
		{SERVER_PED_REPORT_147, RecordBytes().U8(2).I32(7).Vec(1, 2, 3).Vec(4, 5, 6).F32(0.5f), "factor", 0.5},
		{SERVER_PED_REPORT_148, RecordBytes().I32(7), "ped", 7},
		{SERVER_CAMERA_INTERIOR, RecordBytes().U8(3), "interior", 3},
		{SERVER_TRAINERS, RecordBytes().U8(1), "trainers", 1},
	};
	// For each case the payload must decode and yield the field. It must also fail when cut by one
	// byte or lengthened by one, so a decoder that reads only a prefix, or ignores trailing bytes,
	// fails here.
	for (const tSmallMessage& entry : cases)
	{
		// The trace names the id, because several cases share a field name such as "element" or
		// "ped".
		SCOPED_TRACE(entry.m_uiId);
		tElementMessage message;
		ASSERT_TRUE(DecodeElementMessage(entry.m_uiId, entry.m_Payload, message));
		EXPECT_EQ(message.Get(entry.m_Field), entry.m_dValue);
		// One byte short or one byte too many is not the message.
		EXPECT_FALSE(
			DecodeElementMessage(entry.m_uiId, Bytes(entry.m_Payload.begin(), entry.m_Payload.end() - 1), message));
		EXPECT_FALSE(DecodeElementMessage(entry.m_uiId, RecordBytes().Append(entry.m_Payload).U8(0), message));
		// Each case gets a fresh world with nothing applied to it, and Describe must still give
		// some text for every one of these messages.
		CBotWorld world(GAME_ORDEX_ALB);
		EXPECT_FALSE(world.Describe({entry.m_uiId, entry.m_Payload}).empty());
	}
	tElementMessage message;
	// This payload is as long as the valid syncer case and differs only in its leading U16 of 2,
	// so the decoder must check that value and not just the length.
	EXPECT_FALSE(DecodeElementMessage(SERVER_SYNCER_CHANGED, RecordBytes().U16(2).I32(7).I32(2), message))
		<< "the server names one element";
	// Chat is not an element message, so decoding it is refused even though its payload is well
	// formed.
	EXPECT_FALSE(DecodeElementMessage(SERVER_CHAT, RecordBytes().U32(0), message));
}

TEST(BotElementMessages, EntryListsAreBoundedByTheirBytes)
{
	std::vector<tElementEntry> entries;
	// The layout built here is a U16 count, then for each entry a U16 length, an I32 id, an I32
	// type and the record. The length 10 covers the eight bytes of id and type plus the two record
	// bytes, which come back as m_Record.
	ASSERT_TRUE(DecodeElementEntries(RecordBytes().U16(1).U16(10).I32(2).I32(5).U8(1).U8(2), entries));
	ASSERT_EQ(entries.size(), 1u);
	EXPECT_EQ(entries[0].m_iType, 2);
	EXPECT_EQ(entries[0].m_Record, (Bytes{1, 2}));
	const Bytes hostile[] = {
		RecordBytes().U16(1).U16(7).I32(2).I32(5),       // shorter than its identifier
		RecordBytes().U16(1).U16(0xFFFF).I32(2).I32(5),  // longer than the message
		RecordBytes().U16(0xFFFF).U16(8).I32(2).I32(5),  // more entries than there are
		RecordBytes().U16(1).U16(8).I32(2).I32(5).U8(0), // bytes left over
		RecordBytes().U8(1),
	};
	// Each hostile list differs from a valid one in one respect. A count or length of 0xFFFF must
	// be refused against the bytes actually present.
	for (const Bytes& bytes : hostile)
		EXPECT_FALSE(DecodeElementEntries(bytes, entries));

	std::vector<int32_t> ids;
	// A deletion list is a U16 count followed by that many I32 ids. A count of 3 over two ids is
	// refused, and so is 0xFFFF over none.
	ASSERT_TRUE(DecodeDeletedElements(RecordBytes().U16(2).I32(4).I32(9), ids));
	EXPECT_EQ(ids, (std::vector<int32_t>{4, 9}));
	EXPECT_FALSE(DecodeDeletedElements(RecordBytes().U16(3).I32(4).I32(9), ids));
	EXPECT_FALSE(DecodeDeletedElements(RecordBytes().U16(0xFFFF), ids));
}

TEST_F(BotElements, ABotKeepsWhatTheServerCreatedAndSyncsWhatItSyncs)
{
	m_Manager.SetGame(GAME_ORDEX_DUN);
	// The bot plays client index 2, so every Received(…, 2) below reads what was sent to that
	// client.
	CNetMachine* pClient = AddClient(2);
	Strong<CServerPlayer> pPlayer = m_Manager.SpawnPlayer(pClient, {3, 4, 5});
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	pVehicle->SetModelIndex(400);
	pVehicle->SetPosition({1, 0, 0});
	CBotWorld world(GAME_ORDEX_DUN);
	// Two creation messages are applied in turn: the newest one after the spawn, then the newest
	// one after CreateObjectsAsNeeded has sent what the client still lacks, which includes the
	// vehicle.
	world.Apply(Received(SERVER_CREATE_ELEMENTS, 2));
	m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
	tReceivedMessage vehicleCreate = Received(SERVER_CREATE_ELEMENTS, 2);
	world.Apply(vehicleCreate);

	ASSERT_EQ(world.GetCount(), 2u);
	auto* pKeptPlayer = dynamic_cast<CServerPlayer*>(world.Find(pPlayer->GetNetworkId()));
	ASSERT_TRUE(pKeptPlayer);
	CVector3D position;
	ASSERT_TRUE(pKeptPlayer->GetPosition(position));
	EXPECT_EQ(position, CVector3D(3, 4, 5));
	EXPECT_EQ(world.GetSyncer(pPlayer->GetNetworkId()), 2);
	auto* pKeptVehicle = dynamic_cast<CServerVehicle*>(world.Find(pVehicle->GetNetworkId()));
	ASSERT_TRUE(pKeptVehicle);
	EXPECT_EQ(pKeptVehicle->GetModelIndex(), 400);
	// Only substrings of the description are checked, because the rest of its wording is free to
	// change.
	std::string description = world.Describe(vehicleCreate);
	EXPECT_NE(description.find("model 400"), std::string::npos) << description;
	EXPECT_NE(description.find("type 142"), std::string::npos) << description;

	// The first client the vehicle was created for became its syncer.
	EXPECT_EQ(world.GetSyncer(pVehicle->GetNetworkId()), 2);
	CNetMachine* pOther = AddClient(5);
	// After the vehicle's syncer moves to client 5, the change still reaches client 2. Its bot
	// then holds a sync entry for its player only.
	pVehicle->SetSyncer(pOther, false);
	world.Apply(Received(SERVER_SYNCER_CHANGED, 2));
	EXPECT_EQ(world.GetSyncer(pVehicle->GetNetworkId()), 5);
	EXPECT_EQ(world.GetSyncEntries(2).size(), 1u);
	// Moving the syncer back makes client 2 sync both elements again, which is why two entries are
	// expected next.
	pVehicle->SetSyncer(pClient, false);
	world.Apply(Received(SERVER_SYNCER_CHANGED, 2));

	// What the bot sends back is what the server's kinds read.
	std::vector<tElementEntry> entries = world.GetSyncEntries(2);
	ASSERT_EQ(entries.size(), 2u);
	// The server element with the entry's id reads each record. ReadSyncPacket must succeed and
	// end exactly at the record's length, so the bot writes neither too few nor too many bytes for
	// that element type.
	for (const tElementEntry& entry : entries)
	{
		CNetObject* pElement = m_Manager.FindNetObject(entry.m_iId);
		ASSERT_TRUE(pElement);
		EXPECT_EQ(pElement->GetType(), entry.m_iType);
		CMemoryStream stream(entry.m_Record.data(), entry.m_Record.size());
		EXPECT_TRUE(pElement->ReadSyncPacket(&stream));
		EXPECT_EQ(stream.Tell(), stream.GetLength());
	}

	// A deletion payload is built by hand with a count of 1 and the vehicle's id. The world drops
	// the vehicle and keeps the player.
	world.Apply({SERVER_DELETE_ELEMENTS, RecordBytes().U16(1).I32(pVehicle->GetNetworkId())});
	EXPECT_EQ(world.GetCount(), 1u);
	EXPECT_FALSE(world.Find(pVehicle->GetNetworkId()));
}
