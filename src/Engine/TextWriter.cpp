/*
 * Writes text to a Stream. Write puts a byte order mark for the configured encoding first when the
 * stream is at offset 0, then passes the bytes through only for UTF-8. Print formats into a fixed
 * stack buffer and hands the stored part to Write.
 */
#include "Engine/Text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace Vantor3D
{
	namespace
	{
		struct tByteOrderMark
		{
			uint8_t bytes[4];
			size_t length;
		};

		tByteOrderMark GetByteOrderMark(int32_t encoding, bool bigEndian)
		{
			switch (encoding)
			{
				case TEXT_ENCODING_UTF8: return {{0xEF, 0xBB, 0xBF}, 3};
				case TEXT_ENCODING_UTF16: return bigEndian ? tByteOrderMark{{0xFE, 0xFF}, 2} : tByteOrderMark{{0xFF, 0xFE}, 2};
				case TEXT_ENCODING_UTF32:
					return bigEndian ? tByteOrderMark{{0x00, 0x00, 0xFE, 0xFF}, 4} : tByteOrderMark{{0xFF, 0xFE, 0x00, 0x00}, 4};
				default: return {{}, 0};
			}
		}
	}

	bool CTextWriter::Write(const char* text, size_t length)
	{
		// A failed or short mark write fails the call before any text goes out.
		if (m_pStream->Tell() == 0)
		{
			tByteOrderMark mark = GetByteOrderMark(m_iEncoding, m_bBigEndian);
			if (mark.length != 0 && m_pStream->Write(mark.bytes, mark.length) != mark.length)
				return false;
		}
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
		// Clamped because vsnprintf reports the untruncated length, not what fit in the buffer.
		return Write(text, std::min(static_cast<size_t>(written), sizeof(text) - 1));
	}
}
