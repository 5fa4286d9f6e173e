// Net machines: the client record, per-client data and the messages about a machine.
#include <gtest/gtest.h>

#include <vector>

#include "Multiplayer/DataMap.h"
#include "Multiplayer/NetMachine.h"
#include "Network/MessageIds.h"
#include "support/RecordingNetSystem.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;

namespace
{
	using Bytes = std::vector<uint8_t>;

	void* const kPeer = reinterpret_cast<void*>(0x2000);

	// Copies the bytes from the start of the stream's buffer up to GetLength, so the expectations
	// compare only what Write produced.
	Bytes Contents(CUnlimitedStream& stream)
	{
		return Bytes(stream.GetData(), stream.GetData() + stream.GetLength());
	}

	// Builds a named machine in the given slot with peer kPeer and game 1; passing a null pNet
	// gives a machine with no transport, which the record-writing tests use.
	Strong<CNetMachine> MakeMachine(CNetSystem* pNet, int32_t index, const char* name)
	{
		Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(new CNetMachine(pNet));
		pMachine->SetIndex(index);
		pMachine->SetName(name);
		pMachine->SetPeer(kPeer);
		pMachine->SetGame(1);
		return pMachine;
	}

	// An administrator "Bob" of game 1 holding k = 5.
	const Bytes kBobRecord = {0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 'B', 'o', 'b', 0x01, 0x00, 0x01, 'k', 0x04, 0x05,
		0x00, 0x00, 0x00};
}

// The expected record is compared byte for byte, so any change to field order or width in Write
// must be matched in kBobRecord and in the console bytes below.
TEST(NetMachine, WritesTheClientRecordFieldForField)
{
	Strong<CNetMachine> pBob = MakeMachine(nullptr, 3, "Bob");
	pBob->SetAdministrator(true);
	CArgumentInteger five(5);
	ASSERT_TRUE(pBob->SetData("k", &five, false));
	CUnlimitedStream stream;
	ASSERT_TRUE(pBob->Write(&stream));
	EXPECT_EQ(Contents(stream), kBobRecord);

	// A console machine is also an administrator here, and it has no data, so its record ends
	// without any data entries.
	Strong<CNetMachine> pConsole = MakeMachine(nullptr, 255, "Console");
	pConsole->SetConsole(true);
	pConsole->SetAdministrator(true);
	CUnlimitedStream consoleStream;
	ASSERT_TRUE(pConsole->Write(&consoleStream));
	EXPECT_EQ(Contents(consoleStream),
		(Bytes{0x03, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'C', 'o', 'n', 's', 'o', 'l', 'e', 0x00, 0x00}));
}

// Reading kBobRecord must give back every field Write put into it, including the single data entry
// "k", which reads back as the number 5.
TEST(NetMachine, ReadsTheClientRecordBack)
{
	CMemoryStream stream(kBobRecord.data(), kBobRecord.size());
	tClientRecord record;
	ASSERT_TRUE(record.Read(&stream));
	EXPECT_EQ(record.m_ucFlags, tClientRecord::FLAG_ADMINISTRATOR);
	EXPECT_EQ(record.m_ucGame, 1);
	EXPECT_EQ(record.m_iPlayerId, -1);
	EXPECT_EQ(record.m_Name, "Bob");
	ASSERT_EQ(record.m_pData->GetCount(), 1u);
	int32_t value = 0;
	ASSERT_TRUE(record.m_pData->Get("k")->ToNumber(value));
	EXPECT_EQ(value, 5);
}

// kBobRecord is 19 bytes, so the loop tries lengths 0 to 15; from length 16 on, at least the first
// byte of the last value's payload is present and the read passes.
TEST(NetMachine, ARecordCutShortBeforeItsLastValueIsRefused)
{
	// The last value is fixed-width: like every fixed-width read it passes once a byte of it
	// has arrived, so only cuts before its payload are refusals.
	for (size_t length = 0; length < kBobRecord.size() - 3; ++length)
	{
		CMemoryStream stream(kBobRecord.data(), length);
		tClientRecord record;
		EXPECT_FALSE(record.Read(&stream)) << length;
	}
}

// The first input claims 0xFFFF entries but holds only one partial entry, so ReadDataMap must
// refuse it instead of trusting the count. The second holds one entry whose type byte is not a
// known type, and that is refused too.
TEST(NetMachine, ADataCountTheBytesCannotBackIsRefused)
{
	const Bytes claim = {0xFF, 0xFF, 0x01, 'k', 0x00};
	CMemoryStream stream(claim.data(), claim.size());
	Strong<CArgumentMap> pData = Strong<CArgumentMap>::Adopt(new CArgumentMap);
	EXPECT_FALSE(ReadDataMap(&stream, *pData));

	const Bytes unknownType = {0x01, 0x00, 0x01, 'k', 0x63};
	CMemoryStream unknownStream(unknownType.data(), unknownType.size());
	EXPECT_FALSE(ReadDataMap(&unknownStream, *pData));
}

// A synced SetData sends one SERVER_CLIENT_DATA message with a null peer, meaning it goes to every
// peer. It uses low priority, reliable delivery and channel 0. An unsynced SetData stores the
// value and sends nothing.
TEST(NetMachine, SyncedDataTellsEveryPeerAndUnsyncedDataOnlyStores)
{
	CRecordingNetSystem net;
	Strong<CNetMachine> pBob = MakeMachine(&net, 3, "Bob");
	CArgumentInteger five(5);
	ASSERT_TRUE(pBob->SetData("k", &five, true));
	ASSERT_EQ(net.m_Sent.size(), 1u);
	const tSentMessage& sent = net.m_Sent[0];
	EXPECT_EQ(sent.m_pPeer, nullptr);
	EXPECT_EQ(sent.m_uiId, SERVER_CLIENT_DATA);
	EXPECT_EQ(sent.m_Payload, (Bytes{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'k', 0x04, 0x05, 0, 0, 0}));
	EXPECT_EQ(sent.m_Priority, PACKETPRIORITY_LOW);
	EXPECT_EQ(sent.m_Flags, PACKETFLAG_RELIABLE);
	EXPECT_EQ(sent.m_ucChannel, 0);

	CArgumentInteger six(6);
	ASSERT_TRUE(pBob->SetData("j", &six, false));
	// The count is still one, so storing "j" without sync added no message.
	EXPECT_EQ(net.m_Sent.size(), 1u);
	ASSERT_NE(pBob->GetData("j"), nullptr);
}

// Setting a nil value removes the key, and when synced it sends the key with a type byte of zero
// and no value bytes after it.
TEST(NetMachine, NilRemovesTheKeyAndTellsPeersWithTypeZero)
{
	CRecordingNetSystem net;
	Strong<CNetMachine> pBob = MakeMachine(&net, 3, "Bob");
	CArgumentInteger five(5);
	pBob->SetData("k", &five, false);
	Strong<CArgument> pNil = CArgument::Create(ARGUMENT_NIL);
	ASSERT_TRUE(pBob->SetData("k", pNil, true));
	EXPECT_EQ(pBob->GetData("k"), nullptr);
	ASSERT_EQ(net.m_Sent.size(), 1u);
	EXPECT_EQ(net.m_Sent[0].m_Payload, (Bytes{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'k', 0x00}));
}

// Removing an absent key returns false and sends nothing. Removing "k" sends a message even though
// "k" was stored without sync, and it has the same payload as the nil case above. Clearing sends
// only the leading six bytes that every client-data message for this machine starts with.
TEST(NetMachine, RemovingAMissingKeySendsNothingAndClearingSends25)
{
	CRecordingNetSystem net;
	Strong<CNetMachine> pBob = MakeMachine(&net, 3, "Bob");
	EXPECT_FALSE(pBob->RemoveData("absent"));
	EXPECT_TRUE(net.m_Sent.empty());
	CArgumentInteger five(5);
	pBob->SetData("k", &five, false);
	EXPECT_TRUE(pBob->RemoveData("k"));
	pBob->ClearData();
	ASSERT_EQ(net.Ids(), (std::vector<uint32_t>{SERVER_CLIENT_DATA, SERVER_CLIENT_DATA_CLEARED}));
	EXPECT_EQ(net.m_Sent[0].m_Payload, (Bytes{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'k', 0x00}));
	EXPECT_EQ(net.m_Sent[1].m_Payload, (Bytes{0x01, 0x00, 0x03, 0x00, 0x00, 0x00}));
}

// SendUpdate sends the flags change to every peer. SendPlayer sends nothing until the machine has
// joined, then sends SERVER_YOUR_PLAYER to this machine's own peer. Its value is -1 because the
// machine has no player.
TEST(NetMachine, FlagsAndPlayerMessages)
{
	CRecordingNetSystem net;
	Strong<CNetMachine> pBob = MakeMachine(&net, 3, "Bob");
	pBob->SetAdministrator(true);
	pBob->SendUpdate();
	pBob->SendPlayer(); // not joined: nothing
	pBob->SetJoined(true);
	pBob->SendPlayer();
	ASSERT_EQ(net.Ids(), (std::vector<uint32_t>{SERVER_CLIENT_FLAGS_CHANGED, SERVER_YOUR_PLAYER}));
	EXPECT_EQ(net.m_Sent[0].m_Payload, (Bytes{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01}));
	EXPECT_EQ(net.m_Sent[0].m_pPeer, nullptr);
	EXPECT_EQ(net.m_Sent[1].m_Payload, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(net.m_Sent[1].m_pPeer, kPeer);
}

// Even when joined, a console machine refuses SendPacket (it returns false) and SendPlayer sends
// nothing, so the recorder stays empty.
TEST(NetMachine, NothingIsEverSentToTheConsole)
{
	CRecordingNetSystem net;
	Strong<CNetMachine> pConsole = MakeMachine(&net, 255, "Console");
	pConsole->SetConsole(true);
	pConsole->SetJoined(true);
	Packet packet(SERVER_CHAT);
	EXPECT_FALSE(pConsole->SendPacket(&packet));
	pConsole->SendPlayer();
	EXPECT_TRUE(net.m_Sent.empty());
}

// FindFreeSlot returns the lowest empty slot, and the console slot does not hold it back. Place
// refuses a machine whose slot is already taken, so count stays 3 and slot 2 is next.
TEST(NetMachines, SlotsFillFromTheLowestAndPeersFindTheirClient)
{
	CNetMachines machines;
	EXPECT_EQ(machines.FindFreeSlot(), 0);
	Strong<CNetMachine> pConsole = MakeMachine(nullptr, CNetMachines::kConsoleSlot, "Console");
	pConsole->SetPeer(nullptr);
	ASSERT_TRUE(machines.Place(pConsole));
	ASSERT_TRUE(machines.Place(MakeMachine(nullptr, 0, "a")));
	Strong<CNetMachine> pSecond = MakeMachine(nullptr, 1, "b");
	pSecond->SetPeer(reinterpret_cast<void*>(0x3000));
	ASSERT_TRUE(machines.Place(pSecond));
	EXPECT_FALSE(machines.Place(MakeMachine(nullptr, 1, "c")));
	EXPECT_EQ(machines.GetCount(), 3u);
	EXPECT_EQ(machines.FindFreeSlot(), 2);
	EXPECT_EQ(machines.FindByPeer(reinterpret_cast<void*>(0x3000)), pSecond.Get());
	// The console was placed with a null peer, but a null lookup still finds no machine.
	EXPECT_EQ(machines.FindByPeer(nullptr), nullptr);
	// Indexes outside the slot range, such as -1 or 256, return null rather than failing.
	EXPECT_EQ(machines.Get(-1), nullptr);
	EXPECT_EQ(machines.Get(256), nullptr);

	// Take removes the machine and returns it, which frees slot 0, and slot 0 becomes the lowest
	// free slot again.
	EXPECT_EQ(machines.Take(0)->GetName(), "a");
	EXPECT_EQ(machines.FindFreeSlot(), 0);
	EXPECT_EQ(machines.Get(0), nullptr);
}
