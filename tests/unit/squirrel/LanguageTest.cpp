// The language end to end: each case is a script and what it prints (or the error it ends
// with), run by the compiler and the VM together.

#include <gtest/gtest.h>

#include "ScriptRunner.h"

namespace
{
	// expected is the exact printed output, with no separators added; a script that fails ends it
	// with "error: " or, if it does not compile, "compile error: " followed by the message.
	struct SCase
	{
		const char* name;
		const char* source;
		const char* expected;
	};

	class LanguageTest : public testing::TestWithParam<SCase>
	{
	};

	// Every case gets a fresh runner, so globals and hooks set by one script never reach another;
	// the source is printed on failure.
	TEST_P(LanguageTest, PrintsExpectedOutput)
	{
		CScriptRunner runner;
		EXPECT_EQ(runner.Run(GetParam().source), GetParam().expected) << GetParam().source;
	}

	// Used as the name generator for each suite below; case names must be unique within a suite
	// and valid as test names.
	std::string CaseName(const testing::TestParamInfo<SCase>& info)
	{
		return info.param.name;
	}

	// Several cases end with a throw after the loop or call, and it must land in its own catch, so
	// a break, continue or return that left a try must not leave that try's trap behind. Worked:
	// the first loop breaks at n == 3, giving "after3"; foreach over "ab" yields the codes 97 and
	// 98; (null || "x") + (0 && 1) + (2 && 3) is "x" + 0 + 3; the switch loop takes i through 0,
	// 1, 2 and then jumps it to 12.
	const SCase kControlFlow[] = {
		{"BreakLeavesTryInsideLoop",
			"local n = 0;\n"
			"while (true) { try { n++; if (n == 3) break; } catch (e) {} }\n"
			"try { throw \"after\"; } catch (e) { print(e + n); }",
			"after3"},
		{"ContinueLeavesTryInsideForeach",
			"local s = \"\";\n"
			"foreach (v in [1, 2, 3]) { try { if (v == 2) continue; s += v; } catch (e) {} }\n"
			"try { throw \"x\"; } catch (e) { print(s + e); }",
			"13x"},
		{"ReturnInsideTryPopsItsTrap",
			"function f() { try { return 1; } catch (e) { return 2; } }\n"
			"f();\n"
			"try { throw \"ok\"; } catch (e) { print(e); }",
			"ok"},
		{"ErrorUnwindsNestedCallsToTheCatch",
			"function deep(n) { if (n == 0) throw \"bottom\"; return deep(n - 1) + 1; }\n"
			"try { deep(50); } catch (e) { print(e); }",
			"bottom"},
		{"NestedTryRethrow", "try { try { throw 1; } catch (e) { throw e + 1; } } catch (e) { print(e); }", "2"},
		{"SwitchWithoutMatchOrDefault", "switch (3) { case 1: print(\"no\"); } print(\"end\");", "end"},
		{"SwitchFallsIntoDefault", "switch (1) { case 1: print(\"a\"); default: print(\"b\"); }", "ab"},
		{"DoWhileRunsOnce", "local i = 10; do { print(i); } while (i < 3)", "10"},
		{"ForWithCommaIncrement",
			"local s = \"\"; for (local i = 0, j = 10; i < 3; i++, j--) s += i + \":\" + j + \" \"; print(s);",
			"0:10 1:9 2:8 "},
		{"ForeachOverTableVisitsEverySlot",
			"local t = { a = 1, b = 2, c = 3 }; local sum = 0, keys = 0;\n"
			"foreach (k, v in t) { sum += v; keys++; } print(sum + \" \" + keys);",
			"6 3"},
		{"ForeachIndexOnly", "foreach (v in \"ab\") print(v);", "9798"},
		{"TernaryChains", "local f = @(n) n < 0 ? \"neg\" : n == 0 ? \"zero\" : \"pos\"; print(f(-1) + f(0) + f(5));",
			"negzeropos"},
		{"LogicalOperatorsReturnOperands", "print((null || \"x\") + (0 && 1) + (2 && 3));", "x03"},
		{"WhileWithBreakInSwitch",
			"local i = 0; while (i < 5) { switch (i) { case 2: i += 10; break; default: i++; } } print(i);", "12"},
	};
	INSTANTIATE_TEST_SUITE_P(ControlFlow, LanguageTest, testing::ValuesIn(kControlFlow), CaseName);

	const SCase kFunctions[] = {
		{"OuterVariableSharedBetweenClosures",
			"function make() { local n = 0; return [@() ++n, @() n]; }\n"
			"local f = make(); f[0](); f[0](); print(f[1]());",
			"2"},
		{"OuterOfOuterReachesTwoLevels",
			"function a() { local x = 1; return function() { return function() { return ++x; }; }; }\n"
			"local g = a()(); g(); print(g());",
			"3"},
		{"ClosureKeepsLocalAfterFrameReturns",
			"function counter() { local c = 10; return function() { c -= 1; return c; }; }\n"
			"local c1 = counter(); c1(); print(c1());",
			"8"},
		{"DefaultParameterAfterOuter",
			"local start = 5; function f(a, b = start * 2) { return a + b; } print(f(1) + \" \" + f(1, 1));", "11 2"},
		{"VarargsWithDefaults",
			"function f(a, b = 2, ...) { return a + b + vargv.len(); } print(f(1) + \" \" + f(1, 1, 7, 8));", "3 4"},
		{"TailCallKeepsResult",
			"function f(n, acc) { if (n == 0) return acc; return f(n - 1, acc + n); } print(f(100000, 0));", "5000050000"},
		{"CallOnCallResult", "function adder(a) { return @(b) a + b; } print(adder(2)(3));", "5"},
		{"RawCallSetsThis", "function f() { return this.v; } print(rawcall(f, { v = 7 }));", "7"},
		{"EnvironmentBoundWithSyntax", "local env = { n = 4 }; local f = function[env]() { return n * 2; }; print(f());",
			"8"},
		{"RecursionThroughGlobal", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } print(fib(20));",
			"6765"},
		{"LambdaInsideLambda", "local f = @(x) @(y) x * y; print(f(6)(7));", "42"},
		{"DebugHookHearsCallsAndReturns",
			"local log = \"\"; function f() { return 1; }\n"
			"setdebughook(function(t, s, l, n) { if (n == \"f\") log += t.tochar(); }); f(); setdebughook(null); print(log);",
			"cr"},
		{"DebugHookHearsLinesOfCodeCompiledWithDebugInfo",
			"local lines = []; local plain = compilestring(\"local a = 1;\"); enabledebuginfo(true);\n"
			"local g = compilestring(\"local a = 1;\\nlocal b = 2;\");\n"
			"setdebughook(function(t, s, l, n) { if (t == 'l') lines.append(l); }); plain(); g(); setdebughook(null);\n"
			"print(lines.len() + \" \" + lines[1]);",
			"2 2"},
		{"FunctionNamesInInfos", "function named() {} print(named.getinfos().name + \" \" + (@() 1).getinfos().name);",
			"named null"},
	};
	INSTANTIATE_TEST_SUITE_P(Functions, LanguageTest, testing::ValuesIn(kFunctions), CaseName);

	// Both P constructions append to the one static array, so its length is 2 while p.own is 2
	// from its own constructor; a < b goes through _cmp and a(10) through _call, giving 1 + 10 =
	// 11; foreach over an instance with no _nexti walks its fields, summing 1 + 2.
	const SCase kClasses[] = {
		{"BaseCallsWalkThreeLevels",
			"class A { function f() { return \"A\"; } }\n"
			"class B extends A { function f() { return \"B\" + base.f(); } }\n"
			"class C extends B { function f() { return \"C\" + base.f(); } }\n"
			"print(C().f());",
			"CBA"},
		{"ConstructorsChainThroughBase",
			"class A { v = null; constructor(x) { v = x; } }\n"
			"class B extends A { constructor() { base.constructor(\"b\"); } }\n"
			"print(B().v);",
			"b"},
		{"InstancesShareStaticsButNotFields",
			"class P { static all = []; own = 0; constructor(n) { own = n; all.append(n); } }\n"
			"P(1); local p = P(2); print(P.all.len() + \" \" + p.own);",
			"2 2"},
		{"MethodAddedAfterInstances",
			"class K { x = 1; } local k = K(); K.twice <- function() { return x * 2; }; print(k.twice());", "2"},
		{"InstanceMetamethodsCompareAndCall",
			"class N { v = 0; constructor(x) { v = x; } function _cmp(o) { return v <=> o.v; }\n"
			"  function _call(env, d) { return v + d; } }\n"
			"local a = N(1), b = N(2); print((a < b) + \" \" + a(10));",
			"true 11"},
		{"ClassInstanceWithoutConstructorIgnoresNothing", "class E {} print(typeof E());", "instance"},
		{"ForeachOverInstanceWithoutNexti",
			"class P { a = 1; b = 2; } local s = 0; foreach (k, v in P()) s += v; print(s);", "3"},
		{"GeneratorMethodSeesThis",
			"class R { n = 3; function each() { for (local i = 0; i < n; i++) yield i; } }\n"
			"local s = \"\"; foreach (v in R().each()) s += v; print(s);",
			"012"},
		{"CloneRunsClonedOnTheCopy",
			"class C { tag = \"orig\"; function _cloned(o) { tag = \"copy of \" + o.tag; } }\n"
			"print((clone C()).tag);",
			"copy of orig"},
		{"TypeofUsesMetamethod", "class T { function _typeof() { return \"custom\"; } } print(typeof T());", "custom"},
	};
	INSTANTIATE_TEST_SUITE_P(Classes, LanguageTest, testing::ValuesIn(kClasses), CaseName);

	// The _newslot delegate fires only for t.x <- 1, while x is missing, and the second <- updates
	// the slot, so the log holds one x; 1, 1.0, true and "1" are four distinct keys; 1000 keys
	// minus the 500 even ones leave the odd values 1 to 999, summing 250000.
	const SCase kTablesAndDelegates[] = {
		{"NewslotMetamethodOnDelegate",
			"local log = \"\"; local d = { _newslot = function(k, v) { log += k; rawset(k, v); } };\n"
			"local t = {}.setdelegate(d); t.x <- 1; t.x <- 2; print(log + t.x);",
			"x2"},
		{"DelegateChainOfTwo",
			"local a = { z = 26 }; local b = {}.setdelegate(a); local c = {}.setdelegate(b); print(c.z);", "26"},
		{"DelegateCycleRefused", "local a = {}; local b = {}.setdelegate(a); a.setdelegate(b);",
			"error: delegate cycle detected"},
		{"GetMetamethodServesMissingKeys", "local t = {}.setdelegate({ _get = @(k) k + k }); print(t.ab);", "abab"},
		{"TableKeysOfEveryType",
			"local t = {}; t[1] <- \"i\"; t[1.0] <- \"f\"; t[true] <- \"b\"; t[\"1\"] <- \"s\";\n"
			"print(t.len() + t[1] + t[1.0] + t[true] + t[\"1\"]);",
			"4ifbs"},
		{"DeleteReturnsValue", "local t = { k = \"v\" }; print(delete t.k); print(t.len());", "v0"},
		{"ManySlotsSurviveGrowth",
			"local t = {}; for (local i = 0; i < 1000; i++) t[\"k\" + i] <- i;\n"
			"for (local i = 0; i < 1000; i += 2) delete t[\"k\" + i];\n"
			"local s = 0; foreach (v in t) s += v; print(t.len() + \" \" + s + \" \" + t.k999);",
			"500 250000 999"},
	};
	INSTANTIATE_TEST_SUITE_P(TablesAndDelegates, LanguageTest, testing::ValuesIn(kTablesAndDelegates), CaseName);

	// Worked: inc is called twice, so the second resume yields n as 2; breaking out of foreach
	// after 2 leaves the generator suspended, and the next resume gives 3; the pipeline sums 1 + 4
	// + 9 + 16 = 30; call returns "in" from suspend, wakeup(20) makes suspend return 20, so inner
	// gives 40 and the thread returns 41.
	const SCase kGeneratorsAndThreads[] = {
		{"GeneratorKeepsLocalsCapturedByClosures",
			"function g() { local n = 0; local inc = @() ++n; yield inc; yield n; }\n"
			"local gen = g(); local f = resume gen; f(); f(); print(resume gen);",
			"2"},
		{"GeneratorTryAcrossYield",
			"function g() { try { yield 1; throw \"inside\"; } catch (e) { yield e; } }\n"
			"local gen = g(); print(resume gen); print(resume gen);",
			"1inside"},
		{"BreakOutOfGeneratorForeachLeavesItSuspended",
			"function g() { for (local i = 0; i < 10; i++) yield i; }\n"
			"local gen = g(); foreach (v in gen) if (v == 2) break; print(gen.getstatus() + (resume gen));",
			"suspended3"},
		{"NestedGeneratorsPipeline",
			"function nums(n) { for (local i = 1; i <= n; i++) yield i; }\n"
			"function squares(src) { foreach (v in src) yield v * v; }\n"
			"local s = 0; foreach (v in squares(nums(4))) s += v; print(s);",
			"30"},
		{"ThreadSuspendsInsideNestedCalls",
			"function inner() { return suspend(\"in\") * 2; }\n"
			"local t = newthread(function() { return inner() + 1; });\n"
			"print(t.call() + \" \" + t.wakeup(20));",
			"in 41"},
		{"ThreadCannotSuspendThroughNativeCall",
			"local t = newthread(function() { [1, 2].sort(function(a, b) { suspend(1); return 0; }); });\n"
			"try { t.call(); } catch (e) { print(e); }",
			"cannot suspend through native calls"},
		{"SuspendingTheMainScriptStopsIt", "print(\"a\"); suspend(1); print(\"b\");", "a"},
	};
	INSTANTIATE_TEST_SUITE_P(GeneratorsAndThreads, LanguageTest, testing::ValuesIn(kGeneratorsAndThreads), CaseName);

	// Built-in methods called with another type as 'this' (through call) refuse it.
	const SCase kForeignThis[] = {
		{"TableMethodOnArray", "({}).setdelegate.call([], {});",
			"error: parameter 0 has an invalid type 'array' ; expected: 'table'"},
		{"ArrayMethodOnTable", "[].clear.call({});", "error: parameter 0 has an invalid type 'table' ; expected: 'array'"},
		{"StringMethodOnInteger", "\"\".slice.call(5, 1);",
			"error: parameter 0 has an invalid type 'integer' ; expected: 'string'"},
		{"WeakRefMethodOnInteger", "({}).weakref().ref.call(1);", "error: the object must be a weakref"},
		{"BlobMethodOnTable", "blob(1).len.call({});",
			"error: parameter 0 has an invalid type 'table' ; expected: 'instance'"},
		{"RegExpMethodOnInstanceOfAnotherClass", "class C {} regexp(\"a\").match.call(C(), \"a\");",
			"error: the regexp is invalid"},
	};
	// Parameter 0 in the messages is 'this'; blob and regexp methods take instances, so a table
	// fails the blob type check, while an instance of another class passes that check but is
	// refused as an invalid regexp.
	INSTANTIATE_TEST_SUITE_P(ForeignThis, LanguageTest, testing::ValuesIn(kForeignThis), CaseName);

	// The integer minimum is -2^63: dividing it by -1 overflows and is an error, while modulo by
	// -1 gives 0; shift counts wrap modulo 64, so 1 << 64 is 1 and 1 << 65 is 2; -1 >>> 63 shifts
	// in zeros and leaves 1; floats out of range convert to the minimum for either sign; "-ff" in
	// base 16 is -255 and "11" in base 2 is 3; t.f goes 1.5, 2.5, 3.5.
	const SCase kArithmetic[] = {
		{"DivisionOfMinimumByMinusOneIsAnError", "local m = -9223372036854775807 - 1; print(m / -1);",
			"error: integer overflow"},
		{"ModuloOfMinimumByMinusOneIsZero", "local m = -9223372036854775807 - 1; print(m % -1);", "0"},
		{"ModuloByZero", "print(5 % 0);", "error: modulo by zero"},
		{"ShiftCountsWrap", "print((1 << 64) + \" \" + (1 << 65) + \" \" + (-1 >>> 63));", "1 2 1"},
		{"FloatToIntegerOutOfRange", "print((1e30).tointeger() + \" \" + (-1e30).tointeger());",
			"-9223372036854775808 -9223372036854775808"},
		{"StringToIntegerBases", "print(\"-ff\".tointeger(16) + \" \" + \"11\".tointeger(2));", "-255 3"},
		{"FloatEqualityWithInteger", "print((3 == 3.0) + \" \" + (3 <=> 3.5));", "true -1"},
		{"IncrementOnFloatAndSlot", "local t = { f = 1.5 }; t.f++; ++t.f; print(t.f);", "3.5"},
	};
	INSTANTIATE_TEST_SUITE_P(Arithmetic, LanguageTest, testing::ValuesIn(kArithmetic), CaseName);

	// Each message ends with the line and column, in parentheses, where the compiler stopped; the
	// expected strings pin those positions exactly.
	const SCase kCompileErrors[] = {
		{"BreakOutsideLoop", "break;", "compile error: 'break' has to be in a loop block (1:6)"},
		{"MissingStatementEnd", "local a = 1 local b = 2", "compile error: end of statement expected (; or lf) (1:18)"},
		{"UnterminatedVerbatimString", "local s = @\"abc", "compile error: unfinished string (1:16)"},
		{"HexWithoutDigits", "local x = 0x;", "compile error: expected hex digits after '0x' (1:13)"},
		{"TooManyHexDigits", "local x = 0x11112222333344445;", "compile error: too many digits for an Hex number (1:29)"},
		{"ExponentWithoutDigits", "local x = 1e;", "compile error: exponent expected (1:13)"},
		{"DefaultBeforePlainParameter", "function f(a = 1, b) {}", "compile error: expected '=' (1:21)"},
		{"ThisCannotBeAssigned", "this = 1;", "compile error: can't assign expression (1:7)"},
	};
	INSTANTIATE_TEST_SUITE_P(CompileErrors, LanguageTest, testing::ValuesIn(kCompileErrors), CaseName);

	// 5000 nested parentheses, and then 5000 nested blocks, must each stop with a compile error;
	// rfind at position 0 checks only the prefix, so the position appended to the message does not
	// matter.
	TEST(LanguageNesting, DeepNestingIsACompileErrorNotACrash)
	{
		CScriptRunner runner;
		std::string source = "local x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";";
		EXPECT_EQ(runner.Run(source).rfind("compile error: nesting too deep", 0), 0u);
		std::string blocks = std::string(5000, '{') + std::string(5000, '}');
		EXPECT_EQ(runner.Run(blocks).rfind("compile error: nesting too deep", 0), 0u);
	}

	TEST(LanguageNesting, DeepRecursionIsAScriptError)
	{
		CScriptRunner runner;
		// f is not a tail call (1 + f(...)), so each level keeps its frame until the VM reports
		// stack overflow as a script error.
		EXPECT_EQ(runner.Run("function f(n) { return 1 + f(n + 1); } f(0);"), "error: stack overflow");
		// Each level goes through a host function (a metamethod), so native stack is bounded too.
		EXPECT_EQ(runner.Run("class R { function _get(k) { return this[k + \"x\"]; } } R().a;"), "error: stack overflow");
		// Here each level passes through the native map before calling f again, another path on
		// which host frames pile up alongside script frames.
		EXPECT_EQ(runner.Run("function f() { return [1].map(@(v) f()); } f();"), "error: stack overflow");
	}

	TEST(LanguageNesting, LongChainsAreFreedWithoutRecursion)
	{
		CScriptRunner runner;
		// Each loop builds a chain 300000 levels deep with one link per level, tables through next
		// and arrays through their single element; dropping the only reference frees the whole
		// chain, and printing ok shows the process survived that release.
		EXPECT_EQ(runner.Run(
					  "local l = null; for (local i = 0; i < 300000; i++) l = { next = l }; l = null; print(\"ok\");"),
			"ok");
		EXPECT_EQ(runner.Run("local a = []; for (local i = 0; i < 300000; i++) a = [a]; a = null; print(\"ok\");"), "ok");
	}
}
