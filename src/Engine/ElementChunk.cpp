#include "Engine/ElementChunk.h"

#include <strings.h>
#include <tinyxml2.h>

#include "EncodedArgument.h"
#include "Engine/BinaryStream.h"

namespace Vantor3D
{
	namespace
	{
		// XML text is read from the stream in pieces this large.
		constexpr size_t kTextReadPiece = 64 * 1024;

		// The text of an XML document: every byte from the stream's position to its end. The
		// XML parser itself skips a UTF-8 byte-order mark.
		std::string ReadXmlText(Stream* pStream)
		{
			std::string text;
			for (;;)
			{
				size_t done = text.size();
				text.resize(done + kTextReadPiece);
				size_t read = pStream->Read(text.data() + done, kTextReadPiece);
				text.resize(done + read);
				if (read == 0)
					return text;
			}
		}

		// Fills an element chunk from an XML element and, recursively, its child elements.
		bool Associate(CElementChunk& chunk, const tinyxml2::XMLElement& element, int depth)
		{
			if (depth > kMaximumChunkDepth)
				return false;
			chunk.SetName(element.Name());
			const tinyxml2::XMLNode* pFirst = element.FirstChild();
			if (pFirst && pFirst->ToText())
				chunk.SetText(pFirst->Value());
			for (const tinyxml2::XMLAttribute* pAttribute = element.FirstAttribute(); pAttribute;
				pAttribute = pAttribute->Next())
				chunk.SetAttribute(pAttribute->Name(), pAttribute->Value());
			for (const tinyxml2::XMLElement* pChild = element.FirstChildElement(); pChild;
				pChild = pChild->NextSiblingElement())
			{
				auto* pChildChunk = static_cast<CElementChunk*>(chunk.AddChild(std::make_unique<CElementChunk>()));
				if (!Associate(*pChildChunk, *pChild, depth + 1))
					return false;
			}
			return true;
		}

		std::unique_ptr<CElementChunk> LoadXml(Stream* pStream)
		{
			std::string text = ReadXmlText(pStream);
			tinyxml2::XMLDocument document;
			if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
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
			std::unique_ptr<CChunk> pFirst = pRoot->GetChild(0)->Orphan();
			return std::unique_ptr<CElementChunk>(static_cast<CElementChunk*>(pFirst.release()));
		}
	}

	bool CElementChunk::ReadData(Stream* pStream)
	{
		CBinaryReader reader(pStream);
		m_Attributes.clear();
		if (!reader.ReadString(m_Text))
			return false;
		// A count that cannot be read counts as no attributes.
		uint32_t count;
		if (!reader.Read7BitEncodedInt(count))
			return true;
		for (uint32_t i = 0; i < count; ++i)
		{
			tAttributeValue value;
			std::string name;
			if (!reader.Read(&value.type, 1) || !reader.ReadString(name) ||
				!ReadEncodedPayload(reader, value.type, value.payload))
				return false;
			m_Attributes[std::move(name)] = std::move(value);
		}
		return true;
	}

	bool CElementChunk::WriteData(Stream* pStream)
	{
		CBinaryWriter writer(pStream);
		if (!writer.WriteString(m_Text) || m_Attributes.size() > UINT32_MAX ||
			!writer.Write7BitEncodedInt(static_cast<uint32_t>(m_Attributes.size())))
			return false;
		for (const auto& [name, value] : m_Attributes)
		{
			if (!writer.WriteUInt8(value.type) || !writer.WriteString(name) ||
				!WriteEncodedPayload(writer, value.type, value.payload))
				return false;
		}
		return true;
	}

	const char* CElementChunk::Attribute(const char* name, size_t* pLength) const
	{
		if (!name)
			return nullptr;
		auto it = m_Attributes.find(name);
		if (it == m_Attributes.end() || it->second.type != kEncodedStringType)
			return nullptr;
		if (pLength)
			*pLength = it->second.payload.size();
		return it->second.payload.c_str();
	}

	void CElementChunk::SetAttribute(const std::string& name, std::string text)
	{
		m_Attributes[name] = tAttributeValue{kEncodedStringType, std::move(text)};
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
