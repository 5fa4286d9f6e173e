/*
 * Unit tests for the engine's argument values: type-name lookup, creating empty values by type
 * code, numeric conversion rules, object lookup through reflected class chains, and reference
 * counting across cloning, arrays and maps. Most tests are table-driven, building values with the
 * test-support helpers and checking each row with its name attached to the failure message. Tests
 * that expect a failed assertion open a captured log and switch assertions on before the call,
 * then search the log for the assertion's expression text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "EngineTestSupport.h"
#include "Engine/Argument.h"
#include "Engine/Reflection.h"

using namespace Vantor3D;
using namespace EngineTest;

namespace
{
	// Equal, or both NaN.
	template<class T>
	bool SameNumber(T a, T b)
	{
		// NaN never compares equal to itself, so plain == would fail every NaN row; the isnan
		// check lets a table expect NaN.
		return (std::isnan(a) && std::isnan(b)) || a == b;
	}
}

TEST(Argument, TypeNamesFollowTheCodes)
{
	// Named codes must map to their own names, while 22 and 255 lie past the name table and fall
	// back to ARGUMENT_UNKNOWN.
	const std::pair<unsigned, const char*> cases[] = {
		{ARGUMENT_NIL, "ARGUMENT_NIL"},
		{ARGUMENT_TABLE, "ARGUMENT_TABLE"},
		{ARGUMENT_NETOBJECT, "ARGUMENT_NETOBJECT"},
		{ARGUMENT_VECTOR4D, "ARGUMENT_VECTOR4D"},
		{ARGUMENT_UNDEFINED, "ARGUMENT_UNDEFINED"},
		{ARGUMENT_SQREF, "ARGUMENT_SQREF"},
		{ARGUMENT_BYTES, "ARGUMENT_BYTES"},
		{22, "ARGUMENT_UNKNOWN"},
		{255, "ARGUMENT_UNKNOWN"},
	};
	for (const auto& [code, name] : cases)
		EXPECT_STREQ(GetArgumentTypeName(static_cast<uint8_t>(code)), name) << code;
	// The table holds exactly 22 names, so codes 0 to 21 are named and 22 is the first unnamed
	// code.
	EXPECT_EQ(std::size(g_rgpszArgumentTypes), 22u);
}

TEST(Argument, CreateMakesEmptyValuesOnlyForTheCodesItKnows)
{
	// Code -> payload size of the empty value.
	const std::map<unsigned, size_t> made = {
		{ARGUMENT_NIL, 0},
		{ARGUMENT_BOOLEAN, 1},
		{ARGUMENT_STRING, 1},
		{ARGUMENT_INTEGER, 4},
		{ARGUMENT_FLOAT, 4},
		{ARGUMENT_NETOBJECT, 4},
		{ARGUMENT_VECTOR2D, 8},
		{ARGUMENT_VECTOR3D, 12},
		{ARGUMENT_MATRIX4X4, 64},
		{ARGUMENT_UNDEFINED, 0},
		{ARGUMENT_LONGINTEGER, 8},
		{ARGUMENT_DOUBLE, 8},
		{ARGUMENT_ARRAY, 1},
		{ARGUMENT_MAP, 1},
		{ARGUMENT_FUNCTION, 0},
		{ARGUMENT_BYTES, 1},
	};
	// All 256 codes are tried, so any code absent from the map must yield a null value rather than
	// an object.
	for (unsigned code = 0; code <= 255; ++code)
	{
		Strong<CArgument> pValue = CArgument::Create(static_cast<uint8_t>(code));
		auto entry = made.find(code);
		if (entry == made.end())
		{
			EXPECT_EQ(pValue.Get(), nullptr) << code;
			continue;
		}
		// From here the code is known, so a null value would make the following dereferences
		// crash; ASSERT stops the test instead.
		ASSERT_NE(pValue.Get(), nullptr) << code;
		EXPECT_EQ(pValue->GetType(), code);
		// A freshly created value starts with one reference, the one pValue holds.
		EXPECT_EQ(pValue->GetRefCount(), 1);
		// 99 is a sentinel: a GetSize that reports success without writing the size is caught by
		// the next check.
		size_t size = 99;
		EXPECT_TRUE(pValue->GetSize(size)) << code;
		EXPECT_EQ(size, entry->second) << code;
	}

	// An empty net object value holds no object and reports the invalid id rather than a default
	// of zero.
	Strong<CArgument> pNetObject = CArgument::Create(ARGUMENT_NETOBJECT);
	auto* pEmptyNetObject = static_cast<CArgumentNetObject*>(pNetObject.Get());
	EXPECT_EQ(pEmptyNetObject->GetNetObject(), nullptr);
	EXPECT_EQ(pEmptyNetObject->GetNetworkId(), kInvalidNetworkId);
}

TEST(Argument, NumberConversions)
{
	constexpr int32_t i32Max = std::numeric_limits<int32_t>::max();
	constexpr int32_t i32Min = std::numeric_limits<int32_t>::min();
	constexpr int64_t i64Max = std::numeric_limits<int64_t>::max();
	constexpr int64_t i64Min = std::numeric_limits<int64_t>::min();
	constexpr uint64_t u64Max = std::numeric_limits<uint64_t>::max();
	const float nanF = std::numeric_limits<float>::quiet_NaN();
	const double nanD = std::numeric_limits<double>::quiet_NaN();
	const double infD = std::numeric_limits<double>::infinity();

	// Each row gives a value and the result expected from each of the six ToNumber overloads.
	struct tCase
	{
		const char* name;
		Strong<CArgument> pValue;
		int32_t i32;
		uint32_t u32;
		int64_t i64;
		uint64_t u64;
		float f;
		double d;
	};
	// Worked rules from the rows: narrowing integers keeps the low bits (0x100000005 gives 5, -1
	// gives 0xFFFFFFFF), floats truncate toward zero (-2.9 gives -2, so unsigned 0xFFFFFFFE),
	// doubles out of range saturate for the signed types (1e20 gives i32Max and i64Max), 1.5e19
	// overflows int64 yet fits uint64 exactly, NaN gives 0 everywhere, and 2^53+1 rounds to 2^53
	// as float or double.
	const tCase cases[] = {
		{"integer -1", MakeArgument<CArgumentInteger>(-1), -1, 0xFFFFFFFFu, -1, u64Max, -1.0f, -1.0},
		{"integer min", MakeArgument<CArgumentInteger>(i32Min), i32Min, 0x80000000u, i32Min, 0xFFFFFFFF80000000u,
			-2147483648.0f, -2147483648.0},
		{"long keeps low bits", MakeArgument<CArgumentLongInteger>(int64_t(0x100000005)), 5, 5u, 0x100000005, 0x100000005u,
			4294967296.0f, 4294967301.0},
		{"long negative low bits", MakeArgument<CArgumentLongInteger>(int64_t(-4294967297)), -1, 0xFFFFFFFFu, -4294967297,
			0xFFFFFFFEFFFFFFFFu, -4294967296.0f, -4294967297.0},
		{"long beyond double precision", MakeArgument<CArgumentLongInteger>((int64_t(1) << 53) + 1), 1, 1u,
			(int64_t(1) << 53) + 1, (uint64_t(1) << 53) + 1, 9007199254740992.0f, 9007199254740992.0},
		{"float 2.9", MakeArgument<CArgumentFloat>(2.9f), 2, 2u, 2, 2u, 2.9f, double(2.9f)},
		{"float -2.9", MakeArgument<CArgumentFloat>(-2.9f), -2, 0xFFFFFFFEu, -2, u64Max - 1, -2.9f, double(-2.9f)},
		{"double 2.9", MakeArgument<CArgumentDouble>(2.9), 2, 2u, 2, 2u, 2.9f, 2.9},
		{"double -2.9", MakeArgument<CArgumentDouble>(-2.9), -2, 0xFFFFFFFEu, -2, u64Max - 1, -2.9f, -2.9},
		{"colour as double", MakeArgument<CArgumentDouble>(4278190335.0), i32Max, 0xFF0000FFu, 4278190335, 4278190335u,
			4278190335.0f, 4278190335.0},
		{"double above every range", MakeArgument<CArgumentDouble>(1e20), i32Max, 0xFFFFFFFFu, i64Max, u64Max, 1e20f, 1e20},
		{"double below every range", MakeArgument<CArgumentDouble>(-1e20), i32Min, 0u, i64Min, 0x8000000000000000u, -1e20f,
			-1e20},
		{"double in the unsigned upper half", MakeArgument<CArgumentDouble>(1.5e19), i32Max, 0xFFFFFFFFu, i64Max,
			15000000000000000000u, 1.5e19f, 1.5e19},
		{"double NaN", MakeArgument<CArgumentDouble>(nanD), 0, 0u, 0, 0u, nanF, nanD},
		{"float infinity", MakeArgument<CArgumentFloat>(float(infD)), i32Max, 0xFFFFFFFFu, i64Max, u64Max, float(infD),
			infD},
	};
	for (const tCase& c : cases)
	{
		// Outputs are zeroed per row so a conversion that does not write would show as a mismatch.
		int32_t i32 = 0;
		uint32_t u32 = 0;
		int64_t i64 = 0;
		uint64_t u64 = 0;
		float f = 0;
		double d = 0;
		ASSERT_TRUE(c.pValue->IsNumber()) << c.name;
		// Every numeric value must convert to all six types; the results are then compared one by
		// one.
		EXPECT_TRUE(c.pValue->ToNumber(i32) && c.pValue->ToNumber(u32) && c.pValue->ToNumber(i64) &&
			c.pValue->ToNumber(u64) && c.pValue->ToNumber(f) && c.pValue->ToNumber(d))
			<< c.name;
		EXPECT_EQ(i32, c.i32) << c.name;
		EXPECT_EQ(u32, c.u32) << c.name;
		EXPECT_EQ(i64, c.i64) << c.name;
		EXPECT_EQ(u64, c.u64) << c.name;
		EXPECT_TRUE(SameNumber(f, c.f)) << c.name << ": " << f;
		EXPECT_TRUE(SameNumber(d, c.d)) << c.name << ": " << d;
	}
}

TEST(Argument, ConvertingANonNumberIsReportedAndLeavesTheOutput)
{
	// The object is adopted so its only reference is this Strong, which the "object" row also
	// points at.
	Strong<CTestObject> pObject = Strong<CTestObject>::Adopt(new CTestObject());
	const std::pair<const char*, Strong<CArgument>> cases[] = {
		{"nil", CArgument::Create(ARGUMENT_NIL)},
		{"boolean", MakeArgument<CArgumentBoolean>(true)},
		{"string", MakeArgument<CArgumentString>(std::string("12"))},
		{"vector", MakeArgument<CArgumentVector3D>(CVector3D(1, 2, 3))},
		{"array", CArgument::Create(ARGUMENT_ARRAY)},
		{"object", MakeArgument<CArgumentObject>(pObject.Get())},
	};
	for (const auto& [name, pValue] : cases)
	{
		// Log and assertion switch are scoped to one row, so each row's log check sees only that
		// row's output.
		CCapturedLog log;
		CAssertionsOn assertions;
		// 17 and 17.5 are sentinels proving a failed conversion leaves the output untouched.
		int32_t i32 = 17;
		double d = 17.5;
		EXPECT_FALSE(pValue->IsNumber()) << name;
		EXPECT_FALSE(pValue->ToNumber(i32)) << name;
		EXPECT_FALSE(pValue->ToNumber(d)) << name;
		EXPECT_EQ(i32, 17) << name;
		EXPECT_EQ(d, 17.5) << name;
		// A failed conversion raises the IsNumber assertion, whose expression text lands in the
		// log.
		EXPECT_TRUE(log.Contains("Expression: IsNumber()")) << name;
	}
}

TEST(Argument, ToObjectFollowsTheReflectedBaseClasses)
{
	// Derived inherits from Base; Other is unrelated, giving a match, a base-class match and a
	// miss.
	ReflectedClass base("Base", nullptr);
	ReflectedClass derived("Derived", &base);
	ReflectedClass other("Other", nullptr);
	Strong<CTestObject> pDerived = Strong<CTestObject>::Adopt(new CTestObject());
	pDerived->SetReflectedClass(&derived);
	// pHidden never has a reflected class set, for the classless rows.
	Strong<CTestObject> pHidden = Strong<CTestObject>::Adopt(new CTestObject());
	Strong<CTestNetObject> pElement = Strong<CTestNetObject>::Adopt(new CTestNetObject(3));
	pElement->SetReflectedClass(&derived);

	struct tCase
	{
		const char* name;
		Strong<CArgument> pValue;
		ReflectedClass* pClass;
		CBaseObject* pExpected;
	};
	// A null class accepts any object, a classless object matches only when no class is asked for,
	// empty values yield null, and a net object value is checked against its element's reflected
	// class just like a plain object.
	const tCase cases[] = {
		{"own class", MakeArgument<CArgumentObject>(pDerived.Get()), &derived, pDerived},
		{"base class", MakeArgument<CArgumentObject>(pDerived.Get()), &base, pDerived},
		{"unrelated class", MakeArgument<CArgumentObject>(pDerived.Get()), &other, nullptr},
		{"any class", MakeArgument<CArgumentObject>(pDerived.Get()), nullptr, pDerived},
		{"object without class", MakeArgument<CArgumentObject>(pHidden.Get()), &base, nullptr},
		{"object without class, any class", MakeArgument<CArgumentObject>(pHidden.Get()), nullptr, pHidden},
		{"empty object", MakeArgument<CArgumentObject>(), &base, nullptr},
		{"element", Strong<CArgument>::Adopt(pElement->CreateArgument()), &base, pElement},
		{"empty element", MakeArgument<CArgumentNetObject>(), &base, nullptr},
	};
	for (const tCase& c : cases)
		EXPECT_EQ(c.pValue->ToObject(c.pClass), c.pExpected) << c.name;

	// IsA goes from a class up to its base only, never downward.
	EXPECT_TRUE(derived.IsA(&base));
	EXPECT_FALSE(base.IsA(&derived));
	EXPECT_STREQ(derived.GetName(), "Derived");
	EXPECT_EQ(derived.GetBaseClass(), &base);
}

TEST(Argument, ToObjectOnANonObjectIsReported)
{
	CCapturedLog log;
	CAssertionsOn assertions;
	ReflectedClass any("Any", nullptr);
	// Asking an integer for an object returns null and logs the IsObject assertion.
	EXPECT_EQ(MakeArgument<CArgumentInteger>(5)->ToObject(&any), nullptr);
	EXPECT_TRUE(log.Contains("Expression: IsObject()"));
}

TEST(Argument, ObjectsMakeTheirOwnArgumentValues)
{
	Strong<CTestObject> pObject = Strong<CTestObject>::Adopt(new CTestObject());
	// CreateArgument hands back a value already holding one reference, which Adopt takes over
	// without adding another.
	Strong<CArgument> pValue = Strong<CArgument>::Adopt(pObject->CreateArgument());
	ASSERT_EQ(pValue->GetType(), ARGUMENT_OBJECT);
	EXPECT_EQ(static_cast<CArgumentObject*>(pValue.Get())->GetObject(), pObject.Get());
	// Count 2 is the test's own reference plus the one the new value holds on the object.
	EXPECT_EQ(pObject->GetRefCount(), 2);
	EXPECT_EQ(pValue->GetRefCount(), 1);

	Strong<CTestNetObject> pElement = Strong<CTestNetObject>::Adopt(new CTestNetObject(7));
	Strong<CArgument> pElementValue = Strong<CArgument>::Adopt(pElement->CreateArgument());
	ASSERT_EQ(pElementValue->GetType(), ARGUMENT_NETOBJECT);
	auto* pNetValue = static_cast<CArgumentNetObject*>(pElementValue.Get());
	EXPECT_EQ(pNetValue->GetNetObject(), pElement.Get());
	// The element was built with id 7, which the value reads from it.
	EXPECT_EQ(pNetValue->GetNetworkId(), 7);
	// The element's current id is what the value reports.
	pElement->m_iNetworkId = kInvalidNetworkId;
	EXPECT_EQ(pNetValue->GetNetworkId(), kInvalidNetworkId);
}

// Each case checks that Clone makes a distinct value of the same type that points at the same
// target and adds exactly one reference to it.
TEST(Argument, ClonesShareObjectsElementsAndFunctions)
{
	Strong<CTestObject> pObject = Strong<CTestObject>::Adopt(new CTestObject());
	Strong<CTestNetObject> pElement = Strong<CTestNetObject>::Adopt(new CTestNetObject(4));
	Strong<CTestFunction> pFunction = Strong<CTestFunction>::Adopt(new CTestFunction());
	CTestResolver resolver;
	struct tCase
	{
		const char* name;
		CBaseObject* pTarget;
		Strong<CArgument> pValue;
		std::function<CBaseObject*(const CArgument*)> held;
	};
	const tCase cases[] = {
		{"object", pObject, MakeArgument<CArgumentObject>(pObject.Get()),
			[](const CArgument* p) { return static_cast<const CArgumentObject*>(p)->GetObject(); }},
		{"element", pElement, Strong<CArgument>::Adopt(pElement->CreateArgument()),
			[](const CArgument* p) { return static_cast<const CArgumentNetObject*>(p)->GetNetObject(); }},
		{"function", pFunction, MakeArgument<CArgumentFunction>(pFunction.Get()),
			[](const CArgument* p) { return static_cast<const CArgumentFunction*>(p)->GetFunction(); }},
	};
	for (const tCase& c : cases)
	{
		c.pValue->SetResolver(&resolver);
		// The count is taken per case because the source values in the table already hold
		// references to their targets.
		const int64_t before = c.pTarget->GetRefCount();
		Strong<CArgument> pClone = c.pValue->Clone();
		ASSERT_NE(pClone.Get(), c.pValue.Get()) << c.name;
		EXPECT_EQ(pClone->GetType(), c.pValue->GetType()) << c.name;
		EXPECT_EQ(c.held(pClone), c.pTarget) << c.name;
		EXPECT_EQ(c.pTarget->GetRefCount(), before + 1) << c.name;
		// Dropping the clone must give back exactly the one reference it took.
		pClone = nullptr;
		EXPECT_EQ(c.pTarget->GetRefCount(), before) << c.name;
	}
}

TEST(Argument, ArrayAddOperationsMakeTheirCodes)
{
	const uint8_t bytes[] = {1, 2};
	Strong<CTestNetObject> pElement = Strong<CTestNetObject>::Adopt(new CTestNetObject(9));
	struct tCase
	{
		const char* name;
		std::function<void(CArgumentArray&)> add;
		uint8_t type;
		const char* payload;
	};
	// Payloads are little-endian: int32 -2 is FEFFFFFF, strings and bytes carry a one-byte length
	// before their bytes, a null C string encodes like an empty one, an explicit length keeps an
	// embedded NUL, a null object becomes nil, an element encodes its id 9 in four bytes, and Add
	// or Append of nothing stores an undefined value.
	const tCase cases[] = {
		{"null", [](CArgumentArray& a) { a.AddNull(); }, ARGUMENT_NIL, ""},
		{"undefined", [](CArgumentArray& a) { a.AddUndefined(); }, ARGUMENT_UNDEFINED, ""},
		{"boolean", [](CArgumentArray& a) { a.AddBoolean(true); }, ARGUMENT_BOOLEAN, "01"},
		{"int32", [](CArgumentArray& a) { a.AddNumber(int32_t(-2)); }, ARGUMENT_INTEGER, "FEFFFFFF"},
		{"int64", [](CArgumentArray& a) { a.AddNumber(int64_t(-2)); }, ARGUMENT_LONGINTEGER, "FEFFFFFF FFFFFFFF"},
		{"float", [](CArgumentArray& a) { a.AddNumber(1.0f); }, ARGUMENT_FLOAT, "0000803F"},
		{"double", [](CArgumentArray& a) { a.AddNumber(1.0); }, ARGUMENT_DOUBLE, "00000000 0000F03F"},
		{"C string", [](CArgumentArray& a) { a.AddString("ab"); }, ARGUMENT_STRING, "02 6162"},
		{"null C string", [](CArgumentArray& a) { a.AddString(nullptr); }, ARGUMENT_STRING, "00"},
		{"string with NUL", [](CArgumentArray& a) { a.AddString("a\0b", 3); }, ARGUMENT_STRING, "03 610062"},
		{"bytes", [&bytes](CArgumentArray& a) { a.AddBytes(bytes, 2); }, ARGUMENT_BYTES, "02 0102"},
		{"vector2",
			[](CArgumentArray& a) {
				a.AddVector2D({1, 2});
			},
			ARGUMENT_VECTOR2D, "0000803F 00000040"},
		{"vector3",
			[](CArgumentArray& a) {
				a.AddVector3D({1, 2, 3});
			},
			ARGUMENT_VECTOR3D, "0000803F 00000040 00004040"},
		{"null object", [](CArgumentArray& a) { a.AddObject(nullptr); }, ARGUMENT_NIL, ""},
		{"element", [&pElement](CArgumentArray& a) { a.AddObject(pElement); }, ARGUMENT_NETOBJECT, "09000000"},
		{"clone of nothing", [](CArgumentArray& a) { a.Add(nullptr); }, ARGUMENT_UNDEFINED, ""},
		{"appended nothing", [](CArgumentArray& a) { a.Append(nullptr); }, ARGUMENT_UNDEFINED, ""},
	};
	for (const tCase& c : cases)
	{
		CArgumentArray array;
		c.add(array);
		ASSERT_EQ(array.GetCount(), 1u) << c.name;
		CArgument* pValue = array.Get(0);
		EXPECT_EQ(pValue->GetType(), c.type) << c.name;
		// The array holds the only reference to each value it creates.
		EXPECT_EQ(pValue->GetRefCount(), 1) << c.name;
		EXPECT_EQ(Encode(*pValue), Hex(c.payload)) << c.name;
		// An index past the end returns null.
		EXPECT_EQ(array.Get(1), nullptr) << c.name;
	}
}

TEST(Argument, ArrayOwnsOneCountPerElementAndMovesWithoutTouchingCounts)
{
	Strong<CTestObject> pObject = Strong<CTestObject>::Adopt(new CTestObject());
	CArgumentArray array;
	array.AddObject(pObject);
	array.AddNumber(int32_t(1));
	// Count 2 is the test's reference plus the one held by the object value in the array.
	EXPECT_EQ(pObject->GetRefCount(), 2);
	CArgument* pFirst = array.Get(0);

	CArgumentArray target;
	// Move hands the stored pointers to the target and leaves the source empty.
	array.Move(&target);
	EXPECT_EQ(array.GetCount(), 0u);
	ASSERT_EQ(target.GetCount(), 2u);
	EXPECT_EQ(target.Get(0), pFirst);
	// The moved value keeps count 1, so Move passes the array's reference along instead of taking
	// a new one.
	EXPECT_EQ(pFirst->GetRefCount(), 1);
	EXPECT_EQ(pObject->GetRefCount(), 2);

	// Add stores a clone rather than pFirst itself, and that clone takes one more reference on
	// pObject, making 3.
	target.Add(pFirst);
	EXPECT_EQ(target.GetCount(), 3u);
	EXPECT_NE(target.Get(2), pFirst);
	EXPECT_EQ(pObject->GetRefCount(), 3);

	// Clear releases both object values, leaving only the test's own reference.
	target.Clear();
	EXPECT_EQ(target.GetCount(), 0u);
	EXPECT_EQ(pObject->GetRefCount(), 1);
}

TEST(Argument, MapSetGetAndRemove)
{
	Strong<CTestObject> pObject = Strong<CTestObject>::Adopt(new CTestObject());
	CArgumentMap map;
	// Keys are taken with their length, so "a\0b" is its own key and is not cut at the NUL.
	map.Set("object", Strong<CArgument>::Adopt(pObject->CreateArgument()));
	map.Set("number", MakeArgument<CArgumentInteger>(1));
	map.Set(std::string_view("a\0b", 3), MakeArgument<CArgumentInteger>(2));
	EXPECT_EQ(map.GetCount(), 3u);
	// The stored object value holds one reference on pObject besides the test's own.
	EXPECT_EQ(pObject->GetRefCount(), 2);

	// Storing the value a key already holds changes nothing.
	CArgument* pStored = map.Get("object");
	// Re-storing the held pointer leaves its count at 1: it is neither released nor given an extra
	// reference.
	map.Set("object", pStored);
	EXPECT_EQ(map.Get("object"), pStored);
	EXPECT_EQ(pStored->GetRefCount(), 1);

	// Replacing releases what the key held.
	map.Set("object", MakeArgument<CArgumentBoolean>(true));
	// Replacing the entry released the object value, so only the test's reference remains.
	EXPECT_EQ(pObject->GetRefCount(), 1);
	EXPECT_EQ(map.Get("object")->GetType(), ARGUMENT_BOOLEAN);

	// "a" is absent, which shows the "a\0b" key kept all three bytes.
	EXPECT_EQ(map.Get("a"), nullptr);
	ASSERT_NE(map.Get(std::string_view("a\0b", 3)), nullptr);
	EXPECT_TRUE(map.Remove("number"));
	// Remove reports false when the key is already gone.
	EXPECT_FALSE(map.Remove("number"));
	EXPECT_EQ(map.Get("number"), nullptr);
	EXPECT_EQ(map.GetCount(), 2u);
	map.Clear();
	EXPECT_EQ(map.GetCount(), 0u);
}

TEST(Argument, MapRefusesANullValue)
{
	CCapturedLog log;
	CAssertionsOn assertions;
	CArgumentMap map;
	// A null value is refused: nothing is stored and the pValue assertion is logged.
	map.Set("key", nullptr);
	EXPECT_EQ(map.GetCount(), 0u);
	EXPECT_TRUE(log.Contains("Expression: pValue"));
}
