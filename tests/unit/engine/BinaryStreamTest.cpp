/*
 * Tests for the binary writer and reader: little-endian fixed-width primitives, 7-bit
 * variable-length integers, length-prefixed strings and byte blobs, and behaviour on truncated
 * input or a full buffer. Round trips write into an unlimited stream, seek back to the origin and
 * read through a reader on the same stream, since both share its position. Malformed or short
 * input is fed through a memory stream over a fixed byte buffer. RawReader and ExpectPrimitive
 * adapt member-function pointers so one table drives many types.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "EngineTestSupport.h"
#include "Engine/BinaryStream.h"
#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/Mathematics/Vector.h"

using namespace Vantor3D;
using namespace EngineTest;

namespace
{
	// A reader operation whose value comes back as its raw bytes (missing bytes zero).
	template<class T>
	std::function<bool(CBinaryReader&, uint64_t&)> RawReader(bool (CBinaryReader::*read)(T&))
	{
		// value is zero-initialised and raw cleared before the copy, so bytes a short read leaves
		// unwritten, and bytes past sizeof(T), stay zero and one uint64 can compare any width up
		// to 8 bytes.
		return [read](CBinaryReader& reader, uint64_t& raw) {
			T value{};
			bool ok = (reader.*read)(value);
			raw = 0;
			memcpy(&raw, &value, sizeof(value));
			return ok;
		};
	}

	// Writes a value, compares the bytes, reads it back.
	template<class T, class WriteOperation, class ReadOperation>
	void ExpectPrimitive(const char* name, T value, WriteOperation write, ReadOperation read, const char* hex)
	{
		CUnlimitedStream stream;
		CBinaryWriter writer(&stream);
		// The written bytes must match the hex exactly before the read-back is attempted.
		ASSERT_TRUE((writer.*write)(value)) << name;
		EXPECT_EQ(StreamBytes(stream), Hex(hex)) << name;

		// Writer and reader share the stream position, so it must be rewound before reading.
		ASSERT_TRUE(stream.Seek(0, SEEK_ORIGIN_SET));
		CBinaryReader reader(&stream);
		T back{};
		ASSERT_TRUE((reader.*read)(back)) << name;
		EXPECT_EQ(back, value) << name;
	}
}

TEST(BinaryStream, PrimitivesAreLittleEndian)
{
	CMatrix4x4 transform;
	// One off-diagonal entry set to 2, which the expected bytes show in the fourth row's first
	// slot, so the matrix is written row by row.
	transform.m[3][0] = 2.0f;
	ExpectPrimitive("int8", int8_t(-1), &CBinaryWriter::WriteInt8, &CBinaryReader::ReadInt8, "FF");
	ExpectPrimitive("uint8", uint8_t(0x80), &CBinaryWriter::WriteUInt8, &CBinaryReader::ReadUInt8, "80");
	ExpectPrimitive("int16", int16_t(-2), &CBinaryWriter::WriteInt16, &CBinaryReader::ReadInt16, "FE FF");
	ExpectPrimitive("uint16", uint16_t(0x0102), &CBinaryWriter::WriteUInt16, &CBinaryReader::ReadUInt16, "02 01");
	ExpectPrimitive("int32", int32_t(-2), &CBinaryWriter::WriteInt32, &CBinaryReader::ReadInt32, "FE FF FF FF");
	ExpectPrimitive("uint32", uint32_t(0x01020304), &CBinaryWriter::WriteUInt32, &CBinaryReader::ReadUInt32, "04 03 02 01");
	ExpectPrimitive("int64", int64_t(-2), &CBinaryWriter::WriteInt64, &CBinaryReader::ReadInt64, "FE FF FF FF FF FF FF FF");
	ExpectPrimitive("uint64", uint64_t(0x0102030405060708), &CBinaryWriter::WriteUInt64, &CBinaryReader::ReadUInt64,
		"08 07 06 05 04 03 02 01");
	ExpectPrimitive("single", 1.0f, &CBinaryWriter::WriteSingle, &CBinaryReader::ReadSingle, "00 00 80 3F");
	ExpectPrimitive("double", -2.0, &CBinaryWriter::WriteDouble, &CBinaryReader::ReadDouble, "00 00 00 00 00 00 00 C0");
	ExpectPrimitive("boolean", true, &CBinaryWriter::WriteBoolean, &CBinaryReader::ReadBoolean, "01");
	ExpectPrimitive("vector2", CVector2D(1.0f, 2.0f), &CBinaryWriter::WriteVector2D, &CBinaryReader::ReadVector2D,
		"0000803F 00000040");
	ExpectPrimitive("vector3", CVector3D(1.0f, 2.0f, 3.0f), &CBinaryWriter::WriteVector3D, &CBinaryReader::ReadVector3D,
		"0000803F 00000040 00004040");
	ExpectPrimitive("matrix", transform, &CBinaryWriter::WriteMatrix4x4, &CBinaryReader::ReadMatrix4x4,
		"0000803F 00000000 00000000 00000000"
		"00000000 0000803F 00000000 00000000"
		"00000000 00000000 0000803F 00000000"
		"00000040 00000000 00000000 0000803F");
}

TEST(BinaryStream, AnyNonZeroByteReadsAsTrue)
{
	// Any non-zero byte reads as true; value starts as the opposite so a read that does not write
	// is caught.
	const std::pair<const char*, bool> cases[] = {{"00", false}, {"01", true}, {"02", true}, {"FF", true}};
	for (const auto& [hex, expected] : cases)
	{
		const Bytes bytes = Hex(hex);
		CMemoryStream stream(bytes.data(), bytes.size());
		bool value = !expected;
		EXPECT_TRUE(CBinaryReader(&stream).ReadBoolean(value)) << hex;
		EXPECT_EQ(value, expected) << hex;
	}
}

TEST(BinaryStream, SevenBitEncodedIntegers)
{
	// Seven bits go in each byte, low group first, with the high bit set on every byte but the
	// last: 128 is low group 0 with the flag (80) then 1 (01), and 0xFFFFFFFF needs five bytes,
	// the last holding the top four bits (0F).
	const std::pair<uint32_t, const char*> cases[] = {
		{0, "00"},
		{127, "7F"},
		{128, "80 01"},
		{16383, "FF 7F"},
		{16384, "80 80 01"},
		{2097151, "FF FF 7F"},
		{2097152, "80 80 80 01"},
		{268435455, "FF FF FF 7F"},
		{268435456, "80 80 80 80 01"},
		{0xFFFFFFFF, "FF FF FF FF 0F"},
	};
	for (const auto& [value, hex] : cases)
	{
		CUnlimitedStream stream;
		ASSERT_TRUE(CBinaryWriter(&stream).Write7BitEncodedInt(value));
		EXPECT_EQ(StreamBytes(stream), Hex(hex)) << value;
		// Get7BitEncodedSize must predict the encoded length for every case.
		EXPECT_EQ(Get7BitEncodedSize(value), Hex(hex).size()) << value;

		ASSERT_TRUE(stream.Seek(0, SEEK_ORIGIN_SET));
		uint32_t back = 0;
		EXPECT_TRUE(CBinaryReader(&stream).Read7BitEncodedInt(back)) << value;
		EXPECT_EQ(back, value);
	}
}

TEST(BinaryStream, SevenBitDecodingAcceptsAtMostFiveBytesAndTheFifthMustEnd)
{
	struct tCase
	{
		const char* hex;
		bool ok;
		uint32_t value;
	};
	// "80 80 80 80 10" shows the lost bits: the fifth byte's 0x10 lands on bit 32, leaving 0. A
	// fifth byte with the flag set fails, as does input that ends mid-number.
	const tCase cases[] = {
		{"FF FF FF FF 0F", true, 0xFFFFFFFF},
		// Bits beyond the 32 are lost.
		{"FF FF FF FF 7F", true, 0xFFFFFFFF},
		{"80 80 80 80 10", true, 0},
		{"80 80 80 80 80", false, 0},
		{"FF FF FF FF FF 01", false, 0},
		{"80", false, 0},
		{"FF FF", false, 0},
		{"", false, 0},
	};
	for (const tCase& c : cases)
	{
		const Bytes bytes = Hex(c.hex);
		CMemoryStream stream(bytes.data(), bytes.size());
		uint32_t value = 12345;
		EXPECT_EQ(CBinaryReader(&stream).Read7BitEncodedInt(value), c.ok) << c.hex;
		// Only successful reads have a defined value to compare.
		if (c.ok)
		{
			EXPECT_EQ(value, c.value) << c.hex;
		}
	}
}

TEST(BinaryStream, CompactStringLengthPrefixes)
{
	const std::pair<size_t, const char*> cases[] = {
		{0, "00"},
		{127, "7F"},
		{128, "80 01"},
		{16383, "FF 7F"},
		{16384, "80 80 01"},
	};
	for (const auto& [length, prefix] : cases)
	{
		// A string of length bytes lets the prefix size and the total size be checked together.
		const std::string text(length, 'x');
		CUnlimitedStream stream;
		ASSERT_TRUE(CBinaryWriter(&stream).WriteString(text));
		const Bytes expectedPrefix = Hex(prefix);
		const Bytes written = StreamBytes(stream);
		// Total output is the 7-bit length prefix plus one byte per character, with nothing else.
		ASSERT_EQ(written.size(), expectedPrefix.size() + length);
		EXPECT_EQ(Bytes(written.begin(), written.begin() + expectedPrefix.size()), expectedPrefix) << length;

		ASSERT_TRUE(stream.Seek(0, SEEK_ORIGIN_SET));
		// The "previous" contents must be fully replaced by what was read.
		std::string back = "previous";
		EXPECT_TRUE(CBinaryReader(&stream).ReadString(back));
		EXPECT_EQ(back, text);
	}
}

TEST(BinaryStream, NullEmptyAndNulBearingStrings)
{
	// A null pointer, an empty string and a null pointer with a non-zero length all write a lone
	// zero length byte.
	const std::vector<std::pair<const char*, std::function<bool(CBinaryWriter&)>>> cases = {
		{"null", [](CBinaryWriter& w) { return w.WriteString(static_cast<const char*>(nullptr)); }},
		{"empty", [](CBinaryWriter& w) { return w.WriteString(""); }},
		{"null with length", [](CBinaryWriter& w) { return w.WriteString(nullptr, 5); }},
	};
	for (const auto& [name, write] : cases)
	{
		CUnlimitedStream stream;
		CBinaryWriter writer(&stream);
		ASSERT_TRUE(write(writer)) << name;
		EXPECT_EQ(StreamBytes(stream), Hex("00")) << name;
		ASSERT_TRUE(stream.Seek(0, SEEK_ORIGIN_SET));
		std::string back = "previous";
		EXPECT_TRUE(CBinaryReader(&stream).ReadString(back)) << name;
		EXPECT_EQ(back, "") << name;
	}

	CUnlimitedStream stream;
	// With an explicit length the embedded NUL is written and read back.
	ASSERT_TRUE(CBinaryWriter(&stream).WriteString("a\0b", 3));
	EXPECT_EQ(StreamBytes(stream), Hex("03 61 00 62"));
	ASSERT_TRUE(stream.Seek(0, SEEK_ORIGIN_SET));
	std::string back;
	ASSERT_TRUE(CBinaryReader(&stream).ReadString(back));
	EXPECT_EQ(back, std::string("a\0b", 3));
}

TEST(BinaryStream, CompactStringsMustArriveWhole)
{
	// Rows: payload shorter than declared, payload missing, prefix cut short, empty input, and a
	// prefix with too many bytes.
	const char* cases[] = {
		"05 61 62",
		"01",
		"80",
		"",
		"80 80 80 80 80 61",
		// Declares 4 GiB behind a handful of bytes: fails without allocating it.
		"FF FF FF FF 0F 61 62 63",
	};
	for (const char* hex : cases)
	{
		const Bytes bytes = Hex(hex);
		{
			CMemoryStream stream(bytes.data(), bytes.size());
			std::string text = "previous";
			// A failed ReadString clears the string rather than keeping "previous".
			EXPECT_FALSE(CBinaryReader(&stream).ReadString(text)) << hex;
			EXPECT_EQ(text, "") << hex;
		}
		// A fresh stream starts ReadBytes at offset 0, where it must fail the same way and empty
		// the vector.
		CMemoryStream stream(bytes.data(), bytes.size());
		std::vector<uint8_t> raw = {1, 2};
		EXPECT_FALSE(CBinaryReader(&stream).ReadBytes(raw)) << hex;
		EXPECT_TRUE(raw.empty()) << hex;
	}
}

TEST(BinaryStream, FixedWidthReadSucceedsWithPartOfItsBytesAndFailsWithNone)
{
	struct tCase
	{
		const char* name;
		std::function<bool(CBinaryReader&, uint64_t&)> read;
		const char* available;
		uint64_t expectedRaw;
	};
	// A fixed-width read succeeds when at least one byte is there, zero-filling the rest: int32
	// over "01 02" gives 0x0201. A second read at the end, with nothing left, fails.
	const tCase cases[] = {
		{"int16", RawReader(&CBinaryReader::ReadInt16), "01", 0x01},
		{"int32", RawReader(&CBinaryReader::ReadInt32), "01 02", 0x0201},
		{"int64", RawReader(&CBinaryReader::ReadInt64), "01 02 03", 0x030201},
		{"single", RawReader(&CBinaryReader::ReadSingle), "00 00 80", 0x800000},
		{"double", RawReader(&CBinaryReader::ReadDouble), "01", 0x01},
	};
	for (const tCase& c : cases)
	{
		const Bytes bytes = Hex(c.available);
		CMemoryStream stream(bytes.data(), bytes.size());
		CBinaryReader reader(&stream);
		uint64_t raw = 0;
		EXPECT_TRUE(c.read(reader, raw)) << c.name;
		EXPECT_EQ(raw, c.expectedRaw) << c.name;
		EXPECT_FALSE(c.read(reader, raw)) << c.name;
	}
}

TEST(BinaryStream, WriteToAFullMemoryStreamFails)
{
	// A two-byte buffer of 0xAA cannot hold an int32; the failed write must leave both bytes
	// unchanged.
	Bytes buffer(2, 0xAA);
	CMemoryStream stream(buffer.data(), buffer.size(), CMemoryStream::ACCESS_WRITE);
	CBinaryWriter writer(&stream);
	EXPECT_FALSE(writer.WriteInt32(7));
	EXPECT_EQ(buffer, Bytes(2, 0xAA));
	// "abc" needs a length byte plus three bytes, more than the buffer holds, so it fails too.
	EXPECT_FALSE(writer.WriteString("abc"));
}
