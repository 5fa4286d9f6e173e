// Memory: reference counting frees at once, the cycle collector frees what only cycles hold,
// release hooks run exactly once, weak references forget freed targets.

#include <gtest/gtest.h>

#include "ScriptRunner.h"
#include "Squirrel/SquirrelApi.h"

namespace
{
	// Counts release-hook calls for every test in this file; each test sets it to zero after
	// RegisterTracked and before running scripts, so counts never carry over.
	int g_releases = 0;

	// Release hook installed on every instance made by tracked(); it ignores the pointer and size
	// it is given and only adds one to g_releases.
	SQInteger CountRelease(SQUserPointer, SQInteger)
	{
		++g_releases;
		return 1;
	}

	// A global function "tracked()" returning an instance whose release is counted.
	void RegisterTracked(HSQUIRRELVM v)
	{
		// Stack during registration: the root table, then a key and value pair that sq_newslot at
		// -3 stores into it and pops; the final pop removes the root table.
		sq_pushroottable(v);
		sq_pushstring(v, "Tracked", -1);
		sq_newclass(v, SQFalse);
		sq_newslot(v, -3, SQFalse);
		sq_pushstring(v, "tracked", -1);
		// The native function has no free variables; it fetches Tracked from the root table,
		// pushes a new instance, installs the counting hook on it, and returns 1 so the instance
		// on top is its result.
		sq_newclosure(
			v,
			[](HSQUIRRELVM vm) -> SQInteger {
				sq_pushroottable(vm);
				sq_pushstring(vm, "Tracked", -1);
				sq_get(vm, -2);
				sq_createinstance(vm, -1);
				sq_setreleasehook(vm, -1, CountRelease);
				return 1;
			},
			0);
		sq_newslot(v, -3, SQFalse);
		sq_pop(v, 1);
	}

	struct SCycleCase
	{
		const char* name;
		// Builds garbage cycles, each holding one tracked instance, and prints how many it made.
		const char* source;
	};

	class CollectorCycleTest : public testing::TestWithParam<SCycleCase>
	{
	};

	// The script leaves only cycles behind, so no hook has run yet; the first collection must free
	// something and fire one hook per tracked instance; a second collection frees nothing and the
	// count stays the same, so no hook ran twice.
	TEST_P(CollectorCycleTest, CollectFreesTheCycleAndRunsHooksOnce)
	{
		CScriptRunner runner;
		RegisterTracked(runner.Vm());
		g_releases = 0;
		// made is the script's printed count, such as "100" for ManyCycles, compared as text with
		// g_releases.
		std::string made = runner.Run(GetParam().source);
		ASSERT_EQ(g_releases, 0) << "cycles must survive reference counting";
		EXPECT_EQ(runner.Run("print(collectgarbage() > 0);"), "true");
		EXPECT_EQ(std::to_string(g_releases), made);
		EXPECT_EQ(runner.Run("print(collectgarbage());"), "0");
		EXPECT_EQ(std::to_string(g_releases), made) << "a release hook ran twice";
	}

	// Each source prints how many tracked instances it strands in cycles: ManyCycles prints 100
	// after making 100 self-referencing tables, and every other case prints 1.
	const SCycleCase kCycles[] = {
		{"TableHoldingItself", "local t = { x = tracked() }; t.self <- t; print(1);"},
		{"TwoTables", "local a = { x = tracked() }, b = { a = a }; a.b <- b; print(1);"},
		{"ClosureOverItsOwnTable",
			"function make() { local t = { x = tracked() }; t.f <- function() { return t; }; } make(); print(1);"},
		{"InstanceAndItsMethodTable",
			"class C { me = null; x = null; } local c = C(); c.me = c; c.x = tracked(); print(1);"},
		{"ArrayInsideItself", "local a = [tracked()]; a.append(a); print(1);"},
		{"DelegateBackReference", "local t = { x = tracked() }; local d = { t = t }; t.setdelegate(d); print(1);"},
		{"SuspendedGeneratorHoldingItself",
			"function g(holder) { local h = holder; yield 1; } local box = { x = tracked() };\n"
			"box.gen <- g(box); resume box.gen; print(1);"},
		{"ThreadHoldingItself",
			"local box = { x = tracked() }; box.t <- newthread(function(b) { suspend(b); });\n"
			"box.t.call(box); print(1);"},
		{"ManyCycles", "for (local i = 0; i < 100; i++) { local t = { x = tracked() }; t.me <- t; } print(100);"},
	};
	INSTANTIATE_TEST_SUITE_P(Cycles, CollectorCycleTest, testing::ValuesIn(kCycles),
		[](const testing::TestParamInfo<SCycleCase>& info) { return std::string(info.param.name); });

	TEST(Collector, ReferenceCountingFreesAtOnceAndHooksRunOnce)
	{
		CScriptRunner runner;
		RegisterTracked(runner.Vm());
		g_releases = 0;
		// b keeps the instance alive after a is cleared; clearing b frees it at once, before any
		// collection, and the later sq_collectgarbage must not fire the hook again.
		EXPECT_EQ(runner.Run("local a = tracked(); local b = a; a = null; b = null; print(1);"), "1");
		EXPECT_EQ(g_releases, 1);
		sq_collectgarbage(runner.Vm());
		EXPECT_EQ(g_releases, 1);
	}

	TEST(Collector, ReachableObjectsSurvive)
	{
		CScriptRunner runner;
		RegisterTracked(runner.Vm());
		g_releases = 0;
		EXPECT_EQ(runner.Run("::keep <- { x = tracked() }; ::keep.self <- ::keep; print(collectgarbage());"), "0");
		EXPECT_EQ(g_releases, 0);
		EXPECT_EQ(runner.Run("print(::keep.self.self == ::keep);"), "true");
		// A value the host holds with sq_addref is reachable too.
		HSQUIRRELVM v = runner.Vm();
		HSQOBJECT held;
		sq_resetobject(&held);
		sq_pushroottable(v);
		sq_pushstring(v, "keep", -1);
		sq_get(v, -2);
		// held becomes a host reference to the ::keep table, and sq_addref keeps that table alive
		// after it is deleted from the root table below.
		sq_getstackobj(v, -1, &held);
		sq_addref(v, &held);
		sq_pop(v, 2);
		EXPECT_EQ(runner.Run("delete ::keep; print(collectgarbage());"), "0");
		EXPECT_EQ(g_releases, 0);
		EXPECT_TRUE(sq_release(v, &held));
		// With the host reference released, the self-referencing table is unreachable; this
		// collection is expected to report 2 freed and to fire the hook once.
		EXPECT_EQ(sq_collectgarbage(v), 2);
		EXPECT_EQ(g_releases, 1);
	}

	TEST(Collector, ResurrectUnreachableReturnsTheGarbage)
	{
		CScriptRunner runner;
		EXPECT_EQ(runner.Run("print(resurrectunreachable());"), "null");
		// Dropping a leaves its self-cycle unreachable; resurrectunreachable returns it in an
		// array of one, and once found is cleared the next collection frees that single object,
		// printing 1.
		EXPECT_EQ(runner.Run("local a = { name = \"cyclic\" }; a.me <- a; a = null;\n"
							 "local found = resurrectunreachable(); print(found.len() + \" \" + found[0].name);\n"
							 "found = null; print(\" \" + collectgarbage());"),
			"1 cyclic 1");
	}

	TEST(Collector, WeakReferencesForgetFreedTargets)
	{
		CScriptRunner runner;
		// A weak reference in a slot reads as its target.
		EXPECT_EQ(runner.Run("local t = {}; t.me <- t; ::w <- t.weakref(); t = null; print(::w.me == ::w);"), "true");
		EXPECT_EQ(runner.Run("collectgarbage(); print(::w == null);"), "true");
	}

	TEST(Collector, ClosingTheVmFreesEverything)
	{
		g_releases = 0;
		{
			CScriptRunner runner;
			RegisterTracked(runner.Vm());
			// One cycle is reachable from ::a and one is local garbage; both instances are
			// released when the runner leaves scope at the closing brace, giving 2.
			runner.Run("::a <- { x = tracked() }; ::a.me <- ::a; local b = { x = tracked() }; b.me <- b;");
		}
		EXPECT_EQ(g_releases, 2);
	}
}
