// Session messages that are cut short, overlong or out of turn: ignored without harm to the
// server or to anyone else.
#include <gtest/gtest.h>

#include "BotMessages.h"
#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "Server/ClientAllowances.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	using tBytes = std::vector<uint8_t>;

	// The payload of a message built with the binary writer.
	tBytes Payload(const std::function<void(CBinaryWriter&)>& write)
	{
		Packet packet(0);
		CBinaryWriter writer(&packet);
		write(writer);
		return tBytes(packet.GetData() + kMessageHeaderSize, packet.GetData() + packet.GetSize());
	}

	tBytes HandshakePayload(const std::string& name)
	{
		return Payload([&name](CBinaryWriter& writer) {
			writer.WriteUInt32(29);
			for (uint32_t part : {1u, 0u, 0u, 0u})
				writer.WriteUInt32(part);
			writer.WriteString("");
			writer.WriteUInt16(static_cast<uint16_t>(name.size()));
			writer.Write(name.data(), name.size());
			writer.WriteUInt8(1);
		});
	}

	// A u32 length field that claims more than follows, or a length out of range.
	tBytes CountedText(uint32_t claimed, const std::string& text)
	{
		return Payload([&](CBinaryWriter& writer) {
			writer.WriteUInt32(claimed);
			writer.Write(text.data(), text.size());
		});
	}

	class SessionInput : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_Server.WriteConfig();
			ASSERT_TRUE(StartListening(m_Server));
			m_pWitness = m_Bots.Join(JoinAs("Witness"));
			ASSERT_NE(m_pWitness, nullptr);
			m_pWitness->ClearLog();
		}

		// The server still relays chat from a newcomer, and the witness saw nothing else.
		void ExpectUnharmed()
		{
			EXPECT_EQ(m_pWitness->GetState(), CBotClient::STATE_CONNECTED);
			CBotClient* pLate = m_Bots.Join(JoinAs("Late" + std::to_string(m_Bots.GetGroup().GetCount())));
			ASSERT_NE(pLate, nullptr);
			SendChat(*pLate, "alive");
			ASSERT_TRUE(m_Bots.WaitForMessage(*m_pWitness, SERVER_CHAT));
			for (const tReceivedMessage& message : m_pWitness->GetLog())
			{
				EXPECT_TRUE(message.m_uiId == SERVER_CLIENT_ADDED || message.m_uiId == SERVER_CLIENT_REMOVED ||
					message.m_uiId == SERVER_CHAT || message.m_uiId == SERVER_WORLD_TIMER ||
					message.m_uiId == SERVER_CLOCK || message.m_uiId == SERVER_WEATHER)
					<< message.m_uiId;
			}
			tChatLine chat;
			ASSERT_TRUE(DecodeChat(Received(*m_pWitness, SERVER_CHAT).back().m_Payload, chat));
			EXPECT_EQ(chat.m_Text.substr(chat.m_Text.find(':')), ": alive");
			EXPECT_EQ(Received(*m_pWitness, SERVER_CHAT).size(), 1u);
		}

		CServerProcess m_Server;
		CSessionBots m_Bots{m_Server};
		CBotClient* m_pWitness = nullptr;
	};
}

TEST_F(SessionInput, AHandshakeCutAnywhereIsRefused)
{
	tBytes whole = HandshakePayload("Cut");
	std::vector<CBotClient*> cut;
	for (size_t length = 0; length < whole.size(); ++length)
		cut.push_back(&m_Bots.Connect("cut" + std::to_string(length)));
	ASSERT_TRUE(m_Bots.RunUntil([&cut] {
		for (CBotClient* pBot : cut)
		{
			if (pBot->GetState() != CBotClient::STATE_CONNECTED)
				return false;
		}
		return true;
	}));
	for (size_t length = 0; length < whole.size(); ++length)
		SendFramed(*cut[length], CLIENT_HANDSHAKE, tBytes(whole.begin(), whole.begin() + static_cast<long>(length)));
	ASSERT_TRUE(m_Bots.RunUntil([&cut] {
		for (CBotClient* pBot : cut)
		{
			if (pBot->GetState() != CBotClient::STATE_DISCONNECTED)
				return false;
		}
		return true;
	}));
	for (CBotClient* pBot : cut)
		EXPECT_TRUE(Received(*pBot, SERVER_WELCOME).empty()) << pBot->GetName();
	ExpectUnharmed();
}

TEST_F(SessionInput, ChatAndCommandsWithLengthsOutOfRangeAreIgnored)
{
	CBotClient* pBot = m_Bots.Join(JoinAs("Noisy"));
	ASSERT_NE(pBot, nullptr);
	m_pWitness->ClearLog();
	const tBytes chats[] = {
		{},
		{0x05},
		CountedText(0, ""),
		CountedText(4097, std::string(4097, 'c')),
		CountedText(10, "short"),
		CountedText(3, std::string("\0ab", 3)),
		CountedText(0xFFFFFFFF, "x"),
	};
	for (const tBytes& chat : chats)
		SendFramed(*pBot, CLIENT_CHAT, chat);
	const tBytes commands[] = {
		{},
		CountedText(0, ""),
		CountedText(4097, std::string(4097, 'n')),
		Payload([](CBinaryWriter& writer) {
			writer.WriteUInt32(3);
			writer.Write("say", 3);
			writer.WriteUInt32(4097);
		}),
		Payload([](CBinaryWriter& writer) {
			writer.WriteUInt32(3);
			writer.Write("say", 3);
			writer.WriteUInt32(50);
			writer.Write("hi", 2);
		}),
	};
	for (const tBytes& command : commands)
		SendFramed(*pBot, CLIENT_COMMAND, command);
	SendFramed(*pBot, CLIENT_ELEMENT_STREAMING, {});
	SendFramed(*pBot, CLIENT_READY, {0xFF});
	SendFramed(*pBot, 200, {1, 2, 3});
	SendFramed(*pBot, CLIENT_HANDSHAKE, HandshakePayload("Again"));
	// The longest text that is allowed still goes through, and only it.
	SendChat(*pBot, std::string(4096, 'z'));
	ASSERT_TRUE(m_Bots.WaitForMessage(*pBot, SERVER_CHAT));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pWitness, SERVER_CHAT));
	EXPECT_EQ(Received(*pBot, SERVER_CHAT).size(), 1u);
	EXPECT_EQ(Received(*m_pWitness, SERVER_CHAT).size(), 1u);
	EXPECT_EQ(pBot->GetState(), CBotClient::STATE_CONNECTED);
	// Neither the second handshake nor the second ready made the server say anything again.
	EXPECT_EQ(Received(*pBot, SERVER_WELCOME).size(), 1u);
	EXPECT_EQ(Received(*pBot, SERVER_JOIN_COMPLETE).size(), 1u);
	m_pWitness->ClearLog();
	ExpectUnharmed();
}

TEST_F(SessionInput, AQuitWithoutAReasonIsAnOrdinaryQuit)
{
	CBotClient* pBot = m_Bots.Join(JoinAs("Leaver"));
	ASSERT_NE(pBot, nullptr);
	SendFramed(*pBot, CLIENT_QUIT, {});
	ASSERT_TRUE(m_Bots.WaitForDisconnect(*pBot));
	EXPECT_EQ(pBot->GetDisconnectReason(), 6u);
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pWitness, SERVER_CLIENT_REMOVED));
	ExpectUnharmed();
}

TEST_F(SessionInput, AnAnticheatAnswerCutShortDisconnects)
{
	CBotClient& bot = m_Bots.Connect("Cut");
	ASSERT_TRUE(m_Bots.WaitForConnection(bot));
	SendFramed(bot, CLIENT_HANDSHAKE, HandshakePayload("Cut"));
	ASSERT_TRUE(m_Bots.WaitForMessage(bot, SERVER_ANTICHEAT_REQUEST));
	SendFramed(bot, CLIENT_ANTICHEAT_REPLY, {});
	ASSERT_TRUE(m_Bots.WaitForDisconnect(bot));
	EXPECT_EQ(bot.GetDisconnectReason(), 14u);
	ExpectUnharmed();
}

// With the network thread, messages that arrived before the refusal are already queued for
// the main loop; they must not each cost a password check.
TEST(SessionFlood, HandshakesCostOnePasswordCheckPerConnection)
{
	for (const char* mode : {"-multithreaded", "-disablemultithreaded"})
	{
		CServerProcess server;
		server.WriteConfig({{"password", "secret"}});
		ASSERT_TRUE(StartListening(server, {mode}));
		CSessionBots bots(server);
		CBotClient& bot = bots.Connect("Flood");
		ASSERT_TRUE(bots.WaitForConnection(bot));
		tHandshake handshake;
		handshake.m_Name = "Flood";
		handshake.m_Password = "guess";
		for (int i = 0; i < 50; ++i)
			SendHandshake(bot, handshake);
		ASSERT_TRUE(bots.WaitForDisconnect(bot)) << mode;
		// The handshakes still queued were queued before the next client's connection, which
		// the main loop sees in arrival order.
		tJoinRequest good = JoinAs("Good");
		good.m_Handshake.m_Password = "secret";
		CBotClient* pGood = bots.Join(good);
		ASSERT_NE(pGood, nullptr) << mode;
		ASSERT_TRUE(bots.Barrier(*pGood)) << mode;
		EXPECT_EQ(server.CountLines("[WRONG PASSWORD]"), 1u) << mode;
	}
}

// A burst within the client's chat allowance loses nothing (a flood beyond it is bounded; see
// the client limits).
TEST_F(SessionInput, ABurstOfChatIsRelayedLineByLine)
{
	CBotClient* pBot = m_Bots.Join(JoinAs("Chatty"));
	ASSERT_NE(pBot, nullptr);
	m_pWitness->ClearLog();
	constexpr size_t kLines = kChatBurst;
	for (size_t i = 0; i < kLines; ++i)
		SendChat(*pBot, "line " + std::to_string(i));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pWitness, SERVER_CHAT, kLines));
	std::vector<tReceivedMessage> lines = Received(*m_pWitness, SERVER_CHAT);
	for (size_t i = 0; i < kLines; ++i)
	{
		tChatLine line;
		ASSERT_TRUE(DecodeChat(lines[i].m_Payload, line));
		EXPECT_EQ(line.m_Text, "Chatty: line " + std::to_string(i));
	}
}
