/*
 * Defines the shared behaviour of script argument values. A type code gets a printable name here,
 * and a factory turns that code into the matching argument subclass. An object argument can be
 * converted back to its object, with an optional class check. Nil and undefined use the base
 * class's empty read, size, write and clone. Containers read each element through a budget that
 * counts how many elements and how many bytes they take in.
 */
#include "Engine/Argument.h"

#include "Engine/Reflection.h"
#include "Engine/VantorStream.h"

namespace Vantor3D
{
	// Indexed by the type code itself, so the entries must stay in the same order as the ARGUMENT_
	// values.
	const char* const g_rgpszArgumentTypes[kArgumentTypeCount] = {
		"ARGUMENT_NIL",
		"ARGUMENT_BOOLEAN",
		"ARGUMENT_STRING",
		"ARGUMENT_TABLE",
		"ARGUMENT_INTEGER",
		"ARGUMENT_FLOAT",
		"ARGUMENT_NETOBJECT",
		"ARGUMENT_OBJECT",
		"ARGUMENT_VECTOR2D",
		"ARGUMENT_VECTOR3D",
		"ARGUMENT_VECTOR4D",
		"ARGUMENT_MATRIX4X4",
		"ARGUMENT_UNDEFINED",
		"ARGUMENT_LUAREF",
		"ARGUMENT_JSVALUE",
		"ARGUMENT_LONGINTEGER",
		"ARGUMENT_DOUBLE",
		"ARGUMENT_ARRAY",
		"ARGUMENT_MAP",
		"ARGUMENT_FUNCTION",
		"ARGUMENT_SQREF",
		"ARGUMENT_BYTES",
	};

	const char* GetArgumentTypeName(uint8_t type)
	{
		// A code past the table, for example one read from a stream, gives a fixed name instead of
		// reading out of bounds.
		return type < kArgumentTypeCount ? g_rgpszArgumentTypes[type] : "ARGUMENT_UNKNOWN";
	}

	Strong<CArgument> CArgument::Create(uint8_t type)
	{
		// Only the codes listed here are built; any other code, including ARGUMENT_OBJECT,
		// ARGUMENT_TABLE and ARGUMENT_VECTOR4D, gives null, and callers must check for it.
		switch (type)
		{
			case ARGUMENT_NIL:
			case ARGUMENT_UNDEFINED: return Strong<CArgument>::Adopt(new CArgument(type));
			case ARGUMENT_BOOLEAN: return Strong<CArgument>::Adopt(new CArgumentBoolean());
			case ARGUMENT_STRING: return Strong<CArgument>::Adopt(new CArgumentString());
			case ARGUMENT_INTEGER: return Strong<CArgument>::Adopt(new CArgumentInteger());
			case ARGUMENT_FLOAT: return Strong<CArgument>::Adopt(new CArgumentFloat());
			case ARGUMENT_NETOBJECT: return Strong<CArgument>::Adopt(new CArgumentNetObject());
			case ARGUMENT_VECTOR2D: return Strong<CArgument>::Adopt(new CArgumentVector2D());
			case ARGUMENT_VECTOR3D: return Strong<CArgument>::Adopt(new CArgumentVector3D());
			case ARGUMENT_MATRIX4X4: return Strong<CArgument>::Adopt(new CArgumentMatrix4x4());
			case ARGUMENT_LONGINTEGER: return Strong<CArgument>::Adopt(new CArgumentLongInteger());
			case ARGUMENT_DOUBLE: return Strong<CArgument>::Adopt(new CArgumentDouble());
			case ARGUMENT_ARRAY: return Strong<CArgument>::Adopt(new CArgumentArray());
			case ARGUMENT_MAP: return Strong<CArgument>::Adopt(new CArgumentMap());
			case ARGUMENT_FUNCTION: return Strong<CArgument>::Adopt(new CArgumentFunction());
			case ARGUMENT_BYTES: return Strong<CArgument>::Adopt(new CArgumentBytes());
			default: return nullptr;
		}
	}

	bool CArgument::IsNumber() const
	{
		return m_Type == ARGUMENT_INTEGER || m_Type == ARGUMENT_FLOAT || m_Type == ARGUMENT_LONGINTEGER ||
			m_Type == ARGUMENT_DOUBLE;
	}

	bool CArgument::IsObject() const
	{
		return m_Type == ARGUMENT_NETOBJECT || m_Type == ARGUMENT_OBJECT;
	}

	CBaseObject* CArgument::ToObject(ReflectedClass* pClass) const
	{
		VANTOR_ASSERT(IsObject());
		if (!IsObject())
			return nullptr;
		CBaseObject* pObject = static_cast<const CArgumentObject*>(this)->GetObject();
		// A null object passes through unchanged, and a null pClass skips the class check.
		if (!pObject || !pClass)
			return pObject;
		ReflectedClass* pObjectClass = pObject->GetReflectedClass();
		// The object's class must derive from pClass, or the result is null rather than an object
		// of the wrong type.
		return pObjectClass && pObjectClass->IsA(pClass) ? pObject : nullptr;
	}

	// Nil and undefined have no payload.
	bool CArgument::Read(Stream*)
	{
		return true;
	}

	bool CArgument::GetSize(size_t& size) const
	{
		size = 0;
		return true;
	}

	bool CArgument::Write(Stream*) const
	{
		return true;
	}

	Strong<CArgument> CArgument::Clone() const
	{
		// Copies only the type, which is enough for nil and undefined since they carry no payload.
		return Strong<CArgument>::Adopt(new CArgument(m_Type));
	}

	bool CArgumentContainer::ReadElement(CArgument* pElement, Stream* pStream, unsigned depth, tArgumentBudget& budget)
	{
		long start = pStream->Tell();
		// One element is charged before the read, so an empty or failing element still counts
		// against the budget.
		if (!budget.Spend(1, 0) || !pElement->ReadAtDepth(pStream, depth, budget))
			return false;
		uint8_t type = pElement->GetType();
		// Arrays and maps are not charged bytes here; only leaf elements are.
		if (type == ARGUMENT_ARRAY || type == ARGUMENT_MAP)
			return true;
		long end = pStream->Tell();
		// Leaf elements are charged the bytes they consumed. For example, a read from offset 10 to
		// 18 spends 8 bytes, and a stream that did not move spends 0.
		return budget.Spend(0, end > start ? static_cast<size_t>(end - start) : 0);
	}
}
