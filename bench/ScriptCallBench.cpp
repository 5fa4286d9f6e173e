// Trivial natives called a million times from Lua and from JavaScript, through our bindings
// and, as the baseline in the same run, registered with each engine's own API: one case per
// kind of scalar a call passes (integer, number, boolean, short string). The ratios of binding
// to bare processor time are printed at the end, per case and language.
#include <benchmark/benchmark.h>
#include <js/CallArgs.h>
#include <js/PropertyAndElement.h>
#include <js/String.h>
#include <lua.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Engine/Argument.h"
#include "Engine/DefineHandlers.h"
#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "Engine/VantorStream.h"
#include "JSScripting/JSScriptEnvironment.h"
#include "JSScripting/JSScripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "Scripting/JSScripting.h"
#include "Scripting/LuaScripting.h"

namespace
{
	using namespace Vantor3D;

	// The natives under test.
	bool Increment(CNativeState* pState, int, void*)
	{
		// Each binding native returns false when its argument fails the check and otherwise adds
		// one return value; the bare versions below do the same work through each engine's own
		// API.
		int32_t value;
		if (!pState->CheckNumber(0, value))
			return false;
		pState->m_RVal.AddNumber(value + 1);
		return true;
	}

	bool AddHalf(CNativeState* pState, int, void*)
	{
		double value;
		if (!pState->CheckNumber(0, value))
			return false;
		pState->m_RVal.AddNumber(value + 0.5);
		return true;
	}

	bool Negate(CNativeState* pState, int, void*)
	{
		bool value;
		if (!pState->CheckBoolean(0, value))
			return false;
		pState->m_RVal.AddBoolean(!value);
		return true;
	}

	bool Length(CNativeState* pState, int, void*)
	{
		size_t length;
		if (!pState->CheckString(0, &length))
			return false;
		pState->m_RVal.AddNumber(static_cast<int32_t>(length));
		return true;
	}

	int BareLuaIncrement(lua_State* pState)
	{
		// luaL_checkinteger raises a Lua error for a non-integer argument, the bare counterpart of
		// a failed CheckNumber.
		lua_pushinteger(pState, luaL_checkinteger(pState, 1) + 1);
		return 1;
	}

	int BareLuaAddHalf(lua_State* pState)
	{
		lua_pushnumber(pState, luaL_checknumber(pState, 1) + 0.5);
		return 1;
	}

	int BareLuaNegate(lua_State* pState)
	{
		// A non-boolean argument raises an error here rather than being tested for truth.
		luaL_checktype(pState, 1, LUA_TBOOLEAN);
		lua_pushboolean(pState, !lua_toboolean(pState, 1));
		return 1;
	}

	int BareLuaLength(lua_State* pState)
	{
		size_t length;
		luaL_checklstring(pState, 1, &length);
		lua_pushinteger(pState, static_cast<lua_Integer>(length));
		return 1;
	}

	bool BareJSIncrement(JSContext*, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs arguments = JS::CallArgsFromVp(argc, vp);
		// The bare JavaScript natives read the value as the loop passes it, with no conversion;
		// the Integer loop stays within int32 and ends at 1000000.
		arguments.rval().setInt32(arguments.get(0).toInt32() + 1);
		return true;
	}

	bool BareJSAddHalf(JSContext*, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs arguments = JS::CallArgsFromVp(argc, vp);
		arguments.rval().setNumber(arguments.get(0).toNumber() + 0.5);
		return true;
	}

	bool BareJSNegate(JSContext*, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs arguments = JS::CallArgsFromVp(argc, vp);
		arguments.rval().setBoolean(!arguments.get(0).toBoolean());
		return true;
	}

	// What a hand-written native does to read a string: its UTF-8 bytes, on the stack.
	bool BareJSLength(JSContext* pContext, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs arguments = JS::CallArgsFromVp(argc, vp);
		JS::RootedString string(pContext, arguments.get(0).toString());
		// The string is flattened first, because the UTF-8 length and the copy both work on a
		// linear string.
		JSLinearString* pLinear = JS_EnsureLinearString(pContext, string);
		if (!pLinear)
			return false;
		char text[256];
		size_t length = JS::GetDeflatedUTF8StringLength(pLinear);
		// A string over 256 UTF-8 bytes makes the call fail; 'onPlayerJoin' needs 12.
		if (length > sizeof(text))
			return false;
		JS::DeflateStringToUTF8Buffer(pLinear, mozilla::Span<char>(text, length));
		arguments.rval().setInt32(static_cast<int32_t>(length));
		return true;
	}

	// One case: the native, its bare counterparts and the loops that call them (the function
	// goes where %s stands).
	struct tCase
	{
		// The name suffix: "bench." plus it names the binding, "bare" plus it names the engine's
		// own function, and it is also part of the benchmark name.
		const char* name;
		NativeHandler native;
		lua_CFunction bareLua;
		JSNative bareJS;
		// Each loop is a printf format with one %s for the function name. The JavaScript loop sits
		// in a block, so its const and let are block-scoped and every run can declare them again;
		// Lua locals end with the chunk.
		const char* luaLoop;
		const char* jsLoop;
	};

	const tCase kCases[] = {
		{"Integer", Increment, BareLuaIncrement, BareJSIncrement,
			"local f = %s local x = 0 for i = 1, 1000000 do x = f(x) end",
			"{ const f = %s; let x = 0; for (let i = 0; i < 1000000; ++i) x = f(x); }"},
		{"Number", AddHalf, BareLuaAddHalf, BareJSAddHalf, "local f = %s local x = 0.25 for i = 1, 1000000 do x = f(x) end",
			"{ const f = %s; let x = 0.25; for (let i = 0; i < 1000000; ++i) x = f(x); }"},
		{"Boolean", Negate, BareLuaNegate, BareJSNegate, "local f = %s local x = false for i = 1, 1000000 do x = f(x) end",
			"{ const f = %s; let x = false; for (let i = 0; i < 1000000; ++i) x = f(x); }"},
		{"ShortString", Length, BareLuaLength, BareJSLength,
			"local f = %s local n = 0 for i = 1, 1000000 do n = n + f('onPlayerJoin') end",
			"{ const f = %s; let n = 0; for (let i = 0; i < 1000000; ++i) n += f('onPlayerJoin'); }"},
	};

	// Both engines with one environment each, "bench.increment" through the bindings and
	// "bare" through the engines' own registration.
	class CEngines
	{
	public:
		// Each case's native is registered under its name in the bench namespace before the VMs
		// are created and DefineClasses runs; the environments are created last.
		CEngines()
		{
			ReflectedNamespace* pBench = m_pScripting->GetGlobal().AddNamespace("bench");
			for (const tCase& test : kCases)
				pBench->RegisterFunction(test.name, ".", test.native);
			m_pLua = CreateLuaScripting(m_pScripting.get());
			m_pJS = CreateJSScripting(m_pScripting.get());
			m_pScripting->DefineClasses();
			m_pLuaEnvironment = m_pLua->CreateEnvironment("bench");
			m_pJSEnvironment = m_pJS->CreateEnvironment("bench");

			lua_State* pState = static_cast<CLuaScripting*>(m_pLua.get())->GetState();
			// The Lua environment's table is pushed so that each bare function becomes one of its
			// fields, such as bareInteger; the pop leaves the Lua stack as it was.
			static_cast<CLuaScriptEnvironment*>(m_pLuaEnvironment.Get())->PushTable(pState);
			for (const tCase& test : kCases)
			{
				lua_pushcfunction(pState, test.bareLua);
				lua_setfield(pState, -2, (std::string("bare") + test.name).c_str());
			}
			lua_pop(pState, 1);

			JSContext* pContext = static_cast<CJSScripting*>(m_pJS.get())->GetJSContext();
			JS::RootedObject global(pContext, static_cast<CJSScriptEnvironment*>(m_pJSEnvironment.Get())->GetGlobal());
			// Functions are defined on the environment's global inside that global's realm, and
			// each bare function declares one argument.
			JSAutoRealm realm(pContext, global);
			for (const tCase& test : kCases)
				JS_DefineFunction(pContext, global, (std::string("bare") + test.name).c_str(), test.bareJS, 1, 0);
		}

		~CEngines()
		{
			// The environments are destroyed and released before the VMs that created them are
			// reset, JavaScript first and then Lua.
			m_pLuaEnvironment->Destroy();
			m_pJSEnvironment->Destroy();
			m_pLuaEnvironment = nullptr;
			m_pJSEnvironment = nullptr;
			m_pJS.reset();
			m_pLua.reset();
		}

		bool Run(bool lua, const std::string& code)
		{
			CMemoryStream stream(code.data(), code.size());
			// The stream lives on the stack, and this reference is never released, so releases
			// inside DoFile cannot bring its count to zero.
			stream.AddRef();
			// Each iteration compiles and runs the whole loop, so compilation is spread over the
			// loop's million calls.
			bool result = (lua ? m_pLuaEnvironment : m_pJSEnvironment)->DoFile(&stream, "bench");
			return result;
		}

	private:
		CDefineHandlers m_Defines;
		std::unique_ptr<CScripting> m_pScripting = std::make_unique<CScripting>(&m_Defines);
		std::unique_ptr<CScriptingVM> m_pLua;
		std::unique_ptr<CScriptingVM> m_pJS;
		Strong<CScriptEnvironment> m_pLuaEnvironment;
		Strong<CScriptEnvironment> m_pJSEnvironment;
	};

	// Set by main before any benchmark runs; RunLoop reaches the engines only through it.
	CEngines* g_pEngines = nullptr;

	// Runs a case's loop in one language, through the binding or the bare function.
	void RunLoop(benchmark::State& state, const tCase& test, bool lua, bool bare)
	{
		std::string function = (bare ? std::string("bare") : std::string("bench.")) + test.name;
		char code[256];
		snprintf(code, sizeof(code), lua ? test.luaLoop : test.jsLoop, function.c_str());
		for (auto _ : state)
		{
			// A failing script marks the benchmark with an error.
			if (!g_pEngines->Run(lua, code))
				state.SkipWithError("the script failed");
		}
		// Each iteration makes 1000000 native calls, so the items rate is calls per second.
		state.SetItemsProcessed(state.iterations() * 1000000);
	}

	std::string BenchmarkName(const tCase& test, bool lua, bool bare)
	{
		// For example LuaIntegerBinding or JSShortStringBare; PrintRatio looks up times under
		// these names.
		return std::string(lua ? "Lua" : "JS") + test.name + (bare ? "Bare" : "Binding");
	}

	// Prints as usual and remembers each benchmark's time per iteration.
	class CRatioReporter : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(const std::vector<Run>& runs) override
		{
			ConsoleReporter::ReportRuns(runs);
			for (const Run& run : runs)
				m_Times[run.benchmark_name()] = run.GetAdjustedCPUTime();
		}

		void PrintRatio(const tCase& test, bool lua)
		{
			std::string binding = BenchmarkName(test, lua, false);
			std::string bare = BenchmarkName(test, lua, true);
			// A case prints only when both of its runs were reported and the bare time is
			// positive, so a case filtered out on the command line prints nothing.
			if (m_Times.count(binding) && m_Times.count(bare) && m_Times[bare] > 0)
				printf("%s %s: binding / bare = %.2f\n", lua ? "Lua" : "JavaScript", test.name,
					m_Times[binding] / m_Times[bare]);
		}

	private:
		std::map<std::string, double> m_Times;
	};
}

int main(int argc, char** argv)
{
	// Initialize removes the benchmark library's own flags from the arguments first.
	benchmark::Initialize(&argc, argv);
	// The engines live in main's frame, so they outlive every benchmark run and the ratio
	// printout.
	CEngines engines;
	g_pEngines = &engines;
	for (bool lua : {true, false})
	{
		for (const tCase& test : kCases)
		{
			for (bool bare : {false, true})
			{
				// Registration order is Lua then JavaScript, with each case's binding run before
				// its bare run.
				benchmark::RegisterBenchmark(BenchmarkName(test, lua, bare).c_str(), RunLoop, test, lua, bare)
					->Unit(benchmark::kMillisecond);
			}
		}
	}
	CRatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	for (bool lua : {true, false})
	{
		for (const tCase& test : kCases)
			reporter.PrintRatio(test, lua);
	}
	benchmark::Shutdown();
	return 0;
}
