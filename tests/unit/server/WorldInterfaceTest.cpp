// The game namespace ("ordex", also "game") with the world clock and the weather, called from
// both languages in the real server.
#include "Network/MessageIds.h"
#include "unit/server/ServerFixture.h"

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;

	TEST_F(CServerFixture, TheGameNamespaceIsAlsoGame)
	{
		// Both names are one object, so game.time is ordex.time too. World is a function in JS and
		// a table in Lua.
		EXPECT_EQ(RecordJS("test.record(game === ordex, game.time === ordex.time, typeof ordex.World)"),
			(Texts{"true", "true", "function"}));
		EXPECT_EQ(RecordLua("test.record(rawequal(game, ordex), rawequal(game.time, ordex.time), type(ordex.World))"),
			(Texts{"true", "true", "table"}));
	}

	TEST_F(CServerFixture, ClockPropertiesWrapAndCarry)
	{
		// Hours and minutes carry into the next unit and borrow from it. Hour 25 gives day 1, hour
		// 1. Hour -1 borrows from day 0, wrapping the unsigned day to 4294967295. Minute 125 after
		// 10:30 adds two hours for 12:05. Minute -1 on day 7 gives day 6 at 23:59.
		struct
		{
			const char* assignments;
			Texts expected; // day, hour, minute, second
		} cases[] = {
			{"ordex.time.hour = 25", {"1", "1", "0", "0"}},
			{"ordex.time.hour = -1", {"4294967295", "23", "0", "0"}},
			{"ordex.time.hour = 10\nordex.time.minute = 30\nordex.time.minute = 125", {"0", "12", "5", "0"}},
			{"ordex.time.second = 30", {"0", "0", "0", "30"}},
			{"ordex.time.day = 7\ngame.time.minute = -1", {"6", "23", "59", "0"}},
		};
		for (const auto& entry : cases)
		{
			// Each case first zeroes every clock field, so the assignments start from day 0 at
			// 00:00:00.
			std::string code = std::string("ordex.time.day = 0\nordex.time.hour = 0\nordex.time.minute = 0\n"
										   "ordex.time.second = 0\n") +
				entry.assignments + "\ntest.record(ordex.time.day, ordex.time.hour, ordex.time.minute, ordex.time.second)";
			ExpectBoth(code, entry.expected);
		}
		// Setting only the second moves the world's minute fraction off 0.
		EXPECT_DOUBLE_EQ(m_pServer->GetWorld().GetMinuteFraction(), 0.0);
		ExpectBoth("ordex.time.second = 30\ntest.record(ordex.time.second)", Texts{"30"});
		EXPECT_DOUBLE_EQ(m_pServer->GetWorld().GetMinuteFraction(), 500.0);
	}

	TEST_F(CServerFixture, MinuteDurationIsSentToTheClientsOfTheGame)
	{
		// With Bob moved to GAME_ORDEX_BEX, the one duration message goes to Alice's peer.
		m_pBob->SetGame(GAME_ORDEX_BEX);
		EXPECT_EQ(RecordLua("ordex.time.minuteDuration = 2.5 test.record(game.time.minuteDuration)"), Texts{"2.5"});
		ASSERT_EQ(m_Net.m_Sent.size(), 1u);
		EXPECT_EQ(m_Net.m_Sent[0].m_pPeer, kAlicePeer);
		EXPECT_EQ(m_Net.m_Sent[0].m_uiId, SERVER_MINUTE_DURATION);
		EXPECT_EQ(m_Net.m_Sent[0].m_Payload, (std::vector<uint8_t>{0xC4, 0x09, 0x00, 0x00}));
		EXPECT_DOUBLE_EQ(m_pServer->GetWorld().GetMinuteDuration(), 2.5);
	}

	TEST_F(CServerFixture, WeatherAndTheBridge)
	{
		ExpectBoth("ordex.weather = 3\ntest.record(ordex.weather, game.weather)", (Texts{"3", "3"}));
		// The weather keeps its low eight bits: 260 - 256 = 4.
		ExpectBoth("ordex.weather = 260\ntest.record(ordex.weather)", Texts{"4"});
		ExpectBoth("ordex.forceWeather(9)\ntest.record(ordex.weather)", Texts{"9"});
		// Weather reaches clients at the next frame, not at once.
		EXPECT_TRUE(TakeIds().empty());
		EXPECT_EQ(RecordJS("ordex.tavBridgeEnabled = false; test.record(ordex.tavBridgeEnabled)"), Texts{"false"});
		// Unlike the weather, changing the bridge sends two bridge-state messages at once.
		EXPECT_EQ(TakeIds(), (std::vector<uint32_t>{SERVER_BRIDGE_STATE, SERVER_BRIDGE_STATE}));
		EXPECT_EQ(RecordLua("game.tavBridgeEnabled = true test.record(game.tavBridgeEnabled)"), Texts{"true"});
		EXPECT_TRUE(m_pServer->GetWorld().IsTavBridgeEnabled());
	}

	TEST_F(CServerFixture, WorldNativesCheckTheirArguments)
	{
		// Each bad argument must give the same message in both languages, caught in JS and through
		// a protected call in Lua. Weather and hour want integers, second and minute duration want
		// numbers, and the bridge wants a boolean, so 1 is refused.
		const std::pair<const char*, const char*> cases[] = {
			{"ordex.forceWeather()", "Expected integer for argument 1"},
			{"ordex.forceWeather('rain')", "Expected integer for argument 1"},
			{"ordex.weather = true", "Expected integer for argument 1"},
			{"ordex.time.hour = 'noon'", "Expected integer for argument 1"},
			{"ordex.time.second = {}", "Expected number for argument 1"},
			{"ordex.time.minuteDuration = 'slow'", "Expected number for argument 1"},
			{"ordex.tavBridgeEnabled = 1", "Expected boolean for argument 1"},
		};
		for (const auto& [call, message] : cases)
		{
			EXPECT_EQ(RecordJS(Catch(call)), Texts{message}) << call;
			EXPECT_EQ(RecordLua(Protected(call)), Texts{message}) << call;
		}
	}
}
