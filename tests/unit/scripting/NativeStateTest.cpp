#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	namespace
	{
		Strong<CArgumentArray> Array(std::initializer_list<Strong<CArgument>> elements)
		{
			Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray());
			for (const Strong<CArgument>& pElement : elements)
				pArray->Append(pElement);
			return pArray;
		}

		template<class T, class... Args>
		Strong<CArgument> Value(Args&&... args)
		{
			return Strong<CArgument>::Adopt(new T(std::forward<Args>(args)...));
		}

		class CNativeStateTest : public ::testing::Test
		{
		protected:
			CDefineHandlers m_Defines;
			CScripting m_Scripting{&m_Defines};
		};
	}

	TEST_F(CNativeStateTest, ChecksAcceptTheirKindAndNameItWithTheArgumentNumberOtherwise)
	{
		Strong<CArgumentArray> pArguments = Array({
			Value<CArgumentInteger>(1),
			Value<CArgumentDouble>(2.5),
			Value<CArgumentString>("text"),
			Value<CArgumentBoolean>(true),
		});
		CNativeState state(&m_Scripting, nullptr, pArguments);
		bool flag;
		EXPECT_FALSE(state.CheckBoolean(0, flag));
		EXPECT_STREQ(GetErrorText(), "Expected boolean for argument 1");
		EXPECT_TRUE(state.HasError());
		EXPECT_TRUE(state.CheckBoolean(3, flag));
		EXPECT_TRUE(flag);

		int32_t integer = 0;
		EXPECT_TRUE(state.CheckNumber(1, integer));
		EXPECT_EQ(integer, 2);
		EXPECT_FALSE(state.CheckNumber(2, integer));
		EXPECT_STREQ(GetErrorText(), "Expected integer for argument 3");
		double number = 0;
		EXPECT_FALSE(state.CheckNumber(3, number));
		EXPECT_STREQ(GetErrorText(), "Expected number for argument 4");

		size_t length = 0;
		EXPECT_STREQ(state.CheckString(2, &length), "text");
		EXPECT_EQ(length, 4u);
		EXPECT_EQ(state.CheckString(0), nullptr);
		EXPECT_STREQ(GetErrorText(), "Expected string for argument 1");
		EXPECT_EQ(state.CheckString(4), nullptr);
		EXPECT_STREQ(GetErrorText(), "Expected string for argument 5");
	}

	TEST_F(CNativeStateTest, VectorsComeAsValuesOrArraysOfExactlyTheirNumbers)
	{
		Strong<CArgumentArray> pArguments = Array({
			Array({Value<CArgumentInteger>(1), Value<CArgumentInteger>(2), Value<CArgumentInteger>(3)}),
			Array({Value<CArgumentInteger>(1), Value<CArgumentInteger>(2)}),
			Array({Value<CArgumentInteger>(1), Value<CArgumentInteger>(2), Value<CArgumentString>("3")}),
			Value<CArgumentVector2D>(CVector2D(4, 5)),
			Value<CArgumentMatrix4x4>(CMatrix4x4()),
		});
		CNativeState state(&m_Scripting, nullptr, pArguments);
		CVector3D vector3D;
		EXPECT_TRUE(state.CheckVector3D(0, vector3D));
		EXPECT_EQ(vector3D, CVector3D(1, 2, 3));
		EXPECT_FALSE(state.CheckVector3D(1, vector3D));
		EXPECT_STREQ(GetErrorText(), "Expected Vector3D for argument 2");
		EXPECT_FALSE(state.CheckVector3D(2, vector3D));
		EXPECT_STREQ(GetErrorText(), "Expected Vector3D for argument 3");
		CVector2D vector2D;
		EXPECT_TRUE(state.CheckVector2D(1, vector2D));
		EXPECT_EQ(vector2D, CVector2D(1, 2));
		EXPECT_TRUE(state.CheckVector2D(3, vector2D));
		EXPECT_EQ(vector2D, CVector2D(4, 5));
		CMatrix4x4 matrix;
		EXPECT_FALSE(state.CheckMatrix4x4(3, matrix));
		EXPECT_STREQ(GetErrorText(), "Expected Matrix4x4 for argument 4");
		EXPECT_TRUE(state.CheckMatrix4x4(4, matrix));
	}

	TEST_F(CNativeStateTest, ClassChecksFollowTheBaseChainAndNullOnlyWhenAllowed)
	{
		ReflectedNamespace& global = m_Scripting.GetGlobal();
		ReflectedClass* pBase = global.NewClass("Base");
		ReflectedClass* pDerived = global.NewClass("Derived", pBase);
		ReflectedClass* pOther = global.NewClass("Other");
		Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(pDerived));
		Strong<CArgumentArray> pArguments = Array({
			Value<CArgumentObject>(pThing.Get()),
			Value<CArgumentObject>(nullptr),
			Strong<CArgument>(CArgument::Create(ARGUMENT_UNDEFINED)),
			Value<CArgumentString>("no object"),
		});
		CNativeState state(&m_Scripting, nullptr, pArguments);
		CBaseObject* pObject = nullptr;
		EXPECT_TRUE(state.CheckClass(pBase, 0, false, &pObject));
		EXPECT_EQ(pObject, pThing.Get());
		EXPECT_FALSE(state.CheckClass(pOther, 0, false, &pObject));
		EXPECT_STREQ(GetErrorText(), "Expected Other for argument 1");
		EXPECT_TRUE(state.CheckClass(pBase, 2, true, &pObject));
		EXPECT_EQ(pObject, nullptr);
		EXPECT_FALSE(state.CheckClass(pBase, 2, false, &pObject));
		EXPECT_STREQ(GetErrorText(), "Expected Base for argument 3");
		EXPECT_EQ(state.CheckReferenceable(3), nullptr);
		EXPECT_STREQ(GetErrorText(), "Expected Instance for argument 4");
		EXPECT_EQ(state.CheckReferenceable(0), pThing.Get());
		EXPECT_EQ(state.CheckFunction(0), nullptr);
		EXPECT_STREQ(GetErrorText(), "Expected Function for argument 1");
		EXPECT_EQ(state.CheckStream(0), nullptr);
		EXPECT_STREQ(GetErrorText(), "Expected Stream for argument 1");
	}

	TEST_F(CNativeStateTest, MathsValuesPassObjectChecksAsNewObjectsOfTheirClass)
	{
		Strong<CArgumentArray> pArguments = Array({Value<CArgumentVector3D>(CVector3D(1, 2, 3))});
		CNativeState state(&m_Scripting, nullptr, pArguments);
		CBaseObject* pObject = nullptr;
		ASSERT_TRUE(state.CheckClass(m_Scripting.GetGlobal().m_pVector3DClass, 0, false, &pObject));
		EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(pObject)->m_Value, CVector3D(1, 2, 3));
	}

	TEST_F(CNativeStateTest, ThisMustExistAndBelongToTheClass)
	{
		ReflectedNamespace& global = m_Scripting.GetGlobal();
		ReflectedClass* pThingClass = global.NewClass("Thing");
		ReflectedClass* pOther = global.NewClass("Other");
		CNativeState state(&m_Scripting, nullptr, nullptr);
		CBaseObject* pThis = nullptr;
		EXPECT_FALSE(state.GetThis(pThingClass, &pThis));
		EXPECT_STREQ(GetErrorText(), "'this' is null");
		Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(pThingClass));
		state.SetThis(pThing);
		EXPECT_FALSE(state.GetThis(pOther, &pThis));
		EXPECT_STREQ(GetErrorText(), "Other expected for 'this'");
		EXPECT_TRUE(state.GetThis(nullptr, &pThis));
		EXPECT_TRUE(state.GetThis(pThingClass, &pThis));
		EXPECT_EQ(pThis, pThing.Get());
		// An object destroyed during the call reads as no object.
		pThing.Detach()->Obliterate();
		EXPECT_FALSE(state.GetThis(pThingClass, &pThis));
		EXPECT_STREQ(GetErrorText(), "'this' is null");
	}

	TEST_F(CNativeStateTest, ErrorTextIsCutTo1023CharactersWithoutSplittingACharacter)
	{
		CNativeState state(&m_Scripting, nullptr, nullptr);
		std::string longText(2000, 'x');
		EXPECT_FALSE(state.Error("%s", longText.c_str()));
		EXPECT_EQ(strlen(GetErrorText()), 1023u);
		// 1022 ASCII bytes and a two-byte character: the character does not fit whole.
		std::string wide = std::string(1022, 'y') + "\xC3\xA9";
		state.Error("%s", wide.c_str());
		EXPECT_EQ(strlen(GetErrorText()), 1022u);
		CNativeState next(&m_Scripting, nullptr, nullptr);
		EXPECT_STREQ(GetErrorText(), "");
	}

	TEST_F(CNativeStateTest, StreamsComeBackAsScriptStreamsAndClosedOnesAreRefused)
	{
		Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
		CNativeState producer(&m_Scripting, nullptr, nullptr);
		producer.ReturnStream(pStream);
		Strong<CArgumentArray> pArguments = Array({Strong<CArgument>(producer.m_RVal.Get(0))});
		CNativeState consumer(&m_Scripting, nullptr, pArguments);
		EXPECT_EQ(consumer.CheckStream(0), pStream.Get());
		auto* pScriptStream = static_cast<CScriptStream*>(static_cast<CArgumentObject*>(pArguments->Get(0))->GetObject());
		pScriptStream->Close();
		EXPECT_EQ(consumer.CheckStream(0), nullptr);
		EXPECT_STREQ(GetErrorText(), "Stream closed");
	}
}
