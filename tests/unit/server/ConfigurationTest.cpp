/*
 * Checks how COrdexServer turns a <server> configuration into its settings: the default of each
 * key, how words, numbers and booleans are read, which values stop start-up, and what is printed.
 * The fixture wraps a test's keys in a <server> root, parses them with CElementChunk and hands
 * them to ParseConfig through CServerConfiguration, capturing stdout so Logged can search it.
 * SetUp makes a fresh Context current with a file system over a temporary folder and the built-in
 * archive, so keys that read files find the test's files and the colour tables. Tests that need a
 * server untouched by earlier keys build a local COrdexServer, since Apply without one keeps
 * applying to m_Server.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/FileSystem.h"
#include "Engine/Password.h"
#include "Engine/TARArchive.h"
#include "Server/BuiltinArchive.h"
#include "Server/OrdexServer.h"
#include "Server/ServerConfiguration.h"
#include "support/StreamHelpers.h"
#include "unit/engine/TempFolder.h"

using namespace Vantor3D;

namespace
{
	// A process context with the built-in archive mounted (the colour tables live there) and
	// the console output captured, so a test can read what was logged.
	class Configuration : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_Context.MakeCurrent();
			auto pFileSystem = std::make_unique<CFileSystem>();
			auto pArchive = std::make_unique<CTARArchive>();
			// The built-in archive is read from its linked-in bytes through a memory stream; if
			// that fails the test stops here.
			ASSERT_TRUE(pArchive->Read(Strong<Stream>::Adopt(new CMemoryStream(g_BuiltinArchive, g_BuiltinArchiveSize))));
			pFileSystem->Mount(std::make_unique<CMountedPath>(m_Folder.Path() + "/"));
			pFileSystem->Mount(std::move(pArchive));
			m_Context.SetFileSystem(std::move(pFileSystem));
		}

		// Applies the keys (XML inside the root element) to the server, keeping what was
		// logged in m_Output; false when start-up would stop.
		bool Apply(const std::string& keys, COrdexServer& server)
		{
			// Load gives null when the text is not XML, which is a mistake in the test itself, so
			// it is reported as a failure, and returning false also stops a caller's ASSERT_TRUE.
			std::unique_ptr<CElementChunk> pRoot =
				CElementChunk::Load(TestSupport::StreamOver("<server>" + keys + "</server>"));
			if (!pRoot)
			{
				ADD_FAILURE() << "the test's XML does not parse";
				return false;
			}
			// Only ParseConfig's output is captured, and each call replaces m_Output, so Logged
			// sees this call's messages alone.
			testing::internal::CaptureStdout();
			bool accepted = server.ParseConfig(CServerConfiguration(pRoot.get()));
			m_Output = testing::internal::GetCapturedStdout();
			return accepted;
		}
		bool Apply(const std::string& keys) { return Apply(keys, m_Server); }

		// An empty text is found at position 0 of any output, so Logged("") is always true;
		// MaxPlayers relies on that for cases with no message.
		bool Logged(const std::string& text) const { return m_Output.find(text) != std::string::npos; }
		const CServerSettings& Settings() const { return m_Server.GetSettings(); }
		const COrdexSettings& GameSettings() const { return m_Server.GetGameSettings(); }

		ZelkorTest::CTempFolder m_Folder; // stands for the server's folder
		Context m_Context;
		COrdexServer m_Server;
		std::string m_Output;
	};
}

TEST_F(Configuration, EmptyFileGivesEveryDefault)
{
	ASSERT_TRUE(Apply(""));
	const CServerSettings& settings = Settings();
	EXPECT_EQ(settings.m_LogPath, "");
	EXPECT_EQ(settings.m_LogTimestamp, "%d/%m/%Y - %X");
	EXPECT_EQ(settings.m_ServerListingURL, kDefaultServerListingURL);
	EXPECT_FALSE(settings.m_bServerBrowser);
	EXPECT_EQ(settings.m_iMaxPlayers, 32);
	EXPECT_EQ(settings.m_usPort, 22000);
	EXPECT_EQ(settings.m_usHttpPort, 22000);
	EXPECT_EQ(settings.m_usRConPort, 23000);
	EXPECT_TRUE(settings.m_bHttpServer);
	EXPECT_FALSE(settings.m_bRCon);
	EXPECT_EQ(settings.m_usSyncInterval, 30);
	EXPECT_EQ(settings.m_SyncMethod, SYNCMETHOD_INTERVAL);
	EXPECT_EQ(settings.m_SyncPacketPriority, PACKETPRIORITY_LOW);
	EXPECT_EQ(settings.m_ucSyncPacketFlags, 0);
	EXPECT_FALSE(settings.m_bDuplicateNames);
	EXPECT_FALSE(settings.m_bMultithreaded);
	EXPECT_EQ(settings.m_MinClientVersion.m_auiParts[0], 1u);
	EXPECT_EQ(settings.m_Password, "");
	EXPECT_EQ(settings.m_iGame, GAME_ORDEX_ALB);
	EXPECT_FLOAT_EQ(settings.m_fStreamInDistance, 100.0f);
	EXPECT_FLOAT_EQ(settings.m_fStreamOutDistance, 200.0f);
	EXPECT_EQ(settings.m_usStreamInterval, 1000);
	EXPECT_EQ(settings.m_uiScriptTimeout, 5u);

	const COrdexSettings& game = GameSettings();
	EXPECT_FALSE(game.m_bSyncLocalEntities);
	EXPECT_FLOAT_EQ(game.m_fPickupStreamInDistance, 50.0f);
	EXPECT_FLOAT_EQ(game.m_fPickupStreamOutDistance, 100.0f);
	EXPECT_TRUE(game.m_bTimeSync);
	EXPECT_TRUE(game.m_bWeatherSync);
	EXPECT_FALSE(game.m_bNativeMultiplayer);
	EXPECT_EQ(game.m_iDunGameMode, 8);
	EXPECT_EQ(game.m_iDunEpisode, -1);
	EXPECT_DOUBLE_EQ(game.m_dMinuteDuration, 1.0);
	// The colour tables come from the built-in archive mounted in SetUp.
	EXPECT_GT(m_Server.GetVehicleColours().GetModelCount(), 0u);
}

// Method words match without regard to case; an unknown word falls back to interval and says so.
TEST_F(Configuration, SyncWords)
{
	struct
	{
		const char* m_Word;
		eSyncMethod m_Method;
		bool m_bMessage;
	} methods[] = {
		{"none", SYNCMETHOD_NONE, false},
		{"Interval", SYNCMETHOD_INTERVAL, false},
		{"REPLAY", SYNCMETHOD_REPLAY, false},
		{"fast", SYNCMETHOD_INTERVAL, true},
	};
	for (const auto& entry : methods)
	{
		// A new server per word, so the method checked is this word's and not one left from the
		// previous case.
		COrdexServer server;
		ASSERT_TRUE(Apply(std::string("<syncmethod>") + entry.m_Word + "</syncmethod>", server));
		EXPECT_EQ(server.GetSettings().m_SyncMethod, entry.m_Method) << entry.m_Word;
		EXPECT_EQ(Logged("Invalid syncmethod specified, using interval!"), entry.m_bMessage) << entry.m_Word;
	}
}

// The seconds a script entry may run reach the watchdog; 0 turns it off, and what is no
// number of seconds keeps the default.
TEST_F(Configuration, ScriptTimeout)
{
	struct
	{
		const char* m_Text;
		uint32_t m_uiSeconds;
		bool m_bMessage;
	} timeouts[] = {
		{"0", 0, false},
		{"12", 12, false},
		{"4294967295", 4294967295u, false},
		{"-1", 5, true},
		{"4294967296", 5, true},
		{"soon", 5, false},
	};
	// 4294967295 is the largest 32-bit value and is kept; one more, or a negative number, gives
	// the message and 5 s, while a word gives 5 s with no message.
	for (const auto& entry : timeouts)
	{
		COrdexServer server;
		ASSERT_TRUE(Apply(std::string("<scripttimeout>") + entry.m_Text + "</scripttimeout>", server));
		EXPECT_EQ(server.GetSettings().m_uiScriptTimeout, entry.m_uiSeconds) << entry.m_Text;
		// The value also reaches the scripting watchdog, so the setting and the watchdog agree.
		EXPECT_EQ(server.GetScripting().GetWatchdog().GetTimeout(), entry.m_uiSeconds) << entry.m_Text;
		EXPECT_EQ(Logged("Invalid scripttimeout specified, using 5 seconds!"), entry.m_bMessage) << entry.m_Text;
	}
}

TEST_F(Configuration, SyncPacketSettings)
{
	ASSERT_TRUE(Apply("<syncpacketpriority>Medium</syncpacketpriority><syncpacketreliable>true</syncpacketreliable>"
					  "<syncpacketunsequenced>1</syncpacketunsequenced><syncinterval>45</syncinterval>"));
	EXPECT_EQ(Settings().m_SyncPacketPriority, PACKETPRIORITY_MEDIUM);
	// Reliable and unsequenced are separate bits combined with OR.
	EXPECT_EQ(Settings().m_ucSyncPacketFlags, PACKETFLAG_RELIABLE | PACKETFLAG_UNSEQUENCED);
	EXPECT_EQ(Settings().m_usSyncInterval, 45);
	EXPECT_FALSE(Logged("Invalid syncpriority"));
}

TEST_F(Configuration, UnknownSyncPriorityIsLow)
{
	ASSERT_TRUE(Apply("<syncpacketpriority>urgent</syncpacketpriority>"));
	EXPECT_EQ(Settings().m_SyncPacketPriority, PACKETPRIORITY_LOW);
	// The message starts with the ANSI escape for bold red text.
	EXPECT_TRUE(Logged("\033[31;1mInvalid syncpriority specified, using low!"));
}

TEST_F(Configuration, BooleansAreExact)
{
	// "1" turns a switch on and "0" off, but other words change nothing: "yes" leaves the HTTP
	// server at its default of on, and "TRUE" leaves multithreading at its default of off.
	ASSERT_TRUE(Apply("<httpserver>yes</httpserver><duplicatenames>1</duplicatenames><multithreaded>TRUE</multithreaded>"));
	EXPECT_TRUE(Settings().m_bHttpServer);
	EXPECT_TRUE(Settings().m_bDuplicateNames);
	EXPECT_FALSE(Settings().m_bMultithreaded);
	ASSERT_TRUE(Apply("<httpserver>0</httpserver>"));
	EXPECT_FALSE(Settings().m_bHttpServer);
}

TEST_F(Configuration, TextsAreCutAndPortsKeepSixteenBits)
{
	std::string longName(100, 'n');
	// The server name is cut to 63 characters while the HTTP address keeps all 100, and port 65537
	// keeps its low sixteen bits, 1.
	ASSERT_TRUE(Apply("<servername>" + longName +
		"</servername><port>65537</port><httpport>8080</httpport>"
		"<httpurl>" +
		longName + "</httpurl>"));
	EXPECT_EQ(Settings().m_ServerName, std::string(63, 'n'));
	EXPECT_EQ(Settings().m_HttpURL, longName);
	EXPECT_EQ(Settings().m_usPort, 1);
	EXPECT_EQ(Settings().m_usHttpPort, 8080);
}

TEST_F(Configuration, EmptyListingAddressSelectsTheBuiltInOne)
{
	// An empty element does not clear the listing address; it selects the built-in one.
	ASSERT_TRUE(Apply("<serverlistingurl></serverlistingurl>"));
	EXPECT_EQ(Settings().m_ServerListingURL, kDefaultServerListingURL);
	ASSERT_TRUE(Apply("<serverlistingurl>listing.example</serverlistingurl>"));
	EXPECT_EQ(Settings().m_ServerListingURL, "listing.example");
}

// Below 1 and above 127 stop start-up with a message; "-1" and 4294967297 both get the upper-bound
// message, while a word is accepted without any message.
TEST_F(Configuration, MaxPlayers)
{
	struct
	{
		const char* m_Value;
		bool m_bAccepted;
		const char* m_Message;
	} cases[] = {
		{"1", true, nullptr},
		{"127", true, nullptr},
		{"0", false, "The max players should at least be 1!"},
		{"128", false, "The max players should not be set to anything more than 127!"},
		{"-1", false, "The max players should not be set to anything more than 127!"},
		{"4294967297", false, "The max players should not be set to anything more than 127!"},
		{"many", true, nullptr},
	};
	for (const auto& entry : cases)
	{
		COrdexServer server;
		EXPECT_EQ(Apply(std::string("<maxplayers>") + entry.m_Value + "</maxplayers>", server), entry.m_bAccepted)
			<< entry.m_Value;
		EXPECT_TRUE(Logged(entry.m_Message ? entry.m_Message : "")) << entry.m_Value;
	}
}

TEST_F(Configuration, RemoteConsolePasswordIsReadOnlyWithTheRemoteConsole)
{
	// Without <rcon>true</rcon> the password is not read at all; with it, the password is stored
	// in a form that VerifyPassword checks.
	ASSERT_TRUE(Apply("<rconpassword>secret</rconpassword>"));
	EXPECT_EQ(Settings().m_RConPassword, "");
	ASSERT_TRUE(Apply("<rcon>true</rcon><rconport>23001</rconport><rconpassword>secret</rconpassword>"));
	EXPECT_TRUE(VerifyPassword("secret", Settings().m_RConPassword.c_str()));
}

TEST_F(Configuration, PasswordIsKeptOnlyHashed)
{
	ASSERT_TRUE(Apply("<password>letmein</password>"));
	const std::string& stored = Settings().m_Password;
	// The stored text starts with the fixed prefix the test expects and does not contain the plain
	// password.
	EXPECT_EQ(stored.rfind("b$2a$10$", 0), 0u) << stored;
	EXPECT_EQ(stored.find("letmein"), std::string::npos);
	EXPECT_TRUE(VerifyPassword("letmein", stored.c_str()));
	EXPECT_FALSE(VerifyPassword("letmeout", stored.c_str()));
}

// Parts are read between dots: missing parts are 0, a fifth part is dropped, and for "1.x.5"
// nothing from the unreadable part on is kept.
TEST_F(Configuration, MinimumClientVersion)
{
	struct
	{
		const char* m_Text;
		uint32_t m_auiParts[4];
	} cases[] = {
		{"1.2", {1, 2, 0, 0}},
		{"2.3.4.5", {2, 3, 4, 5}},
		{"3", {3, 0, 0, 0}},
		{"1.x.5", {1, 0, 0, 0}},
		{"-2.1", {1, 0, 0, 0}},
		{"1.2.3.4.5", {1, 2, 3, 4}},
	};
	for (const auto& entry : cases)
	{
		// Each case applies to m_Server, so it overwrites the version the previous case set.
		ASSERT_TRUE(Apply(std::string("<minclientversion>") + entry.m_Text + "</minclientversion>"));
		for (int part = 0; part < 4; ++part)
			EXPECT_EQ(Settings().m_MinClientVersion.m_auiParts[part], entry.m_auiParts[part]) << entry.m_Text;
	}
}

// A list starts at the first element with the list's entry name and then takes every following
// sibling whatever its name, so the leading <other> is skipped while <extra> and <anything> are
// taken; privileged="no" reads the same as no attribute at all.
TEST_F(Configuration, ListsTakeEveryElementAfterTheFirstEntry)
{
	ASSERT_TRUE(Apply(R"(<modules><other src="skipped" /><module src="modules/a" /><extra src="modules/b" /></modules>
		<resources><resource src="race" privileged="true" /><anything src="chat" /><resource src="admin" privileged="no" /></resources>)"));
	ASSERT_EQ(Settings().m_Modules.size(), 2u);
	EXPECT_EQ(Settings().m_Modules[0], "modules/a");
	EXPECT_EQ(Settings().m_Modules[1], "modules/b");
	const auto& resources = Settings().m_Resources;
	ASSERT_EQ(resources.size(), 3u);
	EXPECT_EQ(resources[0].m_Name, "race");
	EXPECT_TRUE(resources[0].m_bHasPrivileged && resources[0].m_bPrivileged);
	EXPECT_EQ(resources[1].m_Name, "chat");
	EXPECT_FALSE(resources[1].m_bHasPrivileged);
	EXPECT_FALSE(resources[2].m_bHasPrivileged);
}

TEST_F(Configuration, LaterCVarOfTheSameNameWins)
{
	// CVar names compare without regard to case, so the later "trainers" replaces "Trainers" and
	// is found as TRAINERS; an entry missing its name or value is reported and skipped.
	ASSERT_TRUE(Apply(R"(<cvar name="Trainers" value="1" /><cvar name="trainers" value="0" /><cvar value="x" />
		<cvar name="novalue" />)"));
	ASSERT_NE(m_Server.GetCVars().Find("TRAINERS"), nullptr);
	EXPECT_EQ(m_Server.GetCVars().Find("TRAINERS")->GetValue(), "0");
	EXPECT_EQ(m_Server.GetCVars().Find("novalue"), nullptr);
	EXPECT_TRUE(Logged("CVar in config without name attribute!"));
	EXPECT_TRUE(Logged("CVar novalue in config without value attribute!"));
}

TEST_F(Configuration, RulesInFileOrder)
{
	m_Server.SetRule("Version", "1.7.0");
	// Version was set before the file, so replacing it keeps its first place and Owner comes after
	// it; a rule without a value is reported and not added.
	ASSERT_TRUE(Apply(R"(<rule name="Owner" value="me" /><rule name="Version" value="9" /><rule name="Empty" />)"));
	const auto& rules = m_Server.GetRules().GetRules();
	ASSERT_EQ(rules.size(), 2u);
	EXPECT_EQ(rules[0], CServerRules::tRule("Version", "9"));
	EXPECT_EQ(rules[1], CServerRules::tRule("Owner", "me"));
	EXPECT_TRUE(Logged("Rule Empty in config without value attribute!"));
}

// An unsupported game stops start-up with the vehicle colour message, yet the game's value is
// still stored.
TEST_F(Configuration, Games)
{
	struct
	{
		const char* m_Key;
		bool m_bAccepted;
		int32_t m_iGame;
	} cases[] = {
		{"ORDEX:BEX", true, GAME_ORDEX_BEX},
		{"ordex:cor", true, GAME_ORDEX_COR},
		{"ordex:dun", true, GAME_ORDEX_DUN},
		{"paxter", false, GAME_PAXTER},
		{"unknown", false, GAME_INVALID},
	};
	for (const auto& entry : cases)
	{
		COrdexServer server;
		EXPECT_EQ(Apply(std::string("<game>") + entry.m_Key + "</game>", server), entry.m_bAccepted) << entry.m_Key;
		EXPECT_EQ(server.GetSettings().m_iGame, entry.m_iGame) << entry.m_Key;
		EXPECT_EQ(Logged("Failed to load vehicle colours!"), !entry.m_bAccepted) << entry.m_Key;
	}
}

TEST_F(Configuration, StreamInterval)
{
	// The range 500 to 5000 includes both ends.
	for (const char* accepted : {"500", "5000", "1000"})
		EXPECT_TRUE(Apply(std::string("<streaminterval>") + accepted + "</streaminterval>")) << accepted;
	for (const char* refused : {"499", "5001", "0"})
	{
		EXPECT_FALSE(Apply(std::string("<streaminterval>") + refused + "</streaminterval>")) << refused;
		EXPECT_TRUE(Logged("The streaminterval must be greater than or equal to 500 and less than or equal to 5000!"));
	}
}

TEST_F(Configuration, StreamDistances)
{
	// "nan" is not taken, so the stream-out distance keeps its default of 200.
	ASSERT_TRUE(Apply("<streamindistance>150.5</streamindistance><streamoutdistance>nan</streamoutdistance>"
					  "<pickupstreamindistance>20</pickupstreamindistance>"));
	EXPECT_FLOAT_EQ(Settings().m_fStreamInDistance, 150.5f);
	EXPECT_FLOAT_EQ(Settings().m_fStreamOutDistance, 200.0f);
	EXPECT_FLOAT_EQ(GameSettings().m_fPickupStreamInDistance, 20.0f);
}

TEST_F(Configuration, FourthTitleOptions)
{
	// dun_nativemultiplayer counts only with the ordex:dun game; choosing that game also turns
	// native multiplayer on without the key and makes a minute 2.0, and a game mode of -1 is
	// accepted.
	ASSERT_TRUE(Apply("<game>ordex:alb</game><dun_nativemultiplayer>true</dun_nativemultiplayer>"));
	EXPECT_FALSE(GameSettings().m_bNativeMultiplayer);

	COrdexServer dun;
	ASSERT_TRUE(Apply("<game>ordex:dun</game><dun_gamemode>-1</dun_gamemode><dun_episode>2</dun_episode>", dun));
	EXPECT_TRUE(dun.GetGameSettings().m_bNativeMultiplayer);
	EXPECT_EQ(dun.GetGameSettings().m_iDunGameMode, -1);
	EXPECT_EQ(dun.GetGameSettings().m_iDunEpisode, 2);
	EXPECT_DOUBLE_EQ(dun.GetGameSettings().m_dMinuteDuration, 2.0);
}

TEST_F(Configuration, MinuteDurationMustBePositive)
{
	ASSERT_TRUE(Apply("<minuteduration>0.5</minuteduration>"));
	EXPECT_DOUBLE_EQ(GameSettings().m_dMinuteDuration, 0.5);
	// Zero does not keep the earlier 0.5; the duration goes back to the default of 1.0.
	ASSERT_TRUE(Apply("<minuteduration>0</minuteduration>"));
	EXPECT_DOUBLE_EQ(GameSettings().m_dMinuteDuration, 1.0);
}

TEST_F(Configuration, AnticheatFilesAreDigested)
{
	// Written into the temporary folder that SetUp mounted, where the anticheat src path is looked
	// up.
	m_Folder.WriteFile("anticheat/abc.dat", "abc");
	// The <other> element is taken as a file like any later list sibling, but its file is missing,
	// so it is reported and left out.
	ASSERT_TRUE(Apply(R"(<anticheat><file path="data/abc.dat" src="anticheat/abc.dat" />
		<other path="data/missing.dat" src="anticheat/missing.dat" /></anticheat>)"));
	const auto& files = GameSettings().m_AnticheatFiles;
	ASSERT_EQ(files.size(), 1u);
	EXPECT_EQ(files[0].m_GamePath, "data/abc.dat");
	EXPECT_EQ(files[0].m_SourcePath, "anticheat/abc.dat");
	// The published MD5 of "abc".
	EXPECT_EQ(HexDigits(files[0].m_Digest.data(), files[0].m_Digest.size(), false), "900150983cd24fb0d6963f7d28e17f72");
	EXPECT_TRUE(Logged("Adding anticheat file anticheat/abc.dat. Game path: data/abc.dat"));
	EXPECT_TRUE(Logged("\033[33;1mFailed to read anticheat file anticheat/missing.dat."));
}

TEST_F(Configuration, NamedEntriesSetTheirSettings)
{
	// Named entries set settings by name without any XML: owner and website become the Owner and
	// Website rules, a bad boolean or an unknown name gives false, and an empty password clears
	// the stored one.
	const CConfig& entries = m_Server.GetConfigurationReader().GetNamedEntries();
	auto apply = [&entries](const char* name, const char* value) {
		const CConfig::CConfigEntry* pEntry = entries.Find(name);
		return pEntry && pEntry->Apply(name, value);
	};
	EXPECT_TRUE(apply("SERVER_NAME", std::string(80, 's').c_str()));
	EXPECT_TRUE(apply("listen_port", "22005"));
	EXPECT_TRUE(apply("max_players", "12"));
	EXPECT_TRUE(apply("owner", "someone"));
	EXPECT_TRUE(apply("website", "https://example.org"));
	EXPECT_TRUE(apply("map_name", "harbour"));
	EXPECT_TRUE(apply("rcon", "true"));
	EXPECT_TRUE(apply("rcon_pass", "console"));
	EXPECT_TRUE(apply("password", "join"));
	EXPECT_FALSE(apply("rcon", "maybe"));
	EXPECT_FALSE(apply("unknown", "x"));

	EXPECT_EQ(Settings().m_ServerName, std::string(63, 's'));
	EXPECT_EQ(Settings().m_usPort, 22005);
	EXPECT_EQ(Settings().m_iMaxPlayers, 12);
	EXPECT_EQ(Settings().m_MapName, "harbour");
	EXPECT_TRUE(Settings().m_bRCon);
	EXPECT_TRUE(VerifyPassword("console", Settings().m_RConPassword.c_str()));
	EXPECT_TRUE(VerifyPassword("join", Settings().m_Password.c_str()));
	ASSERT_NE(m_Server.GetRules().GetRule("Owner"), nullptr);
	EXPECT_EQ(*m_Server.GetRules().GetRule("Website"), "https://example.org");
	EXPECT_TRUE(apply("password", ""));
	EXPECT_EQ(Settings().m_Password, "");
}
