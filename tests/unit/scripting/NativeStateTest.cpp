/*
 * Exercises CNativeState directly, without any script, over a CScripting built from a
 * CDefineHandlers. Each test builds arguments as argument values or as scalars held in place, runs
 * the Check and Get calls a native would, and reads failures through GetErrorText. The later tests
 * compare in-place scalars against argument values check by check. They also show that values a
 * native or caller keeps survive Finish and the next call's reuse of the same places.
 */
#include <cstdio>
#include <functional>
#include <limits>

#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	namespace
	{
		// Builds a CArgumentArray holding the given elements in order, so nested arrays can be
		// written inline.
		Strong<CArgumentArray> Array(std::initializer_list<Strong<CArgument>> elements)
		{
			Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray());
			for (const Strong<CArgument>& pElement : elements)
				pArray->Append(pElement);
			return pArray;
		}

		// Wraps a new argument of type T, built from the given constructor arguments, in an
		// adopting Strong.
		template<class T, class... Args>
		Strong<CArgument> Value(Args&&... args)
		{
			return Strong<CArgument>::Adopt(new T(std::forward<Args>(args)...));
		}

		// Every check of one argument as text: its outcome, the value it gave or the error text.
		template<class T>
		std::string CheckedNumber(CNativeState& state)
		{
			T value{};
			if (!state.CheckNumber(0, value))
				return GetErrorText();
			char text[64];
			// Every numeric kind is printed through double with 17 significant digits, so results
			// of different types compare as text.
			snprintf(text, sizeof(text), "%.17g", static_cast<double>(value));
			return text;
		}

		// Runs every scalar check against argument 0 and records the outcome of each. Two states
		// whose values behave alike therefore produce equal vectors.
		std::vector<std::string> Checks(CNativeState& state)
		{
			std::vector<std::string> results;
			bool flag = false;
			results.emplace_back(state.CheckBoolean(0, flag) ? (flag ? "true" : "false") : GetErrorText());
			results.push_back(CheckedNumber<uint8_t>(state));
			results.push_back(CheckedNumber<int32_t>(state));
			results.push_back(CheckedNumber<uint32_t>(state));
			results.push_back(CheckedNumber<int64_t>(state));
			results.push_back(CheckedNumber<uint64_t>(state));
			results.push_back(CheckedNumber<float>(state));
			results.push_back(CheckedNumber<double>(state));
			size_t length = 0;
			const char* text = state.CheckString(0, &length);
			// The strlen shows where an embedded NUL cuts the C-string view, alongside the full
			// length-delimited text.
			results.push_back(text ? std::string(text, length) + "|" + std::to_string(strlen(text)) : GetErrorText());
			CBaseObject* pObject = nullptr;
			// With no class and null allowed, this records whether argument 0 counts as null or as
			// an object.
			results.emplace_back(state.CheckClass(nullptr, 0, true, &pObject) ? "null allowed" : GetErrorText());
			return results;
		}

		class CNativeStateTest : public ::testing::Test
		{
		protected:
			CDefineHandlers m_Defines;
			CScripting m_Scripting{&m_Defines};
		};
	}

	// Error messages number arguments from 1, and each check names the kind it expected.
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
		// The double 2.5 passes an integer check and yields 2. A string does not pass.
		EXPECT_TRUE(state.CheckNumber(1, integer));
		EXPECT_EQ(integer, 2);
		EXPECT_FALSE(state.CheckNumber(2, integer));
		EXPECT_STREQ(GetErrorText(), "Expected integer for argument 3");
		double number = 0;
		// A boolean is not a number.
		EXPECT_FALSE(state.CheckNumber(3, number));
		EXPECT_STREQ(GetErrorText(), "Expected number for argument 4");

		size_t length = 0;
		EXPECT_STREQ(state.CheckString(2, &length), "text");
		EXPECT_EQ(length, 4u);
		EXPECT_EQ(state.CheckString(0), nullptr);
		EXPECT_STREQ(GetErrorText(), "Expected string for argument 1");
		// Index 4 is past the four arguments and fails as "argument 5".
		EXPECT_EQ(state.CheckString(4), nullptr);
		EXPECT_STREQ(GetErrorText(), "Expected string for argument 5");
	}

	// A 3D vector check accepts only an array of exactly three numbers. A 2D vector check accepts
	// a two-number array or a CVector2D value.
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
		// A vector value does not pass as a matrix.
		EXPECT_FALSE(state.CheckMatrix4x4(3, matrix));
		EXPECT_STREQ(GetErrorText(), "Expected Matrix4x4 for argument 4");
		EXPECT_TRUE(state.CheckMatrix4x4(4, matrix));
	}

	// The class check accepts an object of a derived class against its base, but not against an
	// unrelated class.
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
		// Undefined passes as a null object only when null is allowed, and pObject is then null.
		EXPECT_TRUE(state.CheckClass(pBase, 2, true, &pObject));
		EXPECT_EQ(pObject, nullptr);
		EXPECT_FALSE(state.CheckClass(pBase, 2, false, &pObject));
		EXPECT_STREQ(GetErrorText(), "Expected Base for argument 3");
		// The string fails the Instance check, as the Thing object then fails the Function and
		// Stream checks.
		EXPECT_EQ(state.CheckReferenceable(3), nullptr);
		EXPECT_STREQ(GetErrorText(), "Expected Instance for argument 4");
		EXPECT_EQ(state.CheckReferenceable(0), pThing.Get());
		EXPECT_EQ(state.CheckFunction(0), nullptr);
		EXPECT_STREQ(GetErrorText(), "Expected Function for argument 1");
		EXPECT_EQ(state.CheckStream(0), nullptr);
		EXPECT_STREQ(GetErrorText(), "Expected Stream for argument 1");
	}

	// A Vector3D value passes a class check against the Vector3D class. The object it yields holds
	// the same vector.
	TEST_F(CNativeStateTest, MathsValuesPassObjectChecksAsNewObjectsOfTheirClass)
	{
		Strong<CArgumentArray> pArguments = Array({Value<CArgumentVector3D>(CVector3D(1, 2, 3))});
		CNativeState state(&m_Scripting, nullptr, pArguments);
		CBaseObject* pObject = nullptr;
		ASSERT_TRUE(state.CheckClass(m_Scripting.GetGlobal().m_pVector3DClass, 0, false, &pObject));
		EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(pObject)->m_Value, CVector3D(1, 2, 3));
	}

	// With no 'this' set, GetThis reports a null 'this'.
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
		// A 'this' of the wrong class is refused. A null class accepts any 'this'.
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

	// The error text is cut at 1023 bytes: 2000 bytes of 'x' come back as 1023.
	TEST_F(CNativeStateTest, ErrorTextIsCutTo1023CharactersWithoutSplittingACharacter)
	{
		CNativeState state(&m_Scripting, nullptr, nullptr);
		std::string longText(2000, 'x');
		EXPECT_FALSE(state.Error("%s", longText.c_str()));
		EXPECT_EQ(strlen(GetErrorText()), 1023u);
		// 1022 ASCII bytes and a two-byte character: the character does not fit whole.
		std::string wide = std::string(1022, 'y') + "\xC3\xA9";
		// 1022 bytes plus a two-byte character make 1024, so the whole character is dropped and
		// 1022 bytes remain.
		state.Error("%s", wide.c_str());
		EXPECT_EQ(strlen(GetErrorText()), 1022u);
		// GetErrorText is read apart from any one state, and a newly built state clears it to
		// empty.
		CNativeState next(&m_Scripting, nullptr, nullptr);
		EXPECT_STREQ(GetErrorText(), "");
	}

	// A stream returned by one call becomes the next call's argument, and CheckStream gives back
	// the same stream.
	TEST_F(CNativeStateTest, StreamsComeBackAsScriptStreamsAndClosedOnesAreRefused)
	{
		Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
		CNativeState producer(&m_Scripting, nullptr, nullptr);
		producer.ReturnStream(pStream);
		Strong<CArgumentArray> pArguments = Array({Strong<CArgument>(producer.m_RVal.Get(0))});
		CNativeState consumer(&m_Scripting, nullptr, pArguments);
		EXPECT_EQ(consumer.CheckStream(0), pStream.Get());
		auto* pScriptStream = static_cast<CScriptStream*>(static_cast<CArgumentObject*>(pArguments->Get(0))->GetObject());
		// After the script stream wrapper is closed, the same argument is refused with "Stream
		// closed".
		pScriptStream->Close();
		EXPECT_EQ(consumer.CheckStream(0), nullptr);
		EXPECT_STREQ(GetErrorText(), "Stream closed");
	}

	// A binding's call holds scalar arguments and results in place instead of as argument
	// values: every check, the value a native asks for, the copy it makes and the results
	// moved on must come out exactly as from an argument value.
	TEST_F(CNativeStateTest, ScalarsHeldInPlaceCheckAndConvertLikeArgumentValues)
	{
		const double kNaN = std::numeric_limits<double>::quiet_NaN();
		const double kInfinity = std::numeric_limits<double>::infinity();
		const std::string kLongest(CNativeArguments::kMaximumShortString, 's');
		const std::string kTooLong(CNativeArguments::kMaximumShortString + 1, 'l');
		const std::string kWithNul("a\0b", 3);
		// Each adds one value to an array, to a call's arguments and to its results.
		using Adder = std::function<void(CArgumentArray&, CNativeArguments&, CReturnValue&)>;
		// Applies one generic adder to an argument array, to a call's arguments and to its
		// results. Each target therefore gets the same value through its own overload.
		auto both = [](auto add) -> Adder {
			return [add](CArgumentArray& array, CNativeArguments& arguments, CReturnValue& results) {
				add(array);
				add(arguments);
				add(results);
			};
		};
		// The values cover both integer widths at their limits, doubles outside every integer
		// range, NaN, infinities and negative zero. They also cover strings at and over the
		// short-string limit, with a NUL, in UTF-8, and from a null pointer.
		const std::vector<Adder> values = {
			both([](auto& to) { to.AddNull(); }),
			both([](auto& to) { to.AddUndefined(); }),
			both([](auto& to) { to.AddBoolean(true); }),
			both([](auto& to) { to.AddBoolean(false); }),
			both([](auto& to) { to.AddNumber(int32_t{0}); }),
			both([](auto& to) { to.AddNumber(int32_t{-1}); }),
			both([](auto& to) { to.AddNumber(int32_t{300}); }),
			both([](auto& to) { to.AddNumber(std::numeric_limits<int32_t>::min()); }),
			both([](auto& to) { to.AddNumber(int64_t{2147483647}); }),
			both([](auto& to) { to.AddNumber(int64_t{-3000000000}); }),
			both([](auto& to) { to.AddNumber(std::numeric_limits<int64_t>::max()); }),
			both([](auto& to) { to.AddNumber(2.5); }),
			both([](auto& to) { to.AddNumber(-2.5); }),
			both([](auto& to) { to.AddNumber(-0.0); }),
			both([](auto& to) { to.AddNumber(1e20); }),
			both([](auto& to) { to.AddNumber(-1e20); }),
			both([](auto& to) { to.AddNumber(9223372036854775808.0); }),
			both([](auto& to) { to.AddNumber(18446744073709551616.0); }),
			both([=](auto& to) { to.AddNumber(kNaN); }),
			both([=](auto& to) { to.AddNumber(kInfinity); }),
			both([=](auto& to) { to.AddNumber(-kInfinity); }),
			both([](auto& to) { to.AddString("", 0); }),
			both([](auto& to) { to.AddString("onPlayerJoin", 12); }),
			both([&](auto& to) { to.AddString(kLongest.data(), kLongest.size()); }),
			both([&](auto& to) { to.AddString(kTooLong.data(), kTooLong.size()); }),
			both([&](auto& to) { to.AddString(kWithNul.data(), kWithNul.size()); }),
			both([](auto& to) { to.AddString("caf\xC3\xA9", 5); }),
			both([](auto& to) { to.AddString(nullptr, 4); }),
		};
		for (size_t i = 0; i < values.size(); ++i)
		{
			SCOPED_TRACE(i);
			Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray());
			CNativeState reference(&m_Scripting, nullptr, nullptr);
			CNativeState inPlace(&m_Scripting, nullptr, nullptr);
			// reference borrows pArray, so its arguments are argument values. inPlace holds the
			// same value in its own argument and result places.
			values[i](*pArray, inPlace.GetArguments(), inPlace.m_RVal);
			reference.GetArguments().Borrow(pArray);
			EXPECT_EQ(Checks(inPlace), Checks(reference));

			CArgumentArray copies;
			reference.CopyArgument(0, copies);
			inPlace.CopyArgument(0, copies);
			// Index 0 was copied from reference and index 1 from inPlace, so the two copies must
			// encode alike.
			EXPECT_EQ(Encoding(copies.Get(1)), Encoding(copies.Get(0)));
			CArgument* pValue = inPlace.GetArgument(0);
			ASSERT_NE(pValue, nullptr);
			EXPECT_EQ(Encoding(pValue), Encoding(reference.GetArgument(0)));
			// Asked again, the native sees the same value.
			EXPECT_EQ(inPlace.GetArgument(0), pValue);
			EXPECT_EQ(inPlace.GetArgument(1), nullptr);

			// The result moves on to another call's results, then to an array, still in place.
			CReturnValue moved;
			// Move empties the source, both for results to results and for results to an array.
			inPlace.m_RVal.Move(&moved);
			EXPECT_EQ(inPlace.m_RVal.GetCount(), 0u);
			ASSERT_EQ(moved.GetCount(), 1u);
			EXPECT_EQ(moved.GetType(0), pValue->GetType());
			CArgumentArray array;
			moved.Move(&array);
			EXPECT_EQ(moved.GetCount(), 0u);
			ASSERT_EQ(array.GetCount(), 1u);
			EXPECT_EQ(Encoding(array.Get(0)), Encoding(pValue));
			// Read where it is, it is made on request.
			values[i](*pArray, inPlace.GetArguments(), moved);
			CArgument* pResult = moved.Get(0);
			ASSERT_NE(pResult, nullptr);
			EXPECT_EQ(Encoding(pResult), Encoding(pValue));
			EXPECT_EQ(moved.Get(0), pResult);
			EXPECT_EQ(moved.Get(1), nullptr);
		}
	}

	// A value obtained with GetArgument and held in a Strong outlives Finish, which empties the
	// arguments.
	TEST_F(CNativeStateTest, AValueANativeKeepsOutlivesTheCallUnchanged)
	{
		CNativeState state(&m_Scripting, nullptr, nullptr);
		state.GetArguments().AddNumber(int32_t{7});
		state.GetArguments().AddString("kept", 4);
		Strong<CArgument> pNumber = state.GetArgument(0);
		Strong<CArgument> pText = state.GetArgument(1);
		state.Finish();
		EXPECT_EQ(state.GetArgumentCount(), 0u);
		EXPECT_EQ(state.GetArgument(0), nullptr);
		// The next call fills the same places with other values.
		state.GetArguments().AddNumber(int32_t{8});
		state.GetArguments().AddString("next", 4);
		// Begin starts the next call over the same state. The new value at index 0 is a different
		// object from the kept one.
		state.Begin(&m_Scripting, nullptr);
		EXPECT_NE(state.GetArgument(0), pNumber.Get());
		int32_t number = 0;
		EXPECT_TRUE(pNumber->ToNumber(number));
		EXPECT_EQ(number, 7);
		EXPECT_STREQ(static_cast<CArgumentString*>(pText.Get())->GetString(), "kept");
		EXPECT_STREQ(state.CheckString(1), "next");
		// The reference count of 1 shows that only the test's Strong still holds the kept number.
		EXPECT_EQ(pNumber->GetRefCount(), 1);
	}

	// A kept result likewise survives Finish. The next result added at index 0 is a new object,
	// and the kept one still reads 7.
	TEST_F(CNativeStateTest, AResultSomeoneKeepsOutlivesTheCallUnchanged)
	{
		CNativeState state(&m_Scripting, nullptr, nullptr);
		state.m_RVal.AddNumber(int32_t{7});
		Strong<CArgument> pKept = state.m_RVal.Get(0);
		state.Finish();
		EXPECT_EQ(state.m_RVal.GetCount(), 0u);
		EXPECT_EQ(state.m_RVal.Get(0), nullptr);
		state.m_RVal.AddNumber(int32_t{9});
		EXPECT_NE(state.m_RVal.Get(0), pKept.Get());
		EXPECT_EQ(static_cast<CArgumentInteger*>(pKept.Get())->m_Value, 7);
		EXPECT_EQ(pKept->GetRefCount(), 1);
	}
}
