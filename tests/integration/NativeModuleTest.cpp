// Native modules in the real server: the example modules called from JavaScript and Lua, a
// module that calls every slot of the module interface with bad arguments, modules that fail
// at load, and the order of shutdown under the sanitizers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"

using namespace ZelkorTests;

namespace
{
	// Names are passed without ".so"; the server adds it, as the expected failure lines in
	// ModulesThatFailAreReportedAndLeaveNothingCallable show.
	std::string ModulePath(const std::string& name)
	{
		return std::string(ZELKOR_MODULES_PATH) + "/" + name;
	}

	// The configuration's list of modules; an empty source writes an entry without src.
	std::string ModuleList(const std::vector<std::string>& sources)
	{
		// For example, {"a", ""} gives "<modules><module src=\"a\" /><module /></modules>".
		std::string list = "<modules>";
		for (const std::string& source : sources)
			list += source.empty() ? "<module />" : "<module src=\"" + source + "\" />";
		return list + "</modules>";
	}

	// Index of the first line containing text, or the line count.
	size_t LineIndex(const CServerProcess& server, const std::string& text)
	{
		// Matches substrings and returns the first hit. A result of lines.size() means the text
		// was not found, so callers ASSERT_LT on it before comparing positions.
		const std::vector<std::string>& lines = server.GetLines();
		for (size_t i = 0; i < lines.size(); ++i)
		{
			if (lines[i].find(text) != std::string::npos)
				return i;
		}
		return lines.size();
	}

	// Exercises a plain call, a callback, a class with a settable property, the defines, and a
	// call missing its argument that must throw. "done" marks the end of the script so the test
	// can wait for it.
	const std::string kExampleJS = R"(
console.log("greet: " + module.greeter.greet("JS"));
console.log("apply: " + module.greeter.apply(x => x * 2, 21));
const c = new module.greeter.Counter(5);
c.increment();
c.value = c.value + 10;
console.log("counter: " + c.value);
console.log("defines: " + GREETER_ANSWER + " " + GEOMETRY_SIDES);
console.log("distance: " + module.geometry.distance(0, 0, 3, 4));
const b = new module.geometry.Box(2, 3);
b.width = 4;
console.log("box: " + b.width + " " + b.area());
console.log("widths: " + module.geometry.mapWidths(w => w + 1, b, new module.geometry.Box(1, 1)).join(","));
console.log("top level: " + typeof greet + " " + typeof distance);
try { module.greeter.greet(); } catch (e) { console.log("error: " + e.message); }
console.log("done")
)";

	// The Lua twin of the script above: classes are called as functions, methods use ':', and
	// pcall catches the error from the missing argument.
	const std::string kExampleLua = R"(
print("greet: " .. module.greeter.greet("Lua"))
print("apply: " .. module.greeter.apply(function(x) return x * 2 end, 21))
local c = module.greeter.Counter(5)
c:increment()
c.value = c.value + 10
print("counter: " .. c.value)
print("defines: " .. GREETER_ANSWER .. " " .. GEOMETRY_SIDES)
print("distance: " .. module.geometry.distance(0, 0, 3, 4))
local b = module.geometry.Box(2, 3)
b.width = 4
print("box: " .. b.width .. " " .. b:area())
print("widths: " .. table.concat(module.geometry.mapWidths(function(w) return w + 1 end, b, module.geometry.Box(1, 1)), ","))
print("top level: " .. type(greet) .. " " .. type(distance))
local ok, e = pcall(module.greeter.greet)
print("error: " .. tostring(e))
print("done")
)";
}

TEST(NativeModules, TheExampleModulesServeJavaScriptAndLua)
{
	// One row per engine, in an unnamed struct. code binds to the namespace-scope scripts, which
	// outlive the loop.
	struct
	{
		const char* name;
		tScriptFile script;
		const std::string& code;
		const char* greet;
		const char* box;
		const char* widths;
		const char* topLevel;
	} cases[] = {
		{"modules-js", kJSServerScript, kExampleJS, "greet: Hello, JS!", "box: 4 12", "widths: 5,2",
			"top level: undefined undefined"},
		// Lua shows the module's floats as floats.
		{"modules-lua", kLuaServerScript, kExampleLua, "greet: Hello, Lua!", "box: 4.0 12.0", "widths: 5.0,2.0",
			"top level: nil nil"},
	};
	// Each case gets its own server and folder, so the two engines never share state.
	for (const auto& test : cases)
	{
		SCOPED_TRACE(test.name);
		CServerProcess server;
		WriteResource(server, test.name, test.script, test.code);
		// Both modules come before the start list in the configuration, and the resource needs
		// them once it runs.
		server.WriteConfig({}, ModuleList({ModulePath("greeter"), ModulePath("geometry")}) + StartList({test.name}));
		ASSERT_TRUE(StartListening(server));
		ASSERT_TRUE(server.WaitForLine("done")) << server.GetErrorOutput();
		for (const char* line : {"Loading modules...", "greeter: ready", "geometry: ready", "2/2 Modules loaded, 0 failed"})
			EXPECT_TRUE(server.HasLine(line)) << line;
		EXPECT_TRUE(server.HasLine("Loaded module " + ModulePath("greeter")));
		EXPECT_TRUE(server.HasLine("Loaded module " + ModulePath("geometry")));
		// Worked values: 21 doubled is 42; the counter goes 5, then 6 by increment, then 16; the
		// distance from (0,0) to (3,4) is 5; the box is 4 by 3, so its area is 12; the widths 4
		// and 1 each plus one give 5,2.
		for (const char* line :
			{test.greet, "apply: 42", "counter: 16", "defines: 42 4", "distance: 5", test.box, test.widths, test.topLevel})
			EXPECT_TRUE(server.HasLine(line)) << line;
		// This is the message of the exception from greet called with no argument, which the
		// script catches and prints.
		EXPECT_TRUE(server.HasLine("Expected string for argument 1"));
		EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
		// Unregistered after the scripts (and the objects they held) are gone.
		EXPECT_TRUE(server.HasLine("greeter: unregistered"));
		EXPECT_TRUE(server.HasLine("geometry: unregistered"));
	}
}

// The slotcheck module logs its own checks of each slot of the module interface. The script calls
// a function that returns, one that throws, reads a define, and keeps an object alive in a global.
TEST(NativeModules, EverySlotAnswersItsResultCode)
{
	CServerProcess server;
	WriteResource(server, "slots", kJSServerScript, R"(
console.log("returned " + module.slotcheck.returnTwice());
try { module.slotcheck.throws(); } catch (e) { console.log("thrown: " + e.message); }
console.log("define " + SLOTCHECK_DEFINE);
globalThis.kept = new module.slotcheck.Tracked();
console.log("done");
)");
	server.WriteConfig({}, ModuleList({ModulePath("slotcheck")}) + StartList({"slots"}));
	ASSERT_TRUE(StartListening(server));
	ASSERT_TRUE(server.WaitForLine("done")) << server.GetErrorOutput();
	// Any output line containing "FAILED" counts, so no check of the module may report a failure.
	EXPECT_EQ(server.CountLines("FAILED"), 0u);
	EXPECT_TRUE(server.HasLine("slotcheck: 1"));
	EXPECT_TRUE(server.HasLine("checks, 0 failed"));
	EXPECT_TRUE(server.HasLine("slotcheck call: 10 checks, 0 failed"));
	// A module's text is logged as it is, never as a format.
	EXPECT_TRUE(server.HasLine("slotcheck: 100% %s %n %d literal"));
	EXPECT_FALSE(server.HasLine("never logged"));
	// returnTwice must yield the first value it returned, not the second.
	EXPECT_TRUE(server.HasLine("returned 1"));
	EXPECT_TRUE(server.HasLine("thrown: Exception in a native module"));
	EXPECT_TRUE(server.HasLine("define -3"));
	EXPECT_TRUE(server.HasLine("1/1 Modules loaded, 0 failed"));

	// The object a script kept goes with the engines, before the module is unregistered.
	EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
	// The object held by globalThis.kept must be destroyed with the engines before the module's
	// unregister line.
	size_t destroyed = LineIndex(server, "slotcheck: tracked object destroyed");
	size_t unregistered = LineIndex(server, "slotcheck: unregistered");
	// Both lines must exist; otherwise the index would equal the line count and the order check
	// would mean nothing.
	ASSERT_LT(destroyed, server.GetLines().size());
	ASSERT_LT(unregistered, server.GetLines().size());
	EXPECT_LT(destroyed, unregistered);
}

TEST(NativeModules, ModulesThatFailAreReportedAndLeaveNothingCallable)
{
	CServerProcess server;
	// For each module the script prints the type of its namespace and of a "callable" member. It
	// then checks the globals, a half-registered class and a define that a failed module might
	// leave behind, and checks that greeter still works.
	WriteResource(server, "probe", kJSServerScript, R"(
for (const name of ["bad_fails", "bad_throws", "bad_twice", "bad_none", "greeter"])
  console.log(name + ": " + typeof module[name] + " " + typeof (module[name] || {}).callable);
console.log("globals: " + typeof badFailsGlobal + " " + typeof badOtherGlobal);
console.log("half class: " + typeof (module.bad_fails || {}).Half);
console.log("define: " + typeof BAD_FAILS_DEFINE);
console.log("greeter still works: " + module.greeter.greet("x"));
console.log("done");
)");
	// Nothing is written at this path, so loading it fails for a missing file.
	std::string missing = server.GetFolder() + "/modules/missing";
	// Seven entries: bad_none, one entry without src, the missing file, bad_fails, greeter,
	// bad_throws and bad_twice. Only greeter loads, which gives the "1/7 Modules loaded, 6 failed"
	// summary.
	server.WriteConfig({},
		ModuleList({ModulePath("bad_none"), "", missing, ModulePath("bad_fails"), ModulePath("greeter"),
			ModulePath("bad_throws"), ModulePath("bad_twice")}) +
			StartList({"probe"}));
	ASSERT_TRUE(StartListening(server));
	ASSERT_TRUE(server.WaitForLine("done")) << server.GetErrorOutput();

	const std::vector<std::string> expected = {
		"'RegisterModule' undefined in module " + ModulePath("bad_none") + ".so!",
		"Error loading module " + ModulePath("bad_none") + "!",
		"Error loading module: attribute src not defined!",
		"Module " + missing + ".so failed to load!",
		"Error loading module " + missing + "!",
		"Module " + ModulePath("bad_fails") + ".so failed to register: bad_fails gave up",
		"Error loading module " + ModulePath("bad_fails") + "!",
		"Loaded module " + ModulePath("greeter"),
		"Module " + ModulePath("bad_throws") + ".so failed to register: RegisterModule threw an exception",
		"Module " + ModulePath("bad_twice") + ".so failed to register: bad_twice: the name callable was refused",
		"1/7 Modules loaded, 6 failed",
	};
	// Each expected line must exist and come no earlier than the one before it, so the messages
	// follow the order of the configuration list.
	size_t previous = 0;
	for (const std::string& line : expected)
	{
		size_t index = LineIndex(server, line);
		ASSERT_LT(index, server.GetLines().size()) << line;
		EXPECT_GE(index, previous) << line;
		previous = index;
	}
	// The namespaces named by MODULE_NAME stay; nothing registered in them does.
	EXPECT_TRUE(server.HasLine("bad_fails: object undefined"));
	EXPECT_TRUE(server.HasLine("bad_throws: object undefined"));
	EXPECT_TRUE(server.HasLine("bad_twice: object undefined"));
	// bad_none has no RegisterModule, and unlike the other failed modules it leaves no namespace
	// at all.
	EXPECT_TRUE(server.HasLine("bad_none: undefined undefined"));
	EXPECT_TRUE(server.HasLine("globals: undefined undefined"));
	EXPECT_TRUE(server.HasLine("half class: undefined"));
	EXPECT_TRUE(server.HasLine("define: undefined"));
	EXPECT_TRUE(server.HasLine("greeter still works: Hello, x!"));
	EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
}

// An empty list still logs the loading header and a 0/0 summary.
TEST(NativeModules, AnEmptyModuleListLogsAZeroSummary)
{
	CServerProcess server;
	server.WriteConfig({}, "<modules></modules>");
	ASSERT_TRUE(StartServer(server));
	EXPECT_TRUE(server.HasLine("Loading modules..."));
	EXPECT_TRUE(server.HasLine("0/0 Modules loaded, 0 failed"));
	EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
}
