/*
 * Tests the engine's stream classes. CMemoryStream works over a caller's buffer with access flags.
 * CUnlimitedStream and CInlineUnlimitedStream grow as they are written. CStreamRangeStream is a
 * window over another stream, and CStandardStream wraps a FILE*. The cases cover writes that would
 * pass the end, access flags, seeks outside the data, unknown seek origins, growth, and length
 * queries. Two helpers build a counting byte sequence and a temporary file holding given bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <numeric>

#include "EngineTestSupport.h"
#include "Engine/VantorStream.h"

using namespace Vantor3D;
using namespace EngineTest;

namespace
{
	// 0, 1, 2, ... count - 1.
	Bytes Sequence(size_t count)
	{
		Bytes bytes(count);
		std::iota(bytes.begin(), bytes.end(), 0);
		return bytes;
	}

	FILE* TemporaryFileWith(const Bytes& content)
	{
		// tmpfile can return null. In that case nothing is written and the null is passed on.
		// After fwrite the file position is at the end, so users seek before reading.
		FILE* pFile = tmpfile();
		if (pFile)
			fwrite(content.data(), 1, content.size(), pFile);
		return pFile;
	}
}

TEST(Stream, MemoryStreamWritePastTheEndWritesNothing)
{
	// On an 8-byte buffer at position 6, a 4-byte write would cross the end, so nothing is written
	// and the position stays 6. From position 4 the write fits exactly.
	Bytes buffer(8, 0xAA);
	CMemoryStream stream(buffer.data(), buffer.size(), CMemoryStream::ACCESS_READ | CMemoryStream::ACCESS_WRITE);
	ASSERT_TRUE(stream.Seek(-2, SEEK_ORIGIN_END));
	const Bytes value = Hex("01 02 03 04");

	EXPECT_EQ(stream.Write(value.data(), value.size()), 0u);
	EXPECT_EQ(buffer, Bytes(8, 0xAA));
	EXPECT_EQ(stream.Tell(), 6);

	ASSERT_TRUE(stream.Seek(4, SEEK_ORIGIN_SET));
	EXPECT_EQ(stream.Write(value.data(), value.size()), 4u);
	EXPECT_EQ(buffer, Hex("AA AA AA AA 01 02 03 04"));
}

TEST(Stream, MemoryStreamHonoursItsAccessFlags)
{
	struct tCase
	{
		uint8_t access;
		size_t expectedRead;
		size_t expectedWritten;
	};
	const tCase cases[] = {
		{CMemoryStream::ACCESS_READ, 2, 0},
		{CMemoryStream::ACCESS_WRITE, 0, 2},
		{CMemoryStream::ACCESS_READ | CMemoryStream::ACCESS_WRITE, 2, 2},
	};
	for (const tCase& c : cases)
	{
		Bytes buffer = Hex("01 02 03 04");
		// Each flag set is tested on a fresh stream: a 2-byte read and a 2-byte write succeed only
		// when their access flag is set.
		CMemoryStream stream(buffer.data(), buffer.size(), c.access);
		uint8_t read[2];
		EXPECT_EQ(stream.Read(read, 2), c.expectedRead) << int(c.access);
		EXPECT_EQ(stream.Write("xy", 2), c.expectedWritten) << int(c.access);
	}
}

TEST(Stream, MemoryStreamSeeksAnywhereButReadsOnlyInside)
{
	const Bytes buffer = Sequence(10);
	struct tCase
	{
		long offset;
		int origin;
		size_t expectedRead;
	};
	const tCase cases[] = {
		{100, SEEK_ORIGIN_SET, 0},
		{-5, SEEK_ORIGIN_SET, 0},
		{10, SEEK_ORIGIN_SET, 0},
		{-2, SEEK_ORIGIN_END, 2},
		{3, SEEK_ORIGIN_CURRENT, 4},
	};
	for (const tCase& c : cases)
	{
		CMemoryStream stream(buffer.data(), buffer.size());
		ASSERT_TRUE(stream.Seek(3, SEEK_ORIGIN_SET));
		// Seek succeeds even outside the buffer, but a read there returns 0. Starting from
		// position 3, {3, CURRENT} lands on 6 and reads 4 of 10 bytes, and {-2, END} lands on 8
		// and reads 2.
		EXPECT_TRUE(stream.Seek(c.offset, c.origin));
		uint8_t read[16];
		EXPECT_EQ(stream.Read(read, sizeof(read)), c.expectedRead) << c.offset << " from " << c.origin;
	}
}

TEST(Stream, SeekWithAnUnknownOriginFailsAndKeepsThePosition)
{
	Bytes buffer = Sequence(16);
	const std::vector<std::pair<const char*, std::function<Strong<Stream>()>>> streams = {
		{"memory", [&buffer] { return Strong<Stream>::Adopt(new CMemoryStream(buffer.data(), buffer.size())); }},
		{"unlimited",
			[&buffer] {
				Strong<Stream> pStream = Strong<Stream>::Adopt(new CUnlimitedStream());
				pStream->Write(buffer.data(), buffer.size());
				return pStream;
			}},
		{"range",
			[&buffer] {
				Strong<Stream> pInner = Strong<Stream>::Adopt(new CMemoryStream(buffer.data(), buffer.size()));
				// The window starts at byte 2 of the inner stream and is 8 bytes long.
				return Strong<Stream>::Adopt(new CStreamRangeStream(pInner, 2, 8));
			}},
		{"file", [&buffer] { return Strong<Stream>::Adopt(new CStandardStream(TemporaryFileWith(buffer))); }},
	};
	for (const auto& [name, make] : streams)
	{
		Strong<Stream> pStream = make();
		ASSERT_TRUE(pStream->Seek(2, SEEK_ORIGIN_SET)) << name;
		// Origins 3 and -1 are neither SET, CURRENT nor END, so each stream must refuse them and
		// stay at position 2.
		EXPECT_FALSE(pStream->Seek(1, 3)) << name;
		EXPECT_FALSE(pStream->Seek(1, -1)) << name;
		EXPECT_EQ(pStream->Tell(), 2) << name;
	}
}

TEST(Stream, UnlimitedStreamMovesFromItsInlineBufferByDoubling)
{
	CInlineUnlimitedStream<256> stream;
	const Bytes first = Sequence(256);
	// 256 bytes fill the inline buffer exactly without leaving it.
	ASSERT_EQ(stream.Write(first.data(), first.size()), first.size());
	EXPECT_TRUE(stream.IsInline());
	EXPECT_EQ(stream.GetCapacity(), 256u);

	const Bytes rest(44, 0x5A);
	// 44 more bytes move the data out of the inline buffer, with capacity doubled to 512 and the
	// first bytes preserved.
	ASSERT_EQ(stream.Write(rest.data(), rest.size()), rest.size());
	EXPECT_FALSE(stream.IsInline());
	EXPECT_EQ(stream.GetCapacity(), 512u);
	EXPECT_EQ(stream.GetLength(), 300);
	EXPECT_EQ(StreamBytes(stream), Concat(first, rest));
}

TEST(Stream, UnlimitedStreamSeekBeyondTheEndExtendsItsLength)
{
	struct tCase
	{
		long offset;
		int origin;
	};
	// Each lands 10 bytes beyond the 5 written.
	const tCase cases[] = {{15, SEEK_ORIGIN_SET}, {10, SEEK_ORIGIN_CURRENT}, {10, SEEK_ORIGIN_END}};
	for (const tCase& c : cases)
	{
		CUnlimitedStream stream;
		ASSERT_EQ(stream.Write("abcde", 5), 5u);
		EXPECT_TRUE(stream.Seek(c.offset, c.origin)) << c.origin;
		// The seek alone extends the length to 15, and the following 1-byte write makes it 16.
		EXPECT_EQ(stream.GetLength(), 15) << c.origin;
		EXPECT_EQ(stream.Write("z", 1), 1u);
		EXPECT_EQ(stream.GetLength(), 16) << c.origin;
		EXPECT_GE(stream.GetCapacity(), 16u);
	}
}

TEST(Stream, RangeStreamReadsAtMostItsLength)
{
	Bytes buffer = Sequence(100);
	Strong<Stream> pInner = Strong<Stream>::Adopt(new CMemoryStream(buffer.data(), buffer.size()));
	CStreamRangeStream range(pInner, 20, 10);

	Bytes collected;
	uint8_t piece[4];
	// Reads of 4 bytes from the 10-byte window return 4, 4, 2 and then 0, which ends the loop.
	for (size_t read; (read = range.Read(piece, sizeof(piece))) != 0;)
		collected.insert(collected.end(), piece, piece + read);
	EXPECT_EQ(collected, Bytes(buffer.begin() + 20, buffer.begin() + 30));
	// Tell is relative to the window, so it is 10 rather than the inner position 30.
	EXPECT_EQ(range.Tell(), 10);
	EXPECT_EQ(range.GetLength(), 10);

	ASSERT_TRUE(range.Seek(0, SEEK_ORIGIN_SET));
	uint8_t large[64];
	EXPECT_EQ(range.Read(large, sizeof(large)), 10u);
}

TEST(Stream, RangeStreamWritesOnlyInsideItsWindow)
{
	Bytes buffer(16, 0);
	Strong<Stream> pInner = Strong<Stream>::Adopt(
		new CMemoryStream(buffer.data(), buffer.size(), CMemoryStream::ACCESS_READ | CMemoryStream::ACCESS_WRITE));
	// The window covers buffer bytes 4 to 7.
	CStreamRangeStream range(pInner, 4, 4);
	ASSERT_TRUE(range.Seek(2, SEEK_ORIGIN_SET));
	// At window offset 2, a 3-byte write would cross the window's end, so nothing is written. A
	// 2-byte write fills buffer[6] and buffer[7] and leaves buffer[8] alone.
	EXPECT_EQ(range.Write("abc", 3), 0u);
	EXPECT_EQ(range.Write("ab", 2), 2u);
	EXPECT_EQ(buffer[6], 'a');
	EXPECT_EQ(buffer[7], 'b');
	EXPECT_EQ(buffer[8], 0);
}

TEST(Stream, BaseGetLengthOnAFileKeepsThePosition)
{
	CStandardStream file(TemporaryFileWith(Sequence(10)));
	ASSERT_NE(file.GetFile(), nullptr);
	ASSERT_TRUE(file.Seek(3, SEEK_ORIGIN_SET));
	// GetLength on a file restores the position it found: the next read returns byte 3.
	EXPECT_EQ(file.GetLength(), 10);
	EXPECT_EQ(file.Tell(), 3);
	uint8_t byte = 0;
	EXPECT_EQ(file.Read(&byte, 1), 1u);
	EXPECT_EQ(byte, 3);
}
