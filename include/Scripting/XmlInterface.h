#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Engine/ElementChunk.h"
#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CScripting;
	class ReflectedClass;
	class Stream;

	// An element of an XML document as scripts see it ("XmlElement"). Each element owns its
	// own chunk (name, text, attributes) and holds its child elements; the parent is only
	// observed. A child a script keeps therefore stays whole when its parent, its document or
	// the parent's clear lets go of it: it is then a detached element whose parent is null.
	class CXmlElement : public CBaseObject
	{
	public:
		CXmlElement(ReflectedClass* pClass, std::unique_ptr<CElementChunk> pChunk);

		const CElementChunk& GetChunk() const { return *m_pChunk; }
		// Null for a root or a detached element.
		CXmlElement* GetParent() const { return m_pParent; }
		const std::vector<Strong<CXmlElement>>& GetChildren() const { return m_Children; }

		// Makes an element of every child element chunk, in order, and of their children in
		// turn; each takes its chunk over from this element's chunk.
		void UpdateCache();
		// Lets go of every child; those still held elsewhere become detached.
		void Clear();

	private:
		std::unique_ptr<CElementChunk> m_pChunk;
		Weak<CXmlElement> m_pParent;
		std::vector<Strong<CXmlElement>> m_Children;
	};

	// An XML document as scripts see it ("XmlDocument"): the root element once loaded.
	class CXmlDocument : public CBaseObject
	{
	public:
		explicit CXmlDocument(ReflectedClass* pClass) { SetReflectedClass(pClass); }

		CXmlElement* GetRootElement() const { return m_pRootElement; }
		void SetRootElement(Strong<CXmlElement> pRoot) { m_pRootElement = std::move(pRoot); }

	private:
		Strong<CXmlElement> m_pRootElement;
	};

	// The "XmlDocument" and "XmlElement" classes of the script interface.
	class CXmlInterface
	{
	public:
		// A document is read whole into memory and expanded into an object per element, so
		// its size is capped.
		static constexpr long kMaximumDocumentSize = 16L * 1024 * 1024;

		void RegisterFunctions(CScripting* pScripting);

		// Reads XML text or a chunk file from the stream's position into a tree of elements;
		// null when the stream is too large or cannot be read.
		Strong<CXmlElement> Load(Stream* pStream);

		ReflectedClass* GetDocumentClass() const { return m_pDocumentClass; }
		ReflectedClass* GetElementClass() const { return m_pElementClass; }

	private:
		ReflectedClass* m_pDocumentClass = nullptr;
		ReflectedClass* m_pElementClass = nullptr;
	};
}
