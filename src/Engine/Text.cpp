/*
 * Reads and writes text over a Stream. The reader is lazy: the first Read, ReadCharacter or
 * ReadLine calls Load once. If no encoding was set, Load sniffs a byte order mark and skips past
 * it, then pulls the rest of the stream into m_Text. All three readers then share the cursor
 * m_uiPosition into that buffer. Only UTF-8 and little-endian UTF-16 are loaded; any other
 * encoding leaves the buffer empty, so reads report end of text. The writer emits the mark for its
 * encoding when the stream is at offset 0, then passes UTF-8 bytes straight through.
 */
#include "Engine/Text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace Vantor3D
{
	namespace
	{
		// Bytes read per call while Load drains the stream.
		constexpr size_t kLoadChunk = 4096;
		// Length of the longest mark tested (the four-byte UTF-32 one), so one probe read covers
		// every mark.
		constexpr size_t kLongestMark = 4;

		// How many continuation bytes a UTF-8 lead byte announces, with its payload bits;
		// false for a byte that cannot lead a sequence of two or more.
		bool DecodeLeadByte(uint8_t lead, size_t& continuations, uint32_t& value)
		{
			// Lead patterns: 110xxxxx gives 1 continuation and 5 payload bits, 1110xxxx gives 2
			// and 4, 11110xxx gives 3 and 3; e.g. 0xE2 yields 2 continuations and payload 0x02.
			if ((lead & 0xE0) == 0xC0)
			{
				continuations = 1;
				value = lead & 0x1F;
			}
			else if ((lead & 0xF0) == 0xE0)
			{
				continuations = 2;
				value = lead & 0x0F;
			}
			else if ((lead & 0xF8) == 0xF0)
			{
				continuations = 3;
				value = lead & 0x07;
			}
			else
			{
				return false;
			}
			return true;
		}

		// A mark of up to four bytes; only the first length bytes count.
		struct tByteOrderMark
		{
			uint8_t bytes[4];
			size_t length;
		};

		// The mark written ahead of text in the given encoding; an unknown encoding gets length 0,
		// so nothing is written.
		tByteOrderMark GetByteOrderMark(int32_t encoding, bool bigEndian)
		{
			switch (encoding)
			{
				case TEXT_ENCODING_UTF8: return {{0xEF, 0xBB, 0xBF}, 3};
				case TEXT_ENCODING_UTF16:
					return bigEndian ? tByteOrderMark{{0xFE, 0xFF}, 2} : tByteOrderMark{{0xFF, 0xFE}, 2};
				case TEXT_ENCODING_UTF32:
					return bigEndian ? tByteOrderMark{{0x00, 0x00, 0xFE, 0xFF}, 4}
									 : tByteOrderMark{{0xFF, 0xFE, 0x00, 0x00}, 4};
				default: return {{}, 0};
			}
		}
	}

	bool CTextReader::DetermineEncoding()
	{
		// Remembered so the stream can be put back just past the mark, or at its start when there
		// is none.
		long start = m_pStream->Tell();
		uint8_t mark[kLongestMark] = {};
		size_t count = m_pStream->Read(mark, sizeof(mark));
		auto startsWith = [&](std::initializer_list<uint8_t> bytes) {
			// The count check stops short streams from matching on zeroed array bytes: a two-byte
			// stream can only match a two-byte mark.
			return count >= bytes.size() && std::equal(bytes.begin(), bytes.end(), mark);
		};

		size_t markLength = 0;
		// Defaults when no mark matches: UTF-8, little-endian, nothing skipped.
		m_iEncoding = TEXT_ENCODING_UTF8;
		m_bBigEndian = false;
		if (startsWith({0xEF, 0xBB, 0xBF}))
		{
			markLength = 3;
		}
		// FF FE 00 00 (UTF-32 little-endian) is taken as UTF-16 little-endian as well.
		else if (startsWith({0xFF, 0xFE}))
		{
			m_iEncoding = TEXT_ENCODING_UTF16;
			markLength = 2;
		}
		else if (startsWith({0xFE, 0xFF}))
		{
			m_iEncoding = TEXT_ENCODING_UTF16;
			m_bBigEndian = true;
			markLength = 2;
		}
		else if (startsWith({0x00, 0x00, 0xFE, 0xFF}))
		{
			m_iEncoding = TEXT_ENCODING_UTF32;
			m_bBigEndian = true;
			markLength = 4;
		}
		// Undoes the probe read, leaving the stream exactly markLength bytes past where it
		// started, e.g. 3 after a UTF-8 mark and 0 with no mark.
		m_pStream->Seek(start + static_cast<long>(markLength), SEEK_ORIGIN_SET);
		return true;
	}

	bool CTextReader::Load()
	{
		// Sniffing happens only when the caller left the encoding unknown; a preset encoding reads
		// from the current position and skips no mark.
		if (m_iEncoding == TEXT_ENCODING_UNKNOWN)
			DetermineEncoding();
		// Set before any early return so EnsureLoaded never retries, even when the encoding is
		// refused.
		m_bLoadTried = true;
		m_Text.clear();
		m_uiPosition = 0;

		bool utf8 = m_iEncoding == TEXT_ENCODING_UTF8;
		bool utf16LittleEndian = m_iEncoding == TEXT_ENCODING_UTF16 && !m_bBigEndian;
		if (!utf8 && !utf16LittleEndian)
			return false;

		// Read until the stream runs dry rather than trusting a length it reports.
		std::string bytes;
		char chunk[kLoadChunk];
		while (size_t count = m_pStream->Read(chunk, sizeof(chunk)))
			bytes.append(chunk, count);
		if (utf8)
		{
			// UTF-8 is kept byte for byte, with any mark already skipped.
			m_Text = std::move(bytes);
			return true;
		}
		// Each 16-bit unit keeps its low byte, the first one of the pair; an odd last byte is dropped.
		m_Text.resize(bytes.size() / 2);
		// E.g. the bytes 'H',0,'i',0 become the text "Hi".
		for (size_t i = 0; i < m_Text.size(); ++i)
			m_Text[i] = bytes[2 * i];
		return true;
	}

	void CTextReader::EnsureLoaded()
	{
		if (!m_bLoadTried)
			Load();
	}

	size_t CTextReader::Read(void* buffer, size_t size)
	{
		EnsureLoaded();
		// Within this file the cursor never passes the text size, so the subtraction cannot wrap;
		// at the end, count is 0 and nothing is copied.
		size_t count = std::min(size, m_Text.size() - m_uiPosition);
		if (count != 0)
			memcpy(buffer, m_Text.data() + m_uiPosition, count);
		m_uiPosition += count;
		return count;
	}

	bool CTextReader::ReadCharacter(uint32_t& codePoint)
	{
		EnsureLoaded();
		if (m_uiPosition >= m_Text.size())
			return false;
		// Decodes one UTF-8 sequence at the cursor; ASCII takes the short path below.
		auto lead = static_cast<uint8_t>(m_Text[m_uiPosition]);
		if (lead < 0x80)
		{
			codePoint = lead;
			++m_uiPosition;
			return true;
		}
		size_t continuations;
		uint32_t value;
		// A byte that cannot lead a sequence, such as a stray continuation, is stepped over one
		// byte at a time.
		if (!DecodeLeadByte(lead, continuations, value))
		{
			++m_uiPosition;
			return true;
		}
		// The lead and all its continuations must be present: with 2 bytes left and 2
		// continuations it stops, and the cursor stays on the lead.
		if (m_Text.size() - m_uiPosition <= continuations)
			return false;
		for (size_t i = 1; i <= continuations; ++i)
		{
			auto byte = static_cast<uint8_t>(m_Text[m_uiPosition + i]);
			// A malformed continuation stops reading without advancing.
			if ((byte & 0xC0) != 0x80)
				return false;
			// Each continuation adds six bits: E2 82 AC gives ((0x02<<6 | 0x02)<<6) | 0x2C =
			// 0x20AC.
			value = (value << 6) | (byte & 0x3F);
		}
		codePoint = value;
		m_uiPosition += 1 + continuations;
		return true;
	}

	bool CTextReader::ReadLine(char* buffer, size_t size, size_t& length)
	{
		EnsureLoaded();
		// A size of 0 leaves no room even for the terminator.
		if (size == 0 || m_uiPosition >= m_Text.size())
			return false;
		const char* text = m_Text.data();
		size_t lineEnd = m_uiPosition;
		const void* pLineFeed = nullptr;
		while (lineEnd < m_Text.size() && !pLineFeed)
		{
			// Scans kLineScanPiece bytes at a time until a line feed turns up or the text ends.
			size_t piece = std::min(kLineScanPiece, m_Text.size() - lineEnd);
			pLineFeed = memchr(text + lineEnd, '\n', piece);
			lineEnd = pLineFeed ? static_cast<size_t>(static_cast<const char*>(pLineFeed) - text) : lineEnd + piece;
		}
		// The cursor moves past the line feed; a last line without one ends at the end of the
		// text.
		size_t next = pLineFeed ? lineEnd + 1 : lineEnd;
		// A CR just before the LF is dropped, so CRLF lines come out the same as LF lines; a CR
		// anywhere else stays.
		if (pLineFeed && lineEnd > m_uiPosition && text[lineEnd - 1] == '\r')
			--lineEnd;
		// Longer lines are cut to size - 1 bytes and the rest is skipped, because the cursor still
		// moves to next; e.g. size 4 on "hello\n" gives "hel" with length 3.
		length = std::min(lineEnd - m_uiPosition, size - 1);
		memcpy(buffer, text + m_uiPosition, length);
		buffer[length] = '\0';
		m_uiPosition = next;
		return true;
	}

	bool CTextWriter::Write(const char* text, size_t length)
	{
		// The mark goes out only at offset 0, so appending to a stream that already holds text
		// adds none.
		if (m_pStream->Tell() == 0)
		{
			tByteOrderMark mark = GetByteOrderMark(m_iEncoding, m_bBigEndian);
			if (mark.length != 0 && m_pStream->Write(mark.bytes, mark.length) != mark.length)
				return false;
		}
		// Other encodings get their mark but no text.
		if (m_iEncoding != TEXT_ENCODING_UTF8)
			return false;
		// A zero-length write succeeds without touching the stream.
		return length == 0 || m_pStream->Write(text, length) == length;
	}

	bool CTextWriter::Print(const char* format, ...)
	{
		char text[kMaximumPrint];
		va_list arguments;
		va_start(arguments, format);
		int written = vsnprintf(text, sizeof(text), format, arguments);
		va_end(arguments);
		if (written < 0)
			return false;
		// vsnprintf returns the length it would have written, so that is clamped to what the
		// buffer stored; e.g. an N-byte buffer and a longer result write N - 1 bytes.
		return Write(text, std::min(static_cast<size_t>(written), sizeof(text) - 1));
	}

	// Only the exact strings "true", "1", "false" and "0" parse; anything else, including null or
	// "True", returns false and leaves value untouched.
	bool ParseBoolean(const char* text, bool& value)
	{
		if (!text)
			return false;
		if (strcmp(text, "true") == 0 || strcmp(text, "1") == 0)
			value = true;
		else if (strcmp(text, "false") == 0 || strcmp(text, "0") == 0)
			value = false;
		else
			return false;
		return true;
	}
}
