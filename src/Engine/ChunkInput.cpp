#include "ChunkInput.h"

namespace Vantor3D
{
	CChunkInput::CChunkInput(Stream* pStream, uint32_t version)
		: m_pStream(pStream), m_uiVersion(version), m_iLength(pStream->GetLength())
	{
	}

	bool CChunkInput::ReadUInt16(uint16_t& value)
	{
		return m_Reader.UInt16(value);
	}

	bool CChunkInput::ReadUInt32(uint32_t& value)
	{
		return m_Reader.UInt32(value);
	}

	bool CChunkInput::ReadName(std::string& name)
	{
		return m_Reader.String(name);
	}

	bool CChunkInput::Skip(uint64_t size)
	{
		return size <= Remaining() && m_Reader.Skip(static_cast<size_t>(size));
	}

	bool CChunkInput::Seek(long position)
	{
		return position >= 0 && position <= m_iLength && m_pStream->Seek(position, SEEK_ORIGIN_SET);
	}

	uint64_t CChunkInput::MinimumChunkSize() const
	{
		// type id, then: version 6 header size, name length, children offset, data size and a
		// 16-bit child count; later versions name length, data size and a 32-bit child count.
		return m_uiVersion == 6 ? 4 + 2 + 1 + 4 + 4 + 2 : 4 + 1 + 4 + 4;
	}

	bool CChunkInput::CountChunk()
	{
		if (m_uiChunkCount >= kMaximumChunkCount)
			return false;
		++m_uiChunkCount;
		return true;
	}
}
