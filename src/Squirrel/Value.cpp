/*
 * Gives plain values their equality, type names and key hashes. HashValue leaves strings to their
 * own hash and feeds every other type's value field through Mix.
 */
#include "Value.h"

#include "SharedState.h"
#include "String.h"

namespace Squirrel
{
	namespace
	{
		SQHash Mix(uint64_t x)
		{
			x ^= x >> 33;
			x *= 0xFF51AFD7ED558CCDull;
			x ^= x >> 33;
			x *= 0xC4CEB9FE1A85EC53ull;
			x ^= x >> 33;
			return x;
		}
	}

	bool ValuesEqual(const SQObject& a, const SQObject& b)
	{
		// Mixed types match only as integer against float, compared as floats: 3 and 3.0 are
		// equal, while 3 and "3" are not.
		if (a.type != b.type)
		{
			if (a.type == OT_INTEGER && b.type == OT_FLOAT)
				return SQFloat(a.value.nInteger) == b.value.fFloat;
			if (a.type == OT_FLOAT && b.type == OT_INTEGER)
				return a.value.fFloat == SQFloat(b.value.nInteger);
			return false;
		}
		switch (a.type)
		{
			case OT_NULL: return true;
			case OT_FLOAT: return a.value.fFloat == b.value.fFloat;
			case OT_STRING: return static_cast<CString*>(RefOf(a))->Equals(static_cast<CString*>(RefOf(b)));
			// Booleans compare by truth, not by the exact stored number.
			case OT_BOOL: return (a.value.nInteger != 0) == (b.value.nInteger != 0);
			// Every remaining type compares its raw value field.
			default: return a.value.nInteger == b.value.nInteger;
		}
	}

	const char* TypeName(SQObjectType type)
	{
		switch (type)
		{
			case OT_NULL: return "null";
			case OT_INTEGER: return "integer";
			case OT_FLOAT: return "float";
			case OT_BOOL: return "bool";
			case OT_STRING: return "string";
			case OT_TABLE: return "table";
			case OT_ARRAY: return "array";
			case OT_USERDATA: return "userdata";
			case OT_CLOSURE: return "function";
			case OT_NATIVECLOSURE: return "function";
			case OT_GENERATOR: return "generator";
			case OT_USERPOINTER: return "userpointer";
			case OT_THREAD: return "thread";
			case OT_FUNCPROTO: return "function";
			case OT_CLASS: return "class";
			case OT_INSTANCE: return "instance";
			case OT_WEAKREF: return "weakref";
			case OT_OUTER: return "outer";
		}
		// Any type missing from the switch gets this name.
		return "unknown";
	}

	SQHash HashValue(const SQObject& v)
	{
		if (v.type == OT_STRING)
			return static_cast<CString*>(RefOf(v))->Hash();
		if (v.type == OT_FLOAT)
		{
			uint32_t bits;
			memcpy(&bits, &v.value.fFloat, sizeof bits);
			// A float hashes the bit pattern of its value, not its numeric value.
			return Mix(bits ^ 0x5A5A5A5Aull);
		}
		// The type is folded in, so integer 1 and true give Mix different inputs.
		return Mix(uint64_t(v.value.nInteger) ^ v.type);
	}
}
