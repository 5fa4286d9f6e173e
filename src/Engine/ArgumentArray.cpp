/*
 * Implements an ordered array argument value. The typed Add methods wrap each C++ value in a new
 * argument and push it, and null pointers become undefined elements. Add copies a foreign value
 * through CloneElement so the copy carries this array's resolver. The encoding is one count byte,
 * then a type byte and a payload per element, and GetSizeAtDepth computes exactly that layout.
 * Sizing, writing and reading all pass depth + 1 to their elements and stop at
 * kMaximumArgumentDepth, so nesting is bounded.
 */
#include <cstring>

#include "ArgumentCodec.h"
#include "Engine/Argument.h"
#include "Engine/BinaryStream.h"
#include "Engine/Context.h"

namespace Vantor3D
{
	CArgumentArray::CArgumentArray(size_t capacity) : CArgumentContainer(ARGUMENT_ARRAY)
	{
		// Only reserves space; the array starts empty whatever the capacity is.
		m_Elements.reserve(capacity);
	}

	template<class T, class V>
	void CArgumentArray::AddValue(const V& value)
	{
		// Pushes directly rather than through Append, because a freshly built value is never null
		// and needs no undefined substitute.
		m_Elements.push_back(Strong<CArgument>::Adopt(new T(value)));
	}

	void CArgumentArray::AddNull()
	{
		Append(Create(ARGUMENT_NIL));
	}

	void CArgumentArray::AddUndefined()
	{
		Append(Create(ARGUMENT_UNDEFINED));
	}

	void CArgumentArray::AddBoolean(bool value)
	{
		AddValue<CArgumentBoolean>(value);
	}

	void CArgumentArray::AddNumber(int32_t value)
	{
		AddValue<CArgumentInteger>(value);
	}

	void CArgumentArray::AddNumber(int64_t value)
	{
		AddValue<CArgumentLongInteger>(value);
	}

	void CArgumentArray::AddNumber(float value)
	{
		AddValue<CArgumentFloat>(value);
	}

	void CArgumentArray::AddNumber(double value)
	{
		AddValue<CArgumentDouble>(value);
	}

	void CArgumentArray::AddString(const char* text)
	{
		// A null text becomes an empty string; otherwise strlen sets the length, so the text must
		// be NUL-terminated.
		AddString(text, text ? strlen(text) : 0);
	}

	void CArgumentArray::AddString(const char* text, size_t length)
	{
		Append(Strong<CArgument>::Adopt(new CArgumentString(text, length)));
	}

	void CArgumentArray::AddBytes(const uint8_t* data, size_t size)
	{
		Append(Strong<CArgument>::Adopt(new CArgumentBytes(data, size)));
	}

	void CArgumentArray::AddVector2D(const CVector2D& value)
	{
		Append(Strong<CArgument>::Adopt(new CArgumentVector2D(value)));
	}

	void CArgumentArray::AddVector3D(const CVector3D& value)
	{
		Append(Strong<CArgument>::Adopt(new CArgumentVector3D(value)));
	}

	void CArgumentArray::AddObject(CBaseObject* pObject)
	{
		// Adopt takes the reference that CreateArgument hands back. A null object is stored as
		// nil, not undefined.
		Append(pObject ? Strong<CArgument>::Adopt(pObject->CreateArgument()) : Create(ARGUMENT_NIL));
	}

	void CArgumentArray::Add(const CArgument* pValue)
	{
		// Stores a copy rather than sharing pValue; a null or uncloneable value becomes undefined.
		Append(CloneElement(pValue, GetResolver()));
	}

	void CArgumentArray::Append(Strong<CArgument> pValue)
	{
		// Keeps every element non-null, which WriteAtDepth relies on when it calls GetType on each
		// one.
		m_Elements.push_back(pValue ? std::move(pValue) : Create(ARGUMENT_UNDEFINED));
	}

	void CArgumentArray::Clear()
	{
		m_Elements.clear();
	}

	void CArgumentArray::Move(CArgumentArray* pTo)
	{
		// Moving into itself would append to the vector being iterated and then clear it.
		if (pTo == this)
			return;
		for (Strong<CArgument>& pElement : m_Elements)
			pTo->m_Elements.push_back(std::move(pElement));
		// The loop leaves moved-from pointers behind; clearing drops them so this array ends
		// empty.
		m_Elements.clear();
	}

	Strong<CArgumentArray> CArgumentArray::CloneArray() const
	{
		Strong<CArgumentArray> pClone = Strong<CArgumentArray>::Adopt(new CArgumentArray(m_Elements.size()));
		// The resolver is set before any element is added, so each Add clones with it.
		pClone->SetResolver(GetResolver());
		for (const Strong<CArgument>& pElement : m_Elements)
			pClone->Add(pElement);
		return pClone;
	}

	Strong<CArgument> CArgumentArray::Clone() const
	{
		return CloneArray();
	}

	bool CArgumentArray::GetSizeAtDepth(size_t& size, unsigned depth) const
	{
		if (depth >= kMaximumArgumentDepth || m_Elements.size() > kMaximumArrayElements)
			return false;
		// Starts at 1 for the count byte, and each element adds its type byte and payload. For
		// example, payloads of 4 and 8 bytes give 1 + (1+4) + (1+8) = 15.
		size_t total = 1;
		for (const Strong<CArgument>& pElement : m_Elements)
		{
			size_t elementSize;
			if (!GetElementSize(pElement, elementSize, depth + 1))
				return false;
			total += 1 + elementSize;
		}
		size = total;
		return true;
	}

	// The count byte and the elements written always agree: an array the byte cannot count is refused whole.
	bool CArgumentArray::WriteAtDepth(Stream* pStream, unsigned depth) const
	{
		if (depth >= kMaximumArgumentDepth || m_Elements.size() > kMaximumArrayElements)
			return false;
		CBinaryWriter writer(pStream);
		if (!writer.WriteUInt8(static_cast<uint8_t>(m_Elements.size())))
			return false;
		for (const Strong<CArgument>& pElement : m_Elements)
		{
			// The type byte goes before each payload because ReadAtDepth needs it to create the
			// element before reading the payload.
			if (!writer.WriteUInt8(pElement->GetType()) || !WriteElement(pElement, pStream, depth + 1))
				return false;
		}
		return true;
	}

	bool CArgumentArray::ReadAtDepth(Stream* pStream, unsigned depth, tArgumentBudget& budget)
	{
		if (depth >= kMaximumArgumentDepth)
			return false;
		// Clearing first means a failed read leaves only the elements decoded before the failure.
		Clear();
		CBinaryReader reader(pStream);
		uint8_t count;
		// A stream with no count byte decodes as an empty array, and the read succeeds.
		if (!reader.ReadUInt8(count))
			count = 0;
		// Each element costs at least its type byte, so a count of 200 with 10 bytes left reserves
		// only 10 slots.
		m_Elements.reserve(GetDecodeReservation(pStream, count, 1));
		for (unsigned index = 0; index < count; ++index)
		{
			uint8_t type;
			if (!reader.ReadUInt8(type))
				return false;
			Strong<CArgument> pElement = Create(type);
			if (!pElement)
			{
				if (Context* pContext = GetContext())
					pContext->LogWarn("CArgument::Create(%s) - Failed. (Argument %u of %u)", GetArgumentTypeName(type),
						index + 1, static_cast<unsigned>(count));
				return false;
			}
			// The resolver must be in place before ReadElement, so that a network object can be
			// looked up while its id is read.
			pElement->SetResolver(GetResolver());
			if (!ReadElement(pElement, pStream, depth + 1, budget))
				return false;
			m_Elements.push_back(std::move(pElement));
		}
		return true;
	}
}
