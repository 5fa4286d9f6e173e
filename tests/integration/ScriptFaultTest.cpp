// Scripts that are hostile but legal, on the real server: handlers that destroy what the server
// is walking, resources that hold on to themselves, resources that restart while they stop and
// scripts that never return. Every test ends with a clean stop, so the sanitizers watch the
// server's whole life, its shutdown included.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// A server whose only resource has the one script; true once the resource has started.
	bool StartWithResource(CServerProcess& server, const std::string& name, const tScriptFile& script,
		const std::string& code)
	{
		WriteResource(server, name, script, code);
		server.WriteConfig({}, StartList({name}));
		return StartListening(server) && server.WaitForLine("START: Resource " + name + " started.");
	}

	// What the handlers below have in common: a parent object with three children, and a
	// destroy handler that, for the first child to go, destroys its siblings in a function of
	// its own and collects garbage, so no script value holds them any more.
	const std::string kSiblingsLua = R"(
local parent = game.createObject(1337, {0, 0, 3})
for i = 1, 3 do game.createObject(1337, {0, 0, 3}).parent = parent end
local busy = false
local function smash(e)
  for _, s in ipairs(parent.children) do if s ~= e then destroyElement(s) end end
end
addEventHandler("OnElementDestroy", function(ev, e)
  if busy or e.parent ~= parent then return end
  busy = true
  smash(e)
  collectgarbage("collect")
end)
)";

	const std::string kSiblingsJS = R"(
const parent = game.createObject(1337, [0, 0, 3]);
for (let i = 0; i < 3; ++i) game.createObject(1337, [0, 0, 3]).parent = parent;
let busy = false;
function smash(e) {
  for (const s of parent.children) if (s !== e) destroyElement(s);
}
addEventHandler("OnElementDestroy", (ev, e) => {
  if (busy || e.parent !== parent) return;
  busy = true;
  smash(e);
  collectGarbage();
});
)";
}

TEST(ScriptFaults, ADestroyHandlerMayDestroyTheSiblingsOfAChildThatGoesWithItsParent)
{
	// Destroyed by the script itself while it loads, or with its resource by the stop
	// command: then the handler is the outermost script entry, and JavaScript lets go of what
	// it collected as soon as the handler returns.
	struct
	{
		const char* name;
		tScriptFile script;
		std::string code;
		const char* command;
		const char* done;
	} cases[] = {
		{"siblings-lua", kLuaServerScript,
			kSiblingsLua + "destroyElement(parent)\nprint('objects left: ' .. #getElementsByType(ELEMENT_OBJECT))\n", "",
			"objects left: 0"},
		{"siblings-lua-stop", kLuaServerScript, kSiblingsLua, "stop siblings-lua-stop\n",
			"Stopped resource siblings-lua-stop"},
		{"siblings-js-stop", kJSServerScript, kSiblingsJS, "stop siblings-js-stop\n", "Stopped resource siblings-js-stop"},
	};
	for (const auto& test : cases)
	{
		SCOPED_TRACE(test.name);
		CServerProcess server;
		EXPECT_TRUE(StartWithResource(server, test.name, test.script, test.code));
		server.WriteInput(test.command);
		EXPECT_TRUE(server.WaitForLine(test.done));
		EXPECT_TRUE(AnswersQuery(server));
		EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
	}
}

// A resource whose export holds the resource itself keeps it alive through the script engine
// until the engine goes: that must happen while everything the resource reaches still exists.
TEST(ScriptFaults, AResourceThatHoldsItselfThroughAnExportShutsDownCleanly)
{
	struct
	{
		const char* name;
		tScriptFile script;
		const char* code;
	} cases[] = {
		{"holder-lua", kLuaServerScript, "local r = thisResource\nexportFunction('f', function() return r end)\n"},
		{"holder-js", kJSServerScript, "const r = thisResource;\nexportFunction('f', () => r);\n"},
	};
	for (const auto& test : cases)
	{
		SCOPED_TRACE(test.name);
		CServerProcess server;
		EXPECT_TRUE(StartWithResource(server, test.name, test.script, test.code));
		EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
	}
}

// Starting, stopping or restarting a resource that is being stopped is refused: the
// operation under way finishes once, and nothing nests.
TEST(ScriptFaults, ARestartFromInsideAStopIsRefusedInsteadOfNested)
{
	CServerProcess server;
	// Restarts itself as each of its twenty objects goes with its stop.
	WriteResource(server, "phoenix", kLuaServerScript,
		"for i = 1, 20 do game.createObject(1337, {i, 0, 3}) end\n"
		"addEventHandler('OnElementDestroy', function(event, e) thisResource:restart() end)\n");
	// Restarts itself from its own stop event.
	WriteResource(server, "phoenix-js", kJSServerScript,
		"addEventHandler('OnResourceStop', (event, resource) => { if (resource === thisResource) "
		"thisResource.restart(); });\n");
	// Each restarts the other when it stops.
	WriteResource(server, "twin-a", kLuaServerScript,
		"addEventHandler('OnResourceStop', function(event, resource)\n"
		"  if resource == thisResource then findResourceByName('twin-b'):restart() end\nend)\n");
	WriteResource(server, "twin-b", kJSServerScript,
		"addEventHandler('OnResourceStop', (event, resource) => { if (resource === thisResource) "
		"findResourceByName('twin-a').restart(); });\n");
	server.WriteConfig({}, StartList({"phoenix", "phoenix-js", "twin-a", "twin-b"}));
	ASSERT_TRUE(StartListening(server));
	ASSERT_TRUE(server.WaitForLine("4/4 Resources loaded, 0 failed"));

	server.WriteInput("stop phoenix\n");
	EXPECT_TRUE(server.WaitForLine("Stopped resource phoenix"));
	EXPECT_EQ(server.CountLines("STOP: Resource phoenix already stopping!"), 20u);
	EXPECT_EQ(server.CountLines("START: Resource phoenix started."), 1u);

	server.WriteInput("restart phoenix-js\n");
	EXPECT_TRUE(server.WaitForLine("Restarted resource phoenix-js"));
	EXPECT_EQ(server.CountLines("STOP: Resource phoenix-js already stopping!"), 1u);
	EXPECT_EQ(server.CountLines("START: Resource phoenix-js started."), 2u);

	server.WriteInput("stop twin-a\n");
	EXPECT_TRUE(server.WaitForLine("Stopped resource twin-a"));
	EXPECT_EQ(server.CountLines("STOP: Resource twin-a already stopping!"), 1u);
	EXPECT_EQ(server.CountLines("START: Resource twin-a started."), 1u);
	EXPECT_EQ(server.CountLines("START: Resource twin-b started."), 2u);

	EXPECT_EQ(server.CountLines("stack overflow"), 0u);
	EXPECT_TRUE(AnswersQuery(server));
	EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
}

// A command handler that never returns is stopped after the configured time, however it
// loops; the server answers queries, and the resource stays started and answers again.
TEST(ScriptFaults, TheWatchdogStopsAScriptThatRunsTooLong)
{
	struct
	{
		const char* name;
		tScriptFile script;
		const char* loop;
	} cases[] = {
		{"spin-lua", kLuaServerScript, "while true do end"},
		{"spin-lua-pcall", kLuaServerScript, "while true do pcall(function() while true do end end) end"},
		{"spin-lua-coroutine", kLuaServerScript, "coroutine.wrap(function() while true do end end)()"},
		{"spin-js", kJSServerScript, "for (;;) {}"},
		{"spin-js-catch", kJSServerScript, "for (;;) { try { for (;;) {} } catch (e) {} }"},
		{"spin-js-promise", kJSServerScript, "Promise.resolve().then(() => { for (;;) {} });"},
	};
	CServerProcess server;
	std::vector<std::string> names;
	for (const auto& test : cases)
	{
		std::string name = test.name;
		bool lua = std::string(test.script.language) == kLuaServerScript.language;
		std::string spin = lua ? "addCommandHandler('" + name + "', function() " + test.loop + " end)\n"
							   : "addCommandHandler('" + name + "', () => { " + test.loop + " });\n";
		std::string ping = lua ? "addCommandHandler('ping-" + name + "', function() print('pong " + name + "') end)\n"
							   : "addCommandHandler('ping-" + name + "', () => console.log('pong " + name + "'));\n";
		WriteResource(server, name, test.script, spin + ping);
		names.push_back(name);
	}
	server.WriteConfig({{"scripttimeout", "1"}}, StartList(names));
	ASSERT_TRUE(StartListening(server));
	ASSERT_TRUE(server.WaitForLine("6/6 Resources loaded, 0 failed"));
	for (const std::string& name : names)
	{
		SCOPED_TRACE(name);
		server.WriteInput(name + "\n");
		EXPECT_TRUE(AnswersQuery(server));
		EXPECT_TRUE(server.WaitForLine("Script stopped: it ran for more than 1 s (resource " + name + ")"));
		server.WriteInput("ping-" + name + "\n");
		EXPECT_TRUE(server.WaitForLine("pong " + name));
	}
	EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
}

// Without the setting the limit is 5 s; a script that never ends its start fails that start
// and the server goes on.
TEST(ScriptFaults, AScriptThatNeverEndsItsStartFailsTheStartAfterFiveSeconds)
{
	CServerProcess server;
	WriteResource(server, "boot-loop", kJSServerScript, "console.log('looping');\nwhile (true) {}\n");
	server.WriteConfig({}, StartList({"boot-loop"}));
	ASSERT_TRUE(StartListening(server));
	EXPECT_TRUE(server.WaitForLine("Script stopped: it ran for more than 5 s (resource boot-loop)"));
	EXPECT_TRUE(server.WaitForLine("START: Resource boot-loop failed to load!"));
	EXPECT_TRUE(server.WaitForLine("0/1 Resources loaded, 1 failed"));
	EXPECT_TRUE(AnswersQuery(server));
	EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
}

// With the watchdog off, a stop request still ends a script that never returns: Ctrl-C,
// SIGTERM and a typed quit. The network thread, which runs while a client is connected,
// answers queries while the script runs.
TEST(ScriptFaults, AStopRequestEndsAScriptThatNeverReturns)
{
	struct
	{
		const char* name;
		int signal;
		const char* input;
	} cases[] = {
		{"interrupt", SIGINT, ""},
		{"termination", SIGTERM, ""},
		{"typed quit", 0, "quit\n"},
	};
	for (const auto& test : cases)
	{
		SCOPED_TRACE(test.name);
		CServerProcess server;
		WriteResource(server, "spin", kLuaServerScript,
			"addCommandHandler('spin', function() print('spinning') while true do end end)\n");
		server.WriteConfig({{"scripttimeout", "0"}, {"multithreaded", "true"}}, StartList({"spin"}));
		EXPECT_TRUE(StartListening(server));
		CSessionBots bots(server);
		EXPECT_NE(bots.Join(JoinAs("Ann")), nullptr);
		server.WriteInput("spin\n");
		EXPECT_TRUE(bots.WaitForLine("spinning"));
		EXPECT_TRUE(AnswersQuery(server));
		if (test.signal)
			server.Signal(test.signal);
		server.WriteInput(test.input);
		EXPECT_EQ(server.WaitForExit(), 0) << server.GetErrorOutput();
		EXPECT_TRUE(server.HasLine("Script stopped: the server is stopping (resource spin)"));
	}
}
