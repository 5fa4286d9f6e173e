// The game port of the real server: connections from bots, bad traffic, the network thread
// and the query protocol.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <enet/enet.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BotGroup.h"
#include "BotMessages.h"
#include "DatagramSocket.h"
#include "Engine/VantorStream.h"
#include "Multiplayer/QueryProtocol.h"
#include "Multiplayer/QuillonGameProtocolHandler.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;
using namespace Vantor3D;

namespace
{
	// Logged once per connection attempt from loopback; tests count it to learn how many connects
	// the server has seen.
	constexpr const char* kConnectLine = "CONNECT: 127.0.0.1 is attempting to connect";

	// Counts are cumulative over the whole output, so callers pass a total, not a count for this
	// call.
	bool ServeUntilLines(CServerProcess& server, CBotGroup& bots, const std::string& text, size_t count)
	{
		return Serve(server, bots, [&] { return server.CountLines(text) >= count; });
	}

	// The request is serialised by WriteQueryRequest into a growing stream, and its bytes are
	// copied out.
	std::vector<uint8_t> RequestBytes(const tQueryRequest& request)
	{
		CUnlimitedStream stream;
		WriteQueryRequest(&stream, request);
		return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetLength());
	}

	// Only the three selectors are set; the other fields keep the defaults of tQueryRequest, such
	// as the version that QueryAnswersEachRequestShape changes.
	tQueryRequest Information(uint8_t flags, uint8_t information = 0, uint8_t players = 0)
	{
		tQueryRequest request;
		request.m_ucFlags = flags;
		request.m_ucInformation = information;
		request.m_ucPlayerSelector = players;
		return request;
	}

	// A fixed request and the answer it gets, used as a marker that every datagram sent before it
	// has been handled.
	const std::vector<uint8_t> kShortRequest = {0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 2};
	const std::vector<uint8_t> kShortAnswer = {0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 0x80};

	// Sends the datagrams, then the short request; true when the first thing back is the
	// short answer, that is when none of the datagrams was answered.
	bool NoneAnswered(CServerProcess& server, const std::vector<std::vector<uint8_t>>& datagrams)
	{
		// All datagrams go from one socket to one port, and the first thing received must be the
		// marker answer. Any answer to an earlier datagram would arrive first and make the result
		// false.
		CDatagramSocket socket;
		for (const auto& datagram : datagrams)
			socket.SendTo(kLoopback, server.GetPort(), datagram);
		socket.SendTo(kLoopback, server.GetPort(), kShortRequest);
		std::vector<uint8_t> answer;
		return socket.Receive(answer, kPatience) && answer == kShortAnswer;
	}

	// A new socket each time, so an answer left over from an earlier request can never be read
	// here.
	bool Ask(CServerProcess& server, const std::vector<uint8_t>& request, std::vector<uint8_t>& answer)
	{
		CDatagramSocket socket;
		return socket.SendTo(kLoopback, server.GetPort(), request) && socket.Receive(answer, kPatience);
	}

	bool AskAll(CServerProcess& server, tQueryAnswer& answer)
	{
		std::vector<uint8_t> bytes;
		// Asks for every flag, every information field and the whole player list, then parses the
		// answer; false when either the round trip or the parse fails.
		return Ask(server, RequestBytes(Information(QUERYFLAG_ALL, QUERYINFO_ALL, QUERYPLAYER_ALL)), bytes) &&
			ReadQueryAnswer(bytes.data(), bytes.size(), answer);
	}

	// Asks for the player count and the whole player list (flags bits 0 and 1, information
	// selector bit 5, player selector 3) until the answer is the expected one, or patience
	// runs out; the last answer.
	std::vector<uint8_t> AskForPlayersUntil(CServerProcess& server, CSessionBots& bots,
		const std::vector<uint8_t>& expected)
	{
		std::vector<uint8_t> request =
			RequestBytes(Information(QUERYFLAG_INFORMATION | QUERYFLAG_PLAYERS, QUERYINFO_PLAYERS, QUERYPLAYER_ALL));
		std::vector<uint8_t> answer;
		// Each try sends a new request while the bots keep running, since the server's list can
		// trail behind joins and leaves.
		bots.RunUntil([&] { return Ask(server, request, answer) && answer == expected; });
		return answer;
	}

	// The answer to that request: the player count, the entry count, the player selector
	// (only with entries) and the entries.
	std::vector<uint8_t> PlayersAnswer(uint8_t players, const std::vector<std::vector<uint8_t>>& entries)
	{
		std::vector<uint8_t> bytes = {0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 0x81, 1, 3, 0x20, players,
			static_cast<uint8_t>(entries.size())};
		if (!entries.empty())
			bytes.push_back(QUERYPLAYER_ALL);
		for (const auto& entry : entries)
			bytes.insert(bytes.end(), entry.begin(), entry.end());
		return bytes;
	}

	// One entry: the slot, then the name as a query string (length plus one, text, zero).
	std::vector<uint8_t> PlayerEntry(uint8_t slot, const std::string& name)
	{
		// For example, slot 2 with "Cy" gives {2, 3, 'C', 'y', 0}.
		std::vector<uint8_t> bytes = {slot, static_cast<uint8_t>(name.size() + 1)};
		bytes.insert(bytes.end(), name.begin(), name.end());
		bytes.push_back(0);
		return bytes;
	}

	// The server's process id, found through the executable copied into its folder.
	pid_t FindServerPid(const CServerProcess& server)
	{
		std::string executable = server.GetFolder() + "/zelkor-server";
		// Each /proc/<pid>/exe link is compared with the copied executable's path. readlink does
		// not add a terminator, so the length it returns builds the string, and one byte of the
		// buffer is left spare.
		std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
		// If /proc cannot be opened, the loop never runs and -1 is returned, which the callers'
		// ASSERT_GT rejects.
		while (dirent* pEntry = proc ? readdir(proc.get()) : nullptr)
		{
			char target[4096];
			std::string link = std::string("/proc/") + pEntry->d_name + "/exe";
			ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
			if (length > 0 && std::string(target, static_cast<size_t>(length)) == executable)
				return static_cast<pid_t>(atoi(pEntry->d_name));
		}
		return -1;
	}

	bool HasThread(pid_t pid, const std::string& name)
	{
		// /proc/<pid>/task holds one entry per thread, and each entry's comm file holds that
		// thread's name.
		std::string tasks = "/proc/" + std::to_string(pid) + "/task";
		std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(tasks.c_str()), closedir);
		while (dirent* pEntry = folder ? readdir(folder.get()) : nullptr)
		{
			std::ifstream comm(tasks + "/" + pEntry->d_name + "/comm");
			std::string text;
			if (std::getline(comm, text) && text == name)
				return true;
		}
		return false;
	}

	// The parameter picks multithreaded true or false, so each test below runs once in each mode.
	class NetworkModes : public ::testing::TestWithParam<bool>
	{
	protected:
		// Appends the mode's key to the caller's keys, so every configuration in the suite carries
		// it.
		tKeys Keys(tKeys keys = {}) const
		{
			keys.push_back({"multithreaded", GetParam() ? "true" : "false"});
			return keys;
		}

		CServerProcess m_Server;
	};
}

TEST_P(NetworkModes, BotConnectionIsLogged)
{
	m_Server.WriteConfig(Keys());
	ASSERT_TRUE(StartListening(m_Server));
	EXPECT_TRUE(
		m_Server.HasLine("Server is now listening on port " + std::to_string(m_Server.GetPort()) + " max players 32..."));
	CBotGroup bots;
	ASSERT_TRUE(bots.Add("a").Connect(kLoopback, m_Server.GetPort()));
	// The connect line shows the server saw the attempt, and the next wait confirms that the bot
	// itself finished connecting.
	ASSERT_TRUE(ServeUntilLines(m_Server, bots, kConnectLine, 1));
	EXPECT_TRUE(Serve(m_Server, bots, [&] { return bots[0].GetState() == CBotClient::STATE_CONNECTED; }));
	EXPECT_EQ(StopServer(m_Server), 0);
}

TEST_P(NetworkModes, MessagesAndBadFramesLeaveConnectionsStanding)
{
	m_Server.WriteConfig(Keys());
	ASSERT_TRUE(StartListening(m_Server));
	CBotGroup bots;
	CBotClient& sender = bots.Add("sender");
	CBotClient& bystander = bots.Add("bystander");
	ASSERT_TRUE(sender.Connect(kLoopback, m_Server.GetPort()));
	ASSERT_TRUE(bystander.Connect(kLoopback, m_Server.GetPort()));
	ASSERT_TRUE(Serve(m_Server, bots, [&] { return bots.AllInState(CBotClient::STATE_CONNECTED); }));

	tHandshake handshake;
	handshake.m_Name = "sender";
	EXPECT_TRUE(SendHandshake(sender, handshake));
	// Framed messages with an unknown id 250 and the largest 32-bit id must not cost the sender
	// its connection. An empty unframed send is refused on the bot side.
	EXPECT_TRUE(SendFramed(sender, 250, {1, 2, 3}));
	EXPECT_TRUE(SendFramed(sender, 0xFFFFFFFF, {}));
	EXPECT_FALSE(SendUnframed(sender, {}));
	// Raw frames that are short, cut off or unknown, which the server must drop while keeping the
	// connection.
	const std::vector<uint8_t> badFrames[] = {{0x02}, {0x02, 0x34, 0x52, 0x54, 1, 0, 0},
		{0x02, 0x34, 0x52, 0x55, 1, 0, 0, 0}, {0xFF}};
	for (const auto& frame : badFrames)
		EXPECT_TRUE(SendUnframed(sender, frame));
	// Everything above was taken in once a later connection is logged.
	CBotClient& late = bots.Add("late");
	ASSERT_TRUE(late.Connect(kLoopback, m_Server.GetPort()));
	// Three connect lines: sender, bystander and late.
	ASSERT_TRUE(ServeUntilLines(m_Server, bots, kConnectLine, 3));
	ASSERT_TRUE(Serve(m_Server, bots, [&] { return late.GetState() == CBotClient::STATE_CONNECTED; }));
	EXPECT_EQ(sender.GetState(), CBotClient::STATE_CONNECTED);
	EXPECT_EQ(bystander.GetState(), CBotClient::STATE_CONNECTED);
	EXPECT_EQ(StopServer(m_Server), 0);
}

TEST_P(NetworkModes, QueryAnswersEachRequestShape)
{
	// The name, mode and player limit set here come back in the full answer below.
	tKeys keys = Keys({{"servername", "Harbour Nights"}, {"gamemode", "Freeroam"}, {"maxplayers", "20"}});
	m_Server.WriteConfig(keys);
	ASSERT_TRUE(StartListening(m_Server));
	// A connected bot sees none of this.
	CBotGroup bots;
	ASSERT_TRUE(bots.Add("watcher").Connect(kLoopback, m_Server.GetPort()));
	ASSERT_TRUE(Serve(m_Server, bots, [&] { return bots[0].GetState() == CBotClient::STATE_CONNECTED; }));

	std::vector<uint8_t> answer;
	// The short request gets its fixed answer, and a request with no flags gets only the header
	// bytes.
	ASSERT_TRUE(Ask(m_Server, kShortRequest, answer));
	EXPECT_EQ(answer, kShortAnswer);
	ASSERT_TRUE(Ask(m_Server, RequestBytes(Information(0)), answer));
	EXPECT_EQ(answer, (std::vector<uint8_t>{0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 0x81, 1, 0}));

	tQueryRequest version2 = Information(0);
	// A request carrying version 2 must go unanswered.
	version2.m_ucVersion = 2;
	EXPECT_TRUE(NoneAnswered(m_Server, {RequestBytes(version2)}));

	tQueryAnswer all;
	ASSERT_TRUE(AskAll(m_Server, all));
	EXPECT_EQ(all.m_ucGame, 1);
	EXPECT_EQ(all.m_ucInformation, QUERYINFO_ALL);
	EXPECT_EQ(all.m_ProductName, "Zelkor");
	EXPECT_EQ(all.m_ucPassword, kAnswerPasswordNotSet);
	EXPECT_EQ(all.m_ServerName, "Harbour Nights");
	EXPECT_EQ(all.m_GameMode, "Freeroam");
	// No map is configured, so the name is empty.
	EXPECT_EQ(all.m_MapName, "");
	// The console is never a player: no count, no entry.
	EXPECT_EQ(all.m_ucPlayers, 0);
	EXPECT_EQ(all.m_ucMaximumPlayers, 20);
	EXPECT_TRUE(all.m_Players.empty());
	ASSERT_FALSE(all.m_Rules.empty());
	// The server's own Version rule always comes first, before any configured rule.
	EXPECT_EQ(all.m_Rules[0].m_Name, "Version");
	EXPECT_EQ(all.m_Rules[0].m_Value, "1.7.0");

	// Processing the bot's events here would reveal a disconnect caused by the query traffic.
	bots.Update();
	EXPECT_EQ(bots[0].GetState(), CBotClient::STATE_CONNECTED);
	EXPECT_EQ(StopServer(m_Server), 0);
}

TEST_P(NetworkModes, QueryCutAtAnyFieldOrGarbledGetsNoAnswer)
{
	m_Server.WriteConfig(Keys());
	ASSERT_TRUE(StartListening(m_Server));
	CBotGroup bots;
	ASSERT_TRUE(bots.Add("watcher").Connect(kLoopback, m_Server.GetPort()));
	ASSERT_TRUE(Serve(m_Server, bots, [&] { return bots[0].GetState() == CBotClient::STATE_CONNECTED; }));

	// The full request also asks for extra player data. Every strict prefix of it, from 0 bytes up
	// to one byte short, is sent, plus a lone 0xFF.
	std::vector<uint8_t> full =
		RequestBytes(Information(QUERYFLAG_ALL, QUERYINFO_ALL, QUERYPLAYER_ALL | QUERYPLAYER_EXTRA));
	std::vector<std::vector<uint8_t>> datagrams;
	for (size_t length = 0; length < full.size(); ++length)
		datagrams.emplace_back(full.begin(), full.begin() + static_cast<long>(length));
	datagrams.push_back({0xFF});
	// A fixed seed makes the garbage the same on every run; lengths range from 1 to 600 bytes.
	std::mt19937 random(1009);
	for (int i = 0; i < 100; ++i)
	{
		std::vector<uint8_t> bytes(1 + random() % 600);
		for (uint8_t& byte : bytes)
			byte = static_cast<uint8_t>(random());
		// Half of them carry the query marker, so they reach the query parser.
		if (i % 2 == 0 && bytes.size() >= 2)
			bytes[0] = bytes[1] = 0xFF;
		// If the bytes after the marker happen to match those of a real request, byte 2 is
		// changed, so no random datagram is well formed by chance.
		if (bytes.size() >= 6 && bytes[2] == 'Q' && bytes[3] == 'G' && bytes[4] == 'P' && bytes[5] == 0)
			bytes[2] = 'X';
		datagrams.push_back(std::move(bytes));
	}
	EXPECT_TRUE(NoneAnswered(m_Server, datagrams));

	bots.Update();
	EXPECT_EQ(bots[0].GetState(), CBotClient::STATE_CONNECTED);
	EXPECT_EQ(StopServer(m_Server), 0);
}

TEST_P(NetworkModes, QueryListsEveryPlayerInSlotOrder)
{
	m_Server.WriteConfig(Keys());
	ASSERT_TRUE(StartListening(m_Server));
	CSessionBots bots(m_Server);
	// Names at both ends of what a handshake accepts: 1 and 31 bytes.
	const std::string shortest = "a";
	// The name must be exactly 31 bytes, or the edge the test claims to cover is lost.
	const std::string longest = "Thirty-one-bytes-of-player-name";
	ASSERT_EQ(longest.size(), 31u);
	// One after the other, so each takes the next slot.
	CBotClient* pShortest = bots.Join(JoinAs(shortest));
	CBotClient* pLongest = bots.Join(JoinAs(longest));
	CBotClient* pCy = bots.Join(JoinAs("Cy"));
	ASSERT_TRUE(pShortest && pLongest && pCy);
	std::vector<uint8_t> expected =
		PlayersAnswer(3, {PlayerEntry(0, shortest), PlayerEntry(1, longest), PlayerEntry(2, "Cy")});
	EXPECT_EQ(AskForPlayersUntil(m_Server, bots, expected), expected);

	// A player leaves: its entry goes, the others keep their slots.
	pLongest->Disconnect(kClientQuitReason);
	expected = PlayersAnswer(2, {PlayerEntry(0, shortest), PlayerEntry(2, "Cy")});
	EXPECT_EQ(AskForPlayersUntil(m_Server, bots, expected), expected);

	// A newcomer takes the free slot and is listed there, not last.
	CBotClient* pDee = bots.Join(JoinAs("Dee"));
	ASSERT_NE(pDee, nullptr);
	expected = PlayersAnswer(3, {PlayerEntry(0, shortest), PlayerEntry(1, "Dee"), PlayerEntry(2, "Cy")});
	EXPECT_EQ(AskForPlayersUntil(m_Server, bots, expected), expected);

	// Once everybody has gone only the console is left, and it is no player.
	for (CBotClient* pBot : {pShortest, pCy, pDee})
		pBot->Disconnect(kClientQuitReason);
	expected = PlayersAnswer(0, {});
	EXPECT_EQ(AskForPlayersUntil(m_Server, bots, expected), expected);
	EXPECT_EQ(StopServer(m_Server), 0);
}

// Gives the two runs readable names instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Threading, NetworkModes, ::testing::Bool(),
	[](const auto& info) { return info.param ? "Multithreaded" : "MainThread"; });

TEST(Network, ThreadLivesOnlyWhilePeersAreConnected)
{
	CServerProcess server;
	server.WriteConfig({{"multithreaded", "true"}});
	ASSERT_TRUE(StartListening(server));
	// Thread names are read from /proc, so the process id is needed.
	pid_t pid = FindServerPid(server);
	ASSERT_GT(pid, 0);
	EXPECT_FALSE(HasThread(pid, "NetworkThread"));
	for (size_t round = 1; round <= 2; ++round)
	{
		CBotGroup bots;
		ASSERT_TRUE(bots.Add("a").Connect(kLoopback, server.GetPort()));
		ASSERT_TRUE(bots.Add("b").Connect(kLoopback, server.GetPort()));
		// Connect lines add up across rounds: 2 after the first round and 4 after the second. The
		// second round shows the thread starts again after it has ended.
		ASSERT_TRUE(ServeUntilLines(server, bots, kConnectLine, 2 * round));
		EXPECT_TRUE(Serve(server, bots, [&] { return HasThread(pid, "NetworkThread"); }));
		bots[0].Disconnect(kClientQuitReason);
		// One peer still connected: the thread stays; a query round trip lets frames pass.
		tQueryAnswer answer;
		ASSERT_TRUE(AskAll(server, answer));
		EXPECT_TRUE(HasThread(pid, "NetworkThread"));
		bots[1].Disconnect(kClientQuitReason);
		// The last peer is gone, so the thread must end while the server keeps running.
		EXPECT_TRUE(Serve(server, bots, [&] { return !HasThread(pid, "NetworkThread"); }));
	}
	EXPECT_EQ(StopServer(server), 0);
}

TEST(Network, WithoutMultithreadingNoNetworkThread)
{
	CServerProcess server;
	server.WriteConfig();
	ASSERT_TRUE(StartListening(server));
	pid_t pid = FindServerPid(server);
	ASSERT_GT(pid, 0);
	CBotGroup bots;
	ASSERT_TRUE(bots.Add("a").Connect(kLoopback, server.GetPort()));
	ASSERT_TRUE(ServeUntilLines(server, bots, kConnectLine, 1));
	tQueryAnswer answer;
	ASSERT_TRUE(AskAll(server, answer));
	EXPECT_FALSE(HasThread(pid, "NetworkThread"));
	EXPECT_EQ(StopServer(server), 0);
}

TEST(Query, PasswordStateAndServerNameFollowTheConfiguration)
{
	// Each case pairs a configuration with the password byte and server name the answer must
	// carry.
	struct
	{
		tKeys m_Keys;
		uint8_t m_ucPassword;
		std::string m_ServerName;
	} cases[] = {
		{{}, 4, ""},
		{{{"password", "letmein"}}, 5, ""},
		// The configuration keeps 63 characters of a server name; the answer carries them all.
		{{{"servername", std::string(300, 'n')}}, 4, std::string(63, 'n')},
	};
	for (const auto& entry : cases)
	{
		CServerProcess server;
		server.WriteConfig(entry.m_Keys);
		ASSERT_TRUE(StartListening(server));
		tQueryAnswer answer;
		ASSERT_TRUE(AskAll(server, answer));
		EXPECT_EQ(answer.m_ucPassword, entry.m_ucPassword) << entry.m_ServerName;
		EXPECT_EQ(answer.m_ServerName, entry.m_ServerName);
		EXPECT_EQ(StopServer(server), 0);
	}
}

TEST(Query, ThreeHundredRulesAreCappedAt255)
{
	std::string rules;
	// With the server's Version rule these 300 rules would make 301, but the answer stops at 255.
	for (int i = 0; i < 300; ++i)
		rules += "\t<rule name=\"rule" + std::to_string(i) + "\" value=\"" + std::to_string(i) + "\"/>\n";
	CServerProcess server;
	server.WriteConfig({}, rules);
	ASSERT_TRUE(StartListening(server));
	std::vector<uint8_t> bytes;
	ASSERT_TRUE(Ask(server, RequestBytes(Information(QUERYFLAG_RULES)), bytes));
	tQueryAnswer answer;
	ASSERT_TRUE(ReadQueryAnswer(bytes.data(), bytes.size(), answer));
	ASSERT_EQ(answer.m_Rules.size(), 255u);
	EXPECT_EQ(answer.m_Rules[0].m_Name, "Version");
	// Version takes index 0, so index 254 holds rule253 and rules 254 to 299 are dropped.
	EXPECT_EQ(answer.m_Rules[254].m_Name, "rule253");
	EXPECT_LE(bytes.size(), kMaximumQueryAnswer);
	EXPECT_EQ(StopServer(server), 0);
}

TEST(Query, AnAnswerCutToOneDatagramStillListsEveryPlayer)
{
	// Rules of the longest texts an answer carries (254 bytes each side) would fill two
	// datagrams; the players come before them.
	constexpr size_t kRuleEntrySize = 2 * (2 + kQueryStringLimit);
	// Each rule is "rule<i>" padded with 'n' to the string limit and paired with a value of that
	// many 'v'.
	std::string rules;
	for (int i = 0; i < 250; ++i)
	{
		std::string name = "rule" + std::to_string(i);
		name.resize(kQueryStringLimit, 'n');
		rules += "\t<rule name=\"" + name + "\" value=\"" + std::string(kQueryStringLimit, 'v') + "\"/>\n";
	}
	CServerProcess server;
	server.WriteConfig({}, rules);
	ASSERT_TRUE(StartListening(server));
	CSessionBots bots(server);
	const std::string first(31, 'f');
	const std::string second(31, 's');
	ASSERT_NE(bots.Join(JoinAs(first)), nullptr);
	ASSERT_NE(bots.Join(JoinAs(second)), nullptr);

	std::vector<uint8_t> bytes;
	tQueryAnswer answer;
	// Retried until both players are listed; the answer is reset each time so a failed parse
	// leaves no stale entries.
	ASSERT_TRUE(bots.RunUntil([&] {
		answer = tQueryAnswer();
		return Ask(server, RequestBytes(Information(QUERYFLAG_ALL, QUERYINFO_ALL, QUERYPLAYER_ALL)), bytes) &&
			ReadQueryAnswer(bytes.data(), bytes.size(), answer) && answer.m_Players.size() == 2;
	}));
	EXPECT_EQ(answer.m_ucPlayers, 2);
	EXPECT_EQ(answer.m_ucPlayerSelector, QUERYPLAYER_ALL);
	EXPECT_EQ(answer.m_Players[0].m_ucSlot, 0);
	EXPECT_EQ(answer.m_Players[0].m_Name, first);
	EXPECT_EQ(answer.m_Players[1].m_ucSlot, 1);
	EXPECT_EQ(answer.m_Players[1].m_Name, second);
	// The rules are cut where the next one would no longer fit, and keep their order.
	EXPECT_LE(bytes.size(), kMaximumQueryAnswer);
	// One more full-size rule would pass the limit, so the cut falls at the last rule that still
	// fits.
	EXPECT_GT(bytes.size() + kRuleEntrySize, kMaximumQueryAnswer);
	ASSERT_GT(answer.m_Rules.size(), 2u);
	// Fewer than Version plus the 250 configured rules, so some rules were dropped, but more than
	// two were kept.
	EXPECT_LT(answer.m_Rules.size(), 251u);
	EXPECT_EQ(answer.m_Rules[0].m_Name, "Version");
	// Padding makes rule0's name start with "rule0n", so the first configured rule follows
	// Version.
	EXPECT_EQ(answer.m_Rules[1].m_Name.substr(0, 6), "rule0n");
	EXPECT_EQ(answer.m_Rules.back().m_Value, std::string(kQueryStringLimit, 'v'));
	EXPECT_EQ(StopServer(server), 0);
}

TEST(NetworkStart, UnresolvableBindAddressStopsStartUp)
{
	CServerProcess server;
	// The .invalid top-level domain is reserved and never resolves, so start-up must fail with
	// exit code 1.
	server.WriteConfig({{"bindip", "no-such-host.invalid"}});
	ASSERT_TRUE(server.Start());
	EXPECT_EQ(server.WaitForExit(), 1);
	EXPECT_TRUE(server.HasLine("Failed to start the server!"));
	EXPECT_FALSE(server.HasLine(kListeningLine));
}

TEST(NetworkStart, TakenGamePortStopsStartUp)
{
	CServerProcess server;
	// A datagram socket bound to the game port first makes the server's own bind fail.
	ENetSocket taken = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
	ENetAddress address;
	address.host = ENET_HOST_ANY;
	address.port = server.GetPort();
	ASSERT_EQ(enet_socket_bind(taken, &address), 0);
	server.WriteConfig();
	ASSERT_TRUE(server.Start());
	EXPECT_EQ(server.WaitForExit(), 1);
	EXPECT_TRUE(server.HasLine("Failed to start the server!"));
	enet_socket_destroy(taken);
}

TEST(BotTool, QueryPrintsTheAnswer)
{
	CServerProcess server;
	server.WriteConfig({{"servername", "Tool Test"}});
	ASSERT_TRUE(StartListening(server));
	CSessionBots bots(server);
	ASSERT_NE(bots.Join(JoinAs("Ann")), nullptr);
	std::vector<uint8_t> listed = PlayersAnswer(1, {PlayerEntry(0, "Ann")});
	// Waits until a query lists Ann, so the tool's output is sure to include her.
	ASSERT_EQ(AskForPlayersUntil(server, bots, listed), listed);
	std::string output = RunProgram(std::string(ZELKOR_BOT_PATH) + " query 127.0.0.1:" + std::to_string(server.GetPort()));
	EXPECT_NE(output.find("server name: Tool Test\n"), std::string::npos) << output;
	EXPECT_NE(output.find("players: 1\n"), std::string::npos) << output;
	EXPECT_NE(output.find("player list (1):\n    0 Ann\n"), std::string::npos) << output;
	EXPECT_NE(output.find("  Version = 1.7.0\n"), std::string::npos) << output;
	EXPECT_EQ(StopServer(server), 0);
}

TEST(BotTool, JoinConnectsForTheGivenTime)
{
	CServerProcess server;
	server.WriteConfig();
	ASSERT_TRUE(StartListening(server));
	// With a count of 2, the bots are named tool1 and tool2.
	std::string output = RunProgram(std::string(ZELKOR_BOT_PATH) + " join 127.0.0.1:" + std::to_string(server.GetPort()) +
		" --name tool --count 2 --time 1");
	EXPECT_NE(output.find("[tool1] connected"), std::string::npos) << output;
	EXPECT_NE(output.find("[tool2] connected"), std::string::npos) << output;
	EXPECT_TRUE(server.WaitForLine(kConnectLine));
	EXPECT_EQ(StopServer(server), 0);
}

TEST(BotTool, JoinGoesThroughTheWholeJoinWithTheAnticheatDigests)
{
	CServerProcess server;
	server.WriteFile("anticheat/game.dat", "game file\n");
	server.WriteConfig({},
		"\t<anticheat>\n\t\t<file path=\"data/game.dat\" src=\"anticheat/game.dat\"/>\n\t</anticheat>\n");
	ASSERT_TRUE(StartListening(server));
	std::string output = RunProgram(std::string(ZELKOR_BOT_PATH) + " join 127.0.0.1:" + std::to_string(server.GetPort()) +
		" --name tool --time 2 --anticheat " + server.GetFolder() + "/anticheat/game.dat");
	EXPECT_NE(output.find("[tool] joined"), std::string::npos) << output;
	EXPECT_NE(
		output.find(
			"149 anticheat request (18 bytes): 01 00 00 00 0d 64 61 74 61 2f 67 61 6d 65 2e 64 61 74 = 1 files data/game.dat"),
		std::string::npos)
		<< output;
	EXPECT_NE(output.find("= index 0 http port"), std::string::npos) << output;
	EXPECT_EQ(StopServer(server), 0);
	// No revoked connection means the server accepted the digests the tool sent.
	EXPECT_FALSE(server.HasLine("revoked connection"));
}

namespace
{
	// An IPv4 address of this host that is not a loopback address, as text; empty when it has
	// none.
	std::string FindOutsideAddress()
	{
		// getifaddrs gives a linked list that must be freed with freeifaddrs, which happens below
		// on every path after a successful call.
		ifaddrs* pAddresses = nullptr;
		if (getifaddrs(&pAddresses) != 0)
			return "";
		std::string found;
		// The loop stops at the first address found.
		for (ifaddrs* pEntry = pAddresses; pEntry && found.empty(); pEntry = pEntry->ifa_next)
		{
			// An entry can have no address at all, and those, non-IPv4 entries and loopback
			// interfaces are skipped.
			if (!pEntry->ifa_addr || pEntry->ifa_addr->sa_family != AF_INET || (pEntry->ifa_flags & IFF_LOOPBACK))
				continue;
			char text[INET_ADDRSTRLEN] = {};
			if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(pEntry->ifa_addr)->sin_addr, text, sizeof(text)))
				found = text;
		}
		freeifaddrs(pAddresses);
		return found;
	}
}

// A request from an address that has not shown it receives what is sent to it (nothing proves
// the sender of a datagram) is never answered with much more than it sent: the server is no
// amplifier. Loopback sources, tested above, get the whole answer.
TEST(Query, AnUnverifiedSourceGetsABoundedAnswer)
{
	std::string outside = FindOutsideAddress();
	// Hosts with only a loopback address cannot send from an unverified source, so the test is
	// skipped there.
	if (outside.empty())
		GTEST_SKIP() << "this host has no address outside loopback";
	std::string rules;
	// 256 long rules make a full answer far larger than the bound allows, so the cap must take
	// effect.
	for (int i = 0; i < 256; ++i)
		rules += "\t<rule name=\"rule" + std::string(100, 'r') + std::to_string(i) + "\" value=\"" + std::string(100, 'v') +
			"\"/>\n";
	CServerProcess server;
	server.WriteConfig({{"servername", "Harbour Nights"}}, rules);
	ASSERT_TRUE(StartListening(server));
	std::vector<uint8_t> request = RequestBytes(Information(QUERYFLAG_ALL, QUERYINFO_ALL, QUERYPLAYER_ALL));
	CDatagramSocket socket;
	// Sending to this host's own outside address makes the datagram's source a non-loopback
	// address.
	ASSERT_TRUE(socket.SendTo(outside.c_str(), server.GetPort(), request));
	std::vector<uint8_t> bytes;
	ASSERT_TRUE(socket.Receive(bytes, kPatience));
	tQueryAnswer answer;
	ASSERT_TRUE(ReadQueryAnswer(bytes.data(), bytes.size(), answer));
	EXPECT_EQ(answer.m_ServerName, "Harbour Nights");
	// The answer still parses and names the server, but it is at most kUnverifiedAnswerFactor
	// times the size of the request.
	EXPECT_LE(bytes.size(), CQuillonGameProtocolHandler::kUnverifiedAnswerFactor * request.size());
	EXPECT_EQ(StopServer(server), 0);
}
