#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vantor3D
{
	class Stream;
	class CChunkInput;

	// Type ids of the chunks the engine knows.
	enum eChunkType : uint32_t
	{
		CHUNK_ROOT = 0, // the implied holder of a file's top-level chunks, never read by id
		CHUNK_DATA = 1,
		CHUNK_IMAGE_DATA = 5,
		CHUNK_HISTORY = 21,
		CHUNK_TEXTURE = 72,
		CHUNK_ELEMENT = 93,
	};

	// Chunks nest no deeper than XML elements may (the XML parser's own limit), so both
	// forms of a document accept the same trees and reading never exhausts the stack.
	constexpr int kMaximumChunkDepth = 100;

	// A node of a chunk file: a name, type-specific data and owned children.
	class CChunk
	{
	public:
		explicit CChunk(uint32_t type);
		virtual ~CChunk();
		CChunk(const CChunk&) = delete;
		CChunk& operator=(const CChunk&) = delete;

		// Reads the chunk's data from a stream that holds exactly the data.
		virtual bool ReadData(Stream* pStream);
		// Writes the data in the form ReadData reads.
		virtual bool WriteData(Stream* pStream);
		virtual void Process();

		uint32_t GetIndex() const { return m_uiIndex; }
		uint32_t GetVersion() const { return m_uiVersion; }
		uint32_t GetType() const { return m_uiType; }
		CChunk* GetParent() const { return m_pParent; }

		const std::string& GetName() const { return m_Name; }
		void SetName(std::string name) { m_Name = std::move(name); }

		size_t GetChildCount() const { return m_Children.size(); }
		CChunk* GetChild(size_t index) const { return index < m_Children.size() ? m_Children[index].get() : nullptr; }

		// Appends a child, which takes its position as index and this chunk's version.
		CChunk* AddChild(std::unique_ptr<CChunk> pChild);
		// Detaches the chunk from its parent and hands it to the caller; null for a chunk
		// without a parent (its owner is whoever holds it already).
		std::unique_ptr<CChunk> Orphan();

		// Reads the chunk's body (name, data, children) in the layout of its version.
		bool Read(CChunkInput& input, int depth);

	private:
		friend class CChunkTypes;
		friend class CRootChunk;

		bool ReadBody(CChunkInput& input, uint32_t& childCount);
		bool ReadVersion6Body(CChunkInput& input, uint32_t& childCount);
		bool ReadDataRange(CChunkInput& input, uint32_t size);
		bool ReadChildren(CChunkInput& input, uint32_t childCount, int depth);

		uint32_t m_uiIndex = 0;
		uint32_t m_uiVersion = 0;
		uint32_t m_uiType;
		CChunk* m_pParent = nullptr;
		std::string m_Name;
		std::vector<std::unique_ptr<CChunk>> m_Children;
	};

	// Raw bytes; also what a chunk of an unregistered type is read as (keeping its id).
	class CDataChunk : public CChunk
	{
	public:
		CDataChunk() : CChunk(CHUNK_DATA) {}

		bool ReadData(Stream* pStream) override;
		bool WriteData(Stream* pStream) override;

		const std::vector<uint8_t>& GetData() const { return m_Data; }
		void SetData(std::vector<uint8_t> data) { m_Data = std::move(data); }

	private:
		std::vector<uint8_t> m_Data;
	};

	// Text: the whole data as characters.
	class CHistoryChunk : public CChunk
	{
	public:
		CHistoryChunk() : CChunk(CHUNK_HISTORY) {}

		bool ReadData(Stream* pStream) override;
		bool WriteData(Stream* pStream) override;

		const std::string& GetText() const { return m_Text; }
		void SetText(std::string text) { m_Text = std::move(text); }

	private:
		std::string m_Text;
	};

	// The unnamed chunk that holds a file's top-level chunks.
	class CRootChunk : public CChunk
	{
	public:
		CRootChunk() : CChunk(CHUNK_ROOT) {}

		// Whether the stream, from its position, starts with the header of a chunk file this
		// engine reads. The position is left unchanged.
		static bool IsChunkFile(Stream* pStream);
		// Reads a whole chunk file from the stream's position; null on any failure.
		static std::unique_ptr<CRootChunk> Load(Stream* pStream);
	};

	// Creates a chunk for a type id.
	using ChunkFactory = std::unique_ptr<CChunk> (*)();

	template<class T>
	std::unique_ptr<CChunk> MakeChunk()
	{
		return std::make_unique<T>();
	}

	// The one registry of chunk types, filled at program start and only read afterwards.
	class CChunkTypes
	{
	public:
		static CChunkTypes& Get();

		void RegisterCustomChunk(uint32_t type, ChunkFactory factory);
		// A new chunk of the type (null if its factory made none); an id without a factory
		// gives a data chunk keeping the id.
		std::unique_ptr<CChunk> Create(uint32_t type) const;

	private:
		// Ids below this sit in a direct table, larger ones in a hash map.
		static constexpr uint32_t kDirectTypes = 100;

		CChunkTypes();

		std::array<ChunkFactory, kDirectTypes> m_DirectTypes{};
		std::unordered_map<uint32_t, ChunkFactory> m_CustomTypes;
	};
}
