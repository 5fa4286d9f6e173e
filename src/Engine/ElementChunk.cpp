/*
 * Builds trees of element chunks either from the engine's chunk file format or from XML, and reads
 * and writes an element's text and attributes. Load tells the two formats apart by content. XML
 * elements map to chunks depth first, with every attribute stored as a string argument.
 */
#include "Engine/ElementChunk.h"

#include <strings.h>
#include <tinyxml2.h>

#include "Engine/BinaryStream.h"
#include "Engine/RecordStream.h"
#include "Engine/Text.h"

namespace Vantor3D
{
	namespace
	{
		// Fills an element chunk from an XML element and, recursively, its child elements.
		bool Associate(CElementChunk& chunk, const tinyxml2::XMLElement& element, int depth)
		{
			// The root is depth 0, so a tree more than kMaximumChunkDepth levels deep fails as a
			// whole.
			if (depth > kMaximumChunkDepth)
				return false;
			chunk.SetName(element.Name());
			const tinyxml2::XMLNode* pFirst = element.FirstChild();
			// Only a text node that comes first is kept; text that follows a child element is not.
			if (pFirst && pFirst->ToText())
				chunk.SetText(pFirst->Value());
			for (const tinyxml2::XMLAttribute* pAttribute = element.FirstAttribute(); pAttribute;
				 pAttribute = pAttribute->Next())
				chunk.SetAttribute(pAttribute->Name(), pAttribute->Value());
			for (const tinyxml2::XMLElement* pChild = element.FirstChildElement(); pChild;
				 pChild = pChild->NextSiblingElement())
			{
				// The child is attached before it is filled, so on failure the partial tree goes
				// with the root that LoadXml drops.
				auto* pChildChunk = static_cast<CElementChunk*>(chunk.AddChild(std::make_unique<CElementChunk>()));
				if (!Associate(*pChildChunk, *pChild, depth + 1))
					return false;
			}
			return true;
		}

		std::unique_ptr<CElementChunk> LoadXml(Stream* pStream)
		{
			// The text reader takes care of the byte-order mark and of UTF-16 text.
			CTextReader reader(pStream);
			if (!reader.Load())
				return nullptr;
			tinyxml2::XMLDocument document;
			if (document.Parse(reader.GetText(), reader.GetTextLength()) != tinyxml2::XML_SUCCESS)
				return nullptr;
			const tinyxml2::XMLElement* pRoot = document.FirstChildElement();
			if (!pRoot)
				return nullptr;
			auto pChunk = std::make_unique<CElementChunk>();
			if (!Associate(*pChunk, *pRoot, 0))
				return nullptr;
			return pChunk;
		}

		std::unique_ptr<CElementChunk> LoadChunkFile(Stream* pStream)
		{
			std::unique_ptr<CRootChunk> pRoot = CRootChunk::Load(pStream);
			if (!pRoot || !dynamic_cast<CElementChunk*>(pRoot->GetChild(0)))
				return nullptr;
			// Orphan detaches the element so it outlives the root chunk, which is destroyed on
			// return.
			std::unique_ptr<CChunk> pFirst = pRoot->GetChild(0)->Orphan();
			return std::unique_ptr<CElementChunk>(static_cast<CElementChunk*>(pFirst.release()));
		}
	}

	bool CElementChunk::ReadData(Stream* pStream)
	{
		// Old attributes are cleared so a reused chunk does not keep them. Text is read before
		// attributes, the same order WriteData uses.
		m_pAttributes->Clear();
		return CRecordReader(pStream).String(m_Text) && m_pAttributes->Read(pStream);
	}

	bool CElementChunk::WriteData(Stream* pStream)
	{
		return CBinaryWriter(pStream).WriteString(m_Text) && m_pAttributes->Write(pStream);
	}

	const char* CElementChunk::Attribute(const char* name, size_t* pLength) const
	{
		CArgument* pValue = name ? m_pAttributes->Get(name) : nullptr;
		// Null for a null or unknown name and for an attribute that is not a string; pLength is
		// optional.
		if (!pValue || pValue->GetType() != ARGUMENT_STRING)
			return nullptr;
		auto* pString = static_cast<CArgumentString*>(pValue);
		if (pLength)
			*pLength = pString->GetLength();
		return pString->GetString();
	}

	void CElementChunk::SetAttribute(std::string_view name, std::string text)
	{
		m_pAttributes->Set(name, Strong<CArgument>::Adopt(new CArgumentString(std::move(text))));
	}

	std::unique_ptr<CElementChunk> CElementChunk::Load(Stream* pStream)
	{
		if (CRootChunk::IsChunkFile(pStream))
			return LoadChunkFile(pStream);
		return LoadXml(pStream);
	}

	CElementChunk* FindChunk(const CChunk* pParent, size_t startIndex, const char* name)
	{
		for (size_t i = startIndex; i < pParent->GetChildCount(); ++i)
		{
			auto* pElement = dynamic_cast<CElementChunk*>(pParent->GetChild(i));
			if (pElement && strcasecmp(pElement->GetName().c_str(), name) == 0)
				return pElement;
		}
		return nullptr;
	}
}
