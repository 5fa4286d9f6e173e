// Client sessions end to end: a real server and bots that speak the protocol.
#include <gtest/gtest.h>

#include <cstring>

#include "BotMessages.h"
#include "Engine/Hash.h"
#include "Network/DisconnectReason.h"
#include "Network/MessageIds.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	struct tRefusal
	{
		const char* m_Name;
		tKeys m_Keys;
		std::function<void(tHandshake&)> m_Change;
		const char* m_Warning;
		uint32_t m_uiReason;
	};

	void PrintTo(const tRefusal& refusal, std::ostream* pOutput)
	{
		*pOutput << refusal.m_Name;
	}

	class HandshakeRefusal : public ::testing::TestWithParam<tRefusal>
	{
	};

	// The same handshake a joining bot sends, changed by the case.
	tHandshake Handshake(const char* name, const std::function<void(tHandshake&)>& change = nullptr)
	{
		tHandshake handshake;
		handshake.m_Name = name;
		if (change)
			change(handshake);
		return handshake;
	}

	CMD5Hash::Digest DigestOf(const std::string& content)
	{
		CMD5Hash hash;
		CMD5Hash::Digest digest{};
		hash.Add(content.data(), content.size());
		hash.Finish(digest);
		return digest;
	}

	// Two anticheat files the server digests at start-up and asks every client about.
	const std::string kFirstFile = "first anticheat file\n";
	const std::string kSecondFile = "second anticheat file\n";
	const std::string kAnticheatXml = "\t<anticheat>\n\t\t<file path=\"data/first.dat\" src=\"anticheat/first.dat\"/>\n"
									  "\t\t<file path=\"data/second.dat\" src=\"anticheat/second.dat\"/>\n\t</anticheat>\n";

	void WriteAnticheatFiles(CServerProcess& server)
	{
		server.WriteFile("anticheat/first.dat", kFirstFile);
		server.WriteFile("anticheat/second.dat", kSecondFile);
	}

	std::string TextOf(const tReceivedMessage& message)
	{
		std::string text;
		EXPECT_TRUE(DecodeText(message.m_Payload, text));
		return text;
	}

	tChatLine ChatOf(const tReceivedMessage& message)
	{
		tChatLine chat;
		EXPECT_TRUE(DecodeChat(message.m_Payload, chat));
		return chat;
	}

	// Ann and Ben, both joined.
	class SessionsWithTwo : public SessionWithAnn
	{
	protected:
		void SetUp() override
		{
			SessionWithAnn::SetUp();
			m_pBen = m_Bots.Join(JoinAs("Ben"));
			ASSERT_NE(m_pBen, nullptr);
		}

		CBotClient* m_pBen = nullptr;
	};
}

TEST_P(HandshakeRefusal, LogsTheWarningAndDisconnectsWithTheReason)
{
	const tRefusal& refusal = GetParam();
	CServerProcess server;
	server.WriteConfig(refusal.m_Keys);
	ASSERT_TRUE(StartListening(server));
	CSessionBots bots(server);
	CBotClient& bot = bots.Connect("refused");
	ASSERT_TRUE(bots.WaitForConnection(bot));
	ASSERT_TRUE(SendHandshake(bot, Handshake("Bob", refusal.m_Change)));
	ASSERT_TRUE(bots.WaitForDisconnect(bot));
	EXPECT_EQ(bot.GetDisconnectReason(), refusal.m_uiReason);
	EXPECT_TRUE(bots.WaitForLine(refusal.m_Warning));
	EXPECT_TRUE(bot.GetLog().empty());
	EXPECT_FALSE(server.HasLine("Bob: "));
}

INSTANTIATE_TEST_SUITE_P(Sessions, HandshakeRefusal,
	::testing::Values(tRefusal{"Protocol28", {}, [](tHandshake& h) { h.m_uiProtocolVersion = 28; },
						  "CONNECT: 127.0.0.1 (28) revoked connection [UNSUPPORTED CLIENT]", DISCONNECT_UNSUPPORTED_CLIENT},
		tRefusal{"VersionBelowMinimum", {{"minclientversion", "1.0.0.1"}}, nullptr,
			"CONNECT: 127.0.0.1 revoked connection [UNSUPPORTED CLIENT]", DISCONNECT_UNSUPPORTED_CLIENT},
		tRefusal{"WrongPassword", {{"password", "secret"}}, [](tHandshake& h) { h.m_Password = "guess"; },
			"CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]", DISCONNECT_WRONG_PASSWORD},
		tRefusal{"MissingPassword", {{"password", "secret"}}, nullptr,
			"CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]", DISCONNECT_WRONG_PASSWORD},
		tRefusal{"EmptyName", {}, [](tHandshake& h) { h.m_Name.clear(); },
			"CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]", DISCONNECT_INVALID_NAME},
		tRefusal{"Name32Bytes", {}, [](tHandshake& h) { h.m_Name = std::string(32, 'n'); },
			"CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]", DISCONNECT_INVALID_NAME},
		tRefusal{"NameStartingWithZero", {}, [](tHandshake& h) { h.m_Name = std::string(1, '\0') + "Bob"; },
			"CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]", DISCONNECT_INVALID_NAME},
		tRefusal{"WrongGame", {}, [](tHandshake& h) { h.m_ucGame = 3; }, "CONNECT: Bob revoked connection [WRONG GAME]",
			DISCONNECT_WRONG_GAME},
		tRefusal{"ConsoleInLowerCase", {}, [](tHandshake& h) { h.m_Name = "console"; },
			"CONNECT: console revoked connection [NICKNAME IN USE]", DISCONNECT_NAME_IN_USE}),
	[](const ::testing::TestParamInfo<tRefusal>& info) { return std::string(info.param.m_Name); });

TEST(Sessions, AcceptedHandshakesAtTheEdges)
{
	CServerProcess server;
	server.WriteConfig({{"minclientversion", "1.0.0.1"}, {"password", "secret"}});
	ASSERT_TRUE(StartListening(server));
	CSessionBots bots(server);
	tJoinRequest higherMinor = JoinAs("Minor");
	higherMinor.m_Handshake.m_uiVersion[1] = 1;
	higherMinor.m_Handshake.m_uiVersion[3] = 0;
	higherMinor.m_Handshake.m_Password = "secret";
	tJoinRequest longName = JoinAs(std::string(31, 'L'));
	longName.m_Handshake.m_uiVersion[3] = 1;
	longName.m_Handshake.m_Password = "secret";
	EXPECT_TRUE(bots.JoinAll({higherMinor, longName}));
	EXPECT_FALSE(server.HasLine("revoked connection"));
}

TEST(Sessions, AThirdPlayerFindsTheServerFull)
{
	CServerProcess server;
	server.WriteConfig({{"maxplayers", "2"}});
	ASSERT_TRUE(StartListening(server));
	CSessionBots bots(server);
	ASSERT_TRUE(bots.JoinAll({JoinAs("One"), JoinAs("Two")}));
	CBotClient& third = bots.Connect("Three");
	ASSERT_TRUE(bots.WaitForConnection(third));
	SendHandshake(third, Handshake("Three"));
	ASSERT_TRUE(bots.WaitForDisconnect(third));
	EXPECT_EQ(third.GetDisconnectReason(), DISCONNECT_SERVER_FULL);
	EXPECT_TRUE(bots.WaitForLine("CONNECT: Three revoked connection [SERVER FULL]"));
}

TEST(Sessions, JoinAndReadyMessagesComeInTheirOrder)
{
	CServerProcess server;
	WriteAnticheatFiles(server);
	server.WriteConfig({{"servername", "Test server"}, {"gamemode", "Racing"}, {"httpurl", "http://files.invalid"}},
		kAnticheatXml + "\t<cvar name=\"trainers\" value=\"0\"/>\n");
	ASSERT_TRUE(StartListening(server));
	CSessionBots bots(server);
	CBotClient* pFirst = bots.Join(JoinAs("First", {DigestOf(kFirstFile), DigestOf(kSecondFile)}));
	ASSERT_NE(pFirst, nullptr);
	EXPECT_EQ(ReceivedIds(*pFirst),
		(std::vector<uint32_t>{SERVER_ANTICHEAT_REQUEST, SERVER_CONFIGURATION_VARIABLES, SERVER_WELCOME, SERVER_GAME_MODE,
			SERVER_SERVER_NAME, SERVER_CLIENT_LIST, SERVER_RESOURCE_INFORMATION, SERVER_MINUTE_DURATION, SERVER_CLOCK,
			SERVER_WEATHER, SERVER_WORLD_TIMER, SERVER_BRIDGE_STATE, SERVER_YOUR_PLAYER, SERVER_JOIN_COMPLETE}));

	std::vector<std::string> paths;
	ASSERT_TRUE(DecodeAnticheatRequest(Received(*pFirst, SERVER_ANTICHEAT_REQUEST)[0].m_Payload, paths));
	EXPECT_EQ(paths, (std::vector<std::string>{"data/first.dat", "data/second.dat"}));
	std::vector<std::pair<std::string, std::string>> variables;
	ASSERT_TRUE(DecodeConfigurationVariables(Received(*pFirst, SERVER_CONFIGURATION_VARIABLES)[0].m_Payload, variables));
	EXPECT_EQ(variables, (std::vector<std::pair<std::string, std::string>>{{"trainers", "0"}}));
	tWelcome welcome;
	ASSERT_TRUE(DecodeWelcome(Received(*pFirst, SERVER_WELCOME)[0].m_Payload, welcome));
	EXPECT_EQ(welcome.m_uiIndex, 0u);
	EXPECT_EQ(welcome.m_usHttpPort, server.GetHttpPort());
	EXPECT_EQ(welcome.m_HttpURL, "http://files.invalid");
	EXPECT_EQ(welcome.m_usSyncInterval, 30);
	EXPECT_EQ(welcome.m_ucSyncMethod, 1);
	EXPECT_EQ(TextOf(Received(*pFirst, SERVER_GAME_MODE)[0]), "Racing");
	EXPECT_EQ(TextOf(Received(*pFirst, SERVER_SERVER_NAME)[0]), "Test server");
	tClientList list;
	ASSERT_TRUE(DecodeClientList(Received(*pFirst, SERVER_CLIENT_LIST)[0].m_Payload, list));
	EXPECT_EQ(list.m_usMaximumPlayers, 32);
	ASSERT_EQ(list.m_Clients.size(), 2u);
	EXPECT_EQ(list.m_Clients[0].first, 0u);
	EXPECT_EQ(list.m_Clients[0].second.m_Name, "First");
	EXPECT_EQ(list.m_Clients[0].second.m_ucFlags, 0);
	EXPECT_EQ(list.m_Clients[0].second.m_ucGame, 1);
	EXPECT_EQ(list.m_Clients[0].second.m_iPlayerId, -1);
	EXPECT_EQ(list.m_Clients[1].first, 255u);
	EXPECT_EQ(list.m_Clients[1].second.m_Name, "Console");
	EXPECT_EQ(list.m_Clients[1].second.m_ucFlags, tClientRecord::FLAG_ADMINISTRATOR | tClientRecord::FLAG_CONSOLE);
	int32_t player = 0;
	ASSERT_TRUE(DecodeYourPlayer(Received(*pFirst, SERVER_YOUR_PLAYER)[0].m_Payload, player));
	EXPECT_EQ(player, -1);
	tWeather weather;
	ASSERT_TRUE(DecodeWeather(Received(*pFirst, SERVER_WEATHER)[0].m_Payload, weather));
	EXPECT_TRUE(weather.m_bForce);

	// The first client hears of the second; the second gets the list with both.
	pFirst->ClearLog();
	CBotClient* pSecond = bots.Join(JoinAs("Second", {DigestOf(kFirstFile), DigestOf(kSecondFile)}));
	ASSERT_NE(pSecond, nullptr);
	ASSERT_TRUE(bots.WaitForMessage(*pFirst, SERVER_CLIENT_ADDED));
	EXPECT_EQ(ReceivedIds(*pFirst), (std::vector<uint32_t>{SERVER_CLIENT_ADDED}));
	tClientList added;
	ASSERT_TRUE(DecodeClientAdded(Received(*pFirst, SERVER_CLIENT_ADDED)[0].m_Payload, added));
	EXPECT_EQ(added.m_Clients[0].first, 1u);
	EXPECT_EQ(added.m_Clients[0].second.m_Name, "Second");
	ASSERT_TRUE(DecodeClientList(Received(*pSecond, SERVER_CLIENT_LIST)[0].m_Payload, list));
	ASSERT_EQ(list.m_Clients.size(), 3u);
	EXPECT_EQ(list.m_Clients[1].second.m_Name, "Second");
}

TEST(Sessions, NothingButTheAnticheatAnswerPassesBeforeItMatched)
{
	CServerProcess server;
	WriteAnticheatFiles(server);
	server.WriteConfig({}, kAnticheatXml);
	ASSERT_TRUE(StartListening(server));
	CSessionBots bots(server);
	CBotClient& bot = bots.Connect("Early");
	ASSERT_TRUE(bots.WaitForConnection(bot));
	SendHandshake(bot, Handshake("Early"));
	ASSERT_TRUE(bots.WaitForMessage(bot, SERVER_CLIENT_LIST));
	SendReady(bot);
	SendChat(bot, "too early");
	bots.RunFor(300ms);
	EXPECT_TRUE(Received(bot, SERVER_RESOURCE_INFORMATION).empty());
	EXPECT_TRUE(Received(bot, SERVER_CHAT).empty());
	EXPECT_FALSE(server.HasLine("Early: too early"));

	SendAnticheatReply(bot, {DigestOf(kFirstFile), DigestOf(kSecondFile)});
	SendReady(bot);
	ASSERT_TRUE(bots.WaitForMessage(bot, SERVER_JOIN_COMPLETE));
	// A second answer, once passed, is dropped like any message out of turn.
	SendAnticheatReply(bot, {});
	SendChat(bot, "in time");
	ASSERT_TRUE(bots.WaitForMessage(bot, SERVER_CHAT));
	EXPECT_EQ(bot.GetState(), CBotClient::STATE_CONNECTED);
}

TEST(Sessions, AWrongAnticheatAnswerDisconnects)
{
	CServerProcess server;
	WriteAnticheatFiles(server);
	server.WriteConfig({}, kAnticheatXml);
	ASSERT_TRUE(StartListening(server));
	CSessionBots bots(server);
	struct tAnswer
	{
		const char* m_Name;
		std::vector<CMD5Hash::Digest> m_Digests;
		const char* m_Warning;
	};
	const tAnswer answers[] = {
		{"TooFew", {DigestOf(kFirstFile)}, "CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED]"},
		{"TooMany", {DigestOf(kFirstFile), DigestOf(kSecondFile), DigestOf(kSecondFile)},
			"CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED]"},
		{"Swapped", {DigestOf(kSecondFile), DigestOf(kFirstFile)},
			"CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED - data/first.dat]"},
		{"SecondWrong", {DigestOf(kFirstFile), DigestOf("other")},
			"CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED - data/second.dat]"},
	};
	for (const tAnswer& answer : answers)
	{
		CBotClient& bot = bots.Connect(answer.m_Name);
		ASSERT_TRUE(bots.WaitForConnection(bot));
		SendHandshake(bot, Handshake(answer.m_Name));
		ASSERT_TRUE(bots.WaitForMessage(bot, SERVER_ANTICHEAT_REQUEST));
		SendAnticheatReply(bot, answer.m_Digests);
		ASSERT_TRUE(bots.WaitForDisconnect(bot)) << answer.m_Name;
		EXPECT_EQ(bot.GetDisconnectReason(), DISCONNECT_ANTICHEAT) << answer.m_Name;
		EXPECT_TRUE(bots.WaitForLine(answer.m_Warning)) << answer.m_Name;
	}
}

TEST_F(SessionsWithTwo, ChatIsRelayedToEveryoneAsNameAndText)
{
	SendChat(*m_pAnn, "hello there");
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pBen, SERVER_CHAT));
	for (CBotClient* pBot : {m_pAnn, m_pBen})
	{
		tChatLine chat = ChatOf(Received(*pBot, SERVER_CHAT)[0]);
		EXPECT_EQ(chat.m_Text, "Ann: hello there");
		EXPECT_EQ(chat.m_uiColour, 1u);
	}
	EXPECT_TRUE(m_Bots.WaitForLine("Ann: hello there"));
}

using SessionsWithAnn = SessionWithAnn;

TEST_F(SessionsWithAnn, ControlBytesInChatAreNotWrittenToTheTerminal)
{
	SendChat(*m_pAnn, "red \x1b[31m\nfake line");
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT));
	EXPECT_EQ(ChatOf(Received(*m_pAnn, SERVER_CHAT)[0]).m_Text, "Ann: red \x1b[31m\nfake line");
	EXPECT_TRUE(m_Bots.WaitForLine("Ann: red ?[31m?fake line"));
}

TEST_F(SessionsWithAnn, CommandsFromPlayersRunNothingTheyMayNotRun)
{
	// Built-in commands are for the operator; long parameters are dropped before any lookup.
	SendCommand(*m_pAnn, "say", std::string(255, 'p'));
	SendCommand(*m_pAnn, "say", std::string(256, 'p'));
	SendCommand(*m_pAnn, "quit", "");
	SendCommand(*m_pAnn, "nonsense", "");
	m_Bots.RunFor(300ms);
	EXPECT_TRUE(Received(*m_pAnn, SERVER_CHAT).empty());
	EXPECT_FALSE(m_Server.HasLine("is not recognized"));
	EXPECT_EQ(m_pAnn->GetState(), CBotClient::STATE_CONNECTED);
	SendChat(*m_pAnn, "still here");
	EXPECT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT));
}

TEST_F(SessionsWithTwo, QuitTellsTheOthersAndFreesTheSlot)
{
	SendQuit(*m_pAnn, 6);
	ASSERT_TRUE(m_Bots.WaitForDisconnect(*m_pAnn));
	EXPECT_EQ(m_pAnn->GetDisconnectReason(), 6u);
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pBen, SERVER_CLIENT_REMOVED));
	uint32_t index = 99;
	ASSERT_TRUE(DecodeClientRemoved(Received(*m_pBen, SERVER_CLIENT_REMOVED)[0].m_Payload, index));
	EXPECT_EQ(index, 0u);

	// A transport disconnect is a quit too, and the freed slot is the next one given.
	m_pBen->Disconnect(6);
	CBotClient* pCarl = m_Bots.Join(JoinAs("Carl"));
	ASSERT_NE(pCarl, nullptr);
	tWelcome welcome;
	ASSERT_TRUE(DecodeWelcome(Received(*pCarl, SERVER_WELCOME)[0].m_Payload, welcome));
	EXPECT_EQ(welcome.m_uiIndex, 0u);
	EXPECT_NE(m_Bots.Join(JoinAs("Ann")), nullptr);
	EXPECT_NE(m_Bots.Join(JoinAs("Ben")), nullptr);
}
