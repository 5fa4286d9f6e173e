// The strict reader every decoder of outside bytes goes through: whole values only, and the
// first failure ends the record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Argument.h"
#include "Engine/RecordStream.h"

using namespace Vantor3D;

namespace
{
	using Bytes = std::vector<uint8_t>;

	// One fixed-width read: its name, the byte count it needs, and a lambda that performs it on a
	// reader.
	struct tFixedRead
	{
		const char* m_Name;
		size_t m_uiSize;
		std::function<bool(CRecordReader&)> m_Read;
	};

	// Vector reads three floats (12 bytes) and Matrix reads sixteen (64). Bytes reads exactly its
	// 5-byte buffer.
	const tFixedRead kFixedReads[] = {
		{"UInt8", 1,
			[](CRecordReader& reader) {
				uint8_t value;
				return reader.UInt8(value);
			}},
		{"Int16", 2,
			[](CRecordReader& reader) {
				int16_t value;
				return reader.Int16(value);
			}},
		{"UInt16", 2,
			[](CRecordReader& reader) {
				uint16_t value;
				return reader.UInt16(value);
			}},
		{"Int32", 4,
			[](CRecordReader& reader) {
				int32_t value;
				return reader.Int32(value);
			}},
		{"UInt32", 4,
			[](CRecordReader& reader) {
				uint32_t value;
				return reader.UInt32(value);
			}},
		{"UInt64", 8,
			[](CRecordReader& reader) {
				uint64_t value;
				return reader.UInt64(value);
			}},
		{"Float", 4,
			[](CRecordReader& reader) {
				float value;
				return reader.Float(value);
			}},
		{"Bool", 1,
			[](CRecordReader& reader) {
				bool value;
				return reader.Bool(value);
			}},
		{"Vector", 12,
			[](CRecordReader& reader) {
				CVector3D value;
				return reader.Vector(value);
			}},
		{"Matrix", 64,
			[](CRecordReader& reader) {
				CMatrix4x4 value;
				return reader.Matrix(value);
			}},
		{"Bytes", 5,
			[](CRecordReader& reader) {
				uint8_t value[5];
				return reader.Bytes(value, sizeof(value));
			}},
	};
}

TEST(RecordStream, AFixedWidthValueNeedsAllItsBytesAndAShortfallEndsTheRecord)
{
	for (const tFixedRead& read : kFixedReads)
	{
		// Whole: the value is read and the next one still can be.
		Bytes whole(read.m_uiSize + 1, 1);
		// The spare byte makes Remaining() 1 after a whole read, which shows that the read took
		// exactly m_uiSize bytes.
		CMemoryStream wholeStream(whole.data(), whole.size());
		CRecordReader wholeReader(&wholeStream);
		EXPECT_TRUE(read.m_Read(wholeReader)) << read.m_Name;
		EXPECT_EQ(wholeReader.Remaining(), 1u) << read.m_Name;

		// One byte short: nothing is consumed, and not even a one-byte read that the bytes
		// left could back succeeds afterwards.
		Bytes cut(read.m_uiSize - 1, 1);
		// For the one-byte reads the cut buffer is empty.
		CMemoryStream cutStream(cut.data(), cut.size());
		CRecordReader cutReader(&cutStream);
		EXPECT_FALSE(read.m_Read(cutReader)) << read.m_Name;
		// Tell() staying at 0 shows that the failed read consumed none of the bytes that were
		// there.
		EXPECT_EQ(cutStream.Tell(), 0) << read.m_Name;
		uint8_t next;
		// For widths above 1 bytes remain, yet the reader stays failed.
		EXPECT_FALSE(cutReader.UInt8(next)) << read.m_Name;
		EXPECT_FALSE(cutReader.IsOk()) << read.m_Name;
	}
}

TEST(RecordStream, ARefusedValueEndsTheRecordLikeAMissingOne)
{
	const Bytes bytes = {7, 8, 9};
	CMemoryStream stream(bytes.data(), bytes.size());
	CRecordReader reader(&stream);
	uint8_t first;
	ASSERT_TRUE(reader.UInt8(first));
	// Check fails the record when its condition is false. Here first is 7, so the condition is
	// false.
	EXPECT_FALSE(reader.Check(first != 7));
	uint8_t second;
	// Bytes 8 and 9 are still in the stream, but the failed record refuses them.
	EXPECT_FALSE(reader.UInt8(second));
	// Once the record has failed, even a true condition reports false.
	EXPECT_FALSE(reader.Check(true));
	EXPECT_FALSE(reader.IsOk());
}

TEST(RecordStream, SkipPassesOnlyOverBytesThatAreThere)
{
	const Bytes bytes = {1, 2, 3, 4};
	CMemoryStream stream(bytes.data(), bytes.size());
	CRecordReader reader(&stream);
	EXPECT_TRUE(reader.Skip(3));
	EXPECT_EQ(reader.Remaining(), 1u);
	uint8_t last;
	EXPECT_TRUE(reader.UInt8(last));
	EXPECT_EQ(last, 4);
	EXPECT_TRUE(reader.IsAtEnd());
	// Skipping past the end fails and ends the record.
	EXPECT_FALSE(reader.Skip(1));
	EXPECT_FALSE(reader.IsOk());
}

TEST(RecordStream, EncodedIntegersAndStringsMustArriveWhole)
{
	struct tCase
	{
		Bytes m_Bytes;
		bool m_bInteger;
		bool m_bRead;
		uint32_t m_uiInteger;
		std::string m_Text;
	};
	// Integers use 7 bits per byte, low group first, with the top bit meaning that more bytes
	// follow. So 0x80 0x01 = 1 << 7 = 128, and four 0xFF bytes then 0x0F give 28 one bits plus
	// 0x0F << 28 = 0xFFFFFFFF. A string is such a length followed by that many bytes, so a length
	// of 4 over 3 bytes fails.
	const tCase cases[] = {
		{{0x7F}, true, true, 127, ""},
		{{0x80, 0x01}, true, true, 128, ""},
		{{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, true, 0xFFFFFFFF, ""},
		{{0x80}, true, false, 0, ""},
		// The fifth byte must end the number.
		{{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, true, false, 0, ""},
		{{0x03, 'a', 'b', 'c'}, false, true, 0, "abc"},
		{{0x00}, false, true, 0, ""},
		{{0x04, 'a', 'b', 'c'}, false, false, 0, ""},
	};
	for (const tCase& test : cases)
	{
		CMemoryStream stream(test.m_Bytes.data(), test.m_Bytes.size());
		CRecordReader reader(&stream);
		uint32_t integer = 0;
		std::string text;
		bool read = test.m_bInteger ? reader.EncodedInt(integer) : reader.String(text);
		// The byte count is streamed to tell the cases apart.
		EXPECT_EQ(read, test.m_bRead) << test.m_Bytes.size();
		EXPECT_EQ(reader.IsOk(), test.m_bRead) << test.m_Bytes.size();
		if (read && test.m_bInteger)
			EXPECT_EQ(integer, test.m_uiInteger);
		if (read && !test.m_bInteger)
			EXPECT_EQ(text, test.m_Text);
	}
}

TEST(RecordStream, AValueNeedsAKnownTypeAndThePayloadItsTypeTakes)
{
	struct tCase
	{
		uint8_t m_ucType;
		Bytes m_Payload;
		bool m_bRead;
	};
	// The type code picks the payload: an integer takes 4 bytes, a string takes a length and its
	// bytes, and nil takes none. Table and four-component vector codes fail even with bytes
	// present.
	const tCase cases[] = {
		{ARGUMENT_INTEGER, {5, 0, 0, 0}, true},
		{ARGUMENT_INTEGER, {5, 0, 0}, false},
		{ARGUMENT_STRING, {2, 'h', 'i'}, true},
		{ARGUMENT_STRING, {2, 'h'}, false},
		{ARGUMENT_NIL, {}, true},
		// Codes that make no value.
		{ARGUMENT_TABLE, {0, 0, 0, 0}, false},
		{ARGUMENT_VECTOR4D, {0, 0, 0, 0}, false},
	};
	for (const tCase& test : cases)
	{
		CMemoryStream stream(test.m_Payload.data(), test.m_Payload.size());
		CRecordReader reader(&stream);
		Strong<CArgument> pValue;
		EXPECT_EQ(reader.Value(test.m_ucType, pValue), test.m_bRead) << static_cast<int>(test.m_ucType);
		EXPECT_EQ(reader.IsOk(), test.m_bRead) << static_cast<int>(test.m_ucType);
	}
}

TEST(RecordStream, APartWithItsOwnDecoderRunsOnlyWhileTheRecordIsWhole)
{
	const Bytes bytes = {1, 2};
	CMemoryStream stream(bytes.data(), bytes.size());
	CRecordReader reader(&stream);
	int calls = 0;
	// Decode hands the stream to the callback, and a false return fails the record. The second
	// Decode must then skip its callback, so calls stays at 1.
	EXPECT_FALSE(reader.Decode([&calls](Stream*) { return ++calls, false; }));
	EXPECT_FALSE(reader.Decode([&calls](Stream*) { return ++calls, true; }));
	EXPECT_EQ(calls, 1);
}
