/*
 * Reads a tree of typed chunks from a chunk input. Each chunk reads its name, passes its data
 * bytes to its type's ReadData through a range stream, then reads its children, creating each from
 * its type id through the CChunkTypes registry. Version 6 lays the header out differently, with a
 * header size, a children offset and a 16-bit child count, and ReadBody picks the layout from the
 * input's version. Children inherit their parent's version, and AddChild and Orphan keep each
 * child's index equal to its slot.
 */
#include "Engine/Chunk.h"

#include "ChunkInput.h"
#include "Engine/BinaryStream.h"
#include "Engine/ElementChunk.h"
#include "Engine/RecordStream.h"

namespace Vantor3D
{
	namespace
	{
		// Version 6 counts a one-byte name length in the header size.
		constexpr uint32_t kVersion6NameLengthSize = 1;
		// Version 6 counts its children offset from the end of the offset field, so the data
		// size field is part of it.
		constexpr uint32_t kVersion6DataSizeField = 4;

		// Everything left in a stream.
		template<class Container>
		bool ReadRemaining(Stream* pStream, Container& out)
		{
			// Sizes out to all remaining bytes and fails unless reading ends exactly at the end of
			// the stream.
			CRecordReader reader(pStream);
			out.resize(reader.Remaining());
			return reader.Bytes(out.data(), out.size()) && reader.IsAtEnd();
		}
	}

	CChunk::CChunk(uint32_t type) : m_uiType(type)
	{
	}

	CChunk::~CChunk() = default;

	bool CChunk::ReadData(Stream*)
	{
		return true;
	}

	bool CChunk::WriteData(Stream*)
	{
		return true;
	}

	void CChunk::Process()
	{
	}

	CChunk* CChunk::AddChild(std::unique_ptr<CChunk> pChild)
	{
		// The index is the slot the child is about to take.
		pChild->m_uiIndex = static_cast<uint32_t>(m_Children.size());
		pChild->m_uiVersion = m_uiVersion;
		pChild->m_pParent = this;
		m_Children.push_back(std::move(pChild));
		return m_Children.back().get();
	}

	std::unique_ptr<CChunk> CChunk::Orphan()
	{
		if (!m_pParent)
			return nullptr;
		std::vector<std::unique_ptr<CChunk>>& siblings = m_pParent->m_Children;
		// Orphan relies on m_uiIndex matching the slot, and every later sibling is renumbered. For
		// example, removing index 1 of four turns indices 2 and 3 into 1 and 2.
		std::unique_ptr<CChunk> pSelf = std::move(siblings[m_uiIndex]);
		siblings.erase(siblings.begin() + m_uiIndex);
		for (size_t i = m_uiIndex; i < siblings.size(); ++i)
			siblings[i]->m_uiIndex = static_cast<uint32_t>(i);
		m_pParent = nullptr;
		m_uiIndex = 0;
		return pSelf;
	}

	bool CChunk::Read(CChunkInput& input, int depth)
	{
		// Depth is checked and the chunk counted before any of its bytes are read.
		if (depth > kMaximumChunkDepth || !input.CountChunk())
			return false;
		uint32_t childCount;
		if (!ReadBody(input, childCount))
			return false;
		return ReadChildren(input, childCount, depth);
	}

	bool CChunk::ReadBody(CChunkInput& input, uint32_t& childCount)
	{
		if (input.GetVersion() == 6)
			return ReadVersion6Body(input, childCount);
		uint32_t dataSize;
		// Layout for versions after 6: name, 32-bit data size, data, 32-bit child count.
		return input.ReadName(m_Name) && input.ReadUInt32(dataSize) && ReadDataRange(input, dataSize) &&
			input.ReadUInt32(childCount);
	}

	bool CChunk::ReadVersion6Body(CChunkInput& input, uint32_t& childCount)
	{
		uint16_t headerSize;
		if (!input.ReadUInt16(headerSize) || !input.ReadName(m_Name))
			return false;
		// The header size includes the name and its one length byte, and the rest is skipped. For
		// example, headerSize 10 with name "abc" skips 6 bytes.
		uint64_t nameSize = m_Name.size() + kVersion6NameLengthSize;
		if (headerSize < nameSize || !input.Skip(headerSize - nameSize))
			return false;
		uint32_t childrenOffset;
		uint32_t dataSize;
		if (!input.ReadUInt32(childrenOffset) || !input.ReadUInt32(dataSize))
			return false;
		// The children cannot start inside the data.
		if (childrenOffset < kVersion6DataSizeField || childrenOffset - kVersion6DataSizeField < dataSize)
			return false;
		uint16_t count;
		// After the data, the gap up to the children is skipped. For example, childrenOffset 24
		// with 16 data bytes skips 24 - 4 - 16 = 4 bytes before the 16-bit count.
		if (!ReadDataRange(input, dataSize) || !input.Skip(childrenOffset - kVersion6DataSizeField - dataSize) ||
			!input.ReadUInt16(count))
			return false;
		childCount = count;
		return true;
	}

	bool CChunk::ReadDataRange(CChunkInput& input, uint32_t size)
	{
		// A size larger than what is left is refused before any range stream is made.
		if (size > input.Remaining())
			return false;
		long start = input.Tell();
		auto pRange = Strong<CStreamRangeStream>::Adopt(new CStreamRangeStream(input.GetStream(), start, size));
		if (!ReadData(pRange))
			return false;
		// Whatever the type consumed, reading goes on after its data.
		return input.Seek(start + static_cast<long>(size));
	}

	bool CChunk::ReadChildren(CChunkInput& input, uint32_t childCount, int depth)
	{
		// A count the remaining bytes cannot hold, or more chunks than a file may have, is
		// refused before anything is reserved.
		if (childCount > input.Remaining() / input.MinimumChunkSize() || childCount > input.ChunksLeft())
			return false;
		m_Children.reserve(childCount);
		for (uint32_t i = 0; i < childCount; ++i)
		{
			uint32_t type;
			if (!input.ReadUInt32(type))
				return false;
			// Create supplies a chunk even for an unknown type, so this fails only when a factory
			// returns null.
			std::unique_ptr<CChunk> pChild = CChunkTypes::Get().Create(type);
			if (!pChild)
				return false;
			// These are set before Read so the child already sits in the tree while its own data
			// and children are read. If the read fails the child is dropped, while earlier
			// siblings stay in m_Children.
			pChild->m_uiIndex = i;
			pChild->m_uiVersion = m_uiVersion;
			pChild->m_pParent = this;
			if (!pChild->Read(input, depth + 1))
				return false;
			m_Children.push_back(std::move(pChild));
		}
		return true;
	}

	bool CDataChunk::ReadData(Stream* pStream)
	{
		return ReadRemaining(pStream, m_Data);
	}

	bool CDataChunk::WriteData(Stream* pStream)
	{
		return CBinaryWriter(pStream).Write(m_Data.data(), m_Data.size());
	}

	bool CHistoryChunk::ReadData(Stream* pStream)
	{
		return ReadRemaining(pStream, m_Text);
	}

	bool CHistoryChunk::WriteData(Stream* pStream)
	{
		return CBinaryWriter(pStream).Write(m_Text.data(), m_Text.size());
	}

	CChunkTypes::CChunkTypes()
	{
		m_DirectTypes[CHUNK_DATA] = &MakeChunk<CDataChunk>;
		m_DirectTypes[CHUNK_HISTORY] = &MakeChunk<CHistoryChunk>;
		m_DirectTypes[CHUNK_ELEMENT] = &MakeChunk<CElementChunk>;
	}

	CChunkTypes& CChunkTypes::Get()
	{
		// The function-local static is built once, on first use.
		static CChunkTypes s_Types;
		return s_Types;
	}

	void CChunkTypes::RegisterCustomChunk(uint32_t type, ChunkFactory factory)
	{
		// Small ids go to the direct table, where they can override even the built-in entries;
		// larger ids go to the map.
		if (type < kDirectTypes)
			m_DirectTypes[type] = factory;
		else
			m_CustomTypes[type] = factory;
	}

	std::unique_ptr<CChunk> CChunkTypes::Create(uint32_t type) const
	{
		ChunkFactory factory = nullptr;
		if (type < kDirectTypes)
		{
			factory = m_DirectTypes[type];
		}
		else
		{
			auto it = m_CustomTypes.find(type);
			if (it != m_CustomTypes.end())
				factory = it->second;
		}
		// A type with no factory falls back to CDataChunk, which keeps its bytes raw. The type is
		// set afterwards so the chunk keeps the id read from the file.
		std::unique_ptr<CChunk> pChunk = factory ? factory() : std::make_unique<CDataChunk>();
		if (pChunk)
			pChunk->m_uiType = type;
		return pChunk;
	}
}
