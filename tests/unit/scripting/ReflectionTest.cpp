/*
 * Checks the scripting reflection layer on its own: how native signatures count their required
 * arguments, how classes inherit properties and hold per-engine user data, and how namespaces
 * record the well-known maths and stream classes. It also checks how objects are constructed and
 * turned into script arguments. The small natives below act as constructors and property handlers,
 * each failing construction in a different way, while a global counter tallies user-data
 * destructors. Tests that need a host build a CScripting over a CDefineHandlers, which also
 * receives the colour defines.
 */
#include "support/ScriptingTestSupport.h"

#include "Engine/Hash.h"

namespace ScriptingTest
{
	namespace
	{
		// Pairs a native signature string with the required argument count expected from it.
		struct tSignatureCase
		{
			const char* signature;
			int required;
		};

		// Succeeds without putting anything in the return values, so as a constructor it produces
		// the "didn't return anything" error.
		bool ReturnNothing(CNativeState*, int, void*)
		{
			return true;
		}

		// Returns a plain integer, so Construct reports that no object came back.
		bool ReturnInteger(CNativeState* pState, int, void*)
		{
			pState->m_RVal.AddNumber(static_cast<int32_t>(1));
			return true;
		}

		// Returns an object argument that wraps a null pointer, so the result has the object type
		// but construction still fails.
		bool ReturnNullObject(CNativeState* pState, int, void*)
		{
			pState->m_RVal.Append(Strong<CArgument>::Adopt(new CArgumentObject(nullptr)));
			return true;
		}

		// Counts CountDestroyed calls; it lives across tests, so a test resets it before use.
		int g_iDestroyedData = 0;

		// User-data destructor: counts the call and clears the slot's pointer.
		void CountDestroyed(void** ppData)
		{
			++g_iDestroyedData;
			*ppData = nullptr;
		}
	}

	TEST(Reflection, RequiredArgumentsCountLettersBeforeTheOptionalMarkWithoutThis)
	{
		// Only letters before '|' count, and a leading 't' never does: "ts.|b" gives 2 (s and .),
		// "iii|i" gives 3, "|s" gives 0 and "tvf" gives 2.
		const tSignatureCase cases[] = {
			{"", 0},
			{"t", 0},
			{"ts.|b", 2},
			{"iii|i", 3},
			{"z*", 1},
			{"txx*", 2},
			{"c*", 1},
			{"|s", 0},
			{"tvf", 2},
		};
		for (const tSignatureCase& test : cases)
			EXPECT_EQ(Reflection::GetRequiredArgumentCount(test.signature), test.required) << test.signature;
	}

	TEST(Reflection, PropertiesAreFoundOnBaseClassesAndMissingOnesSetTheErrorText)
	{
		ReflectedNamespace global("global");
		ReflectedClass* pBase = global.NewClass("Base");
		ReflectedClass* pDerived = global.NewClass("Derived", pBase);
		pBase->AddProperty(nullptr, "size", ARGUMENT_INTEGER, ReturnNothing, nullptr);
		// Derived has no property of its own, so the lookup reaches Base and returns the very
		// entry Base stores.
		EXPECT_EQ(pDerived->GetProperty("size"), pBase->GetProperties()[0].get());
		EXPECT_TRUE(pDerived->IsA(pBase));
		EXPECT_FALSE(pBase->IsA(pDerived));
		// A failed lookup returns null and leaves its message in the shared error text.
		EXPECT_EQ(pDerived->GetProperty("missing"), nullptr);
		EXPECT_STREQ(GetErrorText(), "Property missing not found.");
	}

	TEST(Reflection, AFunctionWithoutNativeCannotBeCalled)
	{
		// Built with a null native, so Call can only fail, and the error names the function.
		ScriptFunction function("nothing", "", nullptr);
		CNativeState state(nullptr, nullptr, nullptr);
		EXPECT_FALSE(function.Call(&state, 0, nullptr));
		EXPECT_STREQ(GetErrorText(), "Cannot call nothing");
	}

	TEST(Reflection, NamespacesRememberTheWellKnownClassesAndReuseChildren)
	{
		ReflectedNamespace global("global");
		// Adding a name that already exists returns the same child, so only one namespace exists.
		EXPECT_EQ(global.AddNamespace("a"), global.AddNamespace("a"));
		EXPECT_EQ(global.GetNamespaces().size(), 1u);
		ReflectedClass* pStream = global.NewClass("Stream");
		ReflectedClass* pMatrix = global.NewClass("Matrix4x4");
		ReflectedClass* pVec2 = global.NewClass("Vec2");
		ReflectedClass* pVec3 = global.NewClass("Vec3");
		// Creating a class under one of these names fills the matching field of the namespace.
		EXPECT_EQ(global.m_pStreamClass, pStream);
		EXPECT_EQ(global.m_pMatrix4x4Class, pMatrix);
		EXPECT_EQ(global.m_pVector2DClass, pVec2);
		EXPECT_EQ(global.m_pVector3DClass, pVec3);
	}

	TEST(Reflection, EngineDataHoldsSixteenEntriesAndEveryDestructorRuns)
	{
		EngineTest::CCapturedLog log;
		EngineTest::CAssertionsOn assertions;
		g_iDestroyedData = 0;
		{
			ReflectedClass thing("Thing", nullptr);
			// Fills every slot, using the class itself as the data and CountDestroyed as each
			// entry's destructor.
			for (uint32_t id = 0; id < ReflectedUserData::kMaximumEntries; ++id)
				EXPECT_TRUE(thing.GetUserData().Add(id, CountDestroyed, &thing));
			// Id 99 finds no free slot: Add fails and trips an assertion, which the captured log
			// records.
			EXPECT_FALSE(thing.GetUserData().Add(99, CountDestroyed, &thing));
			EXPECT_TRUE(log.Contains("Assertion failed!"));
			EXPECT_EQ(thing.GetUserData().Get(99), nullptr);
			EXPECT_EQ(thing.GetUserData().Get(3), &thing);
			// Removing an entry runs its destructor at once, so the count becomes 1 and the slot
			// reads back null.
			thing.GetUserData().Remove(3);
			EXPECT_EQ(g_iDestroyedData, 1);
			EXPECT_EQ(thing.GetUserData().Get(3), nullptr);
		}
		// Leaving the scope destroys the class, and its remaining 15 entries run their
		// destructors: 1 + 15 = 16.
		EXPECT_EQ(g_iDestroyedData, 16);
	}

	TEST(Reflection, ConstructReportsEveryWayAConstructorCanFail)
	{
		CDefineHandlers defines;
		CScripting scripting(&defines);
		ReflectedNamespace& global = scripting.GetGlobal();
		struct tCase
		{
			NativeHandler constructor;
			const char* error;
		};
		const tCase cases[] = {
			{nullptr, "Class is not constructable"},
			{ReturnNothing, "Constructor didn't return anything"},
			{ReturnInteger, "Constructor didn't return object"},
			{ReturnNullObject, "Constructor returned null"},
		};
		for (const tCase& test : cases)
		{
			ReflectedClass* pClass = global.NewClass("Broken");
			// The case without a constructor skips registration and gets the not-constructable
			// error.
			if (test.constructor)
				pClass->RegisterConstructor("t", test.constructor);
			EXPECT_EQ(Reflection::Construct(&scripting, pClass), nullptr);
			EXPECT_STREQ(GetErrorText(), test.error);
		}
		// A built-in maths class constructs without error, and the returned Strong holds the
		// object's only reference.
		Strong<CBaseObject> pVector = Reflection::Construct(&scripting, global.m_pVector3DClass);
		ASSERT_TRUE(pVector);
		EXPECT_EQ(pVector->GetRefCount(), 1);
		EXPECT_EQ(pVector->GetReflectedClass(), global.m_pVector3DClass);
	}

	TEST(Reflection, MathsObjectsBecomeValuesAndOtherObjectsStayObjects)
	{
		CDefineHandlers defines;
		CScripting scripting(&defines);
		ReflectedNamespace& global = scripting.GetGlobal();
		Strong<CBaseObject> pVector = Reflection::Construct(&scripting, global.m_pVector3DClass);
		// The Vector3D class constructs a CObjectValue<CVector3D>, so the test can set its value
		// directly before the conversion.
		static_cast<CObjectValue<CVector3D>*>(pVector.Get())->m_Value = {1, 2, 3};
		// Maths objects become value arguments that carry the object's value.
		Strong<CArgument> pValue = Reflection::ToArgument(pVector, &scripting);
		ASSERT_EQ(pValue->GetType(), ARGUMENT_VECTOR3D);
		EXPECT_EQ(static_cast<CArgumentVector3D*>(pValue.Get())->m_Value, CVector3D(1, 2, 3));

		Strong<CBaseObject> pMatrix = Reflection::Construct(&scripting, global.m_pMatrix4x4Class);
		EXPECT_EQ(Reflection::ToArgument(pMatrix, &scripting)->GetType(), ARGUMENT_MATRIX4X4);
		Strong<CBaseObject> pVector2D = Reflection::Construct(&scripting, global.m_pVector2DClass);
		EXPECT_EQ(Reflection::ToArgument(pVector2D, &scripting)->GetType(), ARGUMENT_VECTOR2D);

		ReflectedClass* pThingClass = global.NewClass("Thing");
		Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(pThingClass));
		// An ordinary object becomes an object argument that points at the same instance.
		Strong<CArgument> pObject = Reflection::ToArgument(pThing, &scripting);
		ASSERT_EQ(pObject->GetType(), ARGUMENT_OBJECT);
		EXPECT_EQ(static_cast<CArgumentObject*>(pObject.Get())->GetObject(), pThing.Get());
	}

	TEST(Reflection, EngineIdsAreTheCrcOfTheEngineNames)
	{
		// Each engine id is the CRC32 key of the engine's name.
		EXPECT_EQ(kLuaEngineId, CRC32Hash::Key("Lua", false));
		EXPECT_EQ(kSpiderMonkeyEngineId, CRC32Hash::Key("SpiderMonkey", false));
		EXPECT_EQ(kSquirrelEngineId, CRC32Hash::Key("Squirrel", false));
	}

	TEST(Reflection, TheHostBuildsItsNamespacesAndColourDefines)
	{
		CDefineHandlers defines;
		CScripting scripting(&defines);
		ASSERT_NE(scripting.GetReflectionNamespace(), nullptr);
		ASSERT_NE(scripting.GetModuleNamespace(), nullptr);
		EXPECT_STREQ(scripting.GetReflectionNamespace()->GetName(), "reflection");
		EXPECT_STREQ(scripting.GetFunctionClass()->GetName(), "Function");
		EXPECT_STREQ(scripting.GetTextReaderClass()->GetName(), "TextReader");
		// Building the host registers 13 colour defines, in order, into the handler list it was
		// given.
		ASSERT_EQ(defines.GetDefines().size(), 13u);
		EXPECT_EQ(defines.GetDefines()[0].name, "COLOUR_TRANSPARENT");
		EXPECT_EQ(defines.GetDefines()[9].name, "COLOUR_SKYBLUE");
		EXPECT_EQ(defines.GetDefines()[9].value, 0xFF66CCFFu);
		// Colour values are registered as unsigned.
		EXPECT_TRUE(defines.GetDefines()[9].isUnsigned);
	}
}
