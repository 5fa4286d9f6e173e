/*
 * Runs JavaScript snippets and checks what the bindings do: the messages raised by argument and
 * receiver checks, how constructors and shared prototypes behave, which type each script value has
 * when it reaches a native, and what natives give back. It also covers wrapper identity and
 * lifetime across garbage collection, promise jobs, error and console logging, read-only defines,
 * separate environments, and limits on bad input. RecordJS gives the texts a snippet passed to
 * test.record, in order, and Logged searches the captured log.
 */
#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;

	TEST_F(CScriptingFixture, JSArgumentChecksReportTheirOwnMessage)
	{
		// A missing string argument gives the same message that test.fail(5) raises, and a string
		// given to test.fail becomes the message unchanged.
		EXPECT_EQ(RecordJS(Catch("test.makeThing().method()")), Texts{"Expected string for argument 1"});
		EXPECT_EQ(RecordJS(Catch("test.fail(5)")), Texts{"Expected string for argument 1"});
		EXPECT_EQ(RecordJS(Catch("test.fail('plain failure')")), Texts{"plain failure"});
		EXPECT_EQ(RecordJS("test.record(test.makeThing().method('back'))"), Texts{"back"});
	}

	TEST_F(CScriptingFixture, JSErrorMessagesAreCutTo1023Characters)
	{
		// Whatever length test.failLong's message has in native code, the script sees only its
		// first 1023 characters.
		EXPECT_EQ(RecordJS("try { test.failLong() } catch (e) { test.record(e.message.length) }"), Texts{"1023"});
	}

	TEST_F(CScriptingFixture, JSConstructorsNeedNewAndGiveIndexableVectors)
	{
		// Vec3 components can be read by name or by index: v[0] is x and v[2] is z.
		EXPECT_EQ(RecordJS("const v = new Vec3(1, 2, 3); test.record(v.x, v[0], v.z, v[2], v instanceof Vec3)"),
			(Texts{"1", "1", "3", "3", "true"}));
		// Calling a constructor without new throws, and new on a class with no script constructor,
		// Other here, throws as well.
		EXPECT_EQ(RecordJS(Catch("Vec3(1, 2, 3)")), Texts{"Constructor Vec3 requires 'new'"});
		EXPECT_EQ(RecordJS(Catch("new test.Other()")), Texts{"Illegal constructor."});
		// Thing(4) starts value at 4, so adding 1 records 5; constant reads 7.
		EXPECT_EQ(RecordJS("const t = new test.Thing(4); t.value = t.value + 1; test.record(t.value, t.constant)"),
			(Texts{"5", "7"}));
	}

	TEST_F(CScriptingFixture, JSWrappersAndSharedPrototypesAreNotExtensible)
	{
		const char* notExtensible = "can't define property \"foo\": Object is not extensible";
		// Native wrappers and the Vec3 prototype accept no new properties, and their methods are
		// read-only. A script subclass of Vec3 still keeps its own properties and inherits length,
		// which is sqrt(1 + 4 + 9), about 3.742.
		EXPECT_EQ(RecordJS(Catch("test.makeThing().foo = 1")), Texts{notExtensible});
		EXPECT_EQ(RecordJS(Catch("Vec3.prototype.foo = function () {}")), Texts{notExtensible});
		EXPECT_EQ(RecordJS(Catch("Vec3.prototype.dotProduct = null")), Texts{"\"dotProduct\" is read-only"});
		EXPECT_EQ(RecordJS("class Mine extends Vec3 { sum() { return this.x + this.y + this.z; } }"
						   "const m = new Mine(1, 2, 3); m.foo = 'kept';"
						   "test.record(m.foo, m.sum(), m instanceof Vec3, m.length > 3.7)"),
			(Texts{"kept", "6", "true", "true"}));
	}

	TEST_F(CScriptingFixture, JSMethodsRefuseReceiversOfOtherClasses)
	{
		// Derived passes Thing's receiver check, so its call fails on argument 1 instead.
		EXPECT_EQ(RecordJS(Catch("test.Other.prototype.poke.call(test.makeThing())")),
			Texts{"'poke' called on an object that does not implement interface Other."});
		EXPECT_EQ(RecordJS(Catch("test.Thing.prototype.method.call({}, 'x')")),
			Texts{"'method' called on an object that does not implement interface Thing."});
		EXPECT_EQ(RecordJS(Catch("new test.Derived().method(5)")), Texts{"Expected string for argument 1"});
	}

	TEST_F(CScriptingFixture, JSValuesReachNativesWithTheirArgumentTypes)
	{
		// Whole numbers that fit in signed 32 bits arrive as INTEGER, so 2 ** 31 = 2147483648
		// arrives as DOUBLE. null arrives as NIL but a Symbol as UNDEFINED, a BigInt arrives as
		// LONGINTEGER, and arrays list their element types at every depth.
		EXPECT_EQ(RecordJS("test.record(test.describe({a: 1}), test.describe([1, 2, 3]), test.describe(2.5),"
						   "test.describe(-7), test.describe(2 ** 31), test.describe(undefined), test.describe(null),"
						   "test.describe(Symbol('s')), test.describe(() => 1), test.describe(new ArrayBuffer(4)),"
						   "test.describe(new Vec2(1, 2)), test.describe(test.makeThing()), test.describe(2n ** 40n),"
						   "test.describe([[1], ['x', true]]))"),
			(Texts{"JSVALUE", "ARRAY[INTEGER,INTEGER,INTEGER]", "DOUBLE", "INTEGER", "DOUBLE", "UNDEFINED", "NIL",
				"UNDEFINED", "FUNCTION", "BYTES", "VECTOR2D", "OBJECT", "LONGINTEGER",
				"ARRAY[ARRAY[INTEGER],ARRAY[STRING,BOOLEAN]]"}));
	}

	TEST_F(CScriptingFixture, JSValuesComeBackFromNatives)
	{
		// An object comes back identical, the 64-bit integer comes back as a plain number, null is
		// recorded as nil, and a returned function still runs: 21 * 2 = 42.
		EXPECT_EQ(RecordJS("const o = {x: 1}; test.record(test.echo(o) === o, typeof test.int64(), test.int64(),"
						   "test.echo([1, 'a'])[1], test.echo(new ArrayBuffer(3)).byteLength, test.echo(null),"
						   "test.echo(new Vec3(1, 2, 3)).y, test.echo(x => x * 2)(21))"),
			(Texts{"true", "number", "3000000000", "a", "3", "nil", "2", "42"}));
	}

	TEST_F(CScriptingFixture, JSTheSameNativeObjectGivesTheSameScriptObject)
	{
		// One native object maps to one script object, even when a collection runs while a
		// reference is held.
		EXPECT_EQ(RecordJS("const a = test.sameThing(); collectGarbage(); test.record(a === test.sameThing())"),
			Texts{"true"});
		EXPECT_EQ(RecordJS("test.record(test.sameThing() === test.sameThing())"), Texts{"true"});
	}

	TEST_F(CScriptingFixture, JSWrappersKeepNativeObjectsUntilTheyAreCollected)
	{
		// A reachable wrapper keeps its Thing alive through collection, along with the value set
		// on it. Once the global is cleared, one collection destroys the Thing.
		EXPECT_TRUE(RunJS("globalThis.kept = test.makeThing(); kept.value = 12; collectGarbage();"));
		EXPECT_EQ(m_iThingsDestroyed, 0);
		EXPECT_EQ(RecordJS("test.record(kept.value)"), Texts{"12"});
		EXPECT_TRUE(RunJS("kept = null; collectGarbage();"));
		EXPECT_EQ(m_iThingsDestroyed, 1);
	}

	TEST_F(CScriptingFixture, JSDestroyedObjectsAreNullForNatives)
	{
		// After the native is destroyed, its old wrapper reaches natives as UNDEFINED, and
		// property reads throw.
		EXPECT_EQ(RecordJS("const t = test.sameThing(); test.destroySame();"
						   "test.record(test.describe(t)); try { t.value } catch (e) { test.record(e.message) }"),
			(Texts{"UNDEFINED", "'this' is null"}));
		EXPECT_EQ(RecordJS(Catch("test.makeThing().destroySelf()")), Texts{"'this' is null"});
	}

	TEST_F(CScriptingFixture, JSPromiseJobsRunWhenTheScriptReturns)
	{
		// Promise callbacks and async resumptions run only after the synchronous script has ended,
		// in the order they were queued.
		EXPECT_EQ(RecordJS("Promise.resolve(1).then(v => test.record('then ' + v)); test.record('after');"
						   "(async () => { await null; test.record('resumed'); await 1; test.record('again'); })();"
						   "test.record('end');"),
			(Texts{"after", "end", "then 1", "resumed", "again"}));
		// A rejection nobody handles is logged; one with a catch handler is not.
		EXPECT_TRUE(RunJS("Promise.reject(new Error('nobody listens'));"));
		EXPECT_TRUE(Logged("Error: nobody listens"));
		EXPECT_TRUE(RunJS("Promise.reject(new Error('handled')).catch(() => test.record('caught'));"));
		EXPECT_FALSE(Logged("Error: handled"));
	}

	TEST_F(CScriptingFixture, JSErrorsAreLoggedWithFileAndLine)
	{
		EXPECT_FALSE(RunJS("\n\nthrow new Error('broken');", "broken.js"));
		EXPECT_TRUE(Logged("Error: broken"));
		EXPECT_TRUE(Logged("File: broken.js Line: 3 Column: "));
		// The assignment is rejected with the strict-mode message, so scripts run as strict code.
		EXPECT_FALSE(RunJS("undeclared = 5;", "strict.js"));
		EXPECT_TRUE(Logged("ReferenceError: assignment to undeclared variable undeclared"));
		EXPECT_FALSE(RunJS("function (", "syntax.js"));
		EXPECT_TRUE(Logged("SyntaxError"));
		// A failed script leaves the environment usable.
		EXPECT_TRUE(RunJS("test.record('still works')"));
	}

	TEST_F(CScriptingFixture, JSConsoleLogsTheFirstArgumentAtItsLevel)
	{
		// Only the first argument is logged. log and info go to INFO, warn to WARN and error to
		// ERROR, while assert logs its message at ERROR only when the check is false.
		EXPECT_TRUE(RunJS("console.log('first', 'second'); console.info(undefined); console.warn('careful');"
						  "console.error('bad'); console.assert(1 === 1, 'fine'); console.assert(false, 'failed check');"));
		EXPECT_TRUE(Logged("[INFO]    first\r\n"));
		EXPECT_FALSE(Logged("second"));
		EXPECT_TRUE(Logged("[INFO]    undefined\r\n"));
		EXPECT_TRUE(Logged("[WARN]    careful\r\n"));
		EXPECT_TRUE(Logged("[ERROR]   bad\r\n"));
		EXPECT_TRUE(Logged("[ERROR]   failed check\r\n"));
		EXPECT_FALSE(Logged("   fine"));
	}

	TEST_F(CScriptingFixture, JSDefinesAndNamespacePropertiesAreGlobals)
	{
		// The unsigned define keeps its full value 4294967295 rather than -1. Defines are
		// read-only, and a failed assignment leaves the value as it was.
		EXPECT_EQ(RecordJS("test.record(TEST_UNSIGNED, TEST_SIGNED, COLOUR_WHITE, global === globalThis)"),
			(Texts{"4294967295", "-1", "4294967295", "true"}));
		EXPECT_EQ(RecordJS(Catch("TEST_SIGNED = 2")), Texts{"\"TEST_SIGNED\" is read-only"});
		EXPECT_EQ(RecordJS("test.record(TEST_SIGNED)"), Texts{"-1"});
		// The namespace's counter is writable while constant is not; rootConstant sits directly on
		// the global object.
		EXPECT_EQ(RecordJS("test.counter = 5; test.record(test.counter, test.constant, rootConstant)"),
			(Texts{"5", "7", "7"}));
		// Only the failure is checked here, not its wording.
		EXPECT_NE(RecordJS(Catch("test.constant = 1")), Texts{"no error"});
	}

	TEST_F(CScriptingFixture, JSEnvironmentsAreSeparate)
	{
		// A second environment of the same engine sees none of the first one's globals and reports
		// environment 0.
		Strong<CScriptEnvironment> pOther = m_pJS->CreateEnvironment("other");
		ASSERT_TRUE(pOther);
		EXPECT_TRUE(RunJS("globalThis.mine = 1;"));
		EXPECT_TRUE(Run(pOther, "test.record(typeof mine, test.environment());", "other.js"));
		EXPECT_EQ(Recorded(), (Texts{"undefined", "0"}));
		pOther->Destroy();
	}

	TEST_F(CScriptingFixture, JSBadInputFailsTheCallOnly)
	{
		// A hundred nested arrays and an array that contains itself both exceed the nesting limit,
		// and an array of length 1e9 is refused before conversion. Each of these raises an error
		// the script can catch.
		EXPECT_EQ(RecordJS(Catch("let a = []; for (let i = 0; i < 100; ++i) a = [a]; test.echo(a)")),
			Texts{"Value nested too deeply"});
		EXPECT_EQ(RecordJS(Catch("const a = []; a.push(a); test.echo(a)")), Texts{"Value nested too deeply"});
		EXPECT_EQ(RecordJS(Catch("const a = []; a.length = 1e9; test.echo(a)")), Texts{"Value too large to convert"});
		EXPECT_EQ(RecordJS(Catch("Vec3.prototype.dotProduct.call(new Vec2(1, 2), [1, 2, 3])")),
			Texts{"'dotProduct' called on an object that does not implement interface Vec3."});
		EXPECT_EQ(RecordJS(Catch("test.makeThing().method(test.makeThing(), {}, [], 1, 2, 3)")),
			Texts{"Expected string for argument 1"});
		// Deep recursion, whether direct or through a native callback, fails the run, and so does
		// unbounded memory growth; the engine still runs scripts afterwards.
		EXPECT_FALSE(RunJS("function deep() { return deep() + 1; } deep();"));
		EXPECT_TRUE(Logged("too much recursion"));
		EXPECT_FALSE(RunJS("function viaNative() { return test.call(viaNative); } viaNative();"));
		EXPECT_FALSE(RunJS("let all = []; for (;;) all.push(new Array(131072).fill(1.5));"));
		EXPECT_TRUE(Logged("Script stopped: it made the server grow by more than 512 MB"));
		EXPECT_EQ(RecordJS("test.record('alive')"), Texts{"alive"});
	}

	// A full heap fails the next environment with the error logged; once the heap is free
	// again, environments are made as before.
	TEST_F(CScriptingFixture, JSAnEnvironmentThatCannotBeMadeIsNullWithItsErrorLogged)
	{
		// The loop ends only when allocation fails, which leaves the heap full while hog still
		// holds everything.
		EXPECT_FALSE(RunJS("globalThis.hog = []; for (;;) hog.push({a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8});"));
		EXPECT_FALSE(m_pJS->CreateEnvironment("starved"));
		EXPECT_TRUE(Logged("out of memory"));
		// Clearing hog and collecting frees the heap for the next environment.
		EXPECT_TRUE(RunJS("globalThis.hog = null; collectGarbage();"));
		Strong<CScriptEnvironment> pAfter = m_pJS->CreateEnvironment("after");
		ASSERT_TRUE(pAfter);
		pAfter->Destroy();
	}

	TEST_F(CScriptingFixture, JSCallbacksRunInTheirOwnEnvironment)
	{
		// Callbacks report the environment that made them: the JS arrow reports 2, and a function
		// stored from Lua reports 1 even when JS calls it.
		EXPECT_EQ(RecordJS("test.record(test.call(() => test.environment()), test.environment())"), (Texts{"2", "2"}));
		EXPECT_TRUE(RunLua("test.store(function() return test.environment() end)"));
		EXPECT_EQ(RecordJS("test.record(test.callStored())"), Texts{"1"});
		// createFunction wraps a script function, which reflection.call then invokes: 1 + 1 = 2.
		EXPECT_EQ(RecordJS("const f = reflection.createFunction(x => x + 1); test.record(reflection.call(f, 1))"),
			Texts{"2"});
	}

	TEST_F(CScriptingFixture, JSFunctionsOutliveTheirEnvironment)
	{
		EXPECT_TRUE(RunJS("let calls = 0; test.store(() => ++calls);"));
		// The closure and its counter stay usable after the environment that made them is
		// destroyed.
		m_pJSEnvironment->Destroy();
		m_pJSEnvironment = nullptr;
		CReturnValue results;
		ASSERT_TRUE(m_pStoredFunction->Call(CArgumentArray(), &results));
		ASSERT_TRUE(m_pStoredFunction->Call(CArgumentArray(), &results));
		int32_t calls = 0;
		// The second call has raised the counter to 2, and that is what it returns.
		ASSERT_TRUE(results.Get(1)->ToNumber(calls));
		EXPECT_EQ(calls, 2);
	}

	TEST_F(CScriptingFixture, JSPlatformNamespaces)
	{
		// platform and sdl report the same platform name and modifier state.
		EXPECT_EQ(RecordJS("test.record(platform.name, platform.modState, typeof platform.ticks, sdl.platform,"
						   "sdl.getModState(), sdl.ticks >= 0)"),
			(Texts{"Linux", "0", "number", "Linux", "0", "true"}));
	}
}
