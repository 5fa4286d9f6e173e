// Key binds on the real server: a bot presses and releases keys, resources written in
// JavaScript, Lua and Squirrel bind them, unbind them while they are being called and stop
// while their own bind runs. Every press that must run nothing is followed by a barrier key whose bind
// logs, and the absence is read once the barrier's line is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BotMessages.h"
#include "Network/MessageIds.h"
#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// SDL's codes of the keys the scripts bind.
	constexpr uint32_t kKeyA = 'a';
	constexpr uint32_t kKeyB = 'b';
	constexpr uint32_t kKeyC = 'c';
	constexpr uint32_t kKeyD = 'd';
	constexpr uint32_t kKeyR = 'r';
	constexpr uint32_t kKeyZ = 'z';
	constexpr uint32_t kScanCodeA = 4;
	constexpr uint16_t kLeftShift = 1;

	// The resource under test: binds of several states, repeats, a bind that unbinds its key
	// and one that unbinds everything its resource has.
	const std::string kKeysJS = R"(
const log = (text) => console.log("keys: " + text);
bindKey(SDLK_a, KEYSTATE_DOWN, (e, c) => log(`a down-only ${e.keyCode} ${e.scanCode} ${e.mod} ${e.repeat} ${e.down} ${c.name} ${e.isDefaultPrevented()}`));
bindKey(SDLK_a, KEYSTATE_BOTH, (e) => { e.preventDefault(); log(`a both ${e.down} ${e.isDefaultPrevented()}`); });
bindKey(SDLK_r, KEYSTATE_DOWN, (e) => log("r plain"));
bindKey(SDLK_r, KEYSTATE_DOWN, (e) => log(`r repeating ${e.repeat}`), true);
bindKey(SDLK_b, KEYSTATE_DOWN, (e) => log("b first " + unbindKey(SDLK_b)));
bindKey(SDLK_b, KEYSTATE_DOWN, (e) => log("b second"));
bindKey(SDLK_c, KEYSTATE_DOWN, (e) => { unbindAllKeys(); log("c unbound all"); });
bindKey(SDLK_c, KEYSTATE_DOWN, (e) => log("c second"));
log("bound " + bindKey(SDLK_x, KEYSTATE_UP, () => {}));
)";

	const std::string kKeysLua = R"(
local function log(text) print("keys: " .. text) end
bindKey(SDLK_a, KEYSTATE_DOWN, function(e, c)
  log(string.format("a down-only %d %d %d %d %s %s %s", e.keyCode, e.scanCode, e.mod, e["repeat"], tostring(e.down),
    c.name, tostring(e:isDefaultPrevented())))
end)
bindKey(SDLK_a, KEYSTATE_BOTH, function(e) e:preventDefault(); log("a both " .. tostring(e.down) .. " " .. tostring(e:isDefaultPrevented())) end)
bindKey(SDLK_r, KEYSTATE_DOWN, function(e) log("r plain") end)
bindKey(SDLK_r, KEYSTATE_DOWN, function(e) log("r repeating " .. e["repeat"]) end, true)
bindKey(SDLK_b, KEYSTATE_DOWN, function(e) log("b first " .. tostring(unbindKey(SDLK_b))) end)
bindKey(SDLK_b, KEYSTATE_DOWN, function(e) log("b second") end)
bindKey(SDLK_c, KEYSTATE_DOWN, function(e) unbindAllKeys(); log("c unbound all") end)
bindKey(SDLK_c, KEYSTATE_DOWN, function(e) log("c second") end)
log("bound " .. tostring(bindKey(SDLK_x, KEYSTATE_UP, function() end)))
)";

	// Squirrel functions take exactly the parameters they declare: binds declare the event and
	// the client.
	const std::string kKeysSq = R"(
function log(text) { print("keys: " + text); }
bindKey(SDLK_a, KEYSTATE_DOWN, function(e, c) {
  log(format("a down-only %d %d %d %d %s %s %s", e.keyCode, e.scanCode, e.mod, e.repeat, e.down.tostring(), c.name,
    e.isDefaultPrevented().tostring()));
});
bindKey(SDLK_a, KEYSTATE_BOTH, function(e, c) { e.preventDefault(); log("a both " + e.down + " " + e.isDefaultPrevented()); });
bindKey(SDLK_r, KEYSTATE_DOWN, function(e, c) { log("r plain"); });
bindKey(SDLK_r, KEYSTATE_DOWN, function(e, c) { log("r repeating " + e.repeat); }, true);
bindKey(SDLK_b, KEYSTATE_DOWN, function(e, c) { log("b first " + unbindKey(SDLK_b)); });
bindKey(SDLK_b, KEYSTATE_DOWN, function(e, c) { log("b second"); });
bindKey(SDLK_c, KEYSTATE_DOWN, function(e, c) { unbindAllKeys(); log("c unbound all"); });
bindKey(SDLK_c, KEYSTATE_DOWN, function(e, c) { log("c second"); });
log("bound " + bindKey(SDLK_x, KEYSTATE_UP, function(e, c) {}));
)";

	// A resource whose bind stops the resource itself, with a second bind of the same key.
	const std::string kStopperJS = R"(
bindKey(SDLK_d, KEYSTATE_DOWN, () => { console.log("stopper: stopping"); thisResource.stop(); console.log("stopper: returned"); });
bindKey(SDLK_d, KEYSTATE_DOWN, () => console.log("stopper: second"));
)";

	const std::string kStopperLua = R"(
bindKey(SDLK_d, KEYSTATE_DOWN, function() print("stopper: stopping"); thisResource:stop(); print("stopper: returned") end)
bindKey(SDLK_d, KEYSTATE_DOWN, function() print("stopper: second") end)
)";

	const std::string kStopperSq = R"(
bindKey(SDLK_d, KEYSTATE_DOWN, function(e, c) { print("stopper: stopping"); thisResource.stop(); print("stopper: returned"); });
bindKey(SDLK_d, KEYSTATE_DOWN, function(e, c) { print("stopper: second"); });
)";

	// Started last: binds b after the resource under test, and the barrier key.
	const std::string kWatcherJS = R"(
let barriers = 0;
bindKey(SDLK_b, KEYSTATE_DOWN, () => console.log("watcher: b"));
bindKey(SDLK_z, KEYSTATE_DOWN, () => console.log("barrier " + ++barriers));
)";

	struct tLanguage
	{
		const char* name;
		tScriptFile script;
		const std::string& keys;
		const std::string& stopper;
	};

	const tLanguage kLanguages[] = {
		{"JavaScript", kJSServerScript, kKeysJS, kStopperJS},
		{"Lua", kLuaServerScript, kKeysLua, kStopperLua},
		{"Squirrel", kSqServerScript, kKeysSq, kStopperSq},
	};

	class KeyBinds : public ::testing::TestWithParam<tLanguage>
	{
	protected:
		void SetUp() override
		{
			WriteResource(m_Server, "keys", GetParam().script, GetParam().keys);
			WriteResource(m_Server, "stopper", GetParam().script, GetParam().stopper);
			WriteResource(m_Server, "watcher", kJSServerScript, kWatcherJS);
			m_Server.WriteConfig({}, StartList({"keys", "stopper", "watcher"}));
			ASSERT_TRUE(StartListening(m_Server));
			ASSERT_TRUE(m_Server.WaitForLine("START: Resource watcher started."));
			ASSERT_TRUE(m_Server.HasLine("keys: bound true"));
			m_pAnn = m_Bots.Join(JoinAs("Ann"));
			ASSERT_NE(m_pAnn, nullptr);
		}

		void Press(uint32_t keyCode, bool down = true, uint32_t repeat = 0)
		{
			tKeyEvent key;
			key.m_bDown = down;
			key.m_uiKeyCode = keyCode;
			key.m_uiScanCode = keyCode == kKeyA ? kScanCodeA : 0;
			key.m_usModifiers = kLeftShift;
			key.m_uiRepeat = repeat;
			ASSERT_TRUE(SendKeyEvent(*m_pAnn, key));
		}

		// Everything sent before has been handled once the barrier's bind has logged.
		void Barrier()
		{
			Press(kKeyZ);
			ASSERT_TRUE(m_Bots.WaitForLine("barrier " + std::to_string(++m_Barriers)));
		}

		CServerProcess m_Server;
		CSessionBots m_Bots{m_Server};
		CBotClient* m_pAnn = nullptr;
		int m_Barriers = 0;
	};
}

TEST_P(KeyBinds, APressReachesTheBindsOfItsStateWithTheEventAndTheClient)
{
	Press(kKeyA, true);
	ASSERT_TRUE(m_Bots.WaitForLine("keys: a both true true"));
	EXPECT_TRUE(m_Server.HasLine("keys: a down-only 97 4 1 0 true Ann false"));
	Press(kKeyA, false);
	ASSERT_TRUE(m_Bots.WaitForLine("keys: a both false true"));
	Barrier();
	EXPECT_EQ(m_Server.CountLines("keys: a down-only"), 1u);
	EXPECT_EQ(m_Server.CountLines("keys: a both"), 2u);
	// Binds are called in the order they were made: the down-only bind came first.
	const std::vector<std::string>& lines = m_Server.GetLines();
	auto first = std::find_if(lines.begin(), lines.end(),
		[](const std::string& line) { return line.find("keys: a") != std::string::npos; });
	ASSERT_NE(first, lines.end());
	EXPECT_NE(first->find("down-only"), std::string::npos);
}

TEST_P(KeyBinds, AHeldKeyReachesOnlyTheBindsThatAllowRepeats)
{
	Press(kKeyR, true, 3);
	ASSERT_TRUE(m_Bots.WaitForLine("keys: r repeating 3"));
	Press(kKeyR, true, 0);
	ASSERT_TRUE(m_Bots.WaitForLine("keys: r plain"));
	Barrier();
	EXPECT_EQ(m_Server.CountLines("keys: r plain"), 1u);
	EXPECT_EQ(m_Server.CountLines("keys: r repeating"), 2u);
}

TEST_P(KeyBinds, ABindThatUnbindsItsKeyFinishesAndTheOtherResourcesBindStays)
{
	Press(kKeyB);
	ASSERT_TRUE(m_Bots.WaitForLine("watcher: b"));
	EXPECT_TRUE(m_Server.HasLine("keys: b first true"));
	Press(kKeyB);
	Barrier();
	EXPECT_EQ(m_Server.CountLines("watcher: b"), 2u);
	EXPECT_EQ(m_Server.CountLines("keys: b first"), 1u);
	// The resource's second bind of the key was removed before the walk reached it.
	EXPECT_FALSE(m_Server.HasLine("keys: b second"));
}

TEST_P(KeyBinds, UnbindingAllKeysDuringACallLeavesTheResourceWithNone)
{
	Press(kKeyC);
	ASSERT_TRUE(m_Bots.WaitForLine("keys: c unbound all"));
	Press(kKeyA);
	Press(kKeyC);
	Barrier();
	EXPECT_FALSE(m_Server.HasLine("keys: c second"));
	EXPECT_FALSE(m_Server.HasLine("keys: a"));
	EXPECT_EQ(m_Server.CountLines("keys: c unbound all"), 1u);
}

TEST_P(KeyBinds, ABindThatStopsItsResourceReturnsAndTheResourceLosesItsBinds)
{
	Press(kKeyD);
	ASSERT_TRUE(m_Bots.WaitForLine("STOP: Resource stopper stopped."));
	Press(kKeyD);
	Barrier();
	EXPECT_EQ(m_Server.CountLines("stopper: stopping"), 1u);
	EXPECT_TRUE(m_Server.HasLine("stopper: returned"));
	EXPECT_FALSE(m_Server.HasLine("stopper: second"));
	// Started again, the resource binds afresh, and its bind stops it again.
	m_Server.WriteInput("start stopper\n");
	ASSERT_TRUE(m_Bots.WaitForLine("Started resource stopper"));
	Press(kKeyD);
	ASSERT_TRUE(m_Bots.RunUntil([this] { return m_Server.CountLines("STOP: Resource stopper stopped.") == 2; }));
	EXPECT_EQ(m_Server.CountLines("stopper: stopping"), 2u);
	EXPECT_FALSE(m_Server.HasLine("stopper: second"));
	EXPECT_EQ(StopServer(m_Server), 0);
}

TEST_P(KeyBinds, UnknownStatesCutMessagesAndUnboundKeysRunNothing)
{
	auto keyMessage = [](uint8_t down, uint32_t keyCode) {
		std::vector<uint8_t> payload{down, kScanCodeA, 0, 0, 0};
		for (int shift = 0; shift < 32; shift += 8)
			payload.push_back(static_cast<uint8_t>(keyCode >> shift));
		payload.insert(payload.end(), {0, 0, 0, 0, 0, 0});
		return payload;
	};
	std::vector<uint8_t> unknownState = keyMessage(2, kKeyA);
	std::vector<uint8_t> cut = keyMessage(1, kKeyA);
	cut.resize(cut.size() - 1);
	const std::vector<std::vector<uint8_t>> messages = {unknownState, cut, {1}, {}, keyMessage(1, 0xFFFFFFFF)};
	for (const std::vector<uint8_t>& payload : messages)
		ASSERT_TRUE(SendFramed(*m_pAnn, CLIENT_KEY_EVENT, payload));
	Barrier();
	EXPECT_FALSE(m_Server.HasLine("keys: a"));
	// A well-formed message still works afterwards.
	ASSERT_TRUE(SendFramed(*m_pAnn, CLIENT_KEY_EVENT, keyMessage(1, kKeyA)));
	ASSERT_TRUE(m_Bots.WaitForLine("keys: a both true"));
}

INSTANTIATE_TEST_SUITE_P(Languages, KeyBinds, ::testing::ValuesIn(kLanguages),
	[](const ::testing::TestParamInfo<tLanguage>& info) { return std::string(info.param.name); });
