// The configuration file and the command line, seen from outside the process.
#include <gtest/gtest.h>

#include <functional>

#include "BotText.h"
#include "Multiplayer/QueryProtocol.h"
#include "integration/ServerSteps.h"

using namespace ZelkorTests;
using namespace Vantor3D;

namespace
{
	// The closing line the server prints when a start fails; every refusal test checks for it, and
	// the key-or-terminal test waits on it before it ends the wait.
	constexpr const char* kFailureExit = "Press any key to continue ...";

	// One configuration the server must refuse: the case name, the keys written into server.xml,
	// and the log line that must appear before the process exits with status 1.
	struct tRefusal
	{
		const char* m_Name;
		tKeys m_Keys;
		const char* m_Message;
	};

	// GoogleTest finds this printer by argument-dependent lookup because it sits in the same
	// namespace as tRefusal, so a failing case is shown by its name rather than as raw bytes.
	void PrintTo(const tRefusal& refusal, std::ostream* pOutput)
	{
		*pOutput << refusal.m_Name;
	}

	// Empty fixture that only carries the parameter type for TEST_P and INSTANTIATE_TEST_SUITE_P.
	class ConfigurationRefusal : public ::testing::TestWithParam<tRefusal>
	{
	};

	// A configuration the server accepts, and what a query then shows of it.
	struct tAccepted
	{
		// Becomes the suffix of the generated test name through the naming lambda of the
		// instantiation, so each value must be unique and hold only letters, digits or
		// underscores.
		const char* m_Name;
		tKeys m_Keys;
		// Extra command-line options, passed to StartListening after the configuration is written.
		std::vector<std::string> m_Arguments;
		// The game number the query answer must report; the cases expect 1, 2, 3 and 5.
		uint8_t m_ucGame;
		uint8_t m_ucMaximumPlayers;
		// Compared exactly with the name in the query answer, so an empty string means the answer
		// must carry an empty name.
		std::string m_ServerName;
		// Adds what depends on the server's ports: keys, or files beside the configuration.
		std::function<void(CServerProcess&, tKeys&)> m_Prepare = nullptr;
	};

	// Same printer as for tRefusal, so a failure names the accepted case.
	void PrintTo(const tAccepted& accepted, std::ostream* pOutput)
	{
		*pOutput << accepted.m_Name;
	}

	class AcceptedConfiguration : public ::testing::TestWithParam<tAccepted>
	{
	};
}

TEST_P(AcceptedConfiguration, ShowsInTheQueryAnswer)
{
	const tAccepted& accepted = GetParam();
	CServerProcess server;
	// A copy, because the parameter is const and m_Prepare may append keys to it.
	tKeys keys = accepted.m_Keys;
	// Runs before WriteConfig, so keys that depend on this server's ports are written, and files
	// such as other.xml exist before the process starts.
	if (accepted.m_Prepare)
		accepted.m_Prepare(server, keys);
	server.WriteConfig(keys);
	ASSERT_TRUE(StartListening(server, accepted.m_Arguments));
	tQueryRequest request;
	request.m_ucFlags = QUERYFLAG_INFORMATION;
	// Asks for only the two information fields this test compares, besides the game number that
	// the answer carries.
	request.m_ucInformation = QUERYINFO_SERVER_NAME | QUERYINFO_MAXIMUM_PLAYERS;
	tQueryAnswer answer;
	ASSERT_TRUE(QueryServer(kLoopback, server.GetPort(), request, kPatience, answer));
	EXPECT_EQ(answer.m_ucGame, accepted.m_ucGame);
	EXPECT_EQ(answer.m_ucMaximumPlayers, accepted.m_ucMaximumPlayers);
	EXPECT_EQ(answer.m_ServerName, accepted.m_ServerName);
	// This line is the refusal reason for a game without a colour table; its absence shows that
	// the fourth title's empty table still counts as a loaded one.
	EXPECT_FALSE(server.HasLine("Failed to load vehicle colours!"));
	// A status of 0 means the accepted configuration also shuts down cleanly.
	EXPECT_EQ(StopServer(server), 0);
}

// Each case either sits on a boundary of a refusal case or mirrors one. Limits 127 and 5000 pass
// where 128 and 5001 fail, and 1 and 500 pass where 0 and 499 fail. Equal ports pass because rcon
// is false, while the same clash with rcon true is refused. A maxplayers of 200 passes on the
// command line although 128 is refused from the file.
INSTANTIATE_TEST_SUITE_P(Server, AcceptedConfiguration,
	::testing::Values(tAccepted{"HighestLimits",
						  {{"maxplayers", "127"}, {"streaminterval", "5000"}, {"servername", "Highest"}}, {}, 1, 127,
						  "Highest"},
		tAccepted{"LowestLimits", {{"maxplayers", "1"}, {"streaminterval", "500"}, {"servername", "Lowest"}}, {}, 1, 1,
			"Lowest"},
		tAccepted{"EqualPortsWithoutRemoteConsole", {{"rcon", "false"}, {"servername", "Equal ports"}}, {}, 1, 32,
			"Equal ports",
			[](CServerProcess& server, tKeys& keys) {
				// Puts the RCON port on the HTTP port; with rcon false the server must not report
				// the clash.
				keys.push_back({"rconport", std::to_string(server.GetHttpPort())});
			}},
		tAccepted{"GameKeyInCapitals", {{"game", "ORDEX:BEX"}}, {}, 2, 32, ""},
		// The game data below come from the archive built into the server; the fourth title's
		// colour table is empty.
		tAccepted{"ThirdTitle", {{"game", "ordex:cor"}}, {}, 3, 32, ""},
		tAccepted{"FourthTitle", {{"game", "ordex:dun"}}, {}, 5, 32, ""},
		// The configuration named on the command line is read instead of server.xml, whose
		// maximum would be refused.
		tAccepted{"ConfigOptionInMixedCase", {{"maxplayers", "0"}}, {"-Config", "other.xml"}, 1, 9, "Other file",
			[](CServerProcess& server, tKeys&) {
				// Names this server's own ports, so the query and the HTTP checks reach the
				// process that read other.xml, and 9 as maximum, so the answer shows which file
				// was read.
				server.WriteFile("other.xml",
					"<server><port>" + std::to_string(server.GetPort()) + "</port><httpport>" +
						std::to_string(server.GetHttpPort()) +
						"</httpport><maxplayers>9</maxplayers>"
						"<servername>Other file</servername></server>");
			}},
		tAccepted{"MaxPlayersOptionBeyondTheConfigurationRange", {}, {"-maxplayers", "200"}, 1, 200, ""}),
	[](const ::testing::TestParamInfo<tAccepted>& info) { return std::string(info.param.m_Name); });

TEST_P(ConfigurationRefusal, LogsTheReasonAndExitsWithFailure)
{
	const tRefusal& refusal = GetParam();
	CServerProcess server;
	server.WriteConfig(refusal.m_Keys);
	// Only checks that the process launched; the refusal is read from its exit status and log.
	ASSERT_TRUE(server.Start());
	EXPECT_EQ(server.WaitForExit(), 1);
	EXPECT_TRUE(server.HasLine(refusal.m_Message));
	EXPECT_TRUE(server.HasLine(kFailureExit));
	// Shows that the check fails before start-up begins, not after.
	EXPECT_FALSE(server.HasLine("Server is starting..."));
}

// Each range is probed one step past both ends: 0 and 128 for max players, 499 and 5001 for the
// stream interval, 0 and 3601 for the HTTP timeout. A negative max players is expected to give the
// upper-bound message, not the lower one.
INSTANTIATE_TEST_SUITE_P(Server, ConfigurationRefusal,
	::testing::Values(tRefusal{"MaxPlayersZero", {{"maxplayers", "0"}}, "The max players should at least be 1!"},
		tRefusal{"MaxPlayersNegative", {{"maxplayers", "-1"}},
			"The max players should not be set to anything more than 127!"},
		tRefusal{"MaxPlayersAbove127", {{"maxplayers", "128"}},
			"The max players should not be set to anything more than 127!"},
		tRefusal{"StreamIntervalBelow500", {{"streaminterval", "499"}},
			"The streaminterval must be greater than or equal to 500 and less than or equal to 5000!"},
		tRefusal{"StreamIntervalAbove5000", {{"streaminterval", "5001"}},
			"The streaminterval must be greater than or equal to 500 and less than or equal to 5000!"},
		tRefusal{"HttpTimeoutZero", {{"httptimeout", "0"}},
			"The httptimeout must be greater than or equal to 1 and less than or equal to 3600!"},
		tRefusal{"HttpTimeoutAboveAnHour", {{"httptimeout", "3601"}},
			"The httptimeout must be greater than or equal to 1 and less than or equal to 3600!"},
		tRefusal{"RConPortEqualsHttpPort", {{"rcon", "true"}, {"rconport", "22000"}, {"httpport", "22000"}},
			"The rconport and httpport cannot match!"},
		tRefusal{"GameWithoutColourTable", {{"game", "paxter"}}, "Failed to load vehicle colours!"},
		tRefusal{"UnknownGame", {{"game", "ordex:none"}}, "Failed to load vehicle colours!"}),
	[](const ::testing::TestParamInfo<tRefusal>& info) { return std::string(info.param.m_Name); });

TEST(Configuration, MissingFileIsRefused)
{
	// No configuration is written, so server.xml is absent.
	CServerProcess server;
	ASSERT_TRUE(server.Start());
	EXPECT_EQ(server.WaitForExit(), 1);
	EXPECT_TRUE(server.HasLine("I can't start because server.xml doesn't exist..."));
	EXPECT_TRUE(server.HasLine(kFailureExit));
}

TEST(Configuration, MissingFileNamedOnTheCommandLineIsCalledServerXml)
{
	CServerProcess server;
	// server.xml exists, but the file the server tries to read is other.xml, which does not; the
	// message still names server.xml.
	server.WriteConfig();
	ASSERT_TRUE(server.Start({"-config", "other.xml"}));
	EXPECT_EQ(server.WaitForExit(), 1);
	EXPECT_TRUE(server.HasLine("I can't start because server.xml doesn't exist..."));
}

TEST(Configuration, FileThatIsNotXmlIsRefused)
{
	CServerProcess server;
	// The root element is never closed, so the document does not parse.
	server.WriteFile("server.xml", "<server><port>22000</port>");
	ASSERT_TRUE(server.Start());
	EXPECT_EQ(server.WaitForExit(), 1);
	EXPECT_TRUE(server.HasLine("I can't start because server.xml failed to parse..."));
}

TEST(Configuration, FailureExitWaitsForAKeyOrTheEndOfTheTerminal)
{
	const std::pair<const char*, std::function<void(CServerProcess&)>> ends[] = {
		{"a key", [](CServerProcess& server) { server.WriteInput("x"); }},
		{"the terminal closing", [](CServerProcess& server) { server.CloseInput(); }},
	};
	for (const auto& [name, end] : ends)
	{
		CServerProcess server;
		// No configuration is written, so the start fails and the server then waits at its closing
		// prompt.
		ASSERT_TRUE(server.Start({}, true)) << name;
		ASSERT_TRUE(server.WaitForOutput(kFailureExit)) << name;
		end(server);
		EXPECT_EQ(server.WaitForExit(), 1) << name;
	}
}

TEST(Configuration, UnknownSyncWordsFallBackWithTheirMessages)
{
	CServerProcess server;
	// Both the method and the priority are checked on their own; the priority key is
	// syncpacketpriority, while its message says syncpriority.
	server.WriteConfig({{"syncmethod", "fast"}, {"syncpacketpriority", "urgent"}});
	ASSERT_TRUE(StartServer(server));
	EXPECT_TRUE(server.HasLine("Invalid syncmethod specified, using interval!"));
	EXPECT_TRUE(server.HasLine("Invalid syncpriority specified, using low!"));
	EXPECT_EQ(StopServer(server), 0);
}

TEST(Configuration, KnownSyncWordsInAnyCaseAreAccepted)
{
	CServerProcess server;
	server.WriteConfig({{"syncmethod", "REPLAY"}, {"syncpacketpriority", "High"}});
	ASSERT_TRUE(StartServer(server));
	// This prefix covers both fallback messages, so neither word was rejected.
	EXPECT_FALSE(server.HasLine("Invalid sync"));
	EXPECT_EQ(StopServer(server), 0);
}

TEST(Configuration, ColourTableInTheServerFolderShadowsTheBuiltInOne)
{
	CServerProcess server;
	server.WriteFile("vehiclecolours_bex.conf", "# operator's table\n130 1 2\n130 7\n");
	server.WriteConfig({{"game", "ordex:bex"}});
	ASSERT_TRUE(StartServer(server));
	EXPECT_TRUE(server.HasLine("vehiclecolours.conf[3] - bad syntax '130 7'"));
	EXPECT_EQ(StopServer(server), 0);
}

TEST(Configuration, MalformedValuesKeepTheirDefaults)
{
	CServerProcess server;
	// Each of these would be refused, or leave the server unreachable, if taken at face value.
	server.WriteConfig({{"maxplayers", "lots"}, {"streaminterval", "soon"}, {"httpserver", "yes"},
		{"servername", std::string(5000, 'n')}, {"streamindistance", "nan"}, {"minclientversion", "x.y"}});
	// Starting at all shows that none of the malformed values reached a range check or refusal.
	ASSERT_TRUE(StartServer(server));
	// httpserver "yes" is not a boolean, so the HTTP server keeps running.
	EXPECT_EQ(WaitForHttp(server.GetHttpPort(), "/sig").m_lStatus, 200);
	EXPECT_EQ(StopServer(server), 0);
}

TEST(Configuration, BrokenEntriesAreReportedAndSkipped)
{
	CServerProcess server;
	// Only this source exists, so the entry for data/d.dat is the one read that succeeds.
	server.WriteFile("anticheat/good.dat", "expected content");
	server.WriteConfig({}, R"(
	<cvar value="1" />
	<cvar name="trainers" />
	<rule value="x" />
	<rule name="Owner" />
	<anticheat>
		<file src="anticheat/good.dat" />
		<file path="data/a.dat" />
		<file path="data/b.dat" src="" />
		<file path="data/c.dat" src="anticheat/missing.dat" />
		<file path="data/d.dat" src="anticheat/good.dat" />
	</anticheat>
)");
	ASSERT_TRUE(StartServer(server));
	// In order: a cvar and a rule each lacking name, then value; a file with no path; data/a.dat
	// with no src; data/b.dat with an empty src, reported as blank; data/c.dat added and then
	// failing to read; and data/d.dat added.
	const char* expected[] = {
		"CVar in config without name attribute!",
		"CVar trainers in config without value attribute!",
		"Rule in config without name attribute!",
		"Rule Owner in config without value attribute!",
		"Anticheat file in config without path attribute!",
		"Anticheat file data/a.dat in config without src attribute!",
		"An anticheat file path is blank.",
		"Adding anticheat file anticheat/missing.dat. Game path: data/c.dat",
		"Failed to read anticheat file anticheat/missing.dat.",
		"Adding anticheat file anticheat/good.dat. Game path: data/d.dat",
	};
	for (const char* line : expected)
		EXPECT_TRUE(server.HasLine(line)) << line;
	// The good file is read without a failure report, even with broken entries around it.
	EXPECT_FALSE(server.HasLine("Failed to read anticheat file anticheat/good.dat."));
	// Broken entries are skipped without stopping start-up or a clean shutdown.
	EXPECT_EQ(StopServer(server), 0);
}

TEST(CommandLine, HttpPortOptionInCapitalsOverridesTheConfiguration)
{
	CServerProcess server;
	// A second port, distinct from the one in the configuration, used as the override.
	CPortLease override;
	server.WriteConfig();
	ASSERT_TRUE(StartServer(server, {"-HTTPPORT", std::to_string(override.Get())}));
	tHttpResponse response = WaitForHttp(override.Get(), "/sig");
	EXPECT_EQ(response.m_lStatus, 200);
	// The port named in the configuration no longer answers, so the override took its place and
	// did not add a second listener.
	EXPECT_FALSE(HttpGet(server.GetHttpPort(), "/sig").m_bCompleted);
	EXPECT_EQ(StopServer(server), 0);
}

TEST(CommandLine, TrailingOptionWithoutValueIsIgnored)
{
	CServerProcess server;
	server.WriteConfig();
	// The option has no value after it, so it is dropped and the configured HTTP port still
	// serves.
	ASSERT_TRUE(StartServer(server, {"-httpport"}));
	EXPECT_EQ(WaitForHttp(server.GetHttpPort(), "/sig").m_lStatus, 200);
	EXPECT_EQ(StopServer(server), 0);
}

TEST(CommandLine, MultithreadingOptionsOverrideTheConfiguration)
{
	CServerProcess enabled;
	enabled.WriteConfig();
	// The option is matched case-insensitively and enables multithreading, which the default
	// configuration does not.
	ASSERT_TRUE(StartServer(enabled, {"-MULTITHREADED"}));
	EXPECT_TRUE(enabled.HasLine("Multithreading: enabled"));
	EXPECT_EQ(StopServer(enabled), 0);

	CServerProcess disabled;
	disabled.WriteConfig({{"multithreaded", "true"}});
	// The command line wins even over a configuration that asks for multithreading.
	ASSERT_TRUE(StartServer(disabled, {"-disablemultithreaded"}));
	EXPECT_TRUE(disabled.HasLine("Multithreading: disabled"));
	EXPECT_EQ(StopServer(disabled), 0);
}

TEST(CommandLine, OverridesComeAfterTheConfigurationChecks)
{
	CServerProcess server;
	server.WriteConfig({{"maxplayers", "0"}});
	// A valid override of 5 does not rescue the 0 in the file, because the file is checked before
	// overrides apply.
	ASSERT_TRUE(server.Start({"-maxplayers", "5"}));
	EXPECT_EQ(server.WaitForExit(), 1);
	EXPECT_TRUE(server.HasLine("The max players should at least be 1!"));
}
