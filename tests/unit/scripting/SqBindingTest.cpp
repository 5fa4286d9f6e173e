/*
 * Tests of the Squirrel binding. Squirrel code runs in the fixture's environments and reports
 * through test.record, and Caught wraps a statement so that any thrown message is recorded instead
 * of failing the run. The tests cover native classes that refuse inheritance and cloning,
 * constants scoped to one environment, and value conversion in both directions. They also cover
 * properties on namespaces and instances, object identity and release, error logs with a stack
 * dump, callbacks made from C++, and which libraries the sandbox exposes.
 */
#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;

	namespace
	{
		// Squirrel that runs body and records the message of whatever it throws ('no error'
		// when nothing is thrown).
		std::string Caught(const std::string& body)
		{
			return "try { " + body + "; test.record(\"no error\") } catch (e) { test.record(e) }";
		}

		class CSqFixture : public CScriptingFixture
		{
		protected:
			void RegisterNatives() override
			{
				m_pScripting->GetGlobal().AddNamespace("extra")->RegisterFunction("tenth", "",
					[](CNativeState* pState, int, void*) {
						// 0.1 has no exact binary form, so as a Squirrel float it shows as
						// 0.100000001 yet still compares equal to the literal 0.1.
						pState->m_RVal.AddNumber(0.1);
						return true;
					});
			}
		};
	}

	TEST_F(CSqFixture, SqNativeClassesCannotBeExtendedAndCloneOnlyWithTheirHook)
	{
		EXPECT_EQ(RecordSq(Caught("class Mine extends test.Thing {}")), Texts{"this class cannot be inherited"});
		EXPECT_EQ(RecordSq(Caught("clone test.makeThing()")), Texts{"instances of this class cannot be cloned"});
		// Vec3 can be cloned, and the clone is separate: setting b.x leaves a.x at 1.
		EXPECT_EQ(RecordSq("local a = Vec3(1, 2, 3); local b = clone a; b.x = 5; test.record(a.x, b.x, typeof b)"),
			(Texts{"1", "5", "Vec3"}));
		// Calling a class method with a plain number as this is rejected.
		EXPECT_EQ(RecordSq(Caught("test.Thing.method.call(5, \"x\")")), Texts{"the object is not a class instance"});
	}

	TEST_F(CSqFixture, SqConstantsBelongToTheirEnvironment)
	{
		EXPECT_EQ(RecordSq("const LIMIT = 5; test.record(LIMIT, TEST_UNSIGNED, TEST_SIGNED)"),
			(Texts{"5", "4294967295", "-1"}));
		EXPECT_EQ(RecordSq("test.record(LIMIT)"), Texts{"5"});
		Strong<CThing> pOwner = NewThing();
		Strong<CScriptEnvironment> pOther = ResourceEnvironment(m_pSq.get(), pOwner);
		m_pRecorded->Clear();
		// Another resource's environment does not see LIMIT, but defines from the shared table
		// still reach it.
		EXPECT_TRUE(Run(pOther, "test.record(\"LIMIT\" in getconsttable(), TEST_SIGNED)", "other.nut")) << GetLog();
		EXPECT_EQ(Recorded(), (Texts{"false", "-1"}));
	}

	TEST_F(CSqFixture, SqValuesConvertBothWays)
	{
		// 3000000000 and -3000000000 are outside the int32 range and come back as LONGINTEGER, and
		// so does 2147483647. 2147483646 and -2147483648 stay INTEGER.
		EXPECT_EQ(RecordSq("test.record(test.describe(3000000000), test.describe(-3000000000), test.describe(5),"
						   "test.describe(2147483647), test.describe(2147483646), test.describe(-2147483648),"
						   "test.describe(2.5), test.describe(\"a\\x00b\"), test.describe([1, 2, 3]), test.int64())"),
			(Texts{"LONGINTEGER", "LONGINTEGER", "INTEGER", "LONGINTEGER", "INTEGER", "INTEGER", "FLOAT", "STRING",
				"ARRAY[INTEGER,INTEGER,INTEGER]", "3000000000"}));
		// Tables, classes and native closures have no argument form of their own, and come back
		// as null.
		EXPECT_EQ(RecordSq(
					  "test.record(test.typeOf({a = 1}), test.echo({a = 1}) == null, test.typeOf(test.Thing),"
					  "test.typeOf(print), test.typeOf(function() {}), test.typeOf(blob(2)), test.echo(blob(3)).len())"),
			(Texts{"ARGUMENT_SQREF", "true", "ARGUMENT_SQREF", "ARGUMENT_SQREF", "ARGUMENT_FUNCTION", "ARGUMENT_BYTES",
				"3"}));
		// Doubles reach Squirrel as its 32-bit floats.
		EXPECT_EQ(RecordSq("test.record(extra.tenth(), typeof extra.tenth(), extra.tenth() == 0.1)"),
			(Texts{"0.100000001", "float", "true"}));
		// Nested arrays and Vec3 survive the round trip through echo.
		EXPECT_EQ(RecordSq("test.record(test.echo([1, \"x\", [true]])[2][0], test.echo(Vec3(1, 2, 3)).z)"),
			(Texts{"true", "3"}));
	}

	TEST_F(CSqFixture, SqNamespacesAndInstancesExposeProperties)
	{
		EXPECT_EQ(RecordSq("test.counter = 9; test.record(test.counter, rootConstant, test.constant)"),
			(Texts{"9", "7", "7"}));
		// Assigning to a property without a setter reports the index as missing, just like an
		// unknown name.
		EXPECT_EQ(RecordSq(Caught("test.constant = 1")), Texts{"the index 'constant' does not exist"});
		EXPECT_EQ(RecordSq(Caught("test.record(test.unknown)")), Texts{"the index 'unknown' does not exist"});
		EXPECT_EQ(RecordSq(Caught("unknownGlobal = 1")), Texts{"the index 'unknownGlobal' does not exist"});
		// The <- operator creates a new global slot, where plain assignment to an unknown global
		// is refused.
		EXPECT_EQ(RecordSq("created <- 5; test.record(created)"), Texts{"5"});
		EXPECT_EQ(RecordSq("local t = test.Thing(4); t.value = 9; test.record(t.value, t.constant, typeof t,"
						   "t instanceof test.Thing, t.method(\"back\"))"),
			(Texts{"9", "7", "Thing", "true", "back"}));
		EXPECT_EQ(RecordSq(Caught("test.makeThing().constant = 1")), Texts{"the index 'constant' does not exist"});
		EXPECT_EQ(RecordSq(Caught("test.makeThing().nothing")), Texts{"the index 'nothing' does not exist"});
		EXPECT_EQ(RecordSq(Caught("test.makeThing().method()")), Texts{"Expected string for argument 1"});
	}

	TEST_F(CSqFixture, SqInstancesStandForTheirObjectWhileAlive)
	{
		EXPECT_EQ(RecordSq("test.record(test.sameThing() == test.sameThing(), test.makeThing() == test.makeThing())"),
			(Texts{"true", "false"}));
		// Both Things from makeThing are released once the script ends; the shared thing is not
		// wired to the counter.
		EXPECT_EQ(m_iThingsDestroyed, 2);
		EXPECT_EQ(RecordSq("kept <- test.makeThing()"), Texts{});
		EXPECT_EQ(m_iThingsDestroyed, 2);
		// Clearing the global drops the last reference, so the count reaches 3.
		EXPECT_EQ(RecordSq("kept = null"), Texts{});
		EXPECT_EQ(m_iThingsDestroyed, 3);
	}

	TEST_F(CSqFixture, SqErrorsAreLoggedWithTheStack)
	{
		EXPECT_FALSE(RunSq("function inner() {\n  test.fail(\"deep\");\n}\nfunction outer() {\n  inner();\n}\nouter();\n",
			"nested.nut"));
		// Frames are listed innermost first, each with the line of the call inside it.
		for (const char* line : {"sqvm: deep.", "Stack Dump:", "[1]: function [inner()] nested.nut line [2]",
				 "[2]: function [outer()] nested.nut line [5]", "[3]: function [main()] nested.nut line [7]"})
			// One log line each (the file log ends lines with CR LF).
			EXPECT_TRUE(Logged(std::string("[ERROR]   ") + line + "\r\n")) << line << GetLog();
		// A syntax error is logged with the file name and position; the column number is not
		// checked.
		EXPECT_FALSE(RunSq("local x = ;", "bad.nut"));
		EXPECT_TRUE(Logged("sqvm: 'bad.nut' (Ln:1 Col:")) << GetLog();
		// The environment goes on working.
		EXPECT_EQ(RecordSq("test.record(\"next\")"), Texts{"next"});
	}

	TEST_F(CSqFixture, SqCallbacksRunInTheirEnvironment)
	{
		EXPECT_EQ(RecordSq("test.call(function(a, b) { test.record(a, b) }, 5, \"x\")"), (Texts{"5", "x"}));
		EXPECT_EQ(RecordSq("const MINE = 3; test.store(function() { test.record(MINE, test.environment()) })"), Texts{});
		m_pRecorded->Clear();
		// Called later from C++ with no arguments, the callback still sees MINE and reports the
		// environment it was made in.
		m_pStoredFunction->Call(CArgumentArray(), nullptr);
		EXPECT_EQ(Recorded(), (Texts{"3", "3"}));
		// Callbacks see the resource's globals; objects arrive as their instances.
		EXPECT_EQ(RecordSq("function note(text) { test.record(text) } test.store(function(t, n) { note(typeof t + n) })"),
			Texts{});
		m_pRecorded->Clear();
		CArgumentArray arguments;
		arguments.AddObject(NewThing());
		arguments.AddNumber(int32_t(4));
		// The Thing arrives as a Thing instance and the number as 4, which gives "Thing4".
		EXPECT_TRUE(m_pStoredFunction->Call(arguments, nullptr)) << GetLog();
		EXPECT_EQ(Recorded(), Texts{"Thing4"});
		// A function called with more values than it takes fails, and says so.
		EXPECT_EQ(RecordSq("test.store(function(t) {})"), Texts{});
		EXPECT_FALSE(m_pStoredFunction->Call(arguments, nullptr));
		// The two arguments plus the implicit this make three, against two for function(t)
		// counting this.
		EXPECT_TRUE(Logged("sqvm: wrong number of parameters (3 passed, 2 required).")) << GetLog();
	}

	TEST_F(CSqFixture, SqResourcesSeeOnlyTheSandboxedLibraries)
	{
		EXPECT_EQ(RecordSq("local root = getroottable(); test.record(\"getenv\" in root, \"system\" in root,"
						   "\"remove\" in root, \"dofile\" in root, \"printf\" in root, \"file\" in root,"
						   "\"clock\" in root, \"date\" in root, \"regexp\" in root, \"stdout\" in root)"),
			(Texts{"false", "false", "false", "false", "false", "false", "true", "true", "true", "true"}));
		// stdin holds no data, so it is already at end of stream; stdout is not.
		EXPECT_EQ(RecordSq("test.record(stdin.eos(), stdout.eos())"), (Texts{"true", "false"}));
		EXPECT_EQ(RecordSq(Caught("stdin.readn('i')")), Texts{"no data left to read"});
		EXPECT_EQ(RecordSq(Caught("stdin.readblob(4)")), Texts{"no data left to read"});
		// The file class behind stdout refuses to open paths.
		EXPECT_EQ(RecordSq(Caught("stdout.getclass()(\"/etc/passwd\", \"r\")")), Texts{"files cannot be opened here"});
		EXPECT_EQ(RecordSq(Caught("stdout.getclass().instance().writen(1, 'i')")), Texts{"invalid stream"});
		// Flushing is allowed and throws nothing.
		EXPECT_EQ(RecordSq(Caught("stdout.flush()")), Texts{"no error"});
	}
}
