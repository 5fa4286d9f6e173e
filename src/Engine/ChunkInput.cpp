#include "ChunkInput.h"

#include "Engine/BinaryStream.h"

namespace Vantor3D
{
	CChunkInput::CChunkInput(Stream* pStream, uint32_t version)
		: m_pStream(pStream), m_uiVersion(version), m_iLength(pStream->GetLength())
	{
	}

	bool CChunkInput::ReadExact(void* data, size_t size)
	{
		return CBinaryReader(m_pStream).Read(data, size);
	}

	bool CChunkInput::ReadUInt16(uint16_t& value)
	{
		uint8_t bytes[2];
		if (!ReadExact(bytes, sizeof(bytes)))
			return false;
		value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
		return true;
	}

	bool CChunkInput::ReadUInt32(uint32_t& value)
	{
		uint8_t bytes[4];
		if (!ReadExact(bytes, sizeof(bytes)))
			return false;
		value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
			static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
		return true;
	}

	bool CChunkInput::ReadName(std::string& name)
	{
		return CBinaryReader(m_pStream).ReadString(name);
	}

	bool CChunkInput::Skip(uint64_t size)
	{
		if (size > Remaining())
			return false;
		return m_pStream->Seek(m_pStream->Tell() + static_cast<long>(size), SEEK_ORIGIN_SET);
	}

	bool CChunkInput::Seek(long position)
	{
		return position >= 0 && position <= m_iLength && m_pStream->Seek(position, SEEK_ORIGIN_SET);
	}

	uint64_t CChunkInput::Remaining() const
	{
		long position = m_pStream->Tell();
		if (position < 0 || m_iLength < 0 || position >= m_iLength)
			return 0;
		return static_cast<uint64_t>(m_iLength - position);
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
