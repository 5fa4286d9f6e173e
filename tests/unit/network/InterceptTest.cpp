/*
 * Checks, in both threading modes, that datagrams beginning 0xFF 0xFF are offered to the server
 * sink's datagram handler and, when taken, answered from the server's own port. It also checks
 * that random, unmarked and malformed input gets no answer, produces no message and leaves the bot
 * connected. Each test builds a tServerWithBot, pumps until the bot is connected, sends bytes,
 * inspects the server's recording sink and ends with StillConnected.
 */
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <memory>
#include <random>
#include <vector>

#include "BotClient.h"
#include "BotMessages.h"
#include "DatagramSocket.h"
#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "support/NetTestSupport.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;

namespace
{
	// How long SendAndAwait keeps servicing the server and polling its socket before it gives up
	// and returns false.
	constexpr std::chrono::milliseconds kAnswerWait{3000};

	// Answers a taken datagram with its own bytes reversed.
	bool ReverseEcho(CNetSocket* pSocket)
	{
		// Writes the datagram back last byte first into a Packet built without an id, so the
		// answer has no header: 0xFF 0xFF 1 2 3 comes back as 3 2 1 0xFF 0xFF. Returning true
		// marks the datagram as taken.
		size_t length = 0;
		const uint8_t* data = pSocket->GetData(length);
		Packet answer;
		CBinaryWriter writer(&answer);
		for (size_t i = length; i > 0; --i)
			writer.WriteUInt8(data[i - 1]);
		pSocket->Send(&answer);
		return true;
	}

	// A server with one bot connected, serviced together.
	struct tServerWithBot
	{
		// Declared before m_Bot, so the server is built and its port known when the constructor
		// connects the bot.
		tLoopbackServer m_Server;
		CBotClient m_Bot{"bot"};

		explicit tServerWithBot(bool multithreaded) : m_Server(multithreaded) { m_Bot.Connect(kLoopback, m_Server.Port()); }

		void Update()
		{
			m_Server.m_Net.Update();
			m_Bot.Update();
		}

		bool Pump(const std::function<bool()>& done)
		{
			return PumpUntil([this] { Update(); }, done);
		}

		// Proves the connection still works: a message each way arrives.
		bool StillConnected()
		{
			// Counts are taken first so only traffic caused here ends the wait. The bot's ready
			// message must add a server MESSAGE event and the broadcast join-complete must add a
			// bot log entry. Afterwards the bot must still be connected and the server must hold
			// exactly one peer.
			size_t before = m_Server.m_Sink.Count(tRecordedEvent::MESSAGE);
			size_t logged = m_Bot.GetLog().size();
			SendReady(m_Bot);
			Packet packet(SERVER_JOIN_COMPLETE);
			m_Server.m_Net.SendEveryonePacket(&packet, PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel);
			return Pump([&] {
				return m_Server.m_Sink.Count(tRecordedEvent::MESSAGE) > before && m_Bot.GetLog().size() > logged;
			}) &&
				m_Bot.GetState() == CBotClient::STATE_CONNECTED && m_Server.m_Net.GetConnectedPeerCount() == 1;
		}
	};

	// Sends a datagram to the server; true when an answer came back while it was serviced.
	bool SendAndAwait(tServerWithBot& setup, CDatagramSocket& socket, const std::vector<uint8_t>& bytes,
		std::vector<uint8_t>& answer)
	{
		// Sends once, then alternates a server Update with a 2 ms receive until an answer comes or
		// kAnswerWait runs out. Updating inside the loop lets the server process and answer the
		// datagram while the test waits.
		socket.SendTo(kLoopback, setup.m_Server.Port(), bytes);
		auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
		while (std::chrono::steady_clock::now() < deadline)
		{
			setup.Update();
			if (socket.Receive(answer, std::chrono::milliseconds(2)))
				return true;
		}
		return false;
	}
}

// The bool parameter is handed to tServerWithBot as the multithreaded flag.
class InterceptModes : public ::testing::TestWithParam<bool>
{
};

TEST_P(InterceptModes, MarkedDatagramIsOfferedAndAnsweredFromTheGameSocket)
{
	tServerWithBot setup(GetParam());
	setup.m_Server.m_Sink.m_DatagramHandler = ReverseEcho;
	ASSERT_TRUE(setup.Pump([&] { return setup.m_Bot.GetState() == CBotClient::STATE_CONNECTED; }));
	CDatagramSocket socket;
	std::vector<uint8_t> answer;
	ASSERT_TRUE(SendAndAwait(setup, socket, Bytes({0xFF, 0xFF, 1, 2, 3}), answer));
	EXPECT_EQ(answer, Bytes({3, 2, 1, 0xFF, 0xFF}));
	// One DATAGRAM event with the bytes as sent shows the handler was offered the whole datagram,
	// once.
	auto offered = setup.m_Server.m_Sink.Of(tRecordedEvent::DATAGRAM);
	ASSERT_EQ(offered.size(), 1u);
	EXPECT_EQ(offered[0].m_Bytes, Bytes({0xFF, 0xFF, 1, 2, 3}));
	EXPECT_TRUE(setup.StillConnected());
}

TEST_P(InterceptModes, BadDatagramsLeaveConnectionsAlone)
{
	tServerWithBot setup(GetParam());
	setup.m_Server.m_Sink.m_DatagramHandler = ReverseEcho;
	ASSERT_TRUE(setup.Pump([&] { return setup.m_Bot.GetState() == CBotClient::STATE_CONNECTED; }));
	CDatagramSocket socket;
	// A fixed seed makes the 200 probes the same on every run, so a failure can be reproduced.
	std::mt19937 random(29);
	std::vector<std::vector<uint8_t>> probes = {Bytes({0xFF}), Bytes({0xFF, 0xFE}), Bytes({0xFE, 0xFF}), Bytes({0x00})};
	for (int i = 0; i < 200; ++i)
	{
		// Lengths run from 1 to 1500 bytes, so no probe is empty.
		std::vector<uint8_t> bytes(1 + random() % 1500);
		for (uint8_t& byte : bytes)
			byte = static_cast<uint8_t>(random());
		// Only datagrams marked for the query protocol are offered; keep these unmarked.
		if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFF)
			bytes[0] = 0;
		probes.push_back(std::move(bytes));
	}
	for (const auto& probe : probes)
		socket.SendTo(kLoopback, setup.m_Server.Port(), probe);
	// A marked datagram after them: its answer is the first thing back, so nothing before it
	// was answered, and it proves the server serviced everything sent earlier.
	std::vector<uint8_t> answer;
	ASSERT_TRUE(SendAndAwait(setup, socket, Bytes({0xFF, 0xFF, 9}), answer));
	EXPECT_EQ(answer, Bytes({9, 0xFF, 0xFF}));
	auto offered = setup.m_Server.m_Sink.Of(tRecordedEvent::DATAGRAM);
	ASSERT_EQ(offered.size(), 1u);
	// Still only the bot's connect: no probe was accepted as a new connection.
	EXPECT_EQ(setup.m_Server.m_Sink.Count(tRecordedEvent::CONNECT), 1u);
	EXPECT_TRUE(setup.StillConnected());
}

TEST_P(InterceptModes, DatagramNotTakenGoesToENet)
{
	tServerWithBot setup(GetParam());
	ASSERT_TRUE(setup.Pump([&] { return setup.m_Bot.GetState() == CBotClient::STATE_CONNECTED; }));
	CDatagramSocket socket;
	socket.SendTo(kLoopback, setup.m_Server.Port(), Bytes({0xFF, 0xFF, 1}));
	// With no handler set, the datagram is recorded as offered but not taken, and a receive that
	// does not wait finds no answer.
	ASSERT_TRUE(setup.Pump([&] { return setup.m_Server.m_Sink.Count(tRecordedEvent::DATAGRAM) == 1; }));
	std::vector<uint8_t> answer;
	EXPECT_FALSE(socket.Receive(answer, std::chrono::milliseconds(0)));
	EXPECT_TRUE(setup.StillConnected());
}

TEST_P(InterceptModes, MalformedFramesProduceNoMessage)
{
	tServerWithBot setup(GetParam());
	ASSERT_TRUE(setup.Pump([&] { return setup.m_Bot.GetState() == CBotClient::STATE_CONNECTED; }));
	// Each frame is either shorter than a header or carries a different magic, so none may become
	// a MESSAGE event.
	const std::vector<uint8_t> frames[] = {
		Bytes({0x02, 0x34, 0x52}),
		Bytes({0x02, 0x34, 0x52, 0x54, 3, 0, 0}),
		Bytes({0x03, 0x34, 0x52, 0x54, 3, 0, 0, 0}),
		Bytes({0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 1, 2}),
	};
	for (const auto& frame : frames)
		ASSERT_TRUE(SendUnframed(setup.m_Bot, frame));
	// Reliable messages on one channel arrive in order: the ready message comes after them.
	ASSERT_TRUE(SendReady(setup.m_Bot));
	// A message made from a bad frame would be recorded before the ready one, so the single
	// recorded message must be CLIENT_READY.
	ASSERT_TRUE(setup.Pump([&] { return setup.m_Server.m_Sink.Count(tRecordedEvent::MESSAGE) == 1; }));
	EXPECT_EQ(setup.m_Server.m_Sink.Of(tRecordedEvent::MESSAGE)[0].m_uiValue, CLIENT_READY);
	EXPECT_TRUE(setup.StillConnected());
}

// Runs every test twice, named Multithreaded for true and MainThread for false.
INSTANTIATE_TEST_SUITE_P(Threading, InterceptModes, ::testing::Bool(),
	[](const auto& info) { return info.param ? "Multithreaded" : "MainThread"; });
