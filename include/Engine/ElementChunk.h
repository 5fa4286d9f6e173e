#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "Engine/Argument.h"
#include "Engine/Chunk.h"

namespace Vantor3D
{
	class Stream;

	// A named element with text, attributes and child elements: what XML documents, meta
	// files, map files and the configuration file are read into.
	class CElementChunk : public CChunk
	{
	public:
		CElementChunk() : CChunk(CHUNK_ELEMENT) {}

		// The data: the text as a string value, then the attributes as an argument map.
		bool ReadData(Stream* pStream) override;
		bool WriteData(Stream* pStream) override;

		const std::string& GetText() const { return m_Text; }
		void SetText(std::string text) { m_Text = std::move(text); }

		// The attribute's text if it exists and is a string value, else null; pLength (when
		// given) receives the text's length.
		const char* Attribute(const char* name, size_t* pLength = nullptr) const;
		// Sets (or replaces) a string attribute.
		void SetAttribute(std::string_view name, std::string text);
		// Attribute name (case-sensitive) to value; attributes read from XML are all strings.
		CArgumentMap* GetAttributes() const { return m_pAttributes; }

		// Reads a chunk file or, when the stream does not start with a chunk file header, XML
		// text. Returns the root element, or null when the input cannot be read as either.
		static std::unique_ptr<CElementChunk> Load(Stream* pStream);

	private:
		std::string m_Text;
		Strong<CArgumentMap> m_pAttributes = Strong<CArgumentMap>::Adopt(new CArgumentMap());
	};

	// The first direct child of pParent at or after startIndex that is an element whose name
	// equals name ignoring case; null otherwise. Callers iterate by passing the found child's
	// index + 1.
	CElementChunk* FindChunk(const CChunk* pParent, size_t startIndex, const char* name);
}
