#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/RecordStream.h"
#include "Engine/VantorReference.h"
#include "Engine/VantorStream.h"

namespace Vantor3D
{
	// A chunk file holds at most this many chunks: even a small compressed file must not be
	// able to make the server build millions of chunk objects.
	constexpr size_t kMaximumChunkCount = 1 << 20;

	// The bytes a chunk file is read from, with the checks that keep a hostile file from
	// reading past its end or reserving what it cannot back. Values are read strictly, and
	// after the first failure every read fails.
	class CChunkInput
	{
	public:
		CChunkInput(Stream* pStream, uint32_t version);

		Stream* GetStream() const { return m_pStream; }
		uint32_t GetVersion() const { return m_uiVersion; }

		bool ReadUInt16(uint16_t& value);
		bool ReadUInt32(uint32_t& value);
		// A name: its length as a 7-bit encoded integer, then that many bytes.
		bool ReadName(std::string& name);
		bool Skip(uint64_t size);
		bool Seek(long position);
		long Tell() const { return m_pStream->Tell(); }
		// Bytes between the position and the end of the file (0 when outside it).
		uint64_t Remaining() const { return m_Reader.Remaining(); }

		// The fewest bytes one chunk (type id and an empty body) takes in this version.
		uint64_t MinimumChunkSize() const;
		// Counts one more chunk; false once the file holds more than the engine accepts.
		bool CountChunk();
		// How many more chunks the file may hold.
		size_t ChunksLeft() const { return kMaximumChunkCount - m_uiChunkCount; }

	private:
		Strong<Stream> m_pStream;
		CRecordReader m_Reader{m_pStream};
		uint32_t m_uiVersion;
		long m_iLength;
		size_t m_uiChunkCount = 0;
	};
}
