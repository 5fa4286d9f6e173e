/*
 * Base fixture for scripting tests. It builds the scripting core and registers a test namespace of
 * natives along with the classes Thing, Derived and Other. It then creates the Lua and JavaScript
 * engines, defines the classes and opens one environment per engine. The natives reach the fixture
 * through their user pointer, cast through CAccess to get at protected members. They record or
 * echo arguments, return fixed values, make or destroy Thing objects, or call and store script
 * functions. TearDown releases the stored function and recorded values, destroys both
 * environments, drops the shared thing, and finally removes the engines and the core.
 */
#include "unit/scripting/ScriptingTestSupport.h"

namespace ScriptingTest
{
	namespace
	{
		CScriptingFixture* Fixture(void* pUser)
		{
			return static_cast<CScriptingFixture*>(pUser);
		}

		// Makes protected members reachable from the natives below.
		struct CAccess : CScriptingFixture
		{
			// The cast is valid only for natives registered with this as their user pointer, as
			// RegisterTestNatives does for each native that calls it.
			static CArgumentArray& Recorded(void* pUser) { return *static_cast<CAccess*>(Fixture(pUser))->m_pRecorded; }
			static CAccess* Get(void* pUser) { return static_cast<CAccess*>(Fixture(pUser)); }
			using CScriptingFixture::m_iThingsDestroyed;
			using CScriptingFixture::m_pDerivedClass;
			using CScriptingFixture::m_pJSEnvironment;
			using CScriptingFixture::m_pLuaEnvironment;
			using CScriptingFixture::m_pSameThing;
			using CScriptingFixture::m_pStoredFunction;
			using CScriptingFixture::m_pThingClass;
		};

		// Backs the test.counter property; SetUp resets it because it is a global shared by all
		// tests.
		int32_t g_iCounter = 0;

		bool Record(CNativeState* pState, int, void* pUser)
		{
			for (size_t i = 0; i < pState->GetArgumentCount(); ++i)
				CAccess::Recorded(pUser).Add(pState->GetArgument(i));
			return true;
		}

		bool Echo(CNativeState* pState, int, void*)
		{
			// Returns the first argument as given, so its type can be checked after a round trip.
			pState->m_RVal.Add(pState->GetArgument(0));
			return true;
		}

		bool TypeOf(CNativeState* pState, int, void*)
		{
			CArgument* pArgument = pState->GetArgument(0);
			// A missing argument reports "none" instead of a type name.
			pState->m_RVal.AddString(pArgument ? pArgument->GetTypeName() : "none");
			return true;
		}

		bool Fail(CNativeState* pState, int, void*)
		{
			const char* text = pState->CheckString(0);
			// Error is called only when a string was read, and its result becomes the native's
			// result. The text goes through "%s", so percent signs in it are not read as format
			// directives.
			return text && pState->Error("%s", text);
		}

		bool FailLong(CNativeState* pState, int, void*)
		{
			// Raises an error whose message is 2000 characters long.
			std::string text(2000, 'x');
			return pState->Error("%s", text.c_str());
		}

		bool Int64(CNativeState* pState, int, void*)
		{
			// 3000000000 is outside the int32_t range, so it is returned as a 64-bit number.
			pState->m_RVal.AddNumber(static_cast<int64_t>(3000000000LL));
			return true;
		}

		bool MakeThing(CNativeState* pState, int, void* pUser)
		{
			CAccess* pFixture = CAccess::Get(pUser);
			// Each call makes a new Thing wired to the fixture's destroyed counter, so tests can
			// count when the engines release it.
			Strong<CThing> pThing =
				Strong<CThing>::Adopt(new CThing(pFixture->m_pThingClass, &pFixture->m_iThingsDestroyed));
			pState->m_RVal.AddObject(pThing);
			return true;
		}

		bool SameThing(CNativeState* pState, int, void* pUser)
		{
			// Returns the same object every time, so scripts can compare identities.
			pState->m_RVal.AddObject(CAccess::Get(pUser)->m_pSameThing);
			return true;
		}

		// Destroys the shared thing at once, whatever holds it.
		bool DestroySame(CNativeState*, int, void* pUser)
		{
			// Detach empties the fixture's pointer, so a second call finds null and does nothing.
			if (CThing* pThing = CAccess::Get(pUser)->m_pSameThing.Detach())
				pThing->Obliterate();
			return true;
		}

		bool CallFunction(CNativeState* pState, int, void*)
		{
			CFunction* pFunction = pState->CheckFunction(0);
			if (!pFunction)
				return false;
			CArgumentArray arguments;
			// Arguments after the function are passed on to it. Only the first result is returned,
			// and a failed call becomes a script error.
			for (size_t i = 1; i < pState->GetArgumentCount(); ++i)
				arguments.Add(pState->GetArgument(i));
			CReturnValue results;
			if (!pFunction->Call(arguments, &results))
				return pState->Error("call failed");
			if (results.GetCount() > 0)
				pState->m_RVal.Add(results.Get(0));
			return true;
		}

		bool Store(CNativeState* pState, int, void* pUser)
		{
			CFunction* pFunction = pState->CheckFunction(0);
			if (!pFunction)
				return false;
			// Kept in the fixture so a test can call it later from C++; TearDown clears it.
			CAccess::Get(pUser)->m_pStoredFunction = pFunction;
			return true;
		}

		// 1 from the Lua environment, 2 from the JavaScript one, 0 from anywhere else.
		bool Environment(CNativeState* pState, int, void* pUser)
		{
			CAccess* pFixture = CAccess::Get(pUser);
			CScriptEnvironment* pEnvironment = pState->GetEnvironment();
			int32_t which = pEnvironment == pFixture->m_pLuaEnvironment ? 1
				: pEnvironment == pFixture->m_pJSEnvironment             ? 2
																		 : 0;
			pState->m_RVal.AddNumber(which);
			return true;
		}

		// A stream over the bytes of the argument, positioned at its start.
		bool MakeStream(CNativeState* pState, int, void*)
		{
			size_t length = 0;
			const char* text = pState->GetArgumentCount() > 0 ? pState->CheckString(0, &length) : "";
			if (!text)
				return false;
			Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
			pStream->Write(text, length);
			// Rewinds after writing; otherwise a reader would start at the end of the data.
			pStream->Seek(0, SEEK_ORIGIN_SET);
			pState->ReturnStream(pStream);
			return true;
		}

		bool GetCounter(CNativeState* pState, int, void*)
		{
			pState->m_RVal.AddNumber(g_iCounter);
			return true;
		}

		bool SetCounter(CNativeState* pState, int, void*)
		{
			// Writes straight into g_iCounter; a non-number makes the assignment fail.
			return pState->CheckNumber(0, g_iCounter);
		}

		bool ConstructThing(CNativeState* pState, int, void* pUser)
		{
			CAccess* pFixture = CAccess::Get(pUser);
			Strong<CThing> pThing =
				Strong<CThing>::Adopt(new CThing(pFixture->m_pThingClass, &pFixture->m_iThingsDestroyed));
			// The value argument is optional; without it m_iValue keeps what the constructor gave
			// it.
			if (pState->GetArgumentCount() > 0 && !pState->CheckNumber(0, pThing->m_iValue))
				return false;
			pState->m_RVal.AddObject(pThing);
			return true;
		}

		bool ConstructDerived(CNativeState* pState, int, void* pUser)
		{
			CAccess* pFixture = CAccess::Get(pUser);
			// Derived things are not wired to the destroyed counter.
			Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(pFixture->m_pDerivedClass));
			pState->m_RVal.AddObject(pThing);
			return true;
		}

		// "ts.|b": the string argument comes back.
		bool ThingMethod(CNativeState* pState, int, void* pUser)
		{
			CThing* pThing;
			if (!pState->GetThis(CAccess::Get(pUser)->m_pThingClass, &pThing))
				return false;
			const char* text = pState->CheckString(0);
			if (!text)
				return false;
			pState->m_RVal.AddString(text);
			return true;
		}

		bool GetValue(CNativeState* pState, int, void* pUser)
		{
			CThing* pThing;
			if (!pState->GetThis(CAccess::Get(pUser)->m_pThingClass, &pThing))
				return false;
			pState->m_RVal.AddNumber(pThing->m_iValue);
			return true;
		}

		bool SetValue(CNativeState* pState, int, void* pUser)
		{
			CThing* pThing;
			return pState->GetThis(CAccess::Get(pUser)->m_pThingClass, &pThing) && pState->CheckNumber(0, pThing->m_iValue);
		}

		bool GetConstant(CNativeState* pState, int, void*)
		{
			// Used by the namespace property and the Thing property, neither of which has a
			// setter.
			pState->m_RVal.AddNumber(static_cast<int32_t>(7));
			return true;
		}

		// Destroys the object it runs on, then asks for `this` again.
		bool DestroySelf(CNativeState* pState, int, void* pUser)
		{
			CThing* pThing;
			if (!pState->GetThis(CAccess::Get(pUser)->m_pThingClass, &pThing))
				return false;
			pThing->Obliterate();
			// The second GetThis runs after the object was destroyed, and its result is the
			// native's result.
			return pState->GetThis(CAccess::Get(pUser)->m_pThingClass, &pThing);
		}

		bool OtherPoke(CNativeState* pState, int, void* pUser)
		{
			CBaseObject* pOther;
			// The class to check against comes in through the user pointer rather than from the
			// fixture.
			return pState->GetThis(static_cast<ReflectedClass*>(pUser), &pOther);
		}
	}

	bool CScriptingFixture::Run(CScriptEnvironment* pEnvironment, const std::string& code, const char* name)
	{
		// The name is passed with the code so that errors can refer to the file.
		Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(code.data(), code.size()));
		return pEnvironment->DoFile(pStream, name);
	}

	void CScriptingFixture::RegisterTestNatives()
	{
		ReflectedNamespace* pTest = m_pScripting->GetGlobal().AddNamespace("test");
		pTest->RegisterFunction("record", "*", Record, this);
		pTest->RegisterFunction("echo", ".", Echo);
		pTest->RegisterFunction("typeOf", ".", TypeOf);
		pTest->RegisterFunction("fail", "s", Fail);
		pTest->RegisterFunction("failLong", "", FailLong);
		pTest->RegisterFunction("int64", "", Int64);
		pTest->RegisterFunction("makeThing", "", MakeThing, this);
		pTest->RegisterFunction("sameThing", "", SameThing, this);
		pTest->RegisterFunction("destroySame", "", DestroySame, this);
		pTest->RegisterFunction("call", "c*", CallFunction);
		pTest->RegisterFunction("store", "c", Store, this);
		pTest->RegisterFunction("environment", "", Environment, this);
		pTest->RegisterFunction("stream", "|s", MakeStream);
		pTest->AddProperty(nullptr, "counter", ARGUMENT_INTEGER, GetCounter, SetCounter);
		pTest->AddProperty(nullptr, "constant", ARGUMENT_INTEGER, GetConstant, nullptr);

		m_pThingClass = pTest->NewClass("Thing");
		m_pThingClass->RegisterConstructor("t|i", ConstructThing, this);
		m_pThingClass->RegisterFunction("method", "ts.|b", ThingMethod, this);
		m_pThingClass->RegisterFunction("destroySelf", "t", DestroySelf, this);
		m_pThingClass->AddProperty(this, "value", ARGUMENT_INTEGER, GetValue, SetValue);
		m_pThingClass->AddProperty(this, "constant", ARGUMENT_INTEGER, GetConstant, nullptr);
		m_pDerivedClass = pTest->NewClass("Derived", m_pThingClass);
		m_pDerivedClass->RegisterConstructor("t", ConstructDerived, this);
		m_pOtherClass = pTest->NewClass("Other");
		// The user pointer is the class itself, which OtherPoke reads back.
		m_pOtherClass->RegisterFunction("poke", "t", OtherPoke, m_pOtherClass);

		// One unsigned define with all bits set and one signed -1; the Squirrel tests read them as
		// 4294967295 and -1.
		m_Defines.Define("TEST_UNSIGNED", 0xFFFFFFFFu);
		m_Defines.Define("TEST_SIGNED", static_cast<int32_t>(-1));
	}

	void CScriptingFixture::SetUp()
	{
		g_iCounter = 0;
		m_pScripting = std::make_unique<CScripting>(&m_Defines);
		RegisterTestNatives();
		// Made after RegisterTestNatives, because that is where m_pThingClass is set.
		m_pSameThing = Strong<CThing>::Adopt(new CThing(m_pThingClass));
		m_pLua = CreateLuaScripting(m_pScripting.get());
		m_pJS = CreateJSScripting(m_pScripting.get());
		// Classes are defined only after both engines exist, and environments are created only
		// after that.
		ASSERT_TRUE(m_pScripting->DefineClasses());
		m_pLuaEnvironment = m_pLua->CreateEnvironment("test");
		m_pJSEnvironment = m_pJS->CreateEnvironment("test");
		ASSERT_TRUE(m_pLuaEnvironment);
		ASSERT_TRUE(m_pJSEnvironment);
	}

	void CScriptingFixture::TearDown()
	{
		// The stored function and the recorded arguments are released before the environments that
		// made them are destroyed.
		m_pStoredFunction = nullptr;
		m_pRecorded->Clear();
		if (m_pLuaEnvironment)
			m_pLuaEnvironment->Destroy();
		if (m_pJSEnvironment)
			m_pJSEnvironment->Destroy();
		m_pLuaEnvironment = nullptr;
		m_pJSEnvironment = nullptr;
		m_pSameThing = nullptr;
		m_pJS.reset();
		m_pLua.reset();
		m_pScripting.reset();
	}
}
