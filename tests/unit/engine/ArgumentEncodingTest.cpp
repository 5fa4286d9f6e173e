/*
 * Checks the wire encoding of CArgument values: each kind's payload bytes, length and count
 * prefixes, and round trips through Read. It also covers clones and how readers treat unknown
 * codes, truncated data, deep nesting and oversized declared lengths. Decode creates a value for a
 * type code, sets the resolver, reads a payload from a memory stream and returns null on failure.
 * Sample payloads exclude the value's own type code. Inside arrays and maps, each value is
 * preceded by its code, and each map entry also carries its key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "Engine/Argument.h"

using namespace Vantor3D;
using namespace EngineTest;

namespace
{
	struct tSample
	{
		const char* name;
		Strong<CArgument> pValue;
		// The value's bytes as Write emits them, without its own type code.
		Bytes payload;
	};

	// One value of every encodable kind with its payload bytes.
	std::vector<tSample> EncodableSamples(CNetObjectBase* pElement, CFunction* pFunction)
	{
		// Only m[3][0] changes, so the expected matrix payload is the identity apart from 2.0 in
		// its thirteenth float.
		CMatrix4x4 transform;
		transform.m[3][0] = 2.0f;
		Strong<CArgument> pPair = CArgument::Create(ARGUMENT_ARRAY);
		auto* pArray = static_cast<CArgumentArray*>(pPair.Get());
		pArray->AddNumber(int32_t(1));
		pArray->AddString("a");
		Strong<CArgument> pNestedArray = CArgument::Create(ARGUMENT_ARRAY);
		static_cast<CArgumentArray*>(pNestedArray.Get())->Append(CArgument::Create(ARGUMENT_ARRAY));
		Strong<CArgument> pEntry = CArgument::Create(ARGUMENT_MAP);
		static_cast<CArgumentMap*>(pEntry.Get())->Set("k", MakeArgument<CArgumentInteger>(5));
		Strong<CArgument> pNestedMap = CArgument::Create(ARGUMENT_MAP);
		static_cast<CArgumentMap*>(pNestedMap.Get())->Set("m", CArgument::Create(ARGUMENT_MAP));

		// Lengths and counts use seven bits per byte, with the high bit marking that another byte
		// follows: 127 fits in 7F, while 128 becomes 80 01. The element with id 7 writes its id, a
		// missing element writes -1 as FFFFFFFF, and nil, undefined and function write nothing.
		return {
			{"nil", CArgument::Create(ARGUMENT_NIL), {}},
			{"undefined", CArgument::Create(ARGUMENT_UNDEFINED), {}},
			{"true", MakeArgument<CArgumentBoolean>(true), Hex("01")},
			{"false", MakeArgument<CArgumentBoolean>(false), Hex("00")},
			{"integer", MakeArgument<CArgumentInteger>(-2), Hex("FEFFFFFF")},
			{"float", MakeArgument<CArgumentFloat>(1.0f), Hex("0000803F")},
			{"long integer", MakeArgument<CArgumentLongInteger>(int64_t(-2)), Hex("FEFFFFFF FFFFFFFF")},
			{"double", MakeArgument<CArgumentDouble>(-2.0), Hex("00000000 000000C0")},
			{"vector2", MakeArgument<CArgumentVector2D>(CVector2D(1, 2)), Hex("0000803F 00000040")},
			{"vector3", MakeArgument<CArgumentVector3D>(CVector3D(1, 2, 3)), Hex("0000803F 00000040 00004040")},
			{"matrix", MakeArgument<CArgumentMatrix4x4>(transform),
				Hex("0000803F 00000000 00000000 00000000"
					"00000000 0000803F 00000000 00000000"
					"00000000 00000000 0000803F 00000000"
					"00000040 00000000 00000000 0000803F")},
			{"string", MakeArgument<CArgumentString>(std::string("abc")), Hex("03 616263")},
			{"empty string", MakeArgument<CArgumentString>(), Hex("00")},
			{"string with NUL", MakeArgument<CArgumentString>("a\0b", 3), Hex("03 610062")},
			{"127-byte string", MakeArgument<CArgumentString>(std::string(127, 'x')), Concat(Hex("7F"), Bytes(127, 'x'))},
			{"128-byte string", MakeArgument<CArgumentString>(std::string(128, 'x')),
				Concat(Hex("80 01"), Bytes(128, 'x'))},
			{"bytes", MakeArgument<CArgumentBytes>(Hex("010203").data(), 3), Hex("03 010203")},
			{"empty bytes", MakeArgument<CArgumentBytes>(), Hex("00")},
			{"element", Strong<CArgument>::Adopt(pElement->CreateArgument()), Hex("07000000")},
			{"no element", MakeArgument<CArgumentNetObject>(), Hex("FFFFFFFF")},
			{"function", MakeArgument<CArgumentFunction>(pFunction), {}},
			{"empty array", CArgument::Create(ARGUMENT_ARRAY), Hex("00")},
			{"empty map", CArgument::Create(ARGUMENT_MAP), Hex("00")},
			{"array", pPair, Hex("02 04 01000000 02 0161")},
			{"array in array", pNestedArray, Hex("01 11 00")},
			// Code, then key, then payload.
			{"map", pEntry, Hex("01 04 016B 05000000")},
			{"map in map", pNestedMap, Hex("01 12 016D 00")},
		};
	}

	// Decodes a payload of the given code; null when Create or Read fails.
	Strong<CArgument> Decode(uint8_t type, const Bytes& payload, INetObjectResolver* pResolver = nullptr,
		long* pConsumed = nullptr)
	{
		// Create fails for codes with no readable kind, which makes Decode return null before any
		// reading.
		Strong<CArgument> pValue = CArgument::Create(type);
		if (!pValue)
			return nullptr;
		// Set before Read, so element ids inside containers can be looked up through it.
		pValue->SetResolver(pResolver);
		CMemoryStream stream(payload.data(), payload.size());
		bool ok = pValue->Read(&stream);
		// Tell is stored even when Read fails, so callers can see how far it got.
		if (pConsumed)
			*pConsumed = stream.Tell();
		return ok ? pValue : nullptr;
	}

	// levels containers of one kind, each holding the next; the innermost is empty.
	Strong<CArgument> Nested(uint8_t type, unsigned levels)
	{
		// levels 1 gives a single empty container, and map levels use an empty key.
		Strong<CArgument> pValue = CArgument::Create(type);
		for (unsigned level = 1; level < levels; ++level)
		{
			Strong<CArgument> pOuter = CArgument::Create(type);
			if (type == ARGUMENT_ARRAY)
				static_cast<CArgumentArray*>(pOuter.Get())->Append(std::move(pValue));
			else
				static_cast<CArgumentMap*>(pOuter.Get())->Set("", std::move(pValue));
			pValue = std::move(pOuter);
		}
		return pValue;
	}

	Bytes NestedBytes(uint8_t type, size_t levels)
	{
		// Each outer level is count 1 and the child's code, plus an empty key for a map. The
		// innermost container is a lone count 0, and levels must be at least 1.
		const Bytes level = type == ARGUMENT_ARRAY ? Hex("01 11") : Hex("01 12 00");
		return Concat(Repeat(level, levels - 1), Hex("00"));
	}
}

TEST(ArgumentEncoding, EveryEncodableKindRoundTrips)
{
	Strong<CTestNetObject> pElement = Strong<CTestNetObject>::Adopt(new CTestNetObject(7));
	Strong<CTestFunction> pFunction = Strong<CTestFunction>::Adopt(new CTestFunction());
	for (const tSample& sample : EncodableSamples(pElement, pFunction))
	{
		// Encode, GetSize and Read must agree on the payload length, and re-encoding the decoded
		// value must give the same bytes.
		EXPECT_EQ(Encode(*sample.pValue), sample.payload) << sample.name;
		size_t size = 0;
		EXPECT_TRUE(sample.pValue->GetSize(size)) << sample.name;
		EXPECT_EQ(size, sample.payload.size()) << sample.name;

		long consumed = -1;
		Strong<CArgument> pDecoded = Decode(sample.pValue->GetType(), sample.payload, nullptr, &consumed);
		ASSERT_NE(pDecoded.Get(), nullptr) << sample.name;
		EXPECT_EQ(pDecoded->GetType(), sample.pValue->GetType()) << sample.name;
		EXPECT_EQ(consumed, static_cast<long>(sample.payload.size())) << sample.name;
		EXPECT_EQ(Encode(*pDecoded), sample.payload) << sample.name;
	}
}

TEST(ArgumentEncoding, EveryKindInsideOneArrayCarriesItsCode)
{
	Strong<CTestNetObject> pElement = Strong<CTestNetObject>::Adopt(new CTestNetObject(7));
	Strong<CTestFunction> pFunction = Strong<CTestFunction>::Adopt(new CTestFunction());
	const std::vector<tSample> samples = EncodableSamples(pElement, pFunction);
	CArgumentArray array;
	// The array's one-byte count, then each value's code followed by its payload.
	Bytes expected = {static_cast<uint8_t>(samples.size())};
	for (const tSample& sample : samples)
	{
		array.Add(sample.pValue);
		expected = Concat(Concat(expected, {sample.pValue->GetType()}), sample.payload);
	}
	EXPECT_EQ(Encode(array), expected);

	Strong<CArgument> pDecoded = Decode(ARGUMENT_ARRAY, expected);
	ASSERT_NE(pDecoded.Get(), nullptr);
	EXPECT_EQ(static_cast<CArgumentArray*>(pDecoded.Get())->GetCount(), samples.size());
	EXPECT_EQ(Encode(*pDecoded), expected);
}

TEST(ArgumentEncoding, ClonesCopyEveryEncodableKind)
{
	Strong<CTestNetObject> pElement = Strong<CTestNetObject>::Adopt(new CTestNetObject(7));
	Strong<CTestFunction> pFunction = Strong<CTestFunction>::Adopt(new CTestFunction());
	for (const tSample& sample : EncodableSamples(pElement, pFunction))
	{
		// A clone is a new object whose one reference is held by pClone, and it encodes to the
		// same payload.
		Strong<CArgument> pClone = sample.pValue->Clone();
		ASSERT_NE(pClone.Get(), nullptr) << sample.name;
		EXPECT_NE(pClone.Get(), sample.pValue.Get()) << sample.name;
		EXPECT_EQ(pClone->GetType(), sample.pValue->GetType()) << sample.name;
		EXPECT_EQ(pClone->GetRefCount(), 1) << sample.name;
		EXPECT_EQ(Encode(*pClone), sample.payload) << sample.name;
	}
}

TEST(ArgumentEncoding, ContainerClonesAreDeepAndKeepTheResolver)
{
	CTestResolver resolver;
	CArgumentMap map;
	map.SetResolver(&resolver);
	map.Set("list", CArgument::Create(ARGUMENT_ARRAY));
	auto* pList = static_cast<CArgumentArray*>(map.Get("list"));

	Strong<CArgumentMap> pClone = map.CloneMap();
	// Changed after cloning. The clone's list keeps 0 entries, so the clone copied the nested
	// array instead of sharing it, and the resolver is carried down to the copy.
	pList->AddNumber(int32_t(1));

	auto* pClonedList = static_cast<CArgumentArray*>(pClone->Get("list"));
	ASSERT_NE(pClonedList, nullptr);
	EXPECT_NE(pClonedList, pList);
	EXPECT_EQ(pClonedList->GetCount(), 0u);
	EXPECT_EQ(pClone->GetResolver(), &resolver);
	EXPECT_EQ(pClonedList->GetResolver(), &resolver);
}

TEST(ArgumentEncoding, FunctionTravelsAsItsCodeAloneAndArrivesEmpty)
{
	Strong<CTestFunction> pFunction = Strong<CTestFunction>::Adopt(new CTestFunction());
	CArgumentArray array;
	array.Append(MakeArgument<CArgumentFunction>(pFunction.Get()));
	// Count 1 and the function code 0x13, with no payload.
	EXPECT_EQ(Encode(array), Hex("01 13"));

	Strong<CArgument> pDecoded = Decode(ARGUMENT_ARRAY, Hex("01 13"));
	ASSERT_NE(pDecoded.Get(), nullptr);
	CArgument* pValue = static_cast<CArgumentArray*>(pDecoded.Get())->Get(0);
	ASSERT_EQ(pValue->GetType(), ARGUMENT_FUNCTION);
	// A decoded function refers to no function.
	EXPECT_EQ(static_cast<CArgumentFunction*>(pValue)->GetFunction(), nullptr);
}

TEST(ArgumentEncoding, PlainObjectsCannotBeEncoded)
{
	Strong<CTestObject> pObject = Strong<CTestObject>::Adopt(new CTestObject());
	Strong<CArgument> pInArray = CArgument::Create(ARGUMENT_ARRAY);
	static_cast<CArgumentArray*>(pInArray.Get())->AddObject(pObject);
	Strong<CArgument> pInMap = CArgument::Create(ARGUMENT_MAP);
	static_cast<CArgumentMap*>(pInMap.Get())->Set("o", Strong<CArgument>::Adopt(pObject->CreateArgument()));
	Strong<CArgument> pDeep = CArgument::Create(ARGUMENT_ARRAY);
	static_cast<CArgumentArray*>(pDeep.Get())->Add(pInMap);

	// A plain object fails both Write and GetSize, alone or at any depth inside arrays and maps.
	const std::pair<const char*, Strong<CArgument>> cases[] = {
		{"object", Strong<CArgument>::Adopt(pObject->CreateArgument())},
		{"array holding one", pInArray},
		{"map holding one", pInMap},
		{"array holding a map holding one", pDeep},
	};
	for (const auto& [name, pValue] : cases)
	{
		CUnlimitedStream stream;
		EXPECT_FALSE(pValue->Write(&stream)) << name;
		size_t size = 0;
		EXPECT_FALSE(pValue->GetSize(size)) << name;
	}
}

TEST(ArgumentEncoding, WritingIntoAFullStreamFails)
{
	CArgumentArray array;
	array.AddNumber(int32_t(1));
	Bytes buffer(3, 0);
	CMemoryStream stream(buffer.data(), buffer.size(), CMemoryStream::ACCESS_WRITE);
	// The array needs 1 count byte, 1 code and 4 integer bytes, 6 in all, but the stream holds
	// only 3.
	EXPECT_FALSE(array.Write(&stream));
}

TEST(ArgumentEncoding, ArraysBeyondTheCountByteAreRefusedWhole)
{
	CArgumentArray full;
	for (int i = 0; i < 255; ++i)
		full.AddNull();
	// 255 nils fit: count FF and one nil code each, with no payloads.
	const Bytes expected = Concat(Hex("FF"), Bytes(255, ARGUMENT_NIL));
	EXPECT_EQ(Encode(full), expected);
	Strong<CArgument> pDecoded = Decode(ARGUMENT_ARRAY, expected);
	ASSERT_NE(pDecoded.Get(), nullptr);
	EXPECT_EQ(static_cast<CArgumentArray*>(pDecoded.Get())->GetCount(), 255u);

	full.AddNull();
	CUnlimitedStream stream;
	// The 256th value cannot be counted in one byte. Write fails with nothing written, so the
	// count is checked before any output, and GetSize fails too.
	EXPECT_FALSE(full.Write(&stream));
	EXPECT_EQ(stream.GetLength(), 0);
	size_t size = 0;
	EXPECT_FALSE(full.GetSize(size));
}

TEST(ArgumentEncoding, NestingIsLimitedTo64Containers)
{
	struct tCase
	{
		uint8_t type;
		unsigned levels;
		bool ok;
	};
	// 64 nested containers pass; a 65th makes Write, GetSize and Read all fail.
	const tCase cases[] = {
		{ARGUMENT_ARRAY, 64, true},
		{ARGUMENT_ARRAY, 65, false},
		{ARGUMENT_MAP, 64, true},
		{ARGUMENT_MAP, 65, false},
	};
	for (const tCase& c : cases)
	{
		Strong<CArgument> pValue = Nested(c.type, c.levels);
		CUnlimitedStream stream;
		EXPECT_EQ(pValue->Write(&stream), c.ok) << int(c.type) << " x" << c.levels;
		size_t size = 0;
		EXPECT_EQ(pValue->GetSize(size), c.ok) << int(c.type) << " x" << c.levels;
		const Bytes bytes = NestedBytes(c.type, c.levels);
		if (c.ok)
		{
			EXPECT_EQ(StreamBytes(stream), bytes);
		}
		EXPECT_EQ(Decode(c.type, bytes).Get() != nullptr, c.ok) << int(c.type) << " x" << c.levels;
	}
}

TEST(ArgumentEncoding, ElementsAreResolvedThroughTheContainersResolver)
{
	Strong<CTestNetObject> pKnown = Strong<CTestNetObject>::Adopt(new CTestNetObject(5));
	CTestResolver resolver;
	resolver.Add(pKnown);
	struct tCase
	{
		const char* name;
		uint8_t type;
		Bytes payload;
		bool withResolver;
		CNetObjectBase* pExpected;
		int32_t expectedId;
		std::vector<int32_t> asked;
	};
	// An id is looked up only when it is non-negative and a resolver is set. Otherwise, or when
	// the id is unknown, the element keeps its id with no object. The last case puts the element
	// under key e in a map inside the array and is still resolved, so the resolver reaches nested
	// containers.
	const tCase cases[] = {
		{"known id", ARGUMENT_ARRAY, Hex("01 06 05000000"), true, pKnown, 5, {5}},
		{"unknown id", ARGUMENT_ARRAY, Hex("01 06 09000000"), true, nullptr, 9, {9}},
		{"negative id", ARGUMENT_ARRAY, Hex("01 06 FFFFFFFF"), true, nullptr, -1, {}},
		{"no resolver", ARGUMENT_ARRAY, Hex("01 06 05000000"), false, nullptr, 5, {}},
		{"inside a map inside an array", ARGUMENT_ARRAY, Hex("01 12 01 06 0165 05000000"), true, pKnown, 5, {5}},
	};
	for (const tCase& c : cases)
	{
		resolver.m_Asked.clear();
		Strong<CArgument> pDecoded = Decode(c.type, c.payload, c.withResolver ? &resolver : nullptr);
		ASSERT_NE(pDecoded.Get(), nullptr) << c.name;
		CArgument* pValue = static_cast<CArgumentArray*>(pDecoded.Get())->Get(0);
		if (pValue->GetType() == ARGUMENT_MAP)
			pValue = static_cast<CArgumentMap*>(pValue)->Get("e");
		ASSERT_NE(pValue, nullptr) << c.name;
		ASSERT_EQ(pValue->GetType(), ARGUMENT_NETOBJECT) << c.name;
		auto* pElement = static_cast<CArgumentNetObject*>(pValue);
		EXPECT_EQ(pElement->GetNetObject(), c.pExpected) << c.name;
		EXPECT_EQ(pElement->GetNetworkId(), c.expectedId) << c.name;
		EXPECT_EQ(resolver.m_Asked, c.asked) << c.name;
	}
}

TEST(ArgumentEncoding, UnknownCodesFailTheContainerWithAWarning)
{
	struct tCase
	{
		uint8_t type;
		Bytes payload;
		const char* line;
		size_t kept;
	};
	const tCase cases[] = {
		{ARGUMENT_ARRAY, Hex("01 03"), "CArgument::Create(ARGUMENT_TABLE) - Failed. (Argument 1 of 1)", 0},
		{ARGUMENT_ARRAY, Hex("02 04 01000000 0A"), "CArgument::Create(ARGUMENT_VECTOR4D) - Failed. (Argument 2 of 2)", 1},
		{ARGUMENT_ARRAY, Hex("01 07"), "CArgument::Create(ARGUMENT_OBJECT) - Failed. (Argument 1 of 1)", 0},
		{ARGUMENT_ARRAY, Hex("01 0D"), "CArgument::Create(ARGUMENT_LUAREF) - Failed. (Argument 1 of 1)", 0},
		{ARGUMENT_ARRAY, Hex("01 0E"), "CArgument::Create(ARGUMENT_JSVALUE) - Failed. (Argument 1 of 1)", 0},
		{ARGUMENT_ARRAY, Hex("01 14"), "CArgument::Create(ARGUMENT_SQREF) - Failed. (Argument 1 of 1)", 0},
		{ARGUMENT_ARRAY, Hex("03 00 00 C8"), "CArgument::Create(ARGUMENT_UNKNOWN) - Failed. (Argument 3 of 3)", 2},
		{ARGUMENT_MAP, Hex("01 03 016B"), "CArgument::Create(ARGUMENT_TABLE) - Failed", 0},
		{ARGUMENT_MAP, Hex("02 04 0161 01000000 0A 0162"), "CArgument::Create(ARGUMENT_VECTOR4D) - Failed", 1},
	};
	for (const tCase& c : cases)
	{
		Strong<CArgument> pValue = CArgument::Create(c.type);
		CMemoryStream stream(c.payload.data(), c.payload.size());
		{
			// The warning names the kind of the code and, for arrays, the failing position out of
			// the count. Values read before the failure stay in the container, as the kept counts
			// show.
			CCapturedLog log;
			EXPECT_FALSE(pValue->Read(&stream)) << c.line;
			EXPECT_TRUE(log.Contains(std::string("[WARN]    ") + c.line + "\r\n")) << log.GetText();
		}
		const size_t count = c.type == ARGUMENT_ARRAY ? static_cast<CArgumentArray*>(pValue.Get())->GetCount()
													  : static_cast<CArgumentMap*>(pValue.Get())->GetCount();
		EXPECT_EQ(count, c.kept) << c.line;

		// Without a context the failure is the same, only unlogged.
		ASSERT_EQ(GetContext(), nullptr);
		EXPECT_EQ(Decode(c.type, c.payload).Get(), nullptr) << c.line;
	}
}

TEST(ArgumentEncoding, TruncatedAndHostileInputFailsCleanly)
{
	struct tCase
	{
		const char* name;
		uint8_t type;
		Bytes payload;
	};
	// Each case ends before its payload, declares more than is present, or goes past a limit.
	// Lengths take at most five bytes: FFFFFFFF0F is five and still fails for lack of data, while
	// 8080808080 would need a sixth. Nesting is capped at 64 levels, so 100000 levels fail.
	const tCase cases[] = {
		{"boolean, nothing", ARGUMENT_BOOLEAN, {}},
		{"integer, nothing", ARGUMENT_INTEGER, {}},
		{"float, nothing", ARGUMENT_FLOAT, {}},
		{"long, nothing", ARGUMENT_LONGINTEGER, {}},
		{"double, nothing", ARGUMENT_DOUBLE, {}},
		{"element, nothing", ARGUMENT_NETOBJECT, {}},
		{"vector2, nothing", ARGUMENT_VECTOR2D, {}},
		{"vector3, x only", ARGUMENT_VECTOR3D, Hex("0000803F")},
		{"matrix, fifteen floats", ARGUMENT_MATRIX4X4, Bytes(60, 0)},
		{"string, nothing", ARGUMENT_STRING, {}},
		{"string, short", ARGUMENT_STRING, Hex("05 6162")},
		{"string, 4 GiB declared", ARGUMENT_STRING, Hex("FFFFFFFF0F 616263")},
		{"string, sixth length byte", ARGUMENT_STRING, Hex("8080808080 61")},
		{"bytes, short", ARGUMENT_BYTES, Hex("05 0102")},
		{"array, code missing", ARGUMENT_ARRAY, Hex("01")},
		{"array, second element missing", ARGUMENT_ARRAY, Hex("02 04 01000000")},
		{"array, integer payload missing", ARGUMENT_ARRAY, Hex("01 04")},
		{"array, string truncated", ARGUMENT_ARRAY, Hex("01 02 05 6162")},
		{"array, 255 declared, 10 present", ARGUMENT_ARRAY, Concat(Hex("FF"), Bytes(10, 0))},
		{"array, nested code missing", ARGUMENT_ARRAY, Hex("01 11 01")},
		{"array, nested map key missing", ARGUMENT_ARRAY, Hex("01 12 01 04")},
		{"array, nested map key truncated", ARGUMENT_ARRAY, Hex("01 12 01 04 03 61")},
		{"array, nested 100000 deep", ARGUMENT_ARRAY, NestedBytes(ARGUMENT_ARRAY, 100000)},
		{"map, code missing", ARGUMENT_MAP, Hex("01")},
		{"map, key missing", ARGUMENT_MAP, Hex("01 04")},
		{"map, key truncated", ARGUMENT_MAP, Hex("01 04 03 6162")},
		{"map, payload missing", ARGUMENT_MAP, Hex("01 04 016B")},
		{"map, 4 Gi entries declared", ARGUMENT_MAP, Hex("FFFFFFFF0F 00 00")},
		{"map, count truncated", ARGUMENT_MAP, Hex("80")},
		{"map, count with a fifth continuation", ARGUMENT_MAP, Hex("8080808080 00")},
		{"map, nested 100000 deep", ARGUMENT_MAP, NestedBytes(ARGUMENT_MAP, 100000)},
	};
	for (const tCase& c : cases)
		EXPECT_EQ(Decode(c.type, c.payload).Get(), nullptr) << c.name;
}

TEST(ArgumentEncoding, LenientDecodingRules)
{
	struct tCase
	{
		const char* name;
		uint8_t type;
		Bytes payload;
		Bytes reencoded;
	};
	// A missing count reads as empty and a boolean byte other than 0 reads as true. The partial
	// integer 01 02 reads as 0x0201 with zero high bytes. Of two entries with key k, the second
	// one wins, so they re-encode as one.
	const tCase cases[] = {
		{"array without a count byte is empty", ARGUMENT_ARRAY, {}, Hex("00")},
		{"map without a count is empty", ARGUMENT_MAP, {}, Hex("00")},
		{"nil takes nothing", ARGUMENT_NIL, {}, {}},
		{"function takes nothing", ARGUMENT_FUNCTION, {}, {}},
		{"any non-zero byte is true", ARGUMENT_BOOLEAN, Hex("02"), Hex("01")},
		{"partial integer keeps the bytes that came", ARGUMENT_ARRAY, Hex("01 04 0102"), Hex("01 04 01020000")},
		{"a repeated key keeps the last value", ARGUMENT_MAP, Hex("02 04 016B 01000000 04 016B 02000000"),
			Hex("01 04 016B 02000000")},
	};
	for (const tCase& c : cases)
	{
		Strong<CArgument> pDecoded = Decode(c.type, c.payload);
		ASSERT_NE(pDecoded.Get(), nullptr) << c.name;
		// Each case checks the re-encoded bytes rather than the decoded fields.
		EXPECT_EQ(Encode(*pDecoded), c.reencoded) << c.name;
	}
}
