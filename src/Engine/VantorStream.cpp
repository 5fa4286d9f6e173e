/*
 * Stream implementations that share one seek helper. CMemoryStream reads and writes inside a fixed
 * buffer supplied by the caller. CUnlimitedStream grows from an inline buffer into heap storage as
 * writes or seeks pass its end. CStreamRangeStream exposes a window of another stream by seeking
 * it before each transfer. CStandardStream forwards to a C FILE, and the base GetLength measures
 * any stream by seeking to its end and back.
 */
#include "Engine/VantorStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Vantor3D
{
	namespace
	{
		// The position a seek lands on, or false for an unknown origin.
		bool ResolveSeek(long offset, int origin, long position, long length, long& result)
		{
			// No bounds are applied here; each stream decides whether a position outside its data
			// is allowed.
			switch (origin)
			{
				case SEEK_ORIGIN_SET: result = offset; return true;
				case SEEK_ORIGIN_CURRENT: result = position + offset; return true;
				case SEEK_ORIGIN_END: result = length + offset; return true;
				default: return false;
			}
		}

		// Bytes left between a position and the end, or 0 when the position lies outside.
		size_t BytesLeft(long position, size_t length)
		{
			// E.g. position 7 in a length-10 stream leaves 3; position 10 or -1 leaves 0.
			if (position < 0 || static_cast<size_t>(position) >= length)
				return 0;
			return length - static_cast<size_t>(position);
		}
	}

	long Stream::GetLength()
	{
		long position = Tell();
		// Returns -1 when the stream cannot seek to its end; otherwise the original position is
		// restored.
		if (!Seek(0, SEEK_ORIGIN_END))
			return -1;
		long length = Tell();
		Seek(position, SEEK_ORIGIN_SET);
		return length;
	}

	bool Stream::SetModifiedTime(long)
	{
		// Streams without file times report failure by default.
		return false;
	}

	CMemoryStream::CMemoryStream(void* data, size_t length, uint8_t access, CBaseObject* pOwner)
		: m_pData(static_cast<uint8_t*>(data)), m_uiLength(length), m_ucAccess(access), m_pOwner(pOwner)
	{
	}

	// A read-only view: the const is cast away, but write access is never granted.
	CMemoryStream::CMemoryStream(const void* data, size_t length)
		: CMemoryStream(const_cast<void*>(data), length, ACCESS_READ)
	{
	}

	size_t CMemoryStream::Read(void* buffer, size_t size)
	{
		// A stream opened without read access reads nothing.
		if (!(m_ucAccess & ACCESS_READ))
			return 0;
		size_t count = std::min(size, BytesLeft(m_iPosition, m_uiLength));
		if (count == 0)
			return 0;
		memcpy(buffer, m_pData + m_iPosition, count);
		m_iPosition += static_cast<long>(count);
		return count;
	}

	size_t CMemoryStream::Write(const void* data, size_t size)
	{
		if (!(m_ucAccess & ACCESS_WRITE) || m_iPosition < 0)
			return 0;
		// A write must fit entirely; one that would pass the end writes nothing at all, e.g.
		// position 8, length 10 and size 3 return 0.
		if (static_cast<size_t>(m_iPosition) > m_uiLength || size > m_uiLength - static_cast<size_t>(m_iPosition))
			return 0;
		if (size != 0)
			memcpy(m_pData + m_iPosition, data, size);
		m_iPosition += static_cast<long>(size);
		return size;
	}

	bool CMemoryStream::Seek(long offset, int origin)
	{
		// Any resulting position is accepted, even a negative one or one past the end; Read and
		// Write then return 0 there.
		return ResolveSeek(offset, origin, m_iPosition, static_cast<long>(m_uiLength), m_iPosition);
	}

	CUnlimitedStream::CUnlimitedStream(uint8_t* pInline, size_t inlineCapacity)
		: m_pBuffer(pInline), m_uiCapacity(inlineCapacity), m_pInline(pInline)
	{
	}

	void CUnlimitedStream::Truncate(size_t length)
	{
		// Only shrinks; the buffer and its capacity are kept.
		if (length >= m_uiLength)
			return;
		m_uiLength = length;
		if (m_iPosition > static_cast<long>(length))
			m_iPosition = static_cast<long>(length);
	}

	CUnlimitedStream::~CUnlimitedStream()
	{
		// The inline buffer belongs to the caller and is never freed.
		if (m_pBuffer != m_pInline)
			free(m_pBuffer);
	}

	bool CUnlimitedStream::Reserve(size_t size)
	{
		if (size <= m_uiCapacity)
			return true;
		// Capacity doubles from the current one (or 1) until it covers size, e.g. 16 grown to fit
		// 40 becomes 64; a doubling past SIZE_MAX/2 fails instead of wrapping.
		size_t capacity = m_uiCapacity == 0 ? 1 : m_uiCapacity;
		while (capacity < size)
		{
			if (capacity > SIZE_MAX / 2)
				return false;
			capacity *= 2;
		}
		uint8_t* pBuffer;
		// Leaving the inline buffer takes malloc and a copy, because realloc cannot take memory it
		// did not allocate.
		if (m_pBuffer == m_pInline)
		{
			pBuffer = static_cast<uint8_t*>(malloc(capacity));
			if (pBuffer && m_uiLength != 0)
				memcpy(pBuffer, m_pBuffer, m_uiLength);
		}
		else
		{
			pBuffer = static_cast<uint8_t*>(realloc(m_pBuffer, capacity));
		}
		// On failure the old buffer and capacity stay as they were.
		if (!pBuffer)
			return false;
		m_pBuffer = pBuffer;
		m_uiCapacity = capacity;
		return true;
	}

	size_t CUnlimitedStream::Read(void* buffer, size_t size)
	{
		size_t count = std::min(size, BytesLeft(m_iPosition, m_uiLength));
		if (count == 0)
			return 0;
		memcpy(buffer, m_pBuffer + m_iPosition, count);
		m_iPosition += static_cast<long>(count);
		return count;
	}

	size_t CUnlimitedStream::Write(const void* data, size_t size)
	{
		// Keeps the end position within long, so m_iPosition cannot overflow.
		if (m_iPosition < 0 || size > static_cast<size_t>(LONG_MAX - m_iPosition))
			return 0;
		size_t end = static_cast<size_t>(m_iPosition) + size;
		if (!Reserve(end))
			return 0;
		if (size != 0)
			memcpy(m_pBuffer + m_iPosition, data, size);
		m_iPosition = static_cast<long>(end);
		// Writing inside existing data overwrites it without changing the length.
		m_uiLength = std::max(m_uiLength, end);
		return size;
	}

	bool CUnlimitedStream::Seek(long offset, int origin)
	{
		long position;
		if (!ResolveSeek(offset, origin, m_iPosition, static_cast<long>(m_uiLength), position))
			return false;
		// A negative position could never be written through safely.
		if (position < 0)
			return false;
		// Skipped bytes are backed by the buffer so a later write can fill them.
		if (static_cast<size_t>(position) > m_uiLength)
		{
			// Seeking past the end grows storage and extends the length to the new position.
			if (!Reserve(static_cast<size_t>(position)))
				return false;
			m_uiLength = static_cast<size_t>(position);
		}
		m_iPosition = position;
		return true;
	}

	CStreamRangeStream::CStreamRangeStream(Stream* pStream, long baseOffset, long length)
		: m_pStream(pStream), m_iBaseOffset(baseOffset), m_iLength(length)
	{
	}

	size_t CStreamRangeStream::Read(void* buffer, size_t size)
	{
		// The underlying stream is moved to base plus position before each read, so other use of
		// that stream does not shift this window's place.
		size_t count = std::min(size, BytesLeft(m_iPosition, static_cast<size_t>(m_iLength)));
		if (count == 0 || !m_pStream->Seek(m_iBaseOffset + m_iPosition, SEEK_ORIGIN_SET))
			return 0;
		size_t read = m_pStream->Read(buffer, count);
		m_iPosition += static_cast<long>(read);
		return read;
	}

	size_t CStreamRangeStream::Write(const void* data, size_t size)
	{
		// Writes must fit in the window entirely; e.g. length 100, position 98 and size 5 write
		// nothing.
		if (m_iPosition < 0 || m_iPosition > m_iLength || size > static_cast<size_t>(m_iLength - m_iPosition))
			return 0;
		if (!m_pStream->Seek(m_iBaseOffset + m_iPosition, SEEK_ORIGIN_SET))
			return 0;
		size_t written = m_pStream->Write(data, size);
		// Advances by what the underlying stream actually wrote, which may be short.
		m_iPosition += static_cast<long>(written);
		return written;
	}

	bool CStreamRangeStream::Seek(long offset, int origin)
	{
		// Seeking is not clamped to the window; Read and Write refuse positions outside it.
		return ResolveSeek(offset, origin, m_iPosition, m_iLength, m_iPosition);
	}

	CStandardStream::~CStandardStream()
	{
		if (m_pFile)
			fclose(m_pFile);
	}

	size_t CStandardStream::Read(void* buffer, size_t size)
	{
		return fread(buffer, 1, size, m_pFile);
	}

	size_t CStandardStream::Write(const void* data, size_t size)
	{
		return fwrite(data, 1, size, m_pFile);
	}

	bool CStandardStream::Seek(long offset, int origin)
	{
		// origin is passed straight to fseek, which relies on the SEEK_ORIGIN values matching
		// SEEK_SET, SEEK_CUR and SEEK_END.
		if (origin < SEEK_ORIGIN_SET || origin > SEEK_ORIGIN_END)
			return false;
		return fseek(m_pFile, offset, origin) == 0;
	}

	long CStandardStream::Tell()
	{
		return ftell(m_pFile);
	}

	bool CStandardStream::SetModifiedTime(long time)
	{
		// Flushed first, so buffered data written afterwards cannot move the modification time
		// again.
		fflush(m_pFile);
		struct timespec times[2];
		times[0].tv_sec = 0;
		// UTIME_OMIT leaves the access time as it is; only the modification time is set, in whole
		// seconds.
		times[0].tv_nsec = UTIME_OMIT;
		times[1].tv_sec = time;
		times[1].tv_nsec = 0;
		return futimens(fileno(m_pFile), times) == 0;
	}

	bool CStandardStream::Flush()
	{
		return fflush(m_pFile) == 0;
	}
}
