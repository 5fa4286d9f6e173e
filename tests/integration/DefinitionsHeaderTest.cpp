// The named game constants of the served game's header on a real server: the built-in sample
// header of each game reaches scripts of both languages, a header in the server's folder
// takes the built-in one's place, a constant named twice takes its last value, and a broken
// header is reported with its line while the server starts all the same.
#include <gtest/gtest.h>

#include <string>

#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"

using namespace ZelkorTests;

namespace
{
	// Starts a server for the game with one resource whose script prints what it was given.
	void StartWithScript(CServerProcess& server, const char* game, const tScriptFile& script, const std::string& code)
	{
		WriteResource(server, "constants", script, code);
		server.WriteConfig({{"game", game}}, StartList({"constants"}));
		ASSERT_TRUE(StartListening(server));
		ASSERT_TRUE(server.WaitForLine("START: Resource constants started."));
	}
}

TEST(DefinitionsHeader, ScriptsSeeTheServedGamesConstants)
{
	struct
	{
		const char* game;
		tScriptFile script;
		const char* code;
		const char* expected;
	} cases[] = {
		{"ordex:alb", kLuaServerScript, "print('seen ' .. ALB_SAMPLE_VEHICLE_3 .. ' ' .. ALB_SAMPLE_WEAPON_DEFAULT)",
			"seen 409 22"},
		{"ordex:bex", kJSServerScript, "console.log('seen ' + BEX_SAMPLE_WEAPON_RIFLE + ' ' + typeof ALB_SAMPLE_VEHICLE_3)",
			"seen 23 undefined"},
		{"ordex:cor", kLuaServerScript, "print('seen ' .. COR_SAMPLE_VEHICLE_7 .. ' ' .. tostring(DUN_SAMPLE_VEHICLE_7))",
			"seen 2021 nil"},
		{"ordex:dun", kJSServerScript, "console.log('seen ' + DUN_SAMPLE_PICKUP_RESPAWNING + ' ' + GAME_ORDEX_DUN)",
			"seen 3 5"},
	};
	for (const auto& test : cases)
	{
		CServerProcess server;
		ASSERT_NO_FATAL_FAILURE(StartWithScript(server, test.game, test.script, test.code));
		EXPECT_TRUE(server.WaitForLine(test.expected)) << test.game;
		EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
	}
}

TEST(DefinitionsHeader, AHeaderInTheServerFolderTakesTheBuiltInOnesPlace)
{
	CServerProcess server;
	server.WriteFile("OrdexInterface/OrdexAlbEnums.h",
		"#pragma once\n// the operator's own constants\nenum eOwn : Uint16\n{\n\tOWN_FIRST = 0x40,\n\tOWN_NEXT,\n};\n");
	ASSERT_NO_FATAL_FAILURE(StartWithScript(server, "ordex:alb", kLuaServerScript,
		"print('own ' .. OWN_FIRST .. ' ' .. OWN_NEXT .. ' ' .. tostring(ALB_SAMPLE_VEHICLE_0))"));
	EXPECT_TRUE(server.WaitForLine("own 64 65 nil"));
	EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
}

TEST(DefinitionsHeader, ABrokenHeaderIsReportedAndWhatCameBeforeStaysDefined)
{
	CServerProcess server;
	server.WriteFile("OrdexInterface/OrdexDunEnums.h", "enum eOwn\n{\n\tOWN_KEPT = 7,\n\tOWN_LOST = -1,\n};\n");
	ASSERT_NO_FATAL_FAILURE(
		StartWithScript(server, "ordex:dun", kJSServerScript, "console.log('kept ' + OWN_KEPT + ' ' + typeof OWN_LOST)"));
	EXPECT_TRUE(server.WaitForLine("OrdexDunEnums.h(4): unexpected '-'"));
	EXPECT_TRUE(server.WaitForLine("kept 7 undefined"));
	EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
}

TEST(DefinitionsHeader, AConstantNamedTwiceTakesItsLastValue)
{
	CServerProcess server;
	server.WriteFile("OrdexInterface/OrdexBexEnums.h", "enum eFirst { TWICE = 1, };\nenum eSecond { TWICE = 2, };\n");
	ASSERT_NO_FATAL_FAILURE(
		StartWithScript(server, "ordex:bex", kJSServerScript, "console.log('twice ' + TWICE + ' ' + GAME_ORDEX_BEX)"));
	EXPECT_TRUE(server.WaitForLine("twice 2 2"));
	EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
}
