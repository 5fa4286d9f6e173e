#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Engine/VantorReference.h"

namespace Vantor3D
{
	enum eSeekOrigin : int
	{
		SEEK_ORIGIN_SET = 0,
		SEEK_ORIGIN_CURRENT = 1,
		SEEK_ORIGIN_END = 2,
	};

	// Every structured byte the server reads or writes passes through a stream.
	class Stream : public CBaseObject
	{
	public:
		// Copies up to size bytes from the position; returns how many (0 at or past the end).
		virtual size_t Read(void* buffer, size_t size) = 0;
		virtual size_t Write(const void* data, size_t size) = 0;
		// origin 0 start, 1 current, 2 end; any other origin fails and changes nothing.
		virtual bool Seek(long offset, int origin) = 0;
		virtual long Tell() = 0;
		virtual long GetLength();
		virtual bool SetModifiedTime(long time);
	};

	// A window onto a caller's buffer; it never grows.
	class CMemoryStream : public Stream
	{
	public:
		enum : uint8_t
		{
			ACCESS_READ = 1,
			ACCESS_WRITE = 2,
		};

		// pOwner (optional) keeps the buffer alive for the stream's life.
		CMemoryStream(void* data, size_t length, uint8_t access, CBaseObject* pOwner = nullptr);
		CMemoryStream(const void* data, size_t length);

		size_t Read(void* buffer, size_t size) override;
		size_t Write(const void* data, size_t size) override;
		bool Seek(long offset, int origin) override;
		long Tell() override { return m_iPosition; }
		long GetLength() override { return static_cast<long>(m_uiLength); }

		const uint8_t* GetData() const { return m_pData; }

	private:
		uint8_t* m_pData;
		size_t m_uiLength;
		long m_iPosition = 0;
		uint8_t m_ucAccess;
		Strong<CBaseObject> m_pOwner;
	};

	// A growable memory stream that starts in an inline buffer and doubles when it outgrows it.
	class CUnlimitedStream : public Stream
	{
	public:
		CUnlimitedStream() : CUnlimitedStream(nullptr, 0) {}
		~CUnlimitedStream() override;

		size_t Read(void* buffer, size_t size) override;
		size_t Write(const void* data, size_t size) override;
		bool Seek(long offset, int origin) override;
		long Tell() override { return m_iPosition; }
		long GetLength() override { return static_cast<long>(m_uiLength); }

		const uint8_t* GetData() const { return m_pBuffer; }
		size_t GetCapacity() const { return m_uiCapacity; }
		// Drops everything from length on (a longer length changes nothing); the position
		// moves back to the new end when it lay beyond it.
		void Truncate(size_t length);
		bool IsInline() const { return m_pBuffer == m_pInline; }

	protected:
		// Subclasses that carry an inline buffer hand it over here.
		CUnlimitedStream(uint8_t* pInline, size_t inlineCapacity);

	private:
		bool Reserve(size_t size);

		uint8_t* m_pBuffer;
		size_t m_uiCapacity;
		size_t m_uiLength = 0;
		long m_iPosition = 0;
		uint8_t* m_pInline;
	};

	// An unlimited stream with an inline buffer of N bytes (outgoing messages use 256).
	template<size_t N>
	class CInlineUnlimitedStream : public CUnlimitedStream
	{
	public:
		CInlineUnlimitedStream() : CUnlimitedStream(m_Inline, N) {}

	private:
		uint8_t m_Inline[N];
	};

	// A fixed-length window onto another stream (archive members).
	class CStreamRangeStream : public Stream
	{
	public:
		CStreamRangeStream(Stream* pStream, long baseOffset, long length);

		size_t Read(void* buffer, size_t size) override;
		size_t Write(const void* data, size_t size) override;
		bool Seek(long offset, int origin) override;
		long Tell() override { return m_iPosition; }
		long GetLength() override { return m_iLength; }

	private:
		Strong<Stream> m_pStream;
		long m_iBaseOffset;
		long m_iLength;
		long m_iPosition = 0;
	};

	// A stream over an open C file, closed with the stream.
	class CStandardStream : public Stream
	{
	public:
		explicit CStandardStream(FILE* pFile) : m_pFile(pFile) {}
		~CStandardStream() override;

		size_t Read(void* buffer, size_t size) override;
		size_t Write(const void* data, size_t size) override;
		bool Seek(long offset, int origin) override;
		long Tell() override;
		bool SetModifiedTime(long time) override;
		bool Flush();

		FILE* GetFile() const { return m_pFile; }

	private:
		FILE* m_pFile;
	};
}
