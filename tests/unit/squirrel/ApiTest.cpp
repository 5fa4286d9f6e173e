// The embedding API as a host uses it: natives, classes bound to host objects, calls and
// errors, threads with their own root and constants tables, references, the memory limit.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ScriptRunner.h"
#include "Squirrel/SquirrelStdLib.h"

namespace
{
	// Binds a native as a global. It pushes the root table, the name and the closure, sets the
	// parameter check unless paramsCheck is 0, then creates the slot and pops the root, so the
	// stack ends as it began.
	void SetGlobal(HSQUIRRELVM v, const char* name, SQFUNCTION function, SQInteger paramsCheck = 0,
		const char* typemask = nullptr)
	{
		sq_pushroottable(v);
		sq_pushstring(v, name, -1);
		sq_newclosure(v, function, 0);
		if (paramsCheck)
			sq_setparamscheck(v, paramsCheck, typemask);
		sq_setnativeclosurename(v, -1, name);
		// The root table sits at -3, below the name and closure; newslot pops both.
		sq_newslot(v, -3, SQFalse);
		sq_pop(v, 1);
	}

	TEST(Api, StackIndexesAndTypes)
	{
		HSQUIRRELVM v = sq_open(1024);
		sq_pushinteger(v, 1);
		sq_pushfloat(v, 2.5f);
		sq_pushstring(v, "three", -1);
		sq_pushbool(v, SQTrue);
		sq_pushnull(v);
		EXPECT_EQ(sq_gettop(v), 5);
		EXPECT_EQ(sq_gettype(v, 1), OT_INTEGER);
		// Negative indexes count from the top: of five values, -4 is index 2, the float.
		EXPECT_EQ(sq_gettype(v, -4), OT_FLOAT);
		const SQChar* s = nullptr;
		SQInteger size = 0;
		ASSERT_TRUE(SQ_SUCCEEDED(sq_getstringandsize(v, 3, &s, &size)));
		EXPECT_STREQ(s, "three");
		EXPECT_EQ(size, 5);
		SQInteger i = 0;
		EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -4, &i)));
		EXPECT_EQ(i, 2) << "floats read as integers truncate";
		EXPECT_TRUE(SQ_FAILED(sq_getinteger(v, 3, &i)));
		// Removing index 2 shifts the string down to 2 and leaves four values.
		sq_remove(v, 2);
		EXPECT_EQ(sq_gettype(v, 2), OT_STRING);
		// Raising the top from 4 to 6 fills the two new slots with null.
		sq_settop(v, 6);
		EXPECT_EQ(sq_gettype(v, 6), OT_NULL);
		sq_pop(v, 6);
		EXPECT_EQ(sq_gettop(v), 0);
		sq_close(v);
	}

	TEST(Api, NativeFunctionsSeeParametersThenFreeVariables)
	{
		CScriptRunner runner;
		HSQUIRRELVM v = runner.Vm();
		sq_pushroottable(v);
		sq_pushstring(v, "describe", -1);
		sq_pushstring(v, "free", -1);
		sq_newclosure(
			v,
			[](HSQUIRRELVM vm) -> SQInteger {
				const SQChar* argument;
				const SQChar* free;
				sq_getstring(vm, 2, &argument);
				sq_getstring(vm, 3, &free);
				// Index 1 is this, 2 the argument and 3 the free variable, which comes after the
				// parameters, so the top is 3.
				std::string text = std::string(argument) + "+" + free + " top " + std::to_string(sq_gettop(vm));
				sq_pushstring(vm, text.c_str(), -1);
				return 1;
			},
			1);
		// Mask ".s" allows any this and then a string. Its length makes the parameter count 2,
		// which getinfos reports and which two arguments break.
		sq_setparamscheck(v, SQ_MATCHTYPEMASKSTRING, ".s");
		sq_newslot(v, -3, SQFalse);
		sq_pop(v, 1);
		EXPECT_EQ(runner.Run("print(describe(\"arg\"));"), "arg+free top 3");
		EXPECT_EQ(runner.Run("describe(1);"), "error: parameter 1 has an invalid type 'integer' ; expected: 'string'");
		EXPECT_EQ(runner.Run("describe(\"a\", \"b\");"), "error: wrong number of parameters");
		EXPECT_EQ(runner.Run("print(describe.getinfos().paramscheck);"), "2");
	}

	TEST(Api, NativeErrorsAreCatchableScriptErrors)
	{
		CScriptRunner runner;
		// sq_throwerror returns the error code, and returning that raises the message as a script
		// error.
		SetGlobal(runner.Vm(), "fail", [](HSQUIRRELVM vm) -> SQInteger { return sq_throwerror(vm, "native failed"); });
		SetGlobal(runner.Vm(), "throwtable", [](HSQUIRRELVM vm) -> SQInteger {
			sq_newtable(vm);
			sq_pushstring(vm, "code", -1);
			sq_pushinteger(vm, 42);
			sq_newslot(vm, -3, SQFalse);
			// Throwing the table itself lets a catch read its fields.
			return sq_throwobject(vm);
		});
		EXPECT_EQ(runner.Run("try { fail(); } catch (e) { print(e); }"), "native failed");
		EXPECT_EQ(runner.Run("try { throwtable(); } catch (e) { print(e.code); }"), "42");
		EXPECT_EQ(runner.Run("fail();"), "error: native failed");
		// An uncaught error also reaches the error output under this banner.
		EXPECT_NE(runner.ErrorOutput().find("AN ERROR HAS OCCURRED [native failed]"), std::string::npos);
	}

	TEST(Api, CallingScriptFunctionsFromTheHost)
	{
		CScriptRunner runner;
		HSQUIRRELVM v = runner.Vm();
		ASSERT_EQ(runner.Run("function add(a, b) { return a + b; } function bad() { throw \"bad\"; }"), "");
		SQInteger top = sq_gettop(v);
		sq_pushroottable(v);
		sq_pushstring(v, "add", -1);
		ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
		sq_pushroottable(v);
		sq_pushinteger(v, 2);
		sq_pushinteger(v, 40);
		// Three parameters: the root as this, 2 and 40. The function stays below the pushed
		// result, so root, function and result remain.
		ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQTrue)));
		SQInteger sum = 0;
		sq_getinteger(v, -1, &sum);
		EXPECT_EQ(sum, 42);
		EXPECT_EQ(sq_gettop(v), top + 3) << "the call leaves the function and pushes the result";
		sq_settop(v, top);

		sq_pushroottable(v);
		sq_pushstring(v, "bad", -1);
		sq_get(v, -2);
		sq_pushroottable(v);
		// With raiseerror false the failure is silent; sq_getlasterror pushes the thrown value so
		// it can be read.
		EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)));
		sq_getlasterror(v);
		const SQChar* error = nullptr;
		sq_getstring(v, -1, &error);
		EXPECT_STREQ(error, "bad");
		EXPECT_EQ(runner.ErrorOutput(), "") << "raiseerror false keeps the error handler quiet";
		sq_settop(v, top);

		sq_pushroottable(v);
		sq_pushstring(v, "missing", -1);
		// A missing key fails the lookup rather than pushing null.
		EXPECT_TRUE(SQ_FAILED(sq_get(v, -2)));
		sq_settop(v, top);
	}

	TEST(Api, CompilingFromAReaderReportsErrorsWithPosition)
	{
		HSQUIRRELVM v = sq_open(1024);
		// The reader hands out one character per call and 0 once the text ends.
		struct SReader
		{
			const char* text;
			size_t position;
		} reader{"local x = 1;\nlocal y = ;", 0};
		// Static because a lambda that converts to the handler's function pointer cannot capture,
		// so it writes here instead.
		static std::string reported;
		sq_setcompilererrorhandler(v,
			[](HSQUIRRELVM, const SQChar* description, const SQChar* source, SQInteger line, SQInteger column) {
				reported =
					std::string(source) + ":" + std::to_string(line) + ":" + std::to_string(column) + " " + description;
			});
		auto read = [](SQUserPointer p) -> SQInteger {
			auto* r = static_cast<SReader*>(p);
			// Going through unsigned char keeps bytes above 127 from reading as negative.
			return r->text[r->position] ? static_cast<unsigned char>(r->text[r->position++]) : 0;
		};
		EXPECT_TRUE(SQ_FAILED(sq_compile(v, read, &reader, "reader.nut", SQTrue)));
		// The handler gets the source name given to sq_compile together with line and column.
		EXPECT_EQ(reported, "reader.nut:2:12 expression expected");
		EXPECT_EQ(sq_gettop(v), 0) << "nothing is pushed on failure";
		// Resets the same reader for a second compile, which succeeds and leaves the compiled
		// function on the stack.
		reader = {"return 6 * 7;", 0};
		ASSERT_TRUE(SQ_SUCCEEDED(sq_compile(v, read, &reader, "reader.nut", SQTrue)));
		sq_pushroottable(v);
		// Calls it with the root as this; the result 42 is pushed.
		ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)));
		SQInteger result = 0;
		sq_getinteger(v, -1, &result);
		EXPECT_EQ(result, 42);
		sq_close(v);
	}

	// A host object type bound the way a binding does: a class with a type tag, instances whose
	// user pointer is the host object, and a release hook that drops it.
	struct SHostObject
	{
		int value;
		static int s_alive;
	};
	int SHostObject::s_alive = 0;
	// Only this variable's address matters: it is the type tag, compared as a pointer.
	const char kHostTag = 0;

	// The release hook frees the host object when its instance dies and keeps s_alive in step.
	SQInteger ReleaseHostObject(SQUserPointer p, SQInteger)
	{
		delete static_cast<SHostObject*>(p);
		--SHostObject::s_alive;
		return 1;
	}

	SQInteger HostConstructor(HSQUIRRELVM v)
	{
		SQInteger value = 0;
		sq_getinteger(v, 2, &value);
		// Index 1 is the new instance; the hook set next ties the host object's life to it.
		sq_setinstanceup(v, 1, new SHostObject{int(value)});
		++SHostObject::s_alive;
		sq_setreleasehook(v, 1, ReleaseHostObject);
		return 0;
	}

	SQInteger HostGetValue(HSQUIRRELVM v)
	{
		SQUserPointer p = nullptr;
		// Fails unless the instance carries kHostTag on its class or a base class; SQTrue makes a
		// mismatch throw an error.
		if (SQ_FAILED(sq_getinstanceup(v, 1, &p, const_cast<char*>(&kHostTag), SQTrue)))
			return SQ_ERROR;
		sq_pushinteger(v, static_cast<SHostObject*>(p)->value);
		return 1;
	}

	TEST(Api, ClassesWithTypeTagsWrapHostObjects)
	{
		CScriptRunner runner;
		HSQUIRRELVM v = runner.Vm();
		sq_pushroottable(v);
		sq_pushstring(v, "Host", -1);
		sq_newclass(v, SQFalse);
		sq_settypetag(v, -1, const_cast<char*>(&kHostTag));
		sq_pushstring(v, "constructor", -1);
		sq_newclosure(v, HostConstructor, 0);
		// "xn": this must be an instance and the argument a number.
		sq_setparamscheck(v, 2, "xn");
		sq_newslot(v, -3, SQFalse);
		sq_pushstring(v, "get", -1);
		sq_newclosure(v, HostGetValue, 0);
		sq_newslot(v, -3, SQFalse);
		// This newslot stores the finished class in the root table as "Host".
		sq_newslot(v, -3, SQFalse);
		sq_pop(v, 1);

		SHostObject::s_alive = 0;
		EXPECT_EQ(runner.Run("local h = Host(7); print(h.get() + \" \" + (h instanceof Host));"), "7 true");
		// s_alive back at 0 shows the release hook ran once the script's local was gone.
		EXPECT_EQ(SHostObject::s_alive, 0) << "the instance went with the script's locals";
		EXPECT_EQ(runner.Run("class Derived extends Host {} print(Derived(3).get());"), "3")
			<< "a derived class passes the base's tag check";
		EXPECT_EQ(runner.Run("class Other {} Host.get.call(Other());"), "error: invalid type tag");
		EXPECT_EQ(SHostObject::s_alive, 0);

		// Creating the instance without its constructor, as a binding pushes an existing object.
		sq_pushroottable(v);
		sq_pushstring(v, "Host", -1);
		sq_get(v, -2);
		// sq_createinstance skips the constructor, so the user pointer and hook are set by hand.
		ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
		SHostObject* pObject = new SHostObject{99};
		++SHostObject::s_alive;
		sq_setinstanceup(v, -1, pObject);
		sq_setreleasehook(v, -1, ReleaseHostObject);
		SQUserPointer typetag = nullptr;
		sq_gettypetag(v, -1, &typetag);
		EXPECT_EQ(typetag, &kHostTag);
		SQUserPointer up = nullptr;
		EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, const_cast<char*>(&kHostTag), SQFalse)));
		EXPECT_EQ(up, pObject);
		// Pops the instance, the class and the root table; s_alive at 0 shows the host object was
		// freed.
		sq_pop(v, 3);
		EXPECT_EQ(SHostObject::s_alive, 0);
	}

	TEST(Api, NamespaceTablesWithGetAndSetDelegates)
	{
		CScriptRunner runner;
		HSQUIRRELVM v = runner.Vm();
		static SQInteger s_property = 5;
		sq_pushroottable(v);
		sq_pushstring(v, "ns", -1);
		sq_newtable(v);
		// The second table becomes the first one's delegate, so its _get and _set run for keys the
		// namespace table lacks.
		sq_newtable(v);
		sq_pushstring(v, "_get", -1);
		sq_newclosure(
			v,
			[](HSQUIRRELVM vm) -> SQInteger {
				const SQChar* key;
				sq_getstring(vm, 2, &key);
				if (strcmp(key, "property") != 0)
				{
					// The clean "no such key": the engine reports the missing index.
					sq_pushnull(vm);
					// Throwing null lets the engine report the missing index itself, as the last
					// check below shows.
					return sq_throwobject(vm);
				}
				sq_pushinteger(vm, s_property);
				return 1;
			},
			0);
		// "..": this and key of any type. _set below adds the value as a third.
		sq_setparamscheck(v, 2, "..");
		sq_newslot(v, -3, SQFalse);
		sq_pushstring(v, "_set", -1);
		sq_newclosure(
			v,
			[](HSQUIRRELVM vm) -> SQInteger {
				sq_getinteger(vm, 3, &s_property);
				return 0;
			},
			0);
		sq_setparamscheck(v, 3, "...");
		sq_newslot(v, -3, SQFalse);
		// Pops the delegate and sets it on the namespace table, now at -2.
		ASSERT_TRUE(SQ_SUCCEEDED(sq_setdelegate(v, -2)));
		sq_newslot(v, -3, SQFalse);
		sq_pop(v, 1);
		// print adds no newline, so 5 and 9 run together.
		EXPECT_EQ(runner.Run("print(ns.property); ns.property = 9; print(ns.property);"), "59");
		EXPECT_EQ(runner.Run("print(ns.other);"), "error: the index 'other' does not exist");
	}

	TEST(Api, ThreadsWithTheirOwnRootAndConstants)
	{
		CScriptRunner runner;
		HSQUIRRELVM v = runner.Vm();
		HSQUIRRELVM thread = sq_newthread(v, 1024);
		HSQOBJECT threadObject;
		sq_getstackobj(v, -1, &threadObject);
		// The added reference keeps the thread alive after it is popped from v's stack.
		sq_addref(v, &threadObject);
		sq_pop(v, 1);

		// The thread's root table: a copy of print only, plus a value of its own.
		sq_newtable(thread);
		sq_pushstring(thread, "print", -1);
		sq_pushroottable(v);
		sq_pushstring(v, "print", -1);
		sq_get(v, -2);
		// Moves print from v's stack to the thread's; v's root and its print are then popped.
		sq_move(thread, v, -1);
		sq_pop(v, 2);
		sq_newslot(thread, -3, SQFalse);
		sq_pushstring(thread, "mine", -1);
		sq_pushinteger(thread, 11);
		sq_newslot(thread, -3, SQFalse);
		// Pops the new table and makes it the thread's root, so the script sees print and mine.
		ASSERT_TRUE(SQ_SUCCEEDED(sq_setroottable(thread)));

		const char* source = "const LOCAL = 3; print(mine + LOCAL);";
		ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(thread, source, SQInteger(strlen(source)), "thread.nut", SQTrue)));
		sq_pushroottable(thread);
		ASSERT_TRUE(SQ_SUCCEEDED(sq_call(thread, 1, SQFalse, SQTrue)));
		sq_pop(thread, 1);
		// mine + LOCAL is 11 + 3.
		EXPECT_EQ(runner.Output(), "14");
		// v's root still holds the standard library, so the thread's root did not replace it.
		EXPECT_EQ(runner.Run("print(\"format\" in getroottable());"), "true");

		// Swapping the constants table keeps a script's constants apart from another's.
		sq_pushconsttable(v);
		HSQOBJECT shared;
		sq_getstackobj(v, -1, &shared);
		sq_addref(v, &shared);
		sq_pop(v, 1);
		sq_newtable(v);
		sq_setconsttable(v);
		// With an empty constants table the thread's LOCAL is gone, and restoring the saved table
		// brings it back. The thread script's constant was therefore stored in the table v uses.
		EXPECT_EQ(runner.Run("print(LOCAL);"), "error: the index 'LOCAL' does not exist");
		sq_pushobject(v, shared);
		sq_setconsttable(v);
		EXPECT_EQ(runner.Run("print(LOCAL);"), "3");
		// Drops the references taken on the constants table and the thread.
		sq_release(v, &shared);
		sq_release(v, &threadObject);
	}

	TEST(Api, ReferencesCountTheirAddsAndReleases)
	{
		HSQUIRRELVM v = sq_open(1024);
		sq_newtable(v);
		HSQOBJECT table;
		sq_resetobject(&table);
		sq_getstackobj(v, -1, &table);
		sq_addref(v, &table);
		sq_addref(v, &table);
		sq_pop(v, 1);
		// Two addrefs on one handle count 2; the stack copy popped above adds none.
		EXPECT_EQ(sq_getrefcount(v, &table), 2u);
		// The first release leaves one reference, so it returns false and the table can still be
		// pushed.
		EXPECT_FALSE(sq_release(v, &table));
		sq_pushobject(v, table);
		EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
		sq_pop(v, 1);
		EXPECT_TRUE(sq_release(v, &table));
		EXPECT_EQ(table.type, OT_NULL) << "the handle resets when its last reference goes";
		sq_close(v);
	}

	TEST(Api, IterationWithNext)
	{
		HSQUIRRELVM v = sq_open(1024);
		sq_newarray(v, 0);
		for (int i = 1; i <= 3; ++i)
		{
			sq_pushinteger(v, i * 10);
			sq_arrayappend(v, -2);
		}
		SQInteger sum = 0, keys = 0;
		// A null iterator starts sq_next at the beginning; each step pushes a key and a value,
		// popped at the loop's end.
		sq_pushnull(v);
		while (SQ_SUCCEEDED(sq_next(v, -2)))
		{
			SQInteger key, value;
			sq_getinteger(v, -2, &key);
			sq_getinteger(v, -1, &value);
			keys += key;
			sum += value;
			sq_pop(v, 2);
		}
		// Pops the iterator and the array.
		sq_pop(v, 2);
		// Keys 0 + 1 + 2 = 3; values 10 + 20 + 30 = 60.
		EXPECT_EQ(keys, 3);
		EXPECT_EQ(sum, 60);
		EXPECT_EQ(sq_gettop(v), 0);
		sq_close(v);
	}

	TEST(Api, ObjectsThroughTheStack)
	{
		CScriptRunner runner;
		HSQUIRRELVM v = runner.Vm();
		ASSERT_EQ(runner.Run("class P { x = 1; y = 2; function sum() { return x + y; } }\n"
							 "::p <- P(); ::gen <- (function() { yield 5; })();\n"
							 "::t <- { _typeof = @() \"special\" }; ::t2 <- {}.setdelegate(::t);"),
			"");
		sq_pushroottable(v);
		SQInteger root = sq_gettop(v);

		// Member handles read and write an instance's field by position.
		sq_pushstring(v, "P", -1);
		sq_get(v, root);
		sq_pushstring(v, "y", -1);
		HSQMEMBERHANDLE handle;
		// The handle is taken from class P and used on its instance p.
		ASSERT_TRUE(SQ_SUCCEEDED(sq_getmemberhandle(v, -2, &handle)));
		sq_pushstring(v, "p", -1);
		sq_get(v, root);
		sq_pushinteger(v, 40);
		ASSERT_TRUE(SQ_SUCCEEDED(sq_setbyhandle(v, -2, &handle)));
		ASSERT_TRUE(SQ_SUCCEEDED(sq_getbyhandle(v, -1, &handle)));
		SQInteger y = 0;
		sq_getinteger(v, -1, &y);
		EXPECT_EQ(y, 40);
		// sum is x + y = 1 + 40.
		EXPECT_EQ(runner.Run("print(::p.sum());"), "41");
		sq_settop(v, root);

		// Arrays: insert, remove, reverse, resize.
		sq_newarray(v, 0);
		for (int i = 0; i < 3; ++i)
		{
			sq_pushinteger(v, i);
			sq_arrayappend(v, -2);
		}
		sq_pushinteger(v, 9);
		// [0,1,2] becomes [0,9,1,2], removing index 0 gives [9,1,2], and reversing gives [2,1,9].
		// Removing index 7 fails and leaves three elements, the first being 2.
		ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayinsert(v, -2, 1)));
		ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayremove(v, -1, 0)));
		ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayreverse(v, -1)));
		EXPECT_TRUE(SQ_FAILED(sq_arrayremove(v, -1, 7)));
		EXPECT_EQ(sq_getsize(v, -1), 3);
		sq_pushinteger(v, 0);
		sq_get(v, -2);
		SQInteger first = 0;
		sq_getinteger(v, -1, &first);
		EXPECT_EQ(first, 2);
		sq_settop(v, root);

		// Tables: rawset, deleteslot with its value, clone with its own slots.
		sq_newtable(v);
		sq_pushstring(v, "k", -1);
		sq_pushstring(v, "v", -1);
		ASSERT_TRUE(SQ_SUCCEEDED(sq_rawset(v, -3)));
		// The clone is pushed above the original. The key is deleted from the clone only, and
		// SQTrue pushes the removed value.
		ASSERT_TRUE(SQ_SUCCEEDED(sq_clone(v, -1)));
		sq_pushstring(v, "k", -1);
		ASSERT_TRUE(SQ_SUCCEEDED(sq_deleteslot(v, -2, SQTrue)));
		const SQChar* removed = nullptr;
		sq_getstring(v, -1, &removed);
		EXPECT_STREQ(removed, "v");
		sq_pop(v, 1);
		EXPECT_EQ(sq_getsize(v, -1), 0);
		EXPECT_EQ(sq_getsize(v, -2), 1) << "the clone's slots are its own";
		sq_settop(v, root);

		// typeof with its metamethod, tostring, resume, weak references, comparison.
		sq_pushstring(v, "t2", -1);
		sq_get(v, root);
		// t2 has t as its delegate, so t's _typeof runs and gives "special".
		ASSERT_TRUE(SQ_SUCCEEDED(sq_typeof(v, -1)));
		const SQChar* type = nullptr;
		sq_getstring(v, -1, &type);
		EXPECT_STREQ(type, "special");
		sq_settop(v, root);
		sq_pushstring(v, "gen", -1);
		sq_get(v, root);
		// Resuming the generator pushes its first yield, 5.
		ASSERT_TRUE(SQ_SUCCEEDED(sq_resume(v, SQTrue, SQFalse)));
		SQInteger yielded = 0;
		sq_getinteger(v, -1, &yielded);
		EXPECT_EQ(yielded, 5);
		sq_settop(v, root);
		sq_newtable(v);
		// Pushes a weak reference to the table; sq_getweakrefval resolves it while the table is
		// still on the stack.
		sq_weakref(v, -1);
		EXPECT_EQ(sq_gettype(v, -1), OT_WEAKREF);
		ASSERT_TRUE(SQ_SUCCEEDED(sq_getweakrefval(v, -1)));
		EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
		sq_settop(v, root);
		sq_pushinteger(v, 3);
		sq_pushfloat(v, 2.5f);
		EXPECT_LT(sq_cmp(v), 0) << "the value pushed last compares as the first";
		// Also drops the root table, back to the stack from before it was pushed.
		sq_settop(v, root - 1);
	}

	TEST(Api, MemoryLimitIsAScriptErrorAndTheVmGoesOn)
	{
		CScriptRunner runner;
		// An 8 MiB limit; each script below grows without bound until an allocation would pass it.
		sq_setmemorylimit(runner.Vm(), 8 * 1024 * 1024);
		EXPECT_EQ(runner.Run("local a = []; while (true) a.append(\"x\" + a.len());"), "error: not enough memory");
		EXPECT_EQ(runner.Run("local s = \"x\"; while (true) s += s;"), "error: not enough memory");
		// Running out of memory is catchable like any other error.
		EXPECT_EQ(runner.Run("try { array(1 << 27); } catch (e) { print(e); }"), "not enough memory");
		EXPECT_EQ(runner.Run("print(\"still fine\");"), "still fine");
		// After the failures, the VM's allocated memory is back under the limit.
		EXPECT_LT(sq_getallocatedmemory(runner.Vm()), SQUnsignedInteger(8 * 1024 * 1024));
	}

	TEST(Api, SizesOutOfRangeAreErrors)
	{
		CScriptRunner runner;
		EXPECT_EQ(runner.Run("array(-1);"), "error: negative size");
		EXPECT_EQ(runner.Run("array(1 << 40);"), "error: size too big");
		EXPECT_EQ(runner.Run("[].resize(-5);"), "error: negative size");
		EXPECT_EQ(runner.Run("blob(-1);"), "error: cannot create blob with negative size");
		// A format width this large is refused.
		EXPECT_EQ(runner.Run("format(\"%99999s\", \"x\");"), "error: invalid format");
	}

	TEST(Api, StackInfosAndLocalsFromANative)
	{
		CScriptRunner runner;
		static std::string s_seen;
		SetGlobal(runner.Vm(), "inspect", [](HSQUIRRELVM vm) -> SQInteger {
			SQStackInfos infos;
			if (SQ_SUCCEEDED(sq_stackinfos(vm, 1, &infos)))
				s_seen = std::string(infos.funcname) + "@" + infos.source + ":" + std::to_string(infos.line);
			// The first local at level 1 is named value here. sq_getlocal also pushes its value,
			// which is then popped.
			const SQChar* name = sq_getlocal(vm, 1, 0);
			if (name)
			{
				s_seen += std::string(" ") + name;
				sq_pop(vm, 1);
			}
			return 0;
		});
		runner.Run("function caller() {\n local value = 1;\n inspect();\n}\ncaller();");
		EXPECT_EQ(s_seen, "caller@test.nut:3 value");
	}

	TEST(Api, SuspendAndWakeUpThroughTheApi)
	{
		CScriptRunner runner;
		HSQUIRRELVM v = runner.Vm();
		// The new thread is pushed on v's stack and stays there until the final pop.
		HSQUIRRELVM thread = sq_newthread(v, 1024);
		const char* source = "local got = suspend(\"first\"); print(\"woke with \" + got); return \"done\";";
		ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(thread, source, SQInteger(strlen(source)), "t.nut", SQTrue)));
		sq_pushroottable(thread);
		// The call stops at suspend("first"), so the thread is suspended and has not yet returned
		// "done".
		ASSERT_TRUE(SQ_SUCCEEDED(sq_call(thread, 1, SQTrue, SQTrue)));
		EXPECT_EQ(sq_getvmstate(thread), SQ_VMSTATE_SUSPENDED);
		sq_pushstring(thread, "later", -1);
		// The pushed "later" becomes suspend's return value. The thread then runs to its return,
		// and "done" is pushed.
		ASSERT_TRUE(SQ_SUCCEEDED(sq_wakeupvm(thread, SQTrue, SQTrue, SQTrue, SQFalse)));
		EXPECT_EQ(sq_getvmstate(thread), SQ_VMSTATE_IDLE);
		const SQChar* result = nullptr;
		ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(thread, -1, &result)));
		EXPECT_STREQ(result, "done");
		EXPECT_EQ(runner.Output(), "woke with later");
		sq_pop(v, 1);
	}
}
