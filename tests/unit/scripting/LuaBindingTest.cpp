/*
 * Tests of the Lua binding through the fixture's helpers. RecordLua runs a chunk and returns the
 * strings it passed to test.record. Protected wraps a chunk so that the error it raises is what
 * gets recorded. RunLua reports only whether the chunk succeeded, and Logged checks the log. Most
 * cases run in the fixture's single Lua environment, so globals and failures from one chunk are
 * visible to later ones.
 */
#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;

	TEST_F(CScriptingFixture, LuaArgumentChecksReportTheirOwnMessage)
	{
		// A missing argument and a table argument both fail the same string check. Argument
		// numbers in the message start at 1.
		EXPECT_EQ(RecordLua(Protected("test.makeThing():method()")), Texts{"Expected string for argument 1"});
		EXPECT_EQ(RecordLua(Protected("test.fail({})")), Texts{"Expected string for argument 1"});
		EXPECT_EQ(RecordLua(Protected("test.fail('plain failure')")), Texts{"plain failure"});
		EXPECT_EQ(RecordLua("test.record(test.makeThing():method('back'))"), Texts{"back"});
		// test.failLong raises an error whose text comes back at 1023 bytes, the cut that
		// NativeStateTest checks on CNativeState::Error.
		EXPECT_EQ(RecordLua("local ok, e = pcall(test.failLong) test.record(#e)"), Texts{"1023"});
		EXPECT_EQ(RecordLua("local ok, e = pcall(function()\n test.fail('where') end) test.record(e)"),
			Texts{"[string \"test.lua\"]:2: where"});
	}

	TEST_F(CScriptingFixture, LuaSandboxHoldsExactlyTheListedMembers)
	{
		// Loading, process, environment and file-input members are absent, while os.exit and the
		// standard string, math, coroutine, utf8 and table functions remain. _G is the same table
		// as _ENV.
		EXPECT_EQ(RecordLua("test.record(io.open == nil, os.execute == nil, dofile == nil, require == nil,"
							"loadfile == nil, os.getenv == nil, io.popen == nil, type(os.exit), type(string.format),"
							"type(math.maxinteger), type(coroutine.wrap), type(utf8.char), type(table.sort),"
							"io.read == nil, io.input == nil, debug.getregistry == nil, debug.debug == nil, _G == _ENV)"),
			(Texts{"true", "true", "true", "true", "true", "true", "true", "function", "function", "number", "function",
				"function", "function", "true", "true", "true", "true", "true"}));
		// debug.setupvalue refuses the native test.echo.
		EXPECT_EQ(RecordLua(Protected("debug.setupvalue(test.echo, 1, 5)")),
			Texts{"bad argument #1 to 'setupvalue' (Lua function expected)"});
		// On a Lua closure debug.setupvalue still works: the upvalue n changes from 1 to 2.
		EXPECT_EQ(RecordLua("local n = 1 local function f() return n end debug.setupvalue(f, 1, 2) test.record(f())"),
			Texts{"2"});
	}

	TEST_F(CScriptingFixture, LuaGlobalsLiveBehindTheRootNamespace)
	{
		// An assigned global reads back as 5, but rawget finds nothing in the _G table itself.
		EXPECT_EQ(RecordLua("created = 5 test.record(created, rawget(_G, 'created') == nil)"), (Texts{"5", "true"}));
		EXPECT_EQ(RecordLua(Protected("rootConstant = 1")), Texts{"property 'rootConstant' readonly"});
		EXPECT_EQ(RecordLua(Protected("test.constant = 1")), Texts{"property 'constant' readonly"});
		EXPECT_EQ(RecordLua(Protected("test.unknown = 1")), Texts{"property 'unknown' not found"});
		// TEST_UNSIGNED reads as 4294967295 rather than wrapping to -1, while TEST_SIGNED reads as
		// -1.
		EXPECT_EQ(RecordLua("test.counter = 9 test.record(test.counter, rootConstant, TEST_UNSIGNED, TEST_SIGNED)"),
			(Texts{"9", "7", "4294967295", "-1"}));
		// A second environment does not see the global named "created" that the first environment
		// set.
		Strong<CScriptEnvironment> pOther = m_pLua->CreateEnvironment("other");
		ASSERT_TRUE(pOther);
		EXPECT_TRUE(Run(pOther, "test.record(created == nil)", "other.lua"));
		EXPECT_EQ(Recorded().back(), "true");
	}

	TEST_F(CScriptingFixture, LuaIntegersKeepTheirWidth)
	{
		// The bounds as tested: 2147483646 and -2147483648 arrive as INTEGER, 2147483647 and
		// values beyond 32 bits arrive as LONGINTEGER. An int64 returned to Lua keeps math.type
		// "integer".
		EXPECT_EQ(RecordLua("test.record(test.describe(3000000000), test.describe(-3000000000), test.describe(5),"
							"test.describe(2147483647), test.describe(2147483646), test.describe(-2147483648),"
							"test.describe(2.5), math.type(test.int64()), test.int64())"),
			(Texts{"LONGINTEGER", "LONGINTEGER", "INTEGER", "LONGINTEGER", "INTEGER", "INTEGER", "DOUBLE", "integer",
				"3000000000"}));
	}

	TEST_F(CScriptingFixture, LuaTablesBecomeArraysOrMaps)
	{
		// Only tables with keys 1..n become arrays, and an empty table becomes a map. The {} key
		// is left out of the mixed map. Coroutines and io.stdout travel as LUAREF.
		EXPECT_EQ(RecordLua("test.record(test.describe({a = 1, b = 'x'}), test.describe({1, 2, 3}), test.describe({}),"
							"test.describe({[1.5] = true, [2] = 1, [{}] = 3}), test.describe(coroutine.create(print)),"
							"test.describe(io.stdout), test.describe(Vec3(1, 2, 3)), test.describe(test.makeThing()),"
							"test.describe(print), test.describe(nil))"),
			(Texts{"MAP{a:INTEGER,b:STRING}", "ARRAY[INTEGER,INTEGER,INTEGER]", "MAP{}", "MAP{1.5:BOOLEAN,2:INTEGER}",
				"LUAREF", "LUAREF", "VECTOR3D", "OBJECT", "FUNCTION", "NIL"}));
		// Nested tables round-trip through a native: length 3, inner field x and the string are
		// all intact.
		EXPECT_EQ(RecordLua("local t = test.echo({1, {x = 2}, 'z'}) test.record(#t, t[2].x, t[3])"),
			(Texts{"3", "2", "z"}));
		// A LUAREF handed back to Lua is the same coroutine, not a copy.
		EXPECT_EQ(RecordLua("local co = coroutine.create(print) test.record(test.echo(co) == co)"), Texts{"true"});
	}

	TEST_F(CScriptingFixture, LuaObjectsAreCachedUserdataOfTheirClassTable)
	{
		// The same native object gives the same userdata each time. is_a follows the class chain
		// upward only: Derived is a Thing, but a plain Thing is not a Derived.
		EXPECT_EQ(RecordLua("test.record(rawequal(test.sameThing(), test.sameThing()), type(test.sameThing()),"
							"test.Derived():is_a(test.Thing), test.makeThing():is_a(test.Derived),"
							"test.Thing(5).value, test.Derived().constant, Vec3(1, 2, 3):is_a(Vec3))"),
			(Texts{"true", "userdata", "true", "false", "5", "7", "true"}));
		EXPECT_EQ(RecordLua(Protected("local t = test.makeThing() t.foo = 1")), Texts{"property 'foo' not found"});
		EXPECT_EQ(RecordLua(Protected("local t = test.makeThing() t.constant = 1")), Texts{"property 'constant' readonly"});
		// Calling another class's method with a Thing as 'this' fails the class check on 'this'.
		EXPECT_EQ(RecordLua(Protected("test.Other.poke(test.makeThing())")), Texts{"Other expected for 'this'"});
		// A string cannot stand in for a Vec3 'this', so the call reports a null 'this'.
		EXPECT_EQ(RecordLua(Protected("Vec3.dotProduct('not a vector', {1, 2, 3})")), Texts{"'this' is null"});
	}

	TEST_F(CScriptingFixture, LuaUserdataHoldsItsObjectUntilCollected)
	{
		// A global reference keeps the object alive through a collection. Clearing it lets the
		// next collection destroy exactly one Thing.
		EXPECT_TRUE(RunLua("kept = test.makeThing() collectgarbage()"));
		EXPECT_EQ(m_iThingsDestroyed, 0);
		EXPECT_TRUE(RunLua("kept = nil collectgarbage()"));
		EXPECT_EQ(m_iThingsDestroyed, 1);
		// After its object is destroyed, the userdata describes as NIL and a field read fails. The
		// gsub strips the chunk-and-line prefix from the error text.
		EXPECT_EQ(RecordLua("local t = test.sameThing() test.destroySame() test.record(test.describe(t))"
							"local ok, e = pcall(function() return t.value end) test.record((e:gsub('^.-:%d+: ', '')))"),
			(Texts{"NIL", "'this' is null"}));
		EXPECT_EQ(RecordLua(Protected("test.makeThing():destroySelf()")), Texts{"'this' is null"});
	}

	TEST_F(CScriptingFixture, LuaPrintJoinsWithTabs)
	{
		EXPECT_TRUE(RunLua("print(1, nil, 'x')"));
		// Arguments are joined with tabs, nil included, behind the log's INFO prefix and a CRLF
		// ending.
		EXPECT_TRUE(Logged("[INFO]    1\tnil\tx\r\n"));
		// print relies on the global tostring, and a replacement that returns a non-string makes
		// print fail.
		EXPECT_EQ(RecordLua(Protected("tostring = function() return {} end print(1)")),
			Texts{"'tostring' must return a string to 'print'"});
	}

	TEST_F(CScriptingFixture, LuaLoadIsTextOnlyAndSandboxed)
	{
		// load accepts text chunks only, so a dumped binary chunk is refused.
		EXPECT_EQ(RecordLua("local f, e = load(string.dump(function() end)) test.record(f == nil, e)"),
			(Texts{"true", "attempt to load a binary chunk (mode is 't')"}));
		// Loaded chunks run in the sandboxed environment: they see globals set by the caller and
		// the same stripped io.
		EXPECT_EQ(RecordLua("inside = 3 test.record(load('return inside')(), load('return io')().open == nil)"),
			(Texts{"3", "true"}));
		// The reader-function form of load works: pieces are concatenated until the reader returns
		// nil.
		EXPECT_EQ(RecordLua("local parts = {'return ', '4'} local i = 0 "
							"test.record(load(function() i = i + 1 return parts[i] end)())"),
			Texts{"4"});
		// A text chunk still loads when the caller asks for mode 'b', and the given environment
		// table supplies x.
		EXPECT_EQ(RecordLua("test.record(load('return x', 'chunk', 'b', {x = 6})())"), Texts{"6"});
		EXPECT_EQ(RecordLua("local f, e = load('return +') test.record(f == nil, type(e))"), (Texts{"true", "string"}));
	}

	TEST_F(CScriptingFixture, LuaErrorsAreLoggedAndTheEnvironmentStaysUsable)
	{
		// Runtime errors and syntax errors each make RunLua fail and are logged with their chunk
		// name.
		EXPECT_FALSE(RunLua("error('broken')", "broken.lua"));
		EXPECT_TRUE(Logged("SCRIPT ERROR: [string \"broken.lua\"]:1: broken"));
		EXPECT_FALSE(RunLua("local x = ", "syntax.lua"));
		EXPECT_TRUE(Logged("SCRIPT ERROR: [string \"syntax.lua\"]:1:"));
		EXPECT_FALSE(RunLua("error({})"));
		// A non-string error object is logged by its type.
		EXPECT_TRUE(Logged("SCRIPT ERROR: (error object is a table value)"));
		EXPECT_EQ(RecordLua("test.record('still works')"), Texts{"still works"});
	}

	TEST_F(CScriptingFixture, LuaBadInputFailsTheCallOnly)
	{
		// A nesting of 100 tables fails conversion. A table that contains itself fails the same
		// depth check.
		EXPECT_EQ(RecordLua(Protected("local t = {} for i = 1, 100 do t = {t} end test.echo(t)")),
			Texts{"Value nested too deeply"});
		EXPECT_EQ(RecordLua(Protected("local t = {} t[1] = t test.echo(t)")), Texts{"Value nested too deeply"});
		// 1000 references to one 2000-element table make 2,000,000 elements to convert, which is
		// refused as too large.
		EXPECT_EQ(RecordLua(Protected("local big = {} for i = 1, 2000 do big[i] = i end "
									  "local t = {} for i = 1, 1000 do t[i] = big end test.echo(t)")),
			Texts{"Value too large to convert"});
		EXPECT_FALSE(RunLua("local function deep() return 1 + deep() end deep()"));
		EXPECT_TRUE(Logged("stack overflow"));
		// Recursion that passes through a native call also ends in failure rather than a crash.
		EXPECT_FALSE(RunLua("local function viaNative() return test.call(viaNative) end viaNative()"));
		// Unbounded allocation hits the memory limit and is logged as "not enough memory".
		EXPECT_FALSE(RunLua("local all = {} for i = 1, 1e9 do all[i] = string.rep('x', 4096) .. i end"));
		EXPECT_TRUE(Logged("not enough memory"));
		// After stack overflow and memory exhaustion, the environment still runs chunks.
		EXPECT_EQ(RecordLua("test.record('alive')"), Texts{"alive"});
	}

	TEST_F(CScriptingFixture, LuaCallbacksRunInTheirOwnEnvironment)
	{
		// A Lua callback called from a native runs in the Lua environment, numbered 1. A function
		// stored from JavaScript reports 2 when Lua calls it.
		EXPECT_EQ(RecordLua("test.record(test.call(function() return test.environment() end), test.environment())"),
			(Texts{"1", "1"}));
		EXPECT_TRUE(RunJS("test.store(() => test.environment())"));
		EXPECT_EQ(RecordLua("test.record(test.callStored())"), Texts{"2"});
		EXPECT_EQ(RecordLua("local f = test.echo(function(a) return a * 2 end) test.record(f(21))"), Texts{"42"});
		EXPECT_EQ(RecordLua("local f = reflection.createFunction(function(x) return x + 1 end)"
							"test.record(reflection.call(f, 1))"),
			Texts{"2"});
	}

	TEST_F(CScriptingFixture, LuaFunctionsOutliveTheirEnvironment)
	{
		// The stored closure keeps its upvalue after its environment is destroyed. Two calls count
		// 1 and then 2, and the last result read is 2.
		EXPECT_TRUE(RunLua("local calls = 0 test.store(function() calls = calls + 1 return calls end)"));
		m_pLuaEnvironment->Destroy();
		m_pLuaEnvironment = nullptr;
		CReturnValue results;
		ASSERT_TRUE(m_pStoredFunction->Call(CArgumentArray(), &results));
		ASSERT_TRUE(m_pStoredFunction->Call(CArgumentArray(), &results));
		int32_t calls = 0;
		ASSERT_TRUE(results.Get(1)->ToNumber(calls));
		EXPECT_EQ(calls, 2);
	}

	TEST_F(CScriptingFixture, LuaPlatformNamespaces)
	{
		// The platform and sdl namespaces expose matching values: name "Linux", mod state 0, and
		// an integer tick count.
		EXPECT_EQ(RecordLua("test.record(platform.name, platform.modState, math.type(platform.ticks), sdl.platform,"
							"sdl.getModState(), sdl.ticks >= 0)"),
			(Texts{"Linux", "0", "integer", "Linux", "0", "true"}));
	}
}
