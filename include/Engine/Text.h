#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/VantorStream.h"

namespace Vantor3D
{
	enum eTextEncoding : int32_t
	{
		TEXT_ENCODING_UNKNOWN = -1,
		TEXT_ENCODING_UTF8 = 1,
		TEXT_ENCODING_UTF16 = 2,
		TEXT_ENCODING_UTF32 = 3,
	};

	// Turns a whole stream into one NUL-terminated 8-bit text and hands it out in pieces, lines
	// or characters. UTF-8 is kept as it is; UTF-16 little-endian keeps the low 8 bits of each
	// unit; other encodings give no text at all.
	class CTextReader
	{
	public:
		// Lines are searched for their line feed this many bytes at a time.
		static constexpr size_t kLineScanPiece = 64;

		explicit CTextReader(Strong<Stream> pStream) : m_pStream(std::move(pStream)) {}

		// Reads the byte-order mark at the stream's position and skips it; without a mark the
		// text is UTF-8 and the stream stays where it was. Always true.
		bool DetermineEncoding();
		// Reads the rest of the stream into the text (detecting the encoding first if needed).
		// False when the encoding gives no text.
		bool Load();

		// Copies at most size bytes from the read position; 0 at the end.
		size_t Read(void* buffer, size_t size);
		// Decodes one UTF-8 sequence. A byte that cannot start one (a stray continuation byte,
		// 0xF8 and above) is skipped with true and the code point left as it was; a missing or
		// wrong continuation byte, or the end of the text, gives false.
		bool ReadCharacter(uint32_t& codePoint);
		// Copies the next line (without its line feed and a carriage return before it) as a
		// NUL-terminated text and moves past its line feed; false at the end of the text. A
		// line longer than size - 1 bytes is cut there and the rest of the line is skipped.
		bool ReadLine(char* buffer, size_t size, size_t& length);

		int32_t GetEncoding() const { return m_iEncoding; }
		bool IsBigEndian() const { return m_bBigEndian; }
		// The whole loaded text, NUL-terminated (empty when nothing was loaded).
		const char* GetText() const { return m_Text.c_str(); }
		size_t GetTextLength() const { return m_Text.size(); }

	private:
		void EnsureLoaded();

		int32_t m_iEncoding = TEXT_ENCODING_UNKNOWN;
		bool m_bBigEndian = false;
		Strong<Stream> m_pStream;
		bool m_bLoadTried = false;
		std::string m_Text;
		size_t m_uiPosition = 0;
	};

	// Writes text with the byte-order mark of its encoding at the start of the stream. Only
	// UTF-8 text is written.
	class CTextWriter
	{
	public:
		static constexpr size_t kMaximumPrint = 4096;

		explicit CTextWriter(Strong<Stream> pStream, int32_t encoding = TEXT_ENCODING_UTF8, bool bigEndian = false)
			: m_iEncoding(encoding), m_bBigEndian(bigEndian), m_pStream(std::move(pStream))
		{
		}

		// At stream position 0 the byte-order mark goes first. True when the text was written.
		bool Write(const char* text, size_t length);
		// Formats into at most kMaximumPrint bytes (with the NUL) and writes the result.
		bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

	private:
		int32_t m_iEncoding;
		bool m_bBigEndian;
		Strong<Stream> m_pStream;
	};

	// Text as a truth value: exactly "true" or "1" is true, exactly "false" or "0" is false
	// (letter case counts); false for any other text or null, value then untouched.
	bool ParseBoolean(const char* text, bool& value);
}
