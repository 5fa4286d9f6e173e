// Our Squirrel engine against Lua 5.3 on the same small programs, side by side in one run:
// recursive calls, loops over arrays and tables, string building, method calls on class
// instances and a generator pipeline. Each program returns a checksum that both languages
// must agree on; the report ends with Squirrel's time as a ratio of Lua's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <map>
#include <stdexcept>
#include <string>

#include "Squirrel/SquirrelApi.h"

namespace
{
	// Pairs each program's Squirrel and Lua source under one name, which becomes the suffix of
	// both registered benchmark names and the key the ratio report looks up.
	struct SProgram
	{
		const char* name;
		const char* squirrel;
		const char* lua;
	};

	// Each pair has to compute the same checksum, because RunSquirrel fails when the two disagree.
	// For "fib", both return fib(27) = 196418.
	const SProgram kPrograms[] = {
		{"fib",
			"function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
			"return fib(27);",
			"function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
			"return fib(27)"},
		{"arrays_tables",
			"local n = 200000, a = array(n, 0), sum = 0;\n"
			"for (local i = 0; i < n; i++) a[i] = i;\n"
			"foreach (v in a) sum += v;\n"
			"for (local i = 0; i < n; i++) sum += a[i];\n"
			"local t = {};\n"
			"for (local i = 0; i < 50000; i++) t[\"k\" + i] <- i;\n"
			"foreach (k, v in t) sum += v;\n"
			"for (local i = 0; i < 50000; i++) sum += t[\"k\" + i];\n"
			"return sum;",
			"local n, a, sum = 200000, {}, 0\n"
			"for i = 1, n do a[i] = 0 end\n"
			"for i = 1, n do a[i] = i - 1 end\n"
			"for _, v in ipairs(a) do sum = sum + v end\n"
			"for i = 1, n do sum = sum + a[i] end\n"
			"local t = {}\n"
			"for i = 0, 49999 do t[\"k\" .. i] = i end\n"
			"for k, v in pairs(t) do sum = sum + v end\n"
			"for i = 0, 49999 do sum = sum + t[\"k\" .. i] end\n"
			"return sum"},
		{"strings",
			"local s = \"\", total = 0;\n"
			"for (local i = 0; i < 10000; i++) s += i + \",\";\n"
			"for (local i = 0; i < 100000; i++) { local k = \"item\" + i; total += k.len(); }\n"
			"return s.len() + total;",
			"local s, total = \"\", 0\n"
			"for i = 0, 9999 do s = s .. i .. \",\" end\n"
			"for i = 0, 99999 do local k = \"item\" .. i; total = total + #k end\n"
			"return #s + total"},
		{"methods",
			"class Vec {\n"
			"  x = 0; y = 0;\n"
			"  constructor(a, b) { x = a; y = b; }\n"
			"  function add(o) { x += o.x; y += o.y; return this; }\n"
			"  function len2() { return x * x + y * y; }\n"
			"}\n"
			"local v = Vec(0, 0), d = Vec(1, 2), s = 0;\n"
			"for (local i = 0; i < 300000; i++) { v.add(d); s += v.len2() % 7; }\n"
			"return s;",
			"local Vec = {}\n"
			"Vec.__index = Vec\n"
			"function Vec.new(a, b) return setmetatable({x = a, y = b}, Vec) end\n"
			"function Vec:add(o) self.x = self.x + o.x; self.y = self.y + o.y; return self end\n"
			"function Vec:len2() return self.x * self.x + self.y * self.y end\n"
			"local v, d, s = Vec.new(0, 0), Vec.new(1, 2), 0\n"
			"for i = 1, 300000 do v:add(d); s = s + v:len2() % 7 end\n"
			"return s"},
		{"generators",
			"function numbers(n) { for (local i = 0; i < n; i++) yield i; }\n"
			"function evens(g) { foreach (v in g) if (v % 2 == 0) yield v; }\n"
			"function doubled(g) { foreach (v in g) yield v * 2; }\n"
			"local s = 0;\n"
			"foreach (v in doubled(evens(numbers(200000)))) s += v;\n"
			"return s;",
			"local function numbers(n) return coroutine.wrap(function() for i = 0, n - 1 do coroutine.yield(i) end end) end\n"
			"local function evens(g) return coroutine.wrap(function() for v in g do if v % 2 == 0 then coroutine.yield(v) end end end) end\n"
			"local function doubled(g) return coroutine.wrap(function() for v in g do coroutine.yield(v * 2) end end) end\n"
			"local s = 0\n"
			"for v in doubled(evens(numbers(200000))) do s = s + v end\n"
			"return s"},
	};

	class CSquirrelProgram
	{
	public:
		// On success, sq_compilebuffer leaves the compiled closure at stack index 1. Run relies on
		// it staying there, so compilation is paid once, outside the timed loop.
		explicit CSquirrelProgram(const char* source) : m_v(sq_open(1024))
		{
			if (SQ_FAILED(sq_compilebuffer(m_v, source, SQInteger(strlen(source)), "bench.nut", SQTrue)))
				throw std::runtime_error("the Squirrel program does not compile");
		}
		~CSquirrelProgram() { sq_close(m_v); }

		SQInteger Run()
		{
			// Pushes a copy of the closure at index 1, then the root table as its "this" argument.
			sq_push(m_v, 1);
			sq_pushroottable(m_v);
			// One parameter (the root table), with the return value pushed and errors not raised
			// to a handler. The failure surfaces only as this exception.
			if (SQ_FAILED(sq_call(m_v, 1, SQTrue, SQFalse)))
				throw std::runtime_error("the Squirrel program failed");
			SQInteger result = 0;
			sq_getinteger(m_v, -1, &result);
			// Drops the leftover closure copy and the result, restoring the stack to just the
			// compiled closure for the next Run.
			sq_settop(m_v, 1);
			return result;
		}

	private:
		HSQUIRRELVM m_v;
	};

	class CLuaProgram
	{
	public:
		explicit CLuaProgram(const char* source) : m_pState(luaL_newstate())
		{
			luaL_openlibs(m_pState);
			// luaL_loadstring leaves the compiled chunk at index 1. Like the Squirrel side, it is
			// loaded once and called on every Run.
			if (luaL_loadstring(m_pState, source) != LUA_OK)
				throw std::runtime_error("the Lua program does not compile");
		}
		~CLuaProgram() { lua_close(m_pState); }

		long long Run()
		{
			lua_pushvalue(m_pState, 1);
			// Zero arguments and one result. On failure, the error message on top of the stack
			// becomes the exception text.
			if (lua_pcall(m_pState, 0, 1, 0) != LUA_OK)
				throw std::runtime_error(lua_tostring(m_pState, -1));
			// lua_tointeger gives 0 for a non-numeric result, which the checksum comparison would
			// then catch.
			long long result = lua_tointeger(m_pState, -1);
			// Keeps only the chunk at index 1, so the stack does not grow across iterations.
			lua_settop(m_pState, 1);
			return result;
		}

	private:
		lua_State* m_pState;
	};

	void RunSquirrel(benchmark::State& state, const SProgram& program)
	{
		CSquirrelProgram squirrel(program.squirrel);
		// The reference checksum comes from one untimed Lua run, made before the loop, so the
		// comparison costs only an integer compare per iteration.
		long long expected = CLuaProgram(program.lua).Run();
		for (auto _ : state)
		{
			if (squirrel.Run() != expected)
				state.SkipWithError("Squirrel and Lua disagree");
		}
	}

	void RunLua(benchmark::State& state, const SProgram& program)
	{
		CLuaProgram lua(program.lua);
		for (auto _ : state)
			benchmark::DoNotOptimize(lua.Run());
	}

	// Prints as usual and keeps each run's time per iteration for the ratios.
	class CRatioReporter : public benchmark::ConsoleReporter
	{
	public:
		// The console output stays as usual. Each run's real time per iteration is then stored
		// under its full name, so a later run with the same name replaces an earlier one.
		void ReportRuns(const std::vector<Run>& runs) override
		{
			ConsoleReporter::ReportRuns(runs);
			for (const Run& run : runs)
				m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
		}

		void PrintRatios() const
		{
			printf("\nSquirrel time as a ratio of Lua 5.3's (lower is faster):\n");
			for (const SProgram& program : kPrograms)
			{
				// Both sides are registered with kMillisecond, so the division is unit-free. A
				// program whose pair did not both run (for example, one side was filtered out) is
				// left out of the report.
				auto squirrel = m_times.find(std::string("squirrel/") + program.name);
				auto lua = m_times.find(std::string("lua/") + program.name);
				if (squirrel != m_times.end() && lua != m_times.end() && lua->second > 0)
					printf("  %-14s %5.2f\n", program.name, squirrel->second / lua->second);
			}
		}

	private:
		std::map<std::string, double> m_times;
	};
}

int main(int argc, char** argv)
{
	for (const SProgram& program : kPrograms)
	{
		// Registered before Initialize, so command-line filters apply to both members of each
		// pair. The program is passed along, so one function serves every entry in kPrograms.
		benchmark::RegisterBenchmark((std::string("squirrel/") + program.name).c_str(), RunSquirrel, program)
			->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark((std::string("lua/") + program.name).c_str(), RunLua, program)
			->Unit(benchmark::kMillisecond);
	}
	benchmark::Initialize(&argc, argv);
	CRatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	// Printed only after every benchmark has run, because the reporter fills its map as runs
	// complete.
	reporter.PrintRatios();
	benchmark::Shutdown();
	return 0;
}
