// The server host's script interface, called from both languages in the real server: the
// "server" namespace, chat, the Client class, client lookup and the defines.
#include "Engine/Password.h"
#include "Network/DisconnectReason.h"
#include "Network/MessageIds.h"
#include "unit/server/ServerFixture.h"

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;

	TEST_F(CServerFixture, TheServerRunsLuaThenJavaScriptThenSquirrel)
	{
		// Three engines exist, in the order Lua, SpiderMonkey, Squirrel; the console's name reads
		// back without the port ever being opened.
		CScripting& scripting = m_pServer->GetScripting();
		ASSERT_EQ(scripting.GetVMCount(), 3u);
		EXPECT_EQ(scripting.GetVMAt(0)->GetId(), kLuaEngineId);
		EXPECT_EQ(scripting.GetVMAt(1)->GetId(), kSpiderMonkeyEngineId);
		EXPECT_EQ(scripting.GetVMAt(2)->GetId(), kSquirrelEngineId);
		// The classes were built when the configuration was applied.
		ExpectBoth("test.record(getConsole().name)", Texts{"Console"});
	}

	TEST_F(CServerFixture, DefinesHaveTheirValues)
	{
		const std::pair<const char*, const char*> defines[] = {
			{"SERVER_VERSION_MAJOR", "1"},
			{"SERVER_VERSION_MINOR", "7"},
			{"SERVER_VERSION_PATCH", "0"},
			{"GAME_UNKNOWN", "0"},
			{"GAME_ORDEX_ALB", "1"},
			{"GAME_ORDEX_BEX", "2"},
			{"GAME_ORDEX_COR", "3"},
			{"GAME_ORDEX_DUN", "5"},
			{"GAME_ORDEX_DUN_EPT", "5"},
			{"GAME_PAXTER", "7"},
			{"GAME_KELVARO_ONE", "10"},
			{"GAME_KELVARO_TWO", "11"},
			{"GAME_KELVARO_THREE", "12"},
			{"GAME_KELVARO_ONE_REM", "13"},
			{"CHAT_TYPE_NONE", "0"},
			{"CHAT_TYPE_CHAT", "1"},
			{"CHAT_TYPE_INFO", "2"},
			{"CHAT_TYPE_DEBUG", "3"},
			{"SEEK_SET", "0"},
			{"SEEK_CUR", "1"},
			{"SEEK_END", "2"},
			{"LOGTYPE_NONE", "0"},
			{"LOGTYPE_VERBOSE", "1"},
			{"LOGTYPE_DEBUG", "2"},
			{"LOGTYPE_INFO", "3"},
			{"LOGTYPE_WARN", "4"},
			{"LOGTYPE_ERROR", "5"},
			{"LOGTYPE_CRITICAL", "6"},
			{"INVALID_CLIENT_ID", "-1"},
			{"INVALID_NETWORK_ID", "-1"},
			{"COLOUR_LIME", "4278255360"},
			{"COLOUR_WHITE", "4294967295"},
			{"ELEMENT_ELEMENT", "0"},
			{"ELEMENT_TRANSFORMABLE", "2"},
			{"ELEMENT_ENTITY", "6"},
			{"ELEMENT_PHYSICAL", "14"},
			{"ELEMENT_PED", "30"},
			{"ELEMENT_PLAYER", "94"},
			{"ELEMENT_VEHICLE", "142"},
			{"ELEMENT_BLIP", "258"},
			{"ELEMENT_OBJECT", "526"},
			{"ELEMENT_BUILDING", "1030"},
			{"ELEMENT_TRAIN", "2190"},
			{"ELEMENT_PICKUP", "4098"},
		};
		// Each define becomes its own test.record line, and the expected texts are appended in the
		// same order, so one ExpectBoth call checks the whole table.
		std::string code;
		Texts expected;
		for (const auto& [name, value] : defines)
		{
			code += std::string("test.record(") + name + ")\n";
			expected.emplace_back(value);
		}
		ExpectBoth(code, expected);
	}

	TEST_F(CServerFixture, ServerPropertiesShowTheSettings)
	{
		// Every value is recorded as text, so booleans read "true" and the empty log path reads as
		// an empty string.
		ExpectBoth("test.record(server.game, server.name, server.gameMode, server.port, server.maxClients, server.rcon, "
				   "server.rconPort, server.listed, server.httpServer, server.httpPort, server.httpURL, "
				   "server.minClientVersion, server.syncInterval, server.syncMethod, server.duplicateNames, "
				   "server.streamInDistance, server.streamOutDistance, server.pickupStreamInDistance, "
				   "server.pickupStreamOutDistance, server.logPath, server.syncLocalEntities, server.bindIP)",
			Texts{"1", "Zelkor Test", "Race", "22010", "16", "true", "23010", "true", "true", "22011",
				"http://files.example", "1.2.3", "45", "2", "true", "120", "240", "60", "100", "", "true", "127.0.0.1"});
	}

	TEST_F(CServerFixture, WritableServerPropertiesTakeTheirValues)
	{
		// Assignments land in two places: the stream-in distance goes to GetSettings and the
		// pickup distances go to GetGameSettings.
		ExpectBoth("server.streamInDistance = 80.5\nserver.streamOutDistance = 90\nserver.pickupStreamInDistance = 10\n"
				   "server.pickupStreamOutDistance = 20\ntest.record(server.streamInDistance, server.streamOutDistance, "
				   "server.pickupStreamInDistance, server.pickupStreamOutDistance)",
			Texts{"80.5", "90", "10", "20"});
		EXPECT_FLOAT_EQ(m_pServer->GetSettings().m_fStreamInDistance, 80.5f);
		EXPECT_FLOAT_EQ(m_pServer->GetGameSettings().m_fPickupStreamOutDistance, 20.0f);
	}

	TEST_F(CServerFixture, NameAndGameModeAreCutAndSentToEveryClient)
	{
		struct
		{
			const char* property;
			uint32_t message;
		} cases[] = {{"name", SERVER_SERVER_NAME}, {"gameMode", SERVER_GAME_MODE}};
		for (const auto& entry : cases)
		{
			std::string property = std::string("server.") + entry.property;
			// A 70-character value comes back cut to 63 characters. Each assignment sends one
			// message per client, so two runs times two clients gives the 4 ids.
			ExpectBoth(property + " = '" + std::string(70, 'n') + "'\ntest.record(" + property + ")",
				Texts{std::string(63, 'n')});
			// Two runs, two clients each.
			EXPECT_EQ(TakeIds(), (std::vector<uint32_t>(4, entry.message))) << entry.property;
		}
		EXPECT_EQ(m_pServer->GetSettings().m_ServerName, std::string(63, 'n'));
	}

	TEST_F(CServerFixture, ConfigurationVariablesAndRules)
	{
		// A known cvar reads as text "0" and an unknown one as nil. Rule lookup is case sensitive,
		// so 'version' is nil.
		ExpectBoth("test.record(server.getCVar('TRAINERS'), server.getCVar('missing'))", Texts{"0", "nil"});
		ExpectBoth("server.setRule('Version', '9')\nserver.setRule('Map', 'docks')\n"
				   "test.record(server.getRule('Owner'), server.getRule('Version'), server.getRule('version'))",
			Texts{"Ada", "9", "nil"});
		// ExpectBoth runs each setRule twice, yet there are only 3 rules (Owner, Version, Map). A
		// repeated name replaces the value rather than adding another entry, and Owner stays
		// first.
		ASSERT_EQ(m_pServer->GetRules().GetRules().size(), 3u);
		EXPECT_EQ(m_pServer->GetRules().GetRules()[0].first, "Owner");
		EXPECT_EQ(m_pServer->GetRules().GetRules()[1], (CServerRules::tRule{"Version", "9"}));
	}

	TEST_F(CServerFixture, SetPasswordKeepsOnlyTheHashAndEmptyClearsIt)
	{
		// Only a hash is stored: it contains "$2", not the plain text, and VerifyPassword accepts
		// it. An empty password empties the stored value.
		ExpectBoth("test.record(server.setPassword('secret'))", Texts{"true"});
		const std::string stored = m_pServer->GetSettings().m_Password;
		EXPECT_NE(stored.find("$2"), std::string::npos);
		EXPECT_EQ(stored.find("secret"), std::string::npos);
		EXPECT_TRUE(VerifyPassword("secret", stored.c_str()));
		ExpectBoth("test.record(server.setPassword(''))", Texts{"true"});
		EXPECT_TRUE(m_pServer->GetSettings().m_Password.empty());
	}

	TEST_F(CServerFixture, BansFromScripts)
	{
		// unbanIP returns true only when a ban was removed, so the second call returns false.
		// unbanAllIPs also drops the timed ban, and the list is empty after both runs.
		ExpectBoth(
			"server.banIP('10.1.1.1')\nserver.banIP('10.1.1.2', 60000)\n"
			"test.record(server.isIPBanned('10.1.1.1'), server.isIPBanned('10.1.1.2'), server.isIPBanned('10.1.1.3'), "
			"server.unbanIP('10.1.1.1'), server.unbanIP('10.1.1.1'), server.isIPBanned('10.1.1.1'))\n"
			"server.unbanAllIPs()\ntest.record(server.isIPBanned('10.1.1.2'))",
			Texts{"true", "true", "false", "true", "false", "false", "false"});
		EXPECT_EQ(m_pServer->GetBanList().GetCount(), 0u);
	}

	TEST_F(CServerFixture, ShutdownStopsTheMainLoop)
	{
		// The script keeps running after the shutdown call, so 'after' is still recorded.
		EXPECT_EQ(RecordLua("server.shutdown() test.record('after')"), Texts{"after"});
		EXPECT_TRUE(m_Log.Contains("Script requested server shutdown!"));
		// With the shutdown flag set the first frame ends the loop.
		m_pServer->MainLoop();
	}

	TEST_F(CServerFixture, MessagesReachTheClientsTheyName)
	{
		// Without a colour, message uses FF00FF00. Two runs times two messages times two clients
		// gives the 8 chat lines, in send order.
		ExpectBoth("message('all')\nmessage('red', 0xFFFF0000)", Texts{});
		EXPECT_EQ(TakeChats(),
			(Texts{"alice FF00FF00 all", "bob FF00FF00 all", "alice FFFF0000 red", "bob FFFF0000 red", "alice FF00FF00 all",
				"bob FF00FF00 all", "alice FFFF0000 red", "bob FFFF0000 red"}));
		// Chat to the console reaches no peer. The third argument is sent as the colour field, so
		// CHAT_TYPE_INFO (2) shows as 00000002.
		EXPECT_EQ(RecordJS("messageClient('hi bob', getClient(1)); messageClient('console', getConsole(), 2); "
						   "messageAllExcept('not bob', getClient(1), CHAT_TYPE_INFO)"),
			Texts{});
		EXPECT_EQ(TakeChats(), (Texts{"bob FF00FF00 hi bob", "alice 00000002 not bob"}));
		EXPECT_EQ(RecordLua("messageClient('hi alice', getClient(0), 7) messageAllExcept('no one but bob', getClient(0))"),
			Texts{});
		EXPECT_EQ(TakeChats(), (Texts{"alice 00000007 hi alice", "bob FF00FF00 no one but bob"}));
	}

	TEST_F(CServerFixture, NativesCheckTheirArguments)
	{
		// Each call is run in both languages, wrapped so that the thrown error text is what gets
		// recorded. Index 256 and -1 both fail the bounds check.
		const std::pair<const char*, const char*> cases[] = {
			{"message(5)", "Expected string for argument 1"},
			{"message('x', 'red')", "Expected integer for argument 2"},
			{"messageClient('x')", "Expected Client for argument 2"},
			{"messageClient('x', 'bob')", "Expected Client for argument 2"},
			{"messageAllExcept('x', null)", "Expected Client for argument 2"},
			{"getClient('a')", "Expected integer for argument 1"},
			{"getClient(256)", "index out of bounds"},
			{"getClient(-1)", "index out of bounds"},
			{"server.getCVar()", "Expected string for argument 1"},
			{"server.setPassword(1)", "Expected string for argument 1"},
			{"server.banIP('1.2.3.4', 'long')", "Expected integer for argument 2"},
			{"server.unbanIP()", "Expected string for argument 1"},
			{"server.isIPBanned(false)", "Expected string for argument 1"},
			{"server.setRule('a')", "Expected string for argument 2"},
			{"server.getRule()", "Expected string for argument 1"},
			{"server.name = 5", "Expected string for argument 1"},
			{"server.streamInDistance = 'far'", "Expected number for argument 1"},
		};
		for (const auto& [call, message] : cases)
		{
			std::string lua = call;
			// Lua has no null, so every occurrence is rewritten to nil before the Lua run.
			for (size_t at = lua.find("null"); at != std::string::npos; at = lua.find("null"))
				lua.replace(at, 4, "nil");
			EXPECT_EQ(RecordJS(Catch(call)), Texts{message}) << call;
			EXPECT_EQ(RecordLua(Protected(lua)), Texts{message}) << lua;
		}
		// A failed argument check sends no chat.
		EXPECT_TRUE(TakeChats().empty());
	}

	TEST_F(CServerFixture, ClientPropertiesDescribeTheClient)
	{
		ExpectBoth("test.record(getClient(1).index, getClient(1).name, getClient(1).game, getClient(1).console, "
				   "getClient(1).administrator, getClient(1).ip, getClient(1).ping)",
			Texts{"1", "bob", "1", "false", "false", "10.0.0.2", "0"});
		ExpectBoth("test.record(getConsole().index, getConsole().name, getConsole().console, getConsole().administrator)",
			Texts{"255", "Console", "true", "true"});
		ExpectBoth("test.record(getClient(255), getClient(2), localClient, localPlayer)",
			Texts{"nil", "nil", "nil", "nil"});
	}

	TEST_F(CServerFixture, GetClientsListsTheJoinedPlayersInIndexOrder)
	{
		// A client that has not joined is left out of the list. JavaScript arrays count from 0 and
		// Lua tables from 1.
		m_pBob->SetJoined(false);
		EXPECT_EQ(RecordJS("const all = getClients(); test.record(all.length, all[0].name)"), (Texts{"1", "alice"}));
		m_pBob->SetJoined(true);
		EXPECT_EQ(RecordLua("local all = getClients() test.record(#all, all[1].name, all[2].name)"),
			(Texts{"2", "alice", "bob"}));
	}

	TEST_F(CServerFixture, TheSameClientGivesTheSameScriptObject)
	{
		// The same client comes back as the very same script object, checked with === in
		// JavaScript and rawequal in Lua.
		EXPECT_EQ(RecordJS("test.record(getClient(0) === getClients()[0])"), Texts{"true"});
		EXPECT_EQ(RecordLua("test.record(rawequal(getClient(0), getClients()[1]))"), Texts{"true"});
	}

	TEST_F(CServerFixture, AdministratorChangesAreAnnouncedOnce)
	{
		// Setting the same value twice sends only one flags message; each real change sends one.
		EXPECT_EQ(RecordJS("const c = getClient(0); c.administrator = true; c.administrator = true; "
						   "test.record(c.administrator)"),
			Texts{"true"});
		EXPECT_EQ(TakeIds(), (std::vector<uint32_t>{SERVER_CLIENT_FLAGS_CHANGED}));
		EXPECT_EQ(RecordLua("local c = getClient(0) c.administrator = false test.record(c.administrator)"), Texts{"false"});
		EXPECT_EQ(TakeIds(), (std::vector<uint32_t>{SERVER_CLIENT_FLAGS_CHANGED}));
		EXPECT_EQ(RecordLua(Protected("getClient(0).administrator = 1")), Texts{"Expected boolean for argument 1"});
	}

	TEST_F(CServerFixture, ClientDataIsStoredAndSent)
	{
		// With false as the third argument the value is stored but not sent, so only 'score'
		// produces SERVER_CLIENT_DATA.
		EXPECT_EQ(RecordJS("const c = getClient(0); c.setData('score', 5); c.setData('quiet', 'x', false); "
						   "test.record(c.getData('score'), c.getData('quiet'), typeof c.getData('missing'))"),
			(Texts{"5", "x", "undefined"}));
		EXPECT_EQ(TakeIds(), (std::vector<uint32_t>{SERVER_CLIENT_DATA}));
		// removeData returns true only when a key was removed. The removal sends a data message
		// and removeAllData sends the cleared message.
		EXPECT_EQ(RecordLua("local c = getClient(0) test.record(c:removeData('score'), c:removeData('score'), "
							"c:getData('score'), c:getData('quiet')) c:removeAllData() test.record(c:getData('quiet'))"),
			(Texts{"true", "false", "nil", "x", "nil"}));
		EXPECT_EQ(TakeIds(), (std::vector<uint32_t>{SERVER_CLIENT_DATA, SERVER_CLIENT_DATA_CLEARED}));
		// A client has no encoding: it cannot travel to the other clients.
		EXPECT_EQ(RecordLua(Protected("getClient(0):setData('f', getClient(1))")), Texts{"data is not storable"});
		EXPECT_EQ(RecordJS(Catch("getClient(0).setData('f', getClient(1))")), Texts{"data is not storable"});
		EXPECT_EQ(RecordJS(Catch("getClient(0).setData('k', 1, 'yes')")), Texts{"Expected boolean for argument 3"});
		EXPECT_EQ(RecordLua(Protected("getClient(0):getData()")), Texts{"Expected string for argument 1"});
		// Each engine checks 'this' in its own way and reports it with its own message.
		EXPECT_EQ(RecordJS(Catch("getClient(0).getData.call(new Vec3(0, 0, 0), 'k')")),
			Texts{"'getData' called on an object that does not implement interface Client."});
		EXPECT_EQ(RecordLua(Protected("getClient(0).getData(Vec3(0, 0, 0), 'k')")), Texts{"Client expected for 'this'"});
		// The rejected client value was never stored under 'f'.
		EXPECT_EQ(m_pAlice->GetData("f"), nullptr);
	}

	TEST_F(CServerFixture, DisconnectTellsTheTransportAndNeverTheConsole)
	{
		// Bob's disconnect goes to the transport with DISCONNECT_BY_SCRIPT; the console throws
		// instead, so only one disconnect is recorded.
		EXPECT_EQ(RecordLua(Protected("getClient(1):disconnect()")), Texts{"no error"});
		EXPECT_EQ(RecordJS(Catch("getConsole().disconnect()")), Texts{"Cannot disconnect the console"});
		ASSERT_EQ(m_Net.m_Disconnects.size(), 1u);
		EXPECT_EQ(m_Net.m_Disconnects[0], (std::pair<void*, uint32_t>{kBobPeer, DISCONNECT_BY_SCRIPT}));
	}

	TEST_F(CServerFixture, AClientThatLeftIsSentNothing)
	{
		// The script object outlives the client. After the quit, its index reads -1 and its ping
		// 0, and calls on it send nothing and disconnect nothing.
		EXPECT_EQ(RecordJS("globalThis.kept = getClient(1); test.record(kept.name)"), Texts{"bob"});
		m_pServer->OnPlayerDisconnect(kBobPeer, DISCONNECT_QUIT);
		m_Net.m_Sent.clear();
		EXPECT_EQ(RecordJS("messageClient('gone', kept); kept.disconnect(); test.record(kept.index, kept.ping)"),
			(Texts{"-1", "0"}));
		EXPECT_TRUE(m_Net.m_Sent.empty());
		EXPECT_TRUE(m_Net.m_Disconnects.empty());
	}
}
