// Client sessions end to end: a real server and bots that speak the protocol.
#include <gtest/gtest.h>

#include <cstring>

#include "BotMessages.h"
#include "Engine/Hash.h"
#include "Network/MessageIds.h"
#include "integration/ScriptResources.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// A handshake the server refuses. Rows that break two rules at once show which check comes
	// first; the reasons are the values on the wire.
	struct tRefusal
	{
		// Also the gtest name of the row, so each must be a unique identifier.
		const char* m_Name;
		// Configuration keys written for this row's server.
		tKeys m_Keys;
		// Applied to the default handshake; null leaves it unchanged.
		std::function<void(tHandshake&)> m_Change;
		// The log line the server must write for the refusal.
		const char* m_Warning;
		// The reason the bot must see when it is disconnected.
		uint32_t m_uiReason;
		// Players that join before the refused one, and a Lua resource the server starts.
		std::vector<std::string> m_Joined = {};
		std::string m_Script = {};
	};

	// Prints only the name, which gtest uses when it shows a failing row.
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
		// Starts from the default handshake and only sets the name, so each row's change is the
		// only difference from a join that succeeds.
		tHandshake handshake;
		handshake.m_Name = name;
		if (change)
			change(handshake);
		return handshake;
	}

	// The MD5 digest of the content, which a client returns for an anticheat file with that
	// content.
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
	// The order of the file entries is the order of the paths in the request and of the digests
	// the answer must give.
	const std::string kAnticheatXml = "\t<anticheat>\n\t\t<file path=\"data/first.dat\" src=\"anticheat/first.dat\"/>\n"
									  "\t\t<file path=\"data/second.dat\" src=\"anticheat/second.dat\"/>\n\t</anticheat>\n";

	void WriteAnticheatFiles(CServerProcess& server)
	{
		server.WriteFile("anticheat/first.dat", kFirstFile);
		server.WriteFile("anticheat/second.dat", kSecondFile);
	}

	// A failure to decode is recorded and the empty or partial text returned.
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
			// Ben joins after Ann, so he takes the next slot.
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
	std::string resources;
	// Only rows with a script get a resource; the others start with an empty start list.
	if (!refusal.m_Script.empty())
	{
		WriteResource(server, "setup", kLuaServerScript, refusal.m_Script);
		resources = StartList({"setup"});
	}
	server.WriteConfig(refusal.m_Keys, resources);
	ASSERT_TRUE(StartListening(server));
	// Resources start after the game port opens.
	if (!refusal.m_Script.empty())
		ASSERT_TRUE(server.WaitForLine("1/1 Resources loaded, 0 failed"));
	CSessionBots bots(server);
	// These players hold names before the refused one arrives, as the taken-name rows need.
	for (const std::string& name : refusal.m_Joined)
		ASSERT_NE(bots.Join(JoinAs(name)), nullptr) << name;
	CBotClient& bot = bots.Connect("refused");
	ASSERT_TRUE(bots.WaitForConnection(bot));
	// The refused bot sends a handshake named "Bob", changed by the row.
	ASSERT_TRUE(SendHandshake(bot, Handshake("Bob", refusal.m_Change)));
	ASSERT_TRUE(bots.WaitForDisconnect(bot));
	EXPECT_EQ(bot.GetDisconnectReason(), refusal.m_uiReason);
	EXPECT_TRUE(bots.WaitForLine(refusal.m_Warning));
	// An empty log shows the server sent nothing before the refusal.
	EXPECT_TRUE(bot.GetLog().empty());
	// No chat line from Bob shows the refused client never reached the game.
	EXPECT_FALSE(server.HasLine("Bob: "));
}

// The two-rule rows put the checks in this order: ban, protocol version, minimum client version,
// password, name validity, game, name in use, then a full server. Warnings that show the address
// instead of a name come from checks made before the name is accepted.
INSTANTIATE_TEST_SUITE_P(Sessions, HandshakeRefusal,
	::testing::Values(tRefusal{"Protocol28", {}, [](tHandshake& h) { h.m_uiProtocolVersion = 28; },
						  "CONNECT: 127.0.0.1 (28) revoked connection [UNSUPPORTED CLIENT]", 2},
		tRefusal{"VersionBelowMinimum", {{"minclientversion", "1.0.0.1"}}, nullptr,
			"CONNECT: 127.0.0.1 revoked connection [UNSUPPORTED CLIENT]", 2},
		tRefusal{"WrongPassword", {{"password", "secret"}}, [](tHandshake& h) { h.m_Password = "guess"; },
			"CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]", 4},
		tRefusal{"MissingPassword", {{"password", "secret"}}, nullptr,
			"CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]", 4},
		tRefusal{"EmptyName", {}, [](tHandshake& h) { h.m_Name.clear(); },
			"CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]", 9},
		tRefusal{"Name32Bytes", {}, [](tHandshake& h) { h.m_Name = std::string(32, 'n'); },
			"CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]", 9},
		tRefusal{"NameStartingWithZero", {}, [](tHandshake& h) { h.m_Name = std::string(1, '\0') + "Bob"; },
			"CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]", 9},
		tRefusal{"WrongGame", {}, [](tHandshake& h) { h.m_ucGame = 3; }, "CONNECT: Bob revoked connection [WRONG GAME]", 3},
		tRefusal{"ConsoleInLowerCase", {}, [](tHandshake& h) { h.m_Name = "console"; },
			"CONNECT: console revoked connection [NICKNAME IN USE]", 12},
		tRefusal{"TakenNameInOtherCase", {}, [](tHandshake& h) { h.m_Name = "zED"; },
			"CONNECT: zED revoked connection [NICKNAME IN USE]", 12, {"Zed"}},
		tRefusal{"Banned", {}, nullptr, "CONNECT: 127.0.0.1 revoked connection [BANNED]", 7, {},
			"server.banIP('127.0.0.1')\n"},
		// Two rules broken at once, one row for each pair of neighbouring checks.
		tRefusal{"BannedWithProtocol28", {}, [](tHandshake& h) { h.m_uiProtocolVersion = 28; },
			"CONNECT: 127.0.0.1 revoked connection [BANNED]", 7, {}, "server.banIP('127.0.0.1')\n"},
		tRefusal{"Protocol28BelowMinimum", {{"minclientversion", "1.0.0.1"}},
			[](tHandshake& h) { h.m_uiProtocolVersion = 28; },
			"CONNECT: 127.0.0.1 (28) revoked connection [UNSUPPORTED CLIENT]", 2},
		tRefusal{"BelowMinimumWithWrongPassword", {{"minclientversion", "1.0.0.1"}, {"password", "secret"}},
			[](tHandshake& h) { h.m_Password = "guess"; }, "CONNECT: 127.0.0.1 revoked connection [UNSUPPORTED CLIENT]", 2},
		tRefusal{"WrongPasswordWithOverlongName", {{"password", "secret"}},
			[](tHandshake& h) {
				// The password refusal wins over the 32-byte name, so the password is checked
				// before the name's length.
				h.m_Password = "guess";
				h.m_Name = std::string(32, 'n');
			},
			"CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]", 4},
		tRefusal{"EmptyNameWithWrongGame", {},
			[](tHandshake& h) {
				// The name refusal wins over the wrong game; the warning gives the address because
				// the name is empty.
				h.m_Name.clear();
				h.m_ucGame = 3;
			},
			"CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]", 9},
		tRefusal{"WrongGameWithTakenName", {},
			[](tHandshake& h) {
				// "console" would be refused as a taken name, but the wrong game is reported
				// first.
				h.m_Name = "console";
				h.m_ucGame = 3;
			},
			"CONNECT: console revoked connection [WRONG GAME]", 3},
		tRefusal{"TakenNameOnAFullServer", {{"maxplayers", "1"}}, [](tHandshake& h) { h.m_Name = "ZED"; },
			"CONNECT: ZED revoked connection [NICKNAME IN USE]", 12, {"Zed"}}),
	[](const ::testing::TestParamInfo<tRefusal>& info) { return std::string(info.param.m_Name); });

TEST(Sessions, AcceptedHandshakesAtTheEdges)
{
	CServerProcess server;
	server.WriteConfig({{"minclientversion", "1.0.0.1"}, {"password", "secret"}});
	ASSERT_TRUE(StartListening(server));
	CSessionBots bots(server);
	tJoinRequest higherMinor = JoinAs("Minor");
	// The default handshake falls below the minimum, but raising the second part with the last
	// part at zero is accepted, so an earlier part outweighs a later one.
	higherMinor.m_Handshake.m_uiVersion[1] = 1;
	higherMinor.m_Handshake.m_uiVersion[3] = 0;
	higherMinor.m_Handshake.m_Password = "secret";
	// 31 bytes is accepted where 32 is refused in Name32Bytes.
	tJoinRequest longName = JoinAs(std::string(31, 'L'));
	// The last part set to 1 lets this bot meet the minimum that the default handshake misses.
	longName.m_Handshake.m_uiVersion[3] = 1;
	longName.m_Handshake.m_Password = "secret";
	EXPECT_TRUE(bots.JoinAll({higherMinor, longName}));
	// No refusal is logged for either join.
	EXPECT_FALSE(server.HasLine("revoked connection"));
}

TEST(Sessions, AThirdPlayerFindsTheServerFull)
{
	CServerProcess server;
	// With two slots, two joins fill the server.
	server.WriteConfig({{"maxplayers", "2"}});
	ASSERT_TRUE(StartListening(server));
	CSessionBots bots(server);
	ASSERT_TRUE(bots.JoinAll({JoinAs("One"), JoinAs("Two")}));
	CBotClient& third = bots.Connect("Three");
	ASSERT_TRUE(bots.WaitForConnection(third));
	// The send result is not checked; the disconnect below shows it arrived.
	SendHandshake(third, Handshake("Three"));
	ASSERT_TRUE(bots.WaitForDisconnect(third));
	// The reason on the wire for a full server.
	EXPECT_EQ(third.GetDisconnectReason(), 1u);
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
	// Digests in the order of the anticheat XML, so the answer matches and the join completes.
	CBotClient* pFirst = bots.Join(JoinAs("First", {DigestOf(kFirstFile), DigestOf(kSecondFile)}));
	ASSERT_NE(pFirst, nullptr);
	// The whole log in order: nothing extra arrives, and the welcome and lists follow the
	// anticheat request and variables.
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
	// The first client takes slot 0.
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
	// The list holds the joined client and the console, at index 255.
	ASSERT_EQ(list.m_Clients.size(), 2u);
	EXPECT_EQ(list.m_Clients[0].first, 0u);
	EXPECT_EQ(list.m_Clients[0].second.m_Name, "First");
	EXPECT_EQ(list.m_Clients[0].second.m_ucFlags, 0);
	EXPECT_EQ(list.m_Clients[0].second.m_ucGame, 1);
	// A client that has not spawned has player id -1.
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
	// First's log was cleared, so only what the second join caused shows up there.
	CBotClient* pSecond = bots.Join(JoinAs("Second", {DigestOf(kFirstFile), DigestOf(kSecondFile)}));
	ASSERT_NE(pSecond, nullptr);
	ASSERT_TRUE(bots.WaitForMessage(*pFirst, SERVER_CLIENT_ADDED));
	// First hears only of the new client, not the whole list again.
	EXPECT_EQ(ReceivedIds(*pFirst), (std::vector<uint32_t>{SERVER_CLIENT_ADDED}));
	tClientList added;
	ASSERT_TRUE(DecodeClientAdded(Received(*pFirst, SERVER_CLIENT_ADDED)[0].m_Payload, added));
	// The second client takes slot 1.
	EXPECT_EQ(added.m_Clients[0].first, 1u);
	EXPECT_EQ(added.m_Clients[0].second.m_Name, "Second");
	ASSERT_TRUE(DecodeClientList(Received(*pSecond, SERVER_CLIENT_LIST)[0].m_Payload, list));
	// Now three entries: First, Second and the console.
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
	// The client list comes after the handshake, while the anticheat answer is still owed.
	ASSERT_TRUE(bots.WaitForMessage(bot, SERVER_CLIENT_LIST));
	// Ready and chat sent before the answer must both be dropped.
	SendReady(bot);
	SendChat(bot, "too early");
	// The answer lets the next chat line through; the server handles a client's messages in
	// order, so once that line is back the early ones have been handled.
	SendAnticheatReply(bot, {DigestOf(kFirstFile), DigestOf(kSecondFile)});
	SendChat(bot, "answered");
	ASSERT_TRUE(bots.WaitForMessage(bot, SERVER_CHAT));
	ASSERT_TRUE(bots.WaitForLine("Early: answered"));
	// No resource information arrived, so the early ready was dropped.
	EXPECT_TRUE(Received(bot, SERVER_RESOURCE_INFORMATION).empty());
	ASSERT_EQ(Received(bot, SERVER_CHAT).size(), 1u);
	EXPECT_EQ(ChatOf(Received(bot, SERVER_CHAT)[0]).m_Text, "Early: answered");
	// The early chat line was never logged.
	EXPECT_FALSE(server.HasLine("Early: too early"));

	// Ready again, now after the answer passed, completes the join.
	SendReady(bot);
	ASSERT_TRUE(bots.WaitForMessage(bot, SERVER_JOIN_COMPLETE));
	// A second answer, once passed, is dropped like any message out of turn.
	SendAnticheatReply(bot, {});
	SendChat(bot, "in time");
	// The second chat line arrives, so the ignored answer did not stop later messages.
	ASSERT_TRUE(bots.WaitForMessage(bot, SERVER_CHAT, 2));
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
		// Bytes cut from the end of the answer.
		size_t m_Cut = 0;
	};
	// Each row answers wrongly in a different way; a path in the warning names the first file
	// whose digest failed.
	const tAnswer answers[] = {
		{"TooFew", {DigestOf(kFirstFile)}, "CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED]"},
		{"TooMany", {DigestOf(kFirstFile), DigestOf(kSecondFile), DigestOf(kSecondFile)},
			"CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED]"},
		{"Swapped", {DigestOf(kSecondFile), DigestOf(kFirstFile)},
			"CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED - data/first.dat]"},
		{"SecondWrong", {DigestOf(kFirstFile), DigestOf("other")},
			"CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED - data/second.dat]"},
		{"CutInsideTheSecondDigest", {DigestOf(kFirstFile), DigestOf(kSecondFile)},
			"CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED - data/second.dat]", 8},
		{"CutInsideTheCount", {}, "CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED]", 1},
	};
	for (const tAnswer& answer : answers)
	{
		CBotClient& bot = bots.Connect(answer.m_Name);
		ASSERT_TRUE(bots.WaitForConnection(bot));
		SendHandshake(bot, Handshake(answer.m_Name));
		ASSERT_TRUE(bots.WaitForMessage(bot, SERVER_ANTICHEAT_REQUEST));
		// The count, then each digest's sixteen bytes.
		std::vector<uint8_t> payload(4);
		payload[0] = static_cast<uint8_t>(answer.m_Digests.size());
		for (const CMD5Hash::Digest& digest : answer.m_Digests)
			payload.insert(payload.end(), digest.begin(), digest.end());
		// With two digests and a cut of 8, 36 bytes shrink to 28: the count, the first digest and
		// half the second. With no digests and a cut of 1, three bytes of count remain.
		payload.resize(payload.size() - answer.m_Cut);
		ASSERT_TRUE(SendFramed(bot, CLIENT_ANTICHEAT_REPLY, payload));
		ASSERT_TRUE(bots.WaitForDisconnect(bot)) << answer.m_Name;
		// Every wrong answer gets the same reason.
		EXPECT_EQ(bot.GetDisconnectReason(), 14u) << answer.m_Name;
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
		// Chat from a player arrives with colour 1.
		EXPECT_EQ(chat.m_uiColour, 1u);
	}
	EXPECT_TRUE(m_Bots.WaitForLine("Ann: hello there"));
}

using SessionsWithAnn = SessionWithAnn;

TEST_F(SessionsWithAnn, ControlBytesInChatAreNotWrittenToTheTerminal)
{
	// An escape sequence and a newline inside the chat text.
	SendChat(*m_pAnn, "red \x1b[31m\nfake line");
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT));
	EXPECT_EQ(ChatOf(Received(*m_pAnn, SERVER_CHAT)[0]).m_Text, "Ann: red \x1b[31m\nfake line");
	// Clients get the bytes unchanged, while the server's log shows each control byte as '?', so
	// the line cannot start a new log line or change the terminal.
	EXPECT_TRUE(m_Bots.WaitForLine("Ann: red ?[31m?fake line"));
}

TEST_F(SessionsWithAnn, CommandsFromPlayersRunNothingTheyMayNotRun)
{
	// Built-in commands are for the operator; long parameters are dropped before any lookup.
	SendCommand(*m_pAnn, "say", std::string(255, 'p'));
	// 255 bytes of parameters still run nothing, as say is for the operator; 256 bytes are dropped
	// before any lookup.
	SendCommand(*m_pAnn, "say", std::string(256, 'p'));
	SendCommand(*m_pAnn, "quit", "");
	SendCommand(*m_pAnn, "nonsense", "");
	ASSERT_TRUE(m_Bots.Barrier(*m_pAnn));
	// Only the barrier's line came back, so none of the commands produced chat.
	ASSERT_EQ(Received(*m_pAnn, SERVER_CHAT).size(), 1u) << "only the barrier's own line";
	EXPECT_EQ(ChatOf(Received(*m_pAnn, SERVER_CHAT)[0]).m_Text, "Ann: barrier 1");
	EXPECT_FALSE(m_Server.HasLine("is not recognized"));
	EXPECT_EQ(m_pAnn->GetState(), CBotClient::STATE_CONNECTED);
}

TEST_F(SessionsWithTwo, QuitTellsTheOthersAndFreesTheSlot)
{
	// The reason Ann gives is the one she is disconnected with.
	SendQuit(*m_pAnn, 6);
	ASSERT_TRUE(m_Bots.WaitForDisconnect(*m_pAnn));
	EXPECT_EQ(m_pAnn->GetDisconnectReason(), 6u);
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pBen, SERVER_CLIENT_REMOVED));
	uint32_t index = 99;
	ASSERT_TRUE(DecodeClientRemoved(Received(*m_pBen, SERVER_CLIENT_REMOVED)[0].m_Payload, index));
	// Ben hears that slot 0, Ann's, was removed.
	EXPECT_EQ(index, 0u);

	// A transport disconnect is a quit too, and the freed slot is the next one given.
	m_pBen->Disconnect(6);
	// Ben's transport disconnect freed slot 1 too, and Carl is given Ann's slot 0.
	CBotClient* pCarl = m_Bots.Join(JoinAs("Carl"));
	ASSERT_NE(pCarl, nullptr);
	tWelcome welcome;
	ASSERT_TRUE(DecodeWelcome(Received(*pCarl, SERVER_WELCOME)[0].m_Payload, welcome));
	EXPECT_EQ(welcome.m_uiIndex, 0u);
	// Names of players who left can be taken again.
	EXPECT_NE(m_Bots.Join(JoinAs("Ann")), nullptr);
	EXPECT_NE(m_Bots.Join(JoinAs("Ben")), nullptr);
}
