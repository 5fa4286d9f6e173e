// What measuring script time costs a script entry: a Lua function called from native code the
// way event handlers and timers are (the environment pushed, a protected call, the environment
// popped), with the per-resource script time on and, as the baseline in the same iteration,
// off. The ratio of on to off is printed; both are measured in the thread's processor time,
// which a loaded machine disturbs less than the wall clock.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <time.h>

#include <cstring>
#include <memory>
#include <string>

#include "Engine/DefineHandlers.h"
#include "Engine/VantorStream.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "Scripting/LuaScripting.h"
#include "Scripting/Scripting.h"

namespace
{
	using namespace Vantor3D;

	constexpr int kEntries = 100000;
	constexpr const char* kHandler = "function handler(x) return x + 1 end";

	double ThreadSeconds()
	{
		timespec now;
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
		return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
	}

	class CLuaEntries
	{
	public:
		CLuaEntries()
		{
			m_pLua = CreateLuaScripting(m_pScripting.get());
			m_pScripting->DefineClasses();
			m_pEnvironment = m_pLua->CreateEnvironment("bench");
			CMemoryStream stream(kHandler, strlen(kHandler));
			stream.AddRef();
			m_bReady = m_pEnvironment->DoFile(&stream, "bench");
		}

		~CLuaEntries()
		{
			m_pEnvironment->Destroy();
			m_pEnvironment = nullptr;
			m_pLua.reset();
		}

		bool IsReady() const { return m_bReady; }

		// Seconds for kEntries entries into the handler.
		double Run(bool measured)
		{
			m_pScripting->GetScriptTime().SetEnabled(measured);
			lua_State* pState = static_cast<CLuaScripting*>(m_pLua.get())->GetState();
			auto* pEnvironment = static_cast<CLuaScriptEnvironment*>(m_pEnvironment.Get());
			double start = ThreadSeconds();
			for (int i = 0; i < kEntries; ++i)
			{
				CEnvironmentScope scope(m_pLua.get(), pEnvironment);
				pEnvironment->PushTable(pState);
				lua_getfield(pState, -1, "handler");
				lua_pushinteger(pState, i);
				if (lua_pcall(pState, 1, 1, 0) != LUA_OK)
					m_bReady = false;
				lua_pop(pState, 2);
			}
			return ThreadSeconds() - start;
		}

	private:
		CDefineHandlers m_Defines;
		std::unique_ptr<CScripting> m_pScripting = std::make_unique<CScripting>(&m_Defines);
		std::unique_ptr<CScriptingVM> m_pLua;
		Strong<CScriptEnvironment> m_pEnvironment;
		bool m_bReady = false;
	};

	void LuaEntryWithScriptTime(benchmark::State& state)
	{
		CLuaEntries entries;
		if (!entries.IsReady())
		{
			state.SkipWithError("the handler could not be loaded");
			return;
		}
		double onSeconds = 0;
		double offSeconds = 0;
		for (auto _ : state)
		{
			onSeconds += entries.Run(true);
			offSeconds += entries.Run(false);
		}
		if (!entries.IsReady())
			state.SkipWithError("the handler failed");
		double count = static_cast<double>(kEntries) * static_cast<double>(state.iterations());
		state.counters["on_ns_per_entry"] = onSeconds / count * 1e9;
		state.counters["off_ns_per_entry"] = offSeconds / count * 1e9;
		state.counters["ratio"] = onSeconds / offSeconds;
	}
}

BENCHMARK(LuaEntryWithScriptTime)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
