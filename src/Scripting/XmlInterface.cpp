/*
 * Gives scripts the XmlElement and XmlDocument classes. Load reads a stream into a tree of
 * CElementChunk objects and wraps the root in a CXmlElement. UpdateCache then moves every element
 * child chunk out of its parent chunk into a child CXmlElement that points back to its parent,
 * down the whole tree. Element properties are read-only getters built from GetElementValue. The
 * attribute methods share GetAttribute, each with its own conversion function.
 */
#include "Scripting/XmlInterface.h"

#include <cstdlib>

#include "Engine/Argument.h"
#include "Engine/Context.h"
#include "Engine/NativeState.h"
#include "Engine/Text.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	namespace
	{
		CXmlInterface* Interface(void* pUser)
		{
			return static_cast<CXmlInterface*>(pUser);
		}

		CXmlElement* ThisElement(CNativeState* pState, void* pUser)
		{
			CXmlElement* pElement = nullptr;
			// Null when the call's this is not an element of the registered class; callers then
			// return false.
			return pState->GetThis(Interface(pUser)->GetElementClass(), &pElement) ? pElement : nullptr;
		}

		bool ConstructElement(CNativeState* pState, int, void* pUser)
		{
			pState->m_RVal.AddObject(Strong<CXmlElement>::Adopt(
				new CXmlElement(Interface(pUser)->GetElementClass(), std::make_unique<CElementChunk>())));
			return true;
		}

		// A read-only property of the element.
		template<void (*Get)(CNativeState* pState, const CXmlElement& element)>
		bool GetElementValue(CNativeState* pState, int, void* pUser)
		{
			CXmlElement* pElement = ThisElement(pState, pUser);
			if (!pElement)
				return false;
			Get(pState, *pElement);
			return true;
		}

		void GetName(CNativeState* pState, const CXmlElement& element)
		{
			const std::string& name = element.GetChunk().GetName();
			pState->m_RVal.AddString(name.data(), name.size());
		}

		void GetText(CNativeState* pState, const CXmlElement& element)
		{
			const std::string& text = element.GetChunk().GetText();
			pState->m_RVal.AddString(text.data(), text.size());
		}

		// A copy: scripts read the attributes, they do not change the document through them.
		void GetAttributes(CNativeState* pState, const CXmlElement& element)
		{
			pState->m_RVal.Add(element.GetChunk().GetAttributes());
		}

		void GetParent(CNativeState* pState, const CXmlElement& element)
		{
			pState->m_RVal.AddObject(element.GetParent());
		}

		void GetChildrenCount(CNativeState* pState, const CXmlElement& element)
		{
			// The count covers the children built by UpdateCache, which takes element chunks only.
			pState->m_RVal.AddNumber(static_cast<int64_t>(element.GetChildren().size()));
		}

		void GetChildren(CNativeState* pState, const CXmlElement& element)
		{
			Strong<CArgumentArray> pChildren =
				Strong<CArgumentArray>::Adopt(new CArgumentArray(element.GetChildren().size()));
			for (const Strong<CXmlElement>& pChild : element.GetChildren())
				pChildren->AddObject(pChild);
			pState->m_RVal.Append(std::move(pChildren));
		}

		bool ClearElement(CNativeState* pState, int, void* pUser)
		{
			CXmlElement* pElement = ThisElement(pState, pUser);
			if (!pElement)
				return false;
			// Only the cached children are dropped; the element's chunk, name, text and attributes
			// stay.
			pElement->Clear();
			return true;
		}

		// The attribute getters: the attribute's text goes to Convert, which adds the result
		// or refuses the text; a missing or refused attribute is the script's error.
		template<bool (*Convert)(CNativeState* pState, const char* text, size_t length)>
		bool GetAttribute(CNativeState* pState, int, void* pUser)
		{
			CXmlElement* pElement = ThisElement(pState, pUser);
			if (!pElement)
				return false;
			const char* name = pState->CheckString(0);
			if (!name)
				return false;
			size_t length = 0;
			const char* text = pElement->GetChunk().Attribute(name, &length);
			if (!text || !Convert(pState, text, length))
				return pState->Error("attribute %s doesn't exist", name);
			return true;
		}

		bool ToString(CNativeState* pState, const char* text, size_t length)
		{
			pState->m_RVal.AddString(text, length);
			return true;
		}

		bool ToBoolean(CNativeState* pState, const char* text, size_t)
		{
			bool value;
			// Text that ParseBoolean rejects makes the getter report an error.
			if (!ParseBoolean(text, value))
				return false;
			pState->m_RVal.AddBoolean(value);
			return true;
		}

		// Leading digits count; text that does not start with a number is 0.
		bool ToInteger(CNativeState* pState, const char* text, size_t)
		{
			// Base 10 only, so "0x10" gives 0 and "12abc" gives 12; strtol clamps values beyond
			// the range of long.
			pState->m_RVal.AddNumber(static_cast<int64_t>(strtol(text, nullptr, 10)));
			return true;
		}

		bool ToFloat(CNativeState* pState, const char* text, size_t)
		{
			// Parsed as a double and narrowed to float, so "3.5kg" gives 3.5.
			pState->m_RVal.AddNumber(static_cast<float>(strtod(text, nullptr)));
			return true;
		}

		CXmlDocument* ThisDocument(CNativeState* pState, void* pUser)
		{
			CXmlDocument* pDocument = nullptr;
			return pState->GetThis(Interface(pUser)->GetDocumentClass(), &pDocument) ? pDocument : nullptr;
		}

		bool ConstructDocument(CNativeState* pState, int, void* pUser)
		{
			pState->m_RVal.AddObject(Strong<CXmlDocument>::Adopt(new CXmlDocument(Interface(pUser)->GetDocumentClass())));
			return true;
		}

		bool GetRootElement(CNativeState* pState, int, void* pUser)
		{
			CXmlDocument* pDocument = ThisDocument(pState, pUser);
			if (!pDocument)
				return false;
			pState->m_RVal.AddObject(pDocument->GetRootElement());
			return true;
		}

		// A failed load keeps the document's previous root.
		bool LoadDocument(CNativeState* pState, int, void* pUser)
		{
			CXmlDocument* pDocument = ThisDocument(pState, pUser);
			if (!pDocument)
				return false;
			Stream* pStream = pState->CheckStream(0);
			if (!pStream)
				return false;
			// Null when the stream is too large or does not parse.
			Strong<CXmlElement> pRoot = Interface(pUser)->Load(pStream);
			bool loaded = pRoot != nullptr;
			if (loaded)
				pDocument->SetRootElement(std::move(pRoot));
			// The script learns whether the load worked from the result, not from an error.
			pState->m_RVal.AddBoolean(loaded);
			return true;
		}
	}

	CXmlElement::CXmlElement(ReflectedClass* pClass, std::unique_ptr<CElementChunk> pChunk) : m_pChunk(std::move(pChunk))
	{
		SetReflectedClass(pClass);
	}

	void CXmlElement::UpdateCache()
	{
		// The child chunks are taken from the back, where taking one moves no other.
		std::vector<Strong<CXmlElement>> children;
		// Walks from the last child down to the first.
		for (size_t i = m_pChunk->GetChildCount(); i-- > 0;)
		{
			// Chunks that are not elements stay in the parent chunk.
			if (!dynamic_cast<CElementChunk*>(m_pChunk->GetChild(i)))
				continue;
			std::unique_ptr<CChunk> pChunk = m_pChunk->GetChild(i)->Orphan();
			// The child uses the same reflected class as this element.
			Strong<CXmlElement> pChild = Strong<CXmlElement>::Adopt(new CXmlElement(GetReflectedClass(),
				std::unique_ptr<CElementChunk>(static_cast<CElementChunk*>(pChunk.release()))));
			pChild->m_pParent = this;
			// The recursion builds the whole subtree before the child is stored.
			pChild->UpdateCache();
			children.push_back(std::move(pChild));
		}
		// Reversed so m_Children follows chunk order: children a, other, b are taken as b then a,
		// and stored as a, b.
		m_Children.assign(children.rbegin(), children.rend());
	}

	void CXmlElement::Clear()
	{
		// Parent pointers are cleared first, so detached children no longer point at this element.
		for (const Strong<CXmlElement>& pChild : m_Children)
			pChild->m_pParent = nullptr;
		m_Children.clear();
	}

	Strong<CXmlElement> CXmlInterface::Load(Stream* pStream)
	{
		long length = pStream->GetLength();
		long position = pStream->Tell();
		// length minus position is what remains to be read. A negative length or position means
		// the query failed, and it is refused too.
		if (length < 0 || position < 0 || length - position > kMaximumDocumentSize)
		{
			GetContext()->LogWarn("XmlDocument.load: documents larger than 16 MiB are refused");
			return nullptr;
		}
		std::unique_ptr<CElementChunk> pChunk = CElementChunk::Load(pStream);
		if (!pChunk)
			return nullptr;
		Strong<CXmlElement> pRoot = Strong<CXmlElement>::Adopt(new CXmlElement(m_pElementClass, std::move(pChunk)));
		// The root has no parent; its whole subtree is built here.
		pRoot->UpdateCache();
		return pRoot;
	}

	void CXmlInterface::RegisterFunctions(CScripting* pScripting)
	{
		ReflectedNamespace& global = pScripting->GetGlobal();
		m_pElementClass = global.NewClass("XmlElement");
		ReflectedClass* pElement = m_pElementClass;
		pElement->RegisterConstructor("t", ConstructElement, this);
		// Each property has a getter and no setter, so scripts cannot assign to it.
		pElement->AddProperty(this, "name", ARGUMENT_STRING, GetElementValue<GetName>, nullptr);
		pElement->AddProperty(this, "text", ARGUMENT_STRING, GetElementValue<GetText>, nullptr);
		pElement->AddProperty(this, "attributes", ARGUMENT_MAP, GetElementValue<GetAttributes>, nullptr);
		pElement->AddProperty(this, "parent", ARGUMENT_OBJECT, GetElementValue<GetParent>, nullptr);
		pElement->AddProperty(this, "childrenCount", ARGUMENT_INTEGER, GetElementValue<GetChildrenCount>, nullptr);
		pElement->AddProperty(this, "children", ARGUMENT_ARRAY, GetElementValue<GetChildren>, nullptr);
		pElement->RegisterFunction("clear", "t", ClearElement, this);
		pElement->RegisterFunction("getStringAttribute", "ts", GetAttribute<ToString>, this);
		pElement->RegisterFunction("getBoolAttribute", "ts", GetAttribute<ToBoolean>, this);
		pElement->RegisterFunction("getIntegerAttribute", "ts", GetAttribute<ToInteger>, this);
		pElement->RegisterFunction("getFloatAttribute", "ts", GetAttribute<ToFloat>, this);

		m_pDocumentClass = global.NewClass("XmlDocument");
		m_pDocumentClass->RegisterConstructor("t", ConstructDocument, this);
		m_pDocumentClass->AddProperty(this, "rootElement", ARGUMENT_OBJECT, GetRootElement, nullptr);
		m_pDocumentClass->RegisterFunction("load", "tx", LoadDocument, this);
	}
}
