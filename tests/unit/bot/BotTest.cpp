/*
 * Checks the bot client library against a real loopback server. A setup object starts the server,
 * adds bots to a group, gives each bot its own local address and connects them all. It then pumps
 * server and bots together until a condition holds. The tests cover the id and payload bytes each
 * sender puts on the wire, the order in which a bot logs server messages, disconnect reasons in
 * both directions, many bots driven from one thread, and the host:port parser. What the server
 * sees comes from its recording sink; what a bot sees comes from its log and its state.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BotClient.h"
#include "BotGroup.h"
#include "BotMessages.h"
#include "BotText.h"
#include "Engine/Argument.h"
#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "support/NetTestSupport.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;

namespace
{
	// Owns one loopback server and a group of bots connected to it. Construction starts the
	// connections but does not wait for them, so tests call AllConnected before sending anything.
	struct tBotSetup
	{
		tLoopbackServer m_Server;
		CBotGroup m_Bots;

		// The bots are named bot0, bot1, ... by position, and the multithreaded flag goes to the
		// server only.
		explicit tBotSetup(size_t count, bool multithreaded = false) : m_Server(multithreaded)
		{
			// The transport takes a bounded number of connections from one address: each bot
			// connects from an address of its own in 127.0.0.0/8.
			for (size_t i = 0; i < count; ++i)
			{
				CBotClient& bot = m_Bots.Add("bot" + std::to_string(i));
				bot.SetLocalAddress(htonl(0x7F000100u + 1 + static_cast<uint32_t>(i)));
				bot.Connect(kLoopback, m_Server.Port());
			}
		}

		// Each round updates the server's transport before the bots, and the result is PumpUntil's
		// with done as the stop condition.
		bool Pump(const std::function<bool()>& done)
		{
			return PumpUntil(
				[this] {
					m_Server.m_Net.Update();
					m_Bots.Update();
				},
				done);
		}

		// Both sides must agree. A bot can report itself connected before the server's sink has
		// recorded the matching connect, and the exact count also rules out duplicate connect
		// events.
		bool AllConnected()
		{
			return Pump([this] {
				return m_Bots.AllInState(CBotClient::STATE_CONNECTED) &&
					m_Server.m_Sink.Count(tRecordedEvent::CONNECT) == m_Bots.GetCount();
			});
		}
	};

	// Joins the byte vectors, in the given order, into one; an empty list gives an empty vector.
	std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
	{
		std::vector<uint8_t> bytes;
		for (const auto& part : parts)
			bytes.insert(bytes.end(), part.begin(), part.end());
		return bytes;
	}
}

// Every sender runs before any pumping, so the final loop relies on the server recording the
// messages in the order they were sent.
TEST(BotSenders, EachClientMessageHasItsLayout)
{
	tBotSetup setup(1);
	ASSERT_TRUE(setup.AllConnected());
	CBotClient& bot = setup.m_Bots[0];
	tHandshake handshake;
	handshake.m_uiVersion[1] = 2;
	handshake.m_Password = "pw";
	handshake.m_Name = "Ann";
	handshake.m_ucGame = 3;
	tKeyEvent key;
	key.m_uiScanCode = 0x1E;
	key.m_uiKeyCode = 'a';
	// This 16-bit value shows up in the payload low byte first, as 0x02 then 0x01.
	key.m_usModifiers = 0x0102;
	key.m_uiRepeat = 2;
	CArgumentArray arguments;
	arguments.AddNumber(int32_t{7});
	arguments.AddString("x");
	struct tCase
	{
		const char* m_szWhat;
		std::function<bool()> m_Send;
		uint32_t m_uiId;
		std::vector<uint8_t> m_Payload;
	};
	// Each case pairs a sender with the message id and exact payload the server must record. The
	// ready message has no payload, and an empty parameter string still writes a zero length.
	// SendSyncerRequest(258) comes out as 2, 1, 0, 0 because 258 is 0x0102 stored little-endian,
	// and SendFramed passes an arbitrary id through as given.
	const tCase cases[] = {
		{"handshake", [&] { return SendHandshake(bot, handshake); }, CLIENT_HANDSHAKE,
			Concat({Bytes({29, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
				Bytes({2, 'p', 'w', 3, 0, 'A', 'n', 'n', 3})})},
		{"ready", [&] { return SendReady(bot); }, CLIENT_READY, {}},
		{"chat", [&] { return SendChat(bot, "hi"); }, CLIENT_CHAT, Bytes({2, 0, 0, 0, 'h', 'i'})},
		{"command", [&] { return SendCommand(bot, "go", "x y"); }, CLIENT_COMMAND,
			Bytes({2, 0, 0, 0, 'g', 'o', 3, 0, 0, 0, 'x', ' ', 'y'})},
		{"command without parameters", [&] { return SendCommand(bot, "go", ""); }, CLIENT_COMMAND,
			Bytes({2, 0, 0, 0, 'g', 'o', 0, 0, 0, 0})},
		{"network event", [&] { return SendNetworkEvent(bot, "ev", arguments); }, CLIENT_NETWORK_EVENT,
			Bytes({2, 'e', 'v', 2, 4, 7, 0, 0, 0, 2, 1, 'x'})},
		{"elements removed",
			[&] {
				// The element count 2 leads the payload as two bytes, and the id -1 appears as
				// four 0xFF bytes.
				return SendElementsRemoved(bot, {1, -1});
			},
			CLIENT_ELEMENTS_REMOVED, Bytes({2, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
		{"quit", [&] { return SendQuit(bot, 6); }, CLIENT_QUIT, Bytes({6, 0, 0, 0})},
		{"key event", [&] { return SendKeyEvent(bot, key); }, CLIENT_KEY_EVENT,
			Bytes({1, 0x1E, 0, 0, 0, 'a', 0, 0, 0, 0x02, 0x01, 2, 0, 0, 0})},
		{"syncer request", [&] { return SendSyncerRequest(bot, 258); }, CLIENT_SYNCER_REQUEST, Bytes({2, 1, 0, 0})},
		{"streaming on", [&] { return SendElementStreaming(bot, true); }, CLIENT_ELEMENT_STREAMING, Bytes({1})},
		{"streaming off", [&] { return SendElementStreaming(bot, false); }, CLIENT_ELEMENT_STREAMING, Bytes({0})},
		{"framed", [&] { return SendFramed(bot, 999, Bytes({7})); }, 999, Bytes({7})},
	};
	// Stops at the first sender that returns false and names its case.
	for (const tCase& c : cases)
		ASSERT_TRUE(c.m_Send()) << c.m_szWhat;
	// Waits until exactly one message per case has arrived; if the count never matches, Pump fails
	// the assertion.
	ASSERT_TRUE(setup.Pump([&] { return setup.m_Server.m_Sink.Count(tRecordedEvent::MESSAGE) == std::size(cases); }));
	auto messages = setup.m_Server.m_Sink.Of(tRecordedEvent::MESSAGE);
	for (size_t i = 0; i < std::size(cases); ++i)
	{
		EXPECT_EQ(messages[i].m_uiValue, cases[i].m_uiId) << cases[i].m_szWhat;
		EXPECT_EQ(messages[i].m_Bytes, cases[i].m_Payload) << cases[i].m_szWhat;
	}
}

TEST(BotSenders, NothingIsSentBeforeTheConnectionStands)
{
	CBotClient bot("early");
	EXPECT_FALSE(SendReady(bot));
	EXPECT_EQ(bot.GetState(), CBotClient::STATE_IDLE);
}

TEST(BotClient, LogsWhatTheServerSendsInOrder)
{
	tBotSetup setup(1);
	ASSERT_TRUE(setup.AllConnected());
	// With a single bot, the first recorded connect holds its peer handle.
	void* peer = setup.m_Server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer;
	const uint32_t ids[] = {SERVER_CONFIGURATION_VARIABLES, SERVER_WELCOME, SERVER_GAME_MODE, SERVER_SERVER_NAME,
		SERVER_CLIENT_LIST, 77};
	for (uint32_t id : ids)
	{
		Packet packet(id);
		// Each packet carries id * 3 as a 32-bit value, so every log entry can be matched to its
		// send.
		CBinaryWriter(&packet).WriteUInt32(id * 3);
		ASSERT_TRUE(
			setup.m_Server.m_Net.SendPacket(peer, &packet, PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel));
	}
	CBotClient& bot = setup.m_Bots[0];
	ASSERT_TRUE(setup.Pump([&] { return bot.GetLog().size() == std::size(ids); }));
	for (size_t i = 0; i < std::size(ids); ++i)
	{
		EXPECT_EQ(bot.GetLog()[i].m_uiId, ids[i]);
		uint32_t value = ids[i] * 3;
		// Only the two low bytes are built from value, which is enough for the largest one here:
		// 77 * 3 = 231.
		EXPECT_EQ(bot.GetLog()[i].m_Payload, Bytes({static_cast<int>(value & 0xFF), static_cast<int>(value >> 8), 0, 0}));
	}
	// SERVER_WELCOME gives 2 * 3 = 6, printed as 06 00 00 00.
	EXPECT_EQ(DescribeMessage(bot.GetLog()[1]), "2 welcome (4 bytes): 06 00 00 00");
	// 77 is not a known id, so the description calls it unknown; 231 prints as e7.
	EXPECT_EQ(DescribeMessage(bot.GetLog()[5]), "77 unknown (4 bytes): e7 00 00 00");
	bot.ClearLog();
	EXPECT_TRUE(bot.GetLog().empty());
}

TEST(BotClient, ReportsTheServersDisconnectReason)
{
	tBotSetup setup(1, true);
	ASSERT_TRUE(setup.AllConnected());
	// The server drops the bot's peer with reason 12, and the bot must keep that code once it
	// reaches the disconnected state.
	setup.m_Server.m_Net.Disconnect(setup.m_Server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer, 12);
	ASSERT_TRUE(setup.Pump([&] { return setup.m_Bots[0].GetState() == CBotClient::STATE_DISCONNECTED; }));
	EXPECT_EQ(setup.m_Bots[0].GetDisconnectReason(), 12u);
}

TEST(BotClient, OwnDisconnectTellsTheServerTheReason)
{
	tBotSetup setup(1, true);
	ASSERT_TRUE(setup.AllConnected());
	// The state changes at once, without a pump; the reason 16 reaches the server only through
	// later updates.
	setup.m_Bots[0].Disconnect(16);
	EXPECT_EQ(setup.m_Bots[0].GetState(), CBotClient::STATE_DISCONNECTED);
	ASSERT_TRUE(setup.Pump([&] { return setup.m_Server.m_Sink.Count(tRecordedEvent::DISCONNECT) == 1; }));
	EXPECT_EQ(setup.m_Server.m_Sink.Of(tRecordedEvent::DISCONNECT)[0].m_uiValue, 16u);
}

TEST(BotGroup, ManyBotsFromOneThread)
{
	constexpr size_t kBots = 64;
	tBotSetup setup(kBots, true);
	ASSERT_TRUE(setup.AllConnected());
	for (size_t i = 0; i < kBots; ++i)
		ASSERT_TRUE(SendChat(setup.m_Bots[i], setup.m_Bots[i].GetName()));
	Packet packet(SERVER_CHAT);
	// An empty SERVER_CHAT goes to every peer, and each bot must log exactly one message.
	ASSERT_TRUE(
		setup.m_Server.m_Net.SendEveryonePacket(&packet, PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel));
	ASSERT_TRUE(setup.Pump([&] {
		for (size_t i = 0; i < kBots; ++i)
		{
			if (setup.m_Bots[i].GetLog().size() != 1)
				return false;
		}
		return setup.m_Server.m_Sink.Count(tRecordedEvent::MESSAGE) == kBots;
	}));
	// Each bot's chat came from its own peer.
	std::vector<void*> peers;
	for (const tRecordedEvent& event : setup.m_Server.m_Sink.Of(tRecordedEvent::MESSAGE))
		peers.push_back(event.m_pPeer);
	// Sorting puts equal handles side by side, so std::unique finds any repeated peer.
	std::sort(peers.begin(), peers.end());
	EXPECT_EQ(std::unique(peers.begin(), peers.end()), peers.end());
}

// Ports 1 through 65535 are accepted. Rejected are a zero or too-large port, an empty host or
// port, a missing colon, and trailing non-digits.
TEST(BotText, HostAndPort)
{
	struct tCase
	{
		const char* m_szText;
		bool m_bValid;
		const char* m_szHost;
		uint16_t m_usPort;
	};
	const tCase cases[] = {
		{"127.0.0.1:7788", true, "127.0.0.1", 7788},
		{"localhost:1", true, "localhost", 1},
		{"host:65535", true, "host", 65535},
		{"host:65536", false, "", 0},
		{"host:0", false, "", 0},
		{"host:", false, "", 0},
		{":7788", false, "", 0},
		{"host", false, "", 0},
		{"host:12x", false, "", 0},
	};
	for (const tCase& c : cases)
	{
		std::string host;
		uint16_t port = 0;
		ASSERT_EQ(ParseHostPort(c.m_szText, host, port), c.m_bValid) << c.m_szText;
		// On rejection the host and port outputs are not checked.
		if (!c.m_bValid)
			continue;
		EXPECT_EQ(host, c.m_szHost);
		EXPECT_EQ(port, c.m_usPort);
	}
}
