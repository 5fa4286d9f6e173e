// Bytecode written with sq_writeclosure and read back with sq_readclosure: programs behave
// the same after the round trip, and damaged or foreign streams fail to load or fail as
// scripts, never taking the process down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ScriptRunner.h"
#include "Squirrel/Opcodes.h"

namespace
{
	struct SBuffer
	{
		std::string bytes;
		size_t position = 0;
	};

	SQInteger WriteToBuffer(SQUserPointer up, SQUserPointer data, SQInteger size)
	{
		static_cast<SBuffer*>(up)->bytes.append(static_cast<const char*>(data), size_t(size));
		return size;
	}

	SQInteger ReadFromBuffer(SQUserPointer up, SQUserPointer data, SQInteger size)
	{
		SBuffer& buffer = *static_cast<SBuffer*>(up);
		size_t count = std::min(size_t(size), buffer.bytes.size() - buffer.position);
		memcpy(data, buffer.bytes.data() + buffer.position, count);
		buffer.position += count;
		return SQInteger(count);
	}

	std::string LastError(HSQUIRRELVM v)
	{
		sq_getlasterror(v);
		const SQChar* message = "";
		sq_getstring(v, -1, &message);
		std::string text = message;
		sq_pop(v, 1);
		return text;
	}

	std::string Serialize(HSQUIRRELVM v, const std::string& source)
	{
		SBuffer buffer;
		EXPECT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, source.data(), SQInteger(source.size()), "test.nut", SQTrue)));
		EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteToBuffer, &buffer))) << LastError(v);
		sq_pop(v, 1);
		return buffer.bytes;
	}

	// Loads bytes into the runner's VM and runs them; "load error: MESSAGE" when they do not load.
	std::string LoadAndRun(CScriptRunner& runner, const std::string& bytes)
	{
		SBuffer buffer{bytes};
		if (SQ_FAILED(sq_readclosure(runner.Vm(), ReadFromBuffer, &buffer)))
			return "load error: " + LastError(runner.Vm());
		return runner.CallTop();
	}

	const char* const kPrograms[] = {
		// Literals of every kind, arithmetic, strings.
		R"(local i = 9223372036854775807, f = 1.5e-3, s = "tab\there", b = true, n = null;
		   print(i + " " + f + " " + s + " " + b + " " + n + " " + (7 / 2) + " " + 'x' + "\n");)",
		// Functions with defaults, varargs, closures over outer variables, lambdas, environments.
		R"(function add(a, b = 10, ...) { return a + b + vargv.len(); }
		   local counter = function() { local n = 0; return function() { return ++n; }; }();
		   counter(); local env = { k = 5 };
		   local function g[env]() { return k; }
		   print(add(1) + " " + add(1, 2, 3, 4) + " " + counter() + " " + (@(x) x * x)(7) + " " + g() + "\n");)",
		// Classes with attributes, statics, inheritance, metamethods.
		R"(class A </ tag = "a" /> { x = 1; static S = "s"; constructor(v) { x = v; }
		     function _tostring() { return "A" + x; } function get() { return x; } }
		   class B extends A { constructor() { base.constructor(3); } function get() { return base.get() * 2; } }
		   local b = B();
		   print(b + " " + b.get() + " " + B.S + " " + (b instanceof A) + " " + A.getattributes(null).tag + "\n");)",
		// Generators, foreach over every container, resume.
		R"(function gen(n) { for (local i = 0; i < n; i++) yield i * i; }
		   local out = [];
		   foreach (v in gen(4)) out.append(v);
		   foreach (k, v in { a = 1 }) out.append(k + v);
		   foreach (c in "hi") out.append(c);
		   local g = gen(2); resume g; out.append(resume g);
		   print(out.len() + " " + out[3] + " " + out[4] + " " + out[7] + "\n");)",
		// Exceptions, switch, const and enum, delete, in, typeof, clone.
		R"(const LIMIT = 3; enum Colour { Red, Green = 5 }
		   local t = { a = 1, b = 2 }; delete t.a;
		   local seen = "";
		   for (local i = 0; i < LIMIT; i++) {
		     switch (i) { case 0: seen += "z"; break; case 1: seen += "o"; default: seen += "d"; }
		   }
		   try { throw { code = Colour.Green }; } catch (e) { seen += e.code; }
		   print(seen + " " + ("a" in t) + " " + typeof clone t + " " + Colour.Red + "\n");)",
		// A runtime error: the dump names the same lines and locals.
		R"(local depth = 2;
		   function fail(x) { local y = x * 2;
		     return y + undefined_name; }
		   fail(depth);)",
	};

	TEST(Bytecode, ProgramsRunTheSameAfterTheRoundTrip)
	{
		for (const char* program : kPrograms)
		{
			CScriptRunner original;
			std::string expected = original.Run(program);
			std::string bytes = Serialize(original.Vm(), program);
			CScriptRunner loaded;
			EXPECT_EQ(LoadAndRun(loaded, bytes), expected) << program;
			EXPECT_EQ(loaded.ErrorOutput(), original.ErrorOutput()) << program;
		}
	}

	TEST(Bytecode, TheStreamStartsWithTheTag)
	{
		CScriptRunner runner;
		std::string bytes = Serialize(runner.Vm(), "return 1;");
		ASSERT_GE(bytes.size(), 2u);
		EXPECT_EQ(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8, SQ_BYTECODE_TAG);
	}

	TEST(Bytecode, OnlyScriptFunctionsWithoutFreeVariablesAreWritten)
	{
		CScriptRunner runner;
		HSQUIRRELVM v = runner.Vm();
		SBuffer buffer;
		const char* source = "local x = 1; return function() { return x; };";
		ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, source, SQInteger(strlen(source)), "test.nut", SQTrue)));
		sq_pushroottable(v);
		ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)));
		EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, WriteToBuffer, &buffer)));
		EXPECT_EQ(LastError(v), "cannot serialize a closure with free variables");
		sq_pop(v, 2);

		sq_pushroottable(v);
		sq_pushstring(v, "print", -1);
		ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
		EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, WriteToBuffer, &buffer)));
		EXPECT_EQ(LastError(v), "the object is not a closure");
		sq_pop(v, 2);
	}

	TEST(Bytecode, AWriterThatStopsFailsTheWrite)
	{
		CScriptRunner runner;
		HSQUIRRELVM v = runner.Vm();
		ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, "return 1;", 9, "test.nut", SQTrue)));
		auto refuse = [](SQUserPointer, SQUserPointer, SQInteger) -> SQInteger { return 0; };
		EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, refuse, nullptr)));
		EXPECT_EQ(LastError(v), "io error");
		sq_pop(v, 1);
	}

	TEST(Bytecode, ForeignStreamsAreRefused)
	{
		CScriptRunner runner;
		std::string valid = Serialize(runner.Vm(), "print(1);");
		struct SCase
		{
			size_t offset;
			char byte;
			const char* error;
		};
		const SCase cases[] = {
			{0, 'p', "the stream is not bytecode"},
			{2, 99, "unsupported bytecode version"},
			{4, 4, "the bytecode was written for other character or number sizes"},
			{5, 8, "the bytecode was written for other character or number sizes"},
		};
		for (const SCase& c : cases)
		{
			std::string bytes = valid;
			bytes[c.offset] = c.byte;
			EXPECT_EQ(LoadAndRun(runner, bytes), std::string("load error: ") + c.error) << c.offset;
		}
		EXPECT_EQ(LoadAndRun(runner, "print(1);"), "load error: the stream is not bytecode");
	}

	TEST(Bytecode, EveryTruncationFailsToLoad)
	{
		CScriptRunner runner;
		std::string valid = Serialize(runner.Vm(), kPrograms[3]);
		for (size_t length = 0; length < valid.size(); ++length)
		{
			EXPECT_EQ(LoadAndRun(runner, valid.substr(0, length)), "load error: io error, unexpected end of the bytecode")
				<< length;
		}
	}

	// Every byte of real programs' bytecode damaged in a few ways: each stream either fails to
	// load or runs as a script that may fail, within the operation limit.
	TEST(Bytecode, DamagedStreamsNeverCrash)
	{
		for (const char* program : kPrograms)
		{
			CScriptRunner runner;
			std::string valid = Serialize(runner.Vm(), program);
			size_t loaded = 0;
			for (size_t offset = 0; offset < valid.size(); ++offset)
			{
				for (uint8_t mask : {0x01, 0x02, 0x10, 0x80, 0xFF})
				{
					std::string bytes = valid;
					bytes[offset] = char(uint8_t(bytes[offset]) ^ mask);
					sq_setoperationlimit(runner.Vm(), 10000);
					if (LoadAndRun(runner, bytes).find("load error: ") != 0)
						++loaded;
				}
			}
			EXPECT_GT(loaded, 0u) << "some damage (to names, numbers, lines) still loads";
		}
	}

	// One stream damaged where its format says each field lies (see the layout in
	// Bytecode.cpp): each damage is caught while loading, before anything runs.
	TEST(Bytecode, InvalidFieldsAreRefusedWhileLoading)
	{
		CScriptRunner runner;
		std::string valid = Serialize(runner.Vm(), "local a = 7; return a;");
		ASSERT_EQ(LoadAndRun(runner, valid), "");
		// The first instruction loads 7 into register 2 (0: this, 1: vargv); the function's
		// header ends just before the instruction count that precedes it.
		const std::string loadSeven("\x01\x02\x00\x00\x07\x00\x00\x00", 8);
		size_t code = valid.find(loadSeven);
		ASSERT_NE(code, std::string::npos);
		const size_t parameters = code - 21, defaults = code - 17, flags = code - 13, stackSize = code - 12;
		const size_t returnValue = code + 8, lastOp = code + 16, firstLocalRegister = code + 49;
		ASSERT_EQ(valid[stackSize], 3);
		ASSERT_EQ(valid[firstLocalRegister], 0) << "'this' lives in register 0";
		struct SCase
		{
			size_t offset;
			char byte;
			const char* error;
		};
		const SCase cases[] = {
			{code, char(0xF0), "invalid instruction in the bytecode"},
			{code + 1, 3, "invalid operand in the bytecode"},
			{returnValue + 1, char(0xFF), "invalid operand in the bytecode"},
			{lastOp, 1, "a function that does not end in the bytecode"},
			{parameters, 0, "invalid function header in the bytecode"},
			{defaults, 1, "invalid function header in the bytecode"},
			{flags, 8, "invalid function header in the bytecode"},
			{stackSize, 1, "invalid function header in the bytecode"},
			{stackSize + 1, 1, "invalid function header in the bytecode"},
			{firstLocalRegister, 3, "invalid local variable in the bytecode"},
			{6, 9, "invalid value in the bytecode"},
		};
		for (const SCase& c : cases)
		{
			std::string bytes = valid;
			bytes[c.offset] = c.byte;
			EXPECT_EQ(LoadAndRun(runner, bytes), std::string("load error: ") + c.error) << c.offset;
		}
	}

	// Loops of loaded code meet the operation limit, which the interpreter counts on backward
	// unconditional jumps: a conditional jump that goes back would loop past it, and is refused.
	TEST(Bytecode, OnlyAnUnconditionalJumpGoesBack)
	{
		CScriptRunner runner;
		std::string valid = Serialize(runner.Vm(), "local a = 1; if (a) a = 2; return a;");
		ASSERT_EQ(LoadAndRun(runner, valid), "");
		// The test of 'a' (register 2) jumps over the one instruction of the branch.
		const std::string test = std::string(1, char(Squirrel::OP_JZ)) + std::string("\x02\x00\x00\x01\x00\x00\x00", 7);
		size_t offset = valid.find(test);
		ASSERT_NE(offset, std::string::npos);
		std::string bytes = valid;
		bytes.replace(offset + 4, 4, "\xFF\xFF\xFF\xFF", 4);
		EXPECT_EQ(LoadAndRun(runner, bytes), "load error: invalid operand in the bytecode");
	}

	// What the loader cannot see (the type a register holds, the try a frame is in) the
	// interpreter checks: one instruction swapped for another whose operands fit leaves code
	// that loads but fails as a script.
	TEST(Bytecode, SwappedInstructionsFailAtRunTime)
	{
		struct SCase
		{
			const char* program;
			uint8_t from;
			uint8_t to;
		};
		// Opcodes: 1 LOADINT, 10 NEWTABLE, 11 NEWARRAY, 16 CLASS, 74 PUSHTRAP.
		const SCase cases[] = {
			{"local items = [1, 2];", 11, 10},
			{"class C { x = 1; }", 16, 10},
			{"try { ::x <- 1; } catch (e) {}", 74, 1},
		};
		for (const SCase& c : cases)
		{
			CScriptRunner runner;
			std::string valid = Serialize(runner.Vm(), c.program);
			bool bCaught = false;
			for (size_t offset = 0; offset < valid.size(); ++offset)
			{
				if (uint8_t(valid[offset]) != c.from)
					continue;
				std::string bytes = valid;
				bytes[offset] = char(c.to);
				bCaught = bCaught || LoadAndRun(runner, bytes) == "error: invalid bytecode";
			}
			EXPECT_TRUE(bCaught) << c.program;
		}
	}
}
