// A trivial native called a million times from Lua and from JavaScript, through our bindings
// and, as the baseline in the same run, registered with each engine's own API. The ratios of
// binding to bare processor time are printed at the end.
#include <benchmark/benchmark.h>
#include <js/CallArgs.h>
#include <js/PropertyAndElement.h>
#include <lua.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Engine/Argument.h"
#include "Engine/DefineHandlers.h"
#include "Engine/NativeState.h"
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

	// The native under test: its integer argument plus one.
	bool Increment(CNativeState* pState, int, void*)
	{
		int32_t value;
		if (!pState->CheckNumber(0, value))
			return false;
		pState->m_RVal.AddNumber(value + 1);
		return true;
	}

	int BareLuaIncrement(lua_State* pState)
	{
		lua_pushinteger(pState, luaL_checkinteger(pState, 1) + 1);
		return 1;
	}

	bool BareJSIncrement(JSContext*, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs arguments = JS::CallArgsFromVp(argc, vp);
		arguments.rval().setInt32(arguments.get(0).toInt32() + 1);
		return true;
	}

	// Both engines with one environment each, "bench.increment" through the bindings and
	// "bare" through the engines' own registration.
	class CEngines
	{
	public:
		CEngines()
		{
			m_pScripting->GetGlobal().AddNamespace("bench")->RegisterFunction("increment", "i", Increment);
			m_pLua = CreateLuaScripting(m_pScripting.get());
			m_pJS = CreateJSScripting(m_pScripting.get());
			m_pScripting->DefineClasses();
			m_pLuaEnvironment = m_pLua->CreateEnvironment("bench");
			m_pJSEnvironment = m_pJS->CreateEnvironment("bench");

			lua_State* pState = static_cast<CLuaScripting*>(m_pLua.get())->GetState();
			static_cast<CLuaScriptEnvironment*>(m_pLuaEnvironment.Get())->PushTable(pState);
			lua_pushcfunction(pState, BareLuaIncrement);
			lua_setfield(pState, -2, "bare");
			lua_pop(pState, 1);

			JSContext* pContext = static_cast<CJSScripting*>(m_pJS.get())->GetJSContext();
			JS::RootedObject global(pContext, static_cast<CJSScriptEnvironment*>(m_pJSEnvironment.Get())->GetGlobal());
			JSAutoRealm realm(pContext, global);
			JS_DefineFunction(pContext, global, "bare", BareJSIncrement, 1, 0);
		}

		~CEngines()
		{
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
			stream.AddRef();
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

	CEngines* g_pEngines = nullptr;

	const char* kLuaLoop = "local f = %s local x = 0 for i = 1, 1000000 do x = f(x) end";
	const char* kJSLoop = "{ const f = %s; let x = 0; for (let i = 0; i < 1000000; ++i) x = f(x); }";

	void RunLoop(benchmark::State& state, bool lua, const char* function)
	{
		char code[256];
		snprintf(code, sizeof(code), lua ? kLuaLoop : kJSLoop, function);
		for (auto _ : state)
		{
			if (!g_pEngines->Run(lua, code))
				state.SkipWithError("the script failed");
		}
		state.SetItemsProcessed(state.iterations() * 1000000);
	}

	void LuaBinding(benchmark::State& state)
	{
		RunLoop(state, true, "bench.increment");
	}
	void LuaBare(benchmark::State& state)
	{
		RunLoop(state, true, "bare");
	}
	void JSBinding(benchmark::State& state)
	{
		RunLoop(state, false, "bench.increment");
	}
	void JSBare(benchmark::State& state)
	{
		RunLoop(state, false, "bare");
	}

	BENCHMARK(LuaBinding)->Unit(benchmark::kMillisecond);
	BENCHMARK(LuaBare)->Unit(benchmark::kMillisecond);
	BENCHMARK(JSBinding)->Unit(benchmark::kMillisecond);
	BENCHMARK(JSBare)->Unit(benchmark::kMillisecond);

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

		void PrintRatio(const char* language, const char* binding, const char* bare)
		{
			if (m_Times.count(binding) && m_Times.count(bare) && m_Times[bare] > 0)
				printf("%s: binding / bare = %.2f\n", language, m_Times[binding] / m_Times[bare]);
		}

	private:
		std::map<std::string, double> m_Times;
	};
}

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	CEngines engines;
	g_pEngines = &engines;
	CRatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatio("Lua", "LuaBinding", "LuaBare");
	reporter.PrintRatio("JavaScript", "JSBinding", "JSBare");
	benchmark::Shutdown();
	return 0;
}
