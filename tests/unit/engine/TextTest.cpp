/*
 * Tests CTextReader and CTextWriter over in-memory streams: how the byte order mark picks the
 * encoding, which bytes get loaded as text for each encoding, and character, line and raw reads,
 * plus the mark the writer puts at the start of a stream. The helpers drain a reader in small
 * pieces or in whole lines, so that reads crossing buffer edges get exercised.
 */
#include <gtest/gtest.h>

#include "TarBuilder.h"
#include "Engine/Text.h"

using namespace Vantor3D;
using namespace ZelkorTest;

namespace
{
	std::string ReadEverything(CTextReader& reader)
	{
		std::string text;
		// With a three-byte piece, any longer text takes several Read calls, so each call has to
		// resume where the last one stopped.
		char piece[3];
		while (size_t count = reader.Read(piece, sizeof(piece)))
			text.append(piece, count);
		return text;
	}

	std::vector<std::string> ReadLines(CTextReader& reader, size_t bufferSize = 256)
	{
		std::vector<std::string> lines;
		std::vector<char> buffer(bufferSize);
		size_t length = 0;
		while (reader.ReadLine(buffer.data(), buffer.size(), length))
		{
			// ReadLine must leave a NUL right after the line's length characters.
			EXPECT_EQ(buffer[length], '\0');
			lines.emplace_back(buffer.data(), length);
		}
		return lines;
	}

	std::string Contents(Stream* pStream)
	{
		// A writer leaves the stream at its end, so it is rewound before being read back.
		pStream->Seek(0, SEEK_ORIGIN_SET);
		return ReadAll(pStream);
	}
}

TEST(TextReader, DetermineEncodingFromTheByteOrderMark)
{
	struct tCase
	{
		std::string bytes;
		int32_t encoding;
		bool bigEndian;
		long position;
	};
	// Each case gives the bytes, the encoding and byte order expected, and where the stream stands
	// afterwards. That is just past the mark, or 0 when no whole mark is present and UTF-8 is
	// assumed, as for the first two bytes of the UTF-8 mark or three bytes of the UTF-32 one. FF
	// FE 00 00 counts as a UTF-16 little-endian mark and only two bytes are consumed.
	const tCase cases[] = {
		{"\xEF\xBB\xBF"
		 "abc",
			TEXT_ENCODING_UTF8, false, 3},
		{"\xFF\xFE"
		 "a\0",
			TEXT_ENCODING_UTF16, false, 2},
		{std::string("\xFF\xFE\0\0", 4), TEXT_ENCODING_UTF16, false, 2},
		{"\xFE\xFF\0a", TEXT_ENCODING_UTF16, true, 2},
		{std::string("\0\0\xFE\xFF", 4), TEXT_ENCODING_UTF32, true, 4},
		{"abc", TEXT_ENCODING_UTF8, false, 0},
		{"\xEF\xBB", TEXT_ENCODING_UTF8, false, 0},
		{std::string("\0\0\xFE", 3), TEXT_ENCODING_UTF8, false, 0},
		{"", TEXT_ENCODING_UTF8, false, 0},
	};
	for (const tCase& c : cases)
	{
		Strong<Stream> pStream = MakeStream(c.bytes);
		CTextReader reader(pStream);
		// The encoding stays unknown until DetermineEncoding runs, and detection succeeds even on
		// an empty stream.
		EXPECT_EQ(reader.GetEncoding(), TEXT_ENCODING_UNKNOWN);
		EXPECT_TRUE(reader.DetermineEncoding());
		EXPECT_EQ(reader.GetEncoding(), c.encoding) << testing::PrintToString(c.bytes);
		EXPECT_EQ(reader.IsBigEndian(), c.bigEndian) << testing::PrintToString(c.bytes);
		EXPECT_EQ(pStream->Tell(), c.position) << testing::PrintToString(c.bytes);
	}
}

TEST(TextReader, DetectionStartsAtTheStreamPosition)
{
	Strong<Stream> pStream = MakeStream("head\xEF\xBB\xBFtail");
	// Detection starts at offset 4, so the UTF-8 mark after "head" is recognized and skipped, and
	// only "tail" is read.
	pStream->Seek(4, SEEK_ORIGIN_SET);
	CTextReader reader(pStream);
	EXPECT_EQ(ReadEverything(reader), "tail");
}

TEST(TextReader, LoadsTheTextOfItsEncoding)
{
	struct tCase
	{
		std::string bytes;
		std::string text;
	};
	// UTF-16 little-endian keeps the low byte of each two-byte unit. In the seven-byte case,
	// "A\x01" gives 'A' and "B\0" gives 'B', and the lone trailing 'C' is dropped, giving "AB".
	// After FF FE, the bytes 00 00 41 00 00 00 give "\0A\0". Big-endian and UTF-32 text load as
	// empty.
	const tCase cases[] = {
		{"plain \xC3\xA9 text", "plain \xC3\xA9 text"},
		{"\xEF\xBB\xBF"
		 "marked",
			"marked"},
		{std::string("\xFF\xFE"
					 "A\0B\0",
			 6),
			"AB"},
		{std::string("\xFF\xFE"
					 "A\x01"
					 "B\0C",
			 7),
			"AB"}, // low byte of each unit; odd byte dropped
		{std::string("\xFF\xFE\0\0"
					 "A\0\0\0",
			 8),
			std::string("\0A\0", 3)},
		{std::string("\xFE\xFF\0A\0B", 6), ""},
		{std::string("\0\0\xFE\xFF\0\0\0A", 8), ""},
		{"", ""},
	};
	for (const tCase& c : cases)
	{
		CTextReader reader(MakeStream(c.bytes));
		EXPECT_EQ(ReadEverything(reader), c.text) << testing::PrintToString(c.bytes);
		EXPECT_EQ(std::string(reader.GetText(), reader.GetTextLength()), c.text);
		// The length is still needed, because the loaded text may itself contain NULs, as in the
		// "\0A\0" case.
		EXPECT_EQ(reader.GetText()[reader.GetTextLength()], '\0') << "the text is NUL-terminated";
	}
}

TEST(TextReader, OtherEncodingsLoadNothing)
{
	// UTF-16 big-endian cannot be loaded, so Load fails and every kind of read yields nothing.
	CTextReader reader(MakeStream(std::string("\xFE\xFF\0A\0B\0\n", 8)));
	char buffer[16];
	size_t length = 0;
	uint32_t codePoint = 0;
	EXPECT_FALSE(reader.Load());
	EXPECT_EQ(reader.Read(buffer, sizeof(buffer)), 0u);
	EXPECT_FALSE(reader.ReadLine(buffer, sizeof(buffer), length));
	EXPECT_FALSE(reader.ReadCharacter(codePoint));
}

TEST(TextReader, ReadCharacterDecodesUtf8)
{
	constexpr uint32_t kUnset = 0xDEADBEEF;
	struct tCase
	{
		std::string bytes;
		bool result;
		uint32_t codePoint;
	};
	// kUnset shows whether a call touched the output. A stray continuation byte and a five-byte
	// lead both return true but leave it unset. A wrong or missing continuation byte returns
	// false. Worked example: E2 82 AC combines 0x2<<12, 0x02<<6 and 0x2C into 0x20AC.
	const tCase cases[] = {
		{"A", true, 0x41},
		{std::string(1, '\0'), true, 0},
		{"\xC3\xA9", true, 0xE9},
		{"\xE2\x82\xAC", true, 0x20AC},
		{"\xF0\x9F\x98\x80", true, 0x1F600},
		{"\x80", true, kUnset}, // a stray continuation byte is passed over
		{"\xF8\x88\x80\x80\x80", true, kUnset},
		{"\xC3"
		 "A",
			false, kUnset},          // wrong continuation byte
		{"\xE2\x82", false, kUnset}, // missing continuation byte
		{"", false, kUnset},
	};
	for (const tCase& c : cases)
	{
		CTextReader reader(MakeStream(c.bytes));
		uint32_t codePoint = kUnset;
		EXPECT_EQ(reader.ReadCharacter(codePoint), c.result) << testing::PrintToString(c.bytes);
		EXPECT_EQ(codePoint, c.codePoint) << testing::PrintToString(c.bytes);
	}
}

TEST(TextReader, ReadCharacterWalksThroughTheText)
{
	CTextReader reader(MakeStream("a\xC3\xA9\x80z"));
	std::vector<uint32_t> codePoints;
	uint32_t codePoint = 0;
	while (reader.ReadCharacter(codePoint))
		codePoints.push_back(codePoint);
	// The stray 0x80 still returns true, so the loop pushes the unchanged 0xE9 a second time.
	EXPECT_EQ(codePoints, (std::vector<uint32_t>{'a', 0xE9, 0xE9, 'z'})) << "the stray byte leaves the value as it was";
}

TEST(TextReader, ReadLineSplitsAtLineFeeds)
{
	struct tCase
	{
		std::string text;
		std::vector<std::string> lines;
	};
	std::string longLine(200, 'L');
	// Only "\r" right before "\n" is removed. A final "\n" does not add an empty last line, the
	// mark is skipped, and 200-character lines fit the default 256-byte buffer.
	const tCase cases[] = {
		{"a\r\nb", {"a", "b"}},
		{"a\n\nb\n", {"a", "", "b"}},
		{"a\rb\n\r\n", {"a\rb", ""}}, // only a carriage return right before the line feed goes
		{"\xEF\xBB\xBF"
		 "first\nsecond",
			{"first", "second"}},
		{longLine + "\r\n" + longLine, {longLine, longLine}},
		{"", {}},
	};
	for (const tCase& c : cases)
	{
		CTextReader reader(MakeStream(c.text));
		EXPECT_EQ(ReadLines(reader), c.lines) << testing::PrintToString(c.text);
	}
}

TEST(TextReader, ReadLineCutsLinesLongerThanTheBuffer)
{
	CTextReader reader(MakeStream(std::string(100, 'x') + "\nnext\n"));
	// An 8-byte buffer holds 7 characters plus the NUL. The rest of the long line is passed over
	// up to its line feed, so "next" is read whole. A zero-size buffer returns false at once.
	EXPECT_EQ(ReadLines(reader, 8), (std::vector<std::string>{"xxxxxxx", "next"}));
	char buffer[1];
	size_t length = 0;
	CTextReader empty(MakeStream("line\n"));
	EXPECT_FALSE(empty.ReadLine(buffer, 0, length));
}

TEST(TextReader, ReadContinuesWhereLinesStopped)
{
	CTextReader reader(MakeStream("one\ntwo"));
	char buffer[16];
	size_t length = 0;
	ASSERT_TRUE(reader.ReadLine(buffer, sizeof(buffer), length));
	// Raw reads carry on from just after the line that ReadLine consumed.
	EXPECT_EQ(ReadEverything(reader), "two");
}

TEST(TextWriter, WritesTheMarkOnlyAtTheStart)
{
	Strong<Stream> pStream = MakeStream("");
	CTextWriter writer(pStream);
	EXPECT_TRUE(writer.Write("x", 1));
	EXPECT_EQ(Contents(pStream),
		"\xEF\xBB\xBF"
		"x");
	// The mark is written only when writing starts at stream position 0, so the second write at
	// the end adds just "yz".
	pStream->Seek(0, SEEK_ORIGIN_END);
	EXPECT_TRUE(writer.Write("yz", 2));
	EXPECT_EQ(Contents(pStream),
		"\xEF\xBB\xBF"
		"xyz");

	Strong<Stream> pExisting = MakeStream("old");
	pExisting->Seek(0, SEEK_ORIGIN_END);
	// A stream that already holds text and stands at its end gets no mark.
	EXPECT_TRUE(CTextWriter(pExisting).Write("new", 3));
	EXPECT_EQ(Contents(pExisting), "oldnew");
}

TEST(TextWriter, OtherEncodingsWriteTheirMarkButNoText)
{
	struct tCase
	{
		int32_t encoding;
		bool bigEndian;
		std::string mark;
	};
	const tCase cases[] = {
		{TEXT_ENCODING_UTF16, false, "\xFF\xFE"},
		{TEXT_ENCODING_UTF16, true, "\xFE\xFF"},
		{TEXT_ENCODING_UTF32, false, std::string("\xFF\xFE\0\0", 4)},
		{TEXT_ENCODING_UTF32, true, std::string("\0\0\xFE\xFF", 4)},
	};
	for (const tCase& c : cases)
	{
		Strong<Stream> pStream = MakeStream("");
		// Writers for other encodings emit their mark, but Write returns false, and the mark is
		// all the stream holds.
		EXPECT_FALSE(CTextWriter(pStream, c.encoding, c.bigEndian).Write("text", 4));
		EXPECT_EQ(Contents(pStream), c.mark) << c.encoding << " " << c.bigEndian;
	}
}

TEST(TextWriter, PrintFormatsIntoAtMost4096Bytes)
{
	Strong<Stream> pStream = MakeStream("");
	CTextWriter writer(pStream);
	EXPECT_TRUE(writer.Print("%d-%s", 42, "x"));
	EXPECT_EQ(Contents(pStream),
		"\xEF\xBB\xBF"
		"42-x");

	Strong<Stream> pLong = MakeStream("");
	EXPECT_TRUE(CTextWriter(pLong).Print("%s", std::string(5000, 'p').c_str()));
	// A 5000-character argument is cut to kMaximumPrint - 1 bytes after the mark.
	EXPECT_EQ(Contents(pLong), "\xEF\xBB\xBF" + std::string(CTextWriter::kMaximumPrint - 1, 'p'));
}

TEST(TextWriter, WhatItWritesReadsBack)
{
	Strong<Stream> pStream = MakeStream("");
	CTextWriter writer(pStream);
	ASSERT_TRUE(writer.Print("line %d\r\n", 1));
	ASSERT_TRUE(writer.Print("line %d\n", 2));
	pStream->Seek(0, SEEK_ORIGIN_SET);
	CTextReader reader(pStream);
	// "\r\n" and "\n" both end a line, and the reader skips the mark the writer put first.
	EXPECT_EQ(ReadLines(reader), (std::vector<std::string>{"line 1", "line 2"}));
}
