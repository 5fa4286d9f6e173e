/*
 * Carries out the value operations behind the bytecode: indexing, slot creation and deletion,
 * arithmetic, comparison, conversion to text, cloning and iteration. Each operation first tries
 * the built-in behaviour for the operand types. It then falls back to delegate tables, then the
 * type's default delegate, and finally a metamethod found through MetaMethod and run by CallWith.
 * Values read out of containers pass through Dereference, so a stored weak reference yields its
 * target. Failures raise script errors through RaiseFormatted or RaiseIndexMissing. The Get and
 * Set families instead return false when a key is simply absent, so callers choose whether to
 * raise.
 */
#include <cmath>
#include <cstdio>

#include "Array.h"
#include "Class.h"
#include "Thread.h"
#include "UserData.h"

namespace Squirrel
{
	namespace
	{
		// A value fetched from a container: a weak reference reads as its target.
		void Dereference(CValue& value)
		{
			// Applied to values read from tables, arrays, instances and classes, so scripts never
			// see the weak reference object itself.
			if (value.type == OT_WEAKREF)
				value = value.WeakRef()->Target();
		}

		// Maps a value type to the index of its default delegate in the shared state; -1 means the
		// type has none.
		int DefaultDelegateOf(SQObjectType type)
		{
			switch (type)
			{
				case OT_TABLE: return DD_TABLE;
				case OT_ARRAY: return DD_ARRAY;
				case OT_STRING: return DD_STRING;
				// Integers, floats and bools share the number delegate.
				case OT_INTEGER:
				case OT_FLOAT:
				case OT_BOOL: return DD_NUMBER;
				// Script and native closures share one delegate.
				case OT_CLOSURE:
				case OT_NATIVECLOSURE: return DD_CLOSURE;
				case OT_GENERATOR: return DD_GENERATOR;
				case OT_THREAD: return DD_THREAD;
				case OT_CLASS: return DD_CLASS;
				case OT_INSTANCE: return DD_INSTANCE;
				case OT_WEAKREF: return DD_WEAKREF;
				// For example null or a user pointer; GetFromDelegate treats -1 as "not found".
				default: return -1;
			}
		}

		// Accepts integer keys as they are and float keys through FloatToInteger; any other key
		// type is not an index.
		bool NumericIndex(const SQObject& key, SQInteger& index)
		{
			if (key.type == OT_INTEGER)
				index = key.value.nInteger;
			else if (key.type == OT_FLOAT)
				index = FloatToInteger(key.value.fFloat);
			else
				return false;
			return true;
		}

		const char kArithSymbols[] = {'+', '-', '*', '/', '%'};
	}

	bool CThread::GetTable(CTable* pTable, const SQObject& key, CValue& result, bool bRaw)
	{
		// Walks the table, then its delegate chain; a raw lookup stops after the first table.
		for (CTable* p = pTable; p; p = bRaw ? nullptr : p->Delegate())
		{
			if (CValue* pValue = p->Find(key))
			{
				result = *pValue;
				Dereference(result);
				return true;
			}
		}
		return false;
	}

	bool CThread::GetFromDelegate(const SQObject& self, int delegate, const SQObject& key, CValue& result)
	{
		(void)self;
		// A type without a default delegate finds nothing.
		if (delegate < 0)
			return false;
		// The result is returned without Dereference.
		CValue* pValue = m_pShared->m_defaultDelegates[delegate].Table()->Find(key);
		if (!pValue)
			return false;
		result = *pValue;
		return true;
	}

	CValue CThread::MetaMethod(const SQObject& self, int method)
	{
		// Looks up the metamethod by its interned name, which Initialise stores at the index of
		// the MT_ constant.
		CString* pName = m_pShared->m_metaNames[method].String();
		switch (self.type)
		{
			case OT_TABLE:
				// Only the delegate chain is searched, starting at the delegate, so a table's own
				// slot named like a metamethod is not used as one.
				for (CTable* p = static_cast<CTable*>(RefOf(self))->Delegate(); p; p = p->Delegate())
				{
					if (CValue* pValue = p->FindString(pName))
						return *pValue;
				}
				break;
			case OT_USERDATA:
				for (CTable* p = static_cast<CUserData*>(RefOf(self))->Delegate(); p; p = p->Delegate())
				{
					if (CValue* pValue = p->FindString(pName))
						return *pValue;
				}
				break;
			// An instance takes its metamethods from its class.
			case OT_INSTANCE: return static_cast<CInstance*>(RefOf(self))->Class()->MetaMethod(method);
			default: break;
		}
		// A null result means no metamethod; every caller tests IsNull before calling.
		return CValue();
	}

	bool CThread::CallGetMeta(const SQObject& self, const SQObject& key, CValue& result)
	{
		CValue meta = MetaMethod(self, MT_GET);
		if (meta.IsNull())
			return false;
		try
		{
			// Not reported here: a 'throw null' is the clean "not found", any other error is
			// reported where it surfaces.
			result = CallWith(meta, self, {key}, false);
		}
		catch (const SScriptError&)
		{
			// The error value is null only after a 'throw null', which _get uses to say "no such
			// key".
			if (m_lastError.IsNull())
				return false;
			throw;
		}
		return true;
	}

	bool CThread::CallSetMeta(const SQObject& self, const SQObject& key, const SQObject& value)
	{
		CValue meta = MetaMethod(self, MT_SET);
		if (meta.IsNull())
			return false;
		try
		{
			CallWith(meta, self, {key, value}, false);
		}
		catch (const SScriptError&)
		{
			// Same protocol as _get: a null thrown from _set means the key was not handled.
			if (m_lastError.IsNull())
				return false;
			throw;
		}
		return true;
	}

	bool CThread::Get(const SQObject& self, const SQObject& key, CValue& result, bool bRaw)
	{
		switch (self.type)
		{
			// Lookup order for tables: own slots and delegates, then the table default delegate,
			// then _get. A raw get stops after the table's own slots.
			case OT_TABLE:
				if (GetTable(static_cast<CTable*>(RefOf(self)), key, result, bRaw))
					return true;
				if (bRaw)
					return false;
				return GetFromDelegate(self, DD_TABLE, key, result) || CallGetMeta(self, key, result);
			case OT_ARRAY:
			{
				SQInteger index;
				if (NumericIndex(key, index))
				{
					CArray* pArray = static_cast<CArray*>(RefOf(self));
					// Arrays reject negative indices here, unlike strings.
					if (index < 0 || size_t(index) >= pArray->Size())
						return false;
					result = (*pArray)[size_t(index)];
					Dereference(result);
					return true;
				}
				return !bRaw && GetFromDelegate(self, DD_ARRAY, key, result);
			}
			case OT_STRING:
			{
				SQInteger index;
				if (NumericIndex(key, index))
				{
					CString* pString = static_cast<CString*>(RefOf(self));
					SQInteger length = SQInteger(pString->Length());
					// Negative string indices count from the end: "abc"[-1] gives index 2, the
					// 'c'.
					if (index < 0)
						index += length;
					if (index < 0 || index >= length)
						return false;
					// Bytes are read as signed, so byte 0xE9 gives -23.
					result.SetInteger(static_cast<signed char>(pString->Chars()[index]));
					return true;
				}
				return !bRaw && GetFromDelegate(self, DD_STRING, key, result);
			}
			case OT_INSTANCE:
				if (static_cast<CInstance*>(RefOf(self))->Get(key, result))
				{
					Dereference(result);
					return true;
				}
				if (bRaw)
					return false;
				// Instances fall back like tables: default delegate first, then _get.
				return GetFromDelegate(self, DD_INSTANCE, key, result) || CallGetMeta(self, key, result);
			case OT_CLASS:
				if (static_cast<CClass*>(RefOf(self))->Get(key, result))
				{
					Dereference(result);
					return true;
				}
				// Classes have no _get fallback.
				return !bRaw && GetFromDelegate(self, DD_CLASS, key, result);
			case OT_USERDATA:
			{
				CTable* pDelegate = static_cast<CUserData*>(RefOf(self))->Delegate();
				// Userdata has no default delegate; without its own delegate table it finds
				// nothing.
				if (bRaw || !pDelegate)
					return false;
				return GetTable(pDelegate, key, result, false) || CallGetMeta(self, key, result);
			}
			// Remaining types, such as numbers and closures, only have methods from their default
			// delegate.
			default: return !bRaw && GetFromDelegate(self, DefaultDelegateOf(self.type), key, result);
		}
	}

	void CThread::GetOrRaise(const SQObject& self, const SQObject& key, CValue& result)
	{
		if (!Get(self, key, result))
			RaiseIndexMissing(key);
	}

	bool CThread::Set(const SQObject& self, const SQObject& key, const SQObject& value, bool bRaw)
	{
		switch (self.type)
		{
			case OT_TABLE:
			{
				// Tables refuse null keys before any lookup.
				if (key.type == OT_NULL)
					RaiseFormatted("null cannot be used as index");
				CTable* pTable = static_cast<CTable*>(RefOf(self));
				// The value goes into the first table in the chain whose Set succeeds. A raw set
				// only tries the table itself.
				for (CTable* p = pTable; p; p = bRaw ? nullptr : p->Delegate())
				{
					if (p->Set(key, value))
						return true;
				}
				return !bRaw && CallSetMeta(self, key, value);
			}
			case OT_ARRAY:
			{
				SQInteger index;
				if (!NumericIndex(key, index))
					return false;
				CArray* pArray = static_cast<CArray*>(RefOf(self));
				// Out of range, including negative indices, is reported as not found; SetOrRaise
				// turns that into an index-missing error.
				if (index < 0 || size_t(index) >= pArray->Size())
					return false;
				(*pArray)[size_t(index)] = value;
				return true;
			}
			case OT_INSTANCE:
				if (static_cast<CInstance*>(RefOf(self))->Set(key, value))
					return true;
				return !bRaw && CallSetMeta(self, key, value);
			case OT_USERDATA: return !bRaw && CallSetMeta(self, key, value);
			// Classes, strings and all other types cannot be assigned through.
			default: RaiseFormatted("trying to set '%s'", TypeName(self.type));
		}
	}

	void CThread::SetOrRaise(const SQObject& self, const SQObject& key, const SQObject& value)
	{
		if (!Set(self, key, value))
			RaiseIndexMissing(key);
	}

	void CThread::NewSlot(const SQObject& self, const SQObject& key, const SQObject& value, bool bStatic, bool bRaw)
	{
		if (key.type == OT_NULL)
			RaiseFormatted("null cannot be used as index");
		switch (self.type)
		{
			case OT_TABLE:
			{
				CTable* pTable = static_cast<CTable*>(RefOf(self));
				// _newslot is consulted only for keys the table lacks; an existing key is
				// overwritten directly.
				if (!bRaw && !pTable->Find(key))
				{
					CValue meta = MetaMethod(self, MT_NEWSLOT);
					if (!meta.IsNull())
					{
						CallWith(meta, self, {key, value});
						return;
					}
				}
				pTable->NewSlot(key, value);
				return;
			}
			case OT_CLASS:
				// CClass::NewSlot refuses once the class has instances.
				if (!static_cast<CClass*>(RefOf(self))->NewSlot(key, value, bStatic))
					RaiseFormatted("trying to modify a class that has already been instantiated");
				return;
			case OT_INSTANCE: RaiseFormatted("class instances do not support the new slot operator");
			default: RaiseFormatted("indexing %s with %s", TypeName(self.type), TypeName(key.type));
		}
	}

	void CThread::DeleteSlot(const SQObject& self, const SQObject& key, CValue& oldValue, bool bRaw)
	{
		if (key.type == OT_NULL)
			RaiseFormatted("null cannot be used as index");
		if (self.type != OT_TABLE)
			RaiseFormatted("cannot delete a slot from %s", TypeName(self.type));
		if (!bRaw)
		{
			// A _delslot metamethod replaces the deletion entirely, and its return value becomes
			// the old value.
			CValue meta = MetaMethod(self, MT_DELSLOT);
			if (!meta.IsNull())
			{
				oldValue = CallWith(meta, self, {key});
				return;
			}
		}
		if (!static_cast<CTable*>(RefOf(self))->Remove(key, &oldValue))
			RaiseIndexMissing(key);
	}

	bool CThread::Exists(const SQObject& self, const SQObject& key)
	{
		switch (self.type)
		{
			case OT_TABLE: return static_cast<CTable*>(RefOf(self))->Find(key) != nullptr;
			// An instance answers from its class's member list, not from the values it holds.
			case OT_INSTANCE: return static_cast<CInstance*>(RefOf(self))->Class()->FindMember(key) >= 0;
			case OT_CLASS: return static_cast<CClass*>(RefOf(self))->FindMember(key) >= 0;
			case OT_ARRAY:
			case OT_STRING:
			{
				SQInteger index;
				if (!NumericIndex(key, index))
					return false;
				// Arrays and strings accept only indices from 0 to size-1 here, with no counting
				// from the end.
				SQInteger size = self.type == OT_ARRAY ? SQInteger(static_cast<CArray*>(RefOf(self))->Size())
													   : SQInteger(static_cast<CString*>(RefOf(self))->Length());
				return index >= 0 && index < size;
			}
			case OT_USERDATA:
			{
				CTable* pDelegate = static_cast<CUserData*>(RefOf(self))->Delegate();
				// Only the userdata's first delegate table is searched, not its chain.
				return pDelegate && pDelegate->Find(key) != nullptr;
			}
			default: return false;
		}
	}

	bool CThread::ArithMeta(int op, const SQObject& a, const SQObject& b, CValue& result)
	{
		// Indexed by the same op numbers as Arith, so op 3 finds _div.
		static const int kMethods[] = {MT_ADD, MT_SUB, MT_MUL, MT_DIV, MT_MODULO};
		// Only the left operand's metamethod is consulted; for 1 + table, no metamethod is tried.
		if (a.type != OT_TABLE && a.type != OT_INSTANCE && a.type != OT_USERDATA)
			return false;
		CValue meta = MetaMethod(a, kMethods[op]);
		if (meta.IsNull())
			return false;
		result = CallWith(meta, a, {b});
		return true;
	}

	// op: 0 + 1 - 2 * 3 / 4 %
	void CThread::Arith(int op, const SQObject& a, const SQObject& b, CValue& result)
	{
		if (a.type == OT_INTEGER && b.type == OT_INTEGER)
		{
			// Wraps around like the machine's integers, without undefined behaviour.
			uint64_t x = uint64_t(a.value.nInteger), y = uint64_t(b.value.nInteger);
			// Signed copies are kept for division and modulo, which need the sign.
			SQInteger i = a.value.nInteger, j = b.value.nInteger;
			switch (op)
			{
				// INT64_MAX + 1 wraps through the unsigned sum to INT64_MIN.
				case 0: result.SetInteger(SQInteger(x + y)); return;
				case 1: result.SetInteger(SQInteger(x - y)); return;
				case 2: result.SetInteger(SQInteger(x * y)); return;
				case 3:
					if (j == 0)
						RaiseFormatted("division by zero");
					// INT64_MIN / -1 has no representable result and is reported as an error.
					if (j == -1 && i == INT64_MIN)
						RaiseFormatted("integer overflow");
					result.SetInteger(i / j);
					return;
				default:
					if (j == 0)
						RaiseFormatted("modulo by zero");
					// Any value modulo -1 is 0; this also covers INT64_MIN % -1, which C++ leaves
					// undefined.
					result.SetInteger(j == -1 ? 0 : i % j);
					return;
			}
		}
		// Reached when at least one operand is a float and both types carry the numeric flag;
		// integer operands are converted to floats.
		if (a.type & b.type & SQ_TYPEFLAG_NUMERIC)
		{
			SQFloat x = a.type == OT_INTEGER ? SQFloat(a.value.nInteger) : a.value.fFloat;
			SQFloat y = b.type == OT_INTEGER ? SQFloat(b.value.nInteger) : b.value.fFloat;
			switch (op)
			{
				case 0: result.SetFloat(x + y); return;
				case 1: result.SetFloat(x - y); return;
				case 2: result.SetFloat(x * y); return;
				case 3: result.SetFloat(x / y); return;
				default: result.SetFloat(fmodf(x, y)); return;
			}
		}
		// Only + concatenates, and one string operand is enough: 1 + "a" gives "1a" through
		// ToString.
		if (op == 0 && (a.type == OT_STRING || b.type == OT_STRING))
		{
			result = Concat(a, b);
			return;
		}
		if (ArithMeta(op, a, b, result))
			return;
		// kArithSymbols supplies the operator character for the message, indexed by op.
		RaiseFormatted("arith op %c on between '%s' and '%s'", kArithSymbols[op], TypeName(a.type), TypeName(b.type));
	}

	// op: 0 & 1 | 2 ^ 3 << 4 >> 5 >>>
	void CThread::Bitwise(int op, const SQObject& a, const SQObject& b, CValue& result)
	{
		if (a.type != OT_INTEGER || b.type != OT_INTEGER)
			RaiseFormatted("bitwise op between '%s' and '%s'", TypeName(a.type), TypeName(b.type));
		SQInteger i = a.value.nInteger, j = b.value.nInteger;
		// Shift counts are taken modulo 64, as the processor does.
		int shift = int(j & 63);
		switch (op)
		{
			case 0: result.SetInteger(i & j); return;
			case 1: result.SetInteger(i | j); return;
			case 2: result.SetInteger(i ^ j); return;
			// Shifting left through uint64_t avoids signed overflow; for example 1 << 65 uses a
			// count of 1 and gives 2.
			case 3: result.SetInteger(SQInteger(uint64_t(i) << shift)); return;
			case 4: result.SetInteger(i >> shift); return;
			// The unsigned shift fills with zeros: -1 >>> 60 gives 15.
			default: result.SetInteger(SQInteger(uint64_t(i) >> shift)); return;
		}
	}

	void CThread::Negate(const SQObject& a, CValue& result)
	{
		if (a.type == OT_INTEGER)
		{
			// Subtracting in uint64_t leaves INT64_MIN unchanged instead of overflowing.
			result.SetInteger(SQInteger(0 - uint64_t(a.value.nInteger)));
			return;
		}
		if (a.type == OT_FLOAT)
		{
			result.SetFloat(-a.value.fFloat);
			return;
		}
		// Only tables, instances and userdata may supply _unm.
		if (a.type == OT_TABLE || a.type == OT_INSTANCE || a.type == OT_USERDATA)
		{
			CValue meta = MetaMethod(a, MT_UNM);
			if (!meta.IsNull())
			{
				result = CallWith(meta, a, {});
				return;
			}
		}
		RaiseFormatted("attempt to negate a %s", TypeName(a.type));
	}

	bool CThread::Equal(const SQObject& a, const SQObject& b)
	{
		return ValuesEqual(a, b);
	}

	SQInteger CThread::Compare(const SQObject& a, const SQObject& b)
	{
		if (a.type == OT_INTEGER && b.type == OT_INTEGER)
			return a.value.nInteger < b.value.nInteger ? -1 : a.value.nInteger > b.value.nInteger ? 1 : 0;
		if (a.type & b.type & SQ_TYPEFLAG_NUMERIC)
		{
			SQFloat x = a.type == OT_INTEGER ? SQFloat(a.value.nInteger) : a.value.fFloat;
			SQFloat y = b.type == OT_INTEGER ? SQFloat(b.value.nInteger) : b.value.fFloat;
			return x < y ? -1 : x > y ? 1 : 0;
		}
		if (a.type == OT_STRING && b.type == OT_STRING)
		{
			CString* x = static_cast<CString*>(RefOf(a));
			CString* y = static_cast<CString*>(RefOf(b));
			size_t common = x->Length() < y->Length() ? x->Length() : y->Length();
			int c = memcmp(x->Chars(), y->Chars(), common);
			// With a shared prefix the shorter string is smaller: "ab" against "abc" compares 2
			// bytes equal and gives -1.
			if (c == 0)
				return x->Length() < y->Length() ? -1 : x->Length() > y->Length() ? 1 : 0;
			return c < 0 ? -1 : 1;
		}
		// null orders before every other value.
		if (a.type == OT_NULL || b.type == OT_NULL)
			return a.type == b.type ? 0 : a.type == OT_NULL ? -1 : 1;
		// _cmp is taken from the left operand only; any integer it returns is reduced to its sign,
		// so 42 becomes 1.
		if (a.type == OT_TABLE || a.type == OT_INSTANCE || a.type == OT_USERDATA)
		{
			CValue meta = MetaMethod(a, MT_CMP);
			if (!meta.IsNull())
			{
				CValue r = CallWith(meta, a, {b});
				if (r.type != OT_INTEGER)
					RaiseFormatted("_cmp must return an integer");
				return r.Integer() < 0 ? -1 : r.Integer() > 0 ? 1 : 0;
			}
		}
		// false orders before true.
		if (a.type == b.type && a.type == OT_BOOL)
			return a.value.nInteger < b.value.nInteger ? -1 : a.value.nInteger > b.value.nInteger ? 1 : 0;
		// Describe shows numbers and strings by value in the message, and other types by type
		// name.
		CValue x = Describe(a), y = Describe(b);
		RaiseFormatted("comparison between '%s' and '%s'", x.String()->Chars(), y.String()->Chars());
	}

	// op: one of OP_EQ .. OP_GE
	bool CThread::CompareOp(int op, const SQObject& a, const SQObject& b)
	{
		// The op codes reuse the OP_EQ to OP_GE opcodes, as OP_JCMP's operand a does.
		switch (op)
		{
			// Equality never consults _cmp; ordering always goes through Compare.
			case OP_EQ: return Equal(a, b);
			case OP_NE: return !Equal(a, b);
			case OP_LT: return Compare(a, b) < 0;
			case OP_LE: return Compare(a, b) <= 0;
			case OP_GT: return Compare(a, b) > 0;
			default: return Compare(a, b) >= 0;
		}
	}

	CValue CThread::Describe(const SQObject& value)
	{
		switch (value.type)
		{
			case OT_STRING: return CValue(value);
			case OT_INTEGER: return FormatString(m_pShared, "%lld", static_cast<long long>(value.value.nInteger));
			// Uses 14 significant digits, more than the 6 that ToString gives floats.
			case OT_FLOAT: return FormatString(m_pShared, "%.14g", double(value.value.fFloat));
			default: return CValue(m_pShared->String(TypeName(value.type)));
		}
	}

	CValue CThread::ToString(const SQObject& value)
	{
		switch (value.type)
		{
			case OT_STRING: return CValue(value);
			case OT_NULL: return CValue(m_pShared->String("null"));
			case OT_INTEGER: return FormatString(m_pShared, "%lld", static_cast<long long>(value.value.nInteger));
			case OT_FLOAT: return FormatString(m_pShared, "%g", double(value.value.fFloat));
			case OT_BOOL: return CValue(m_pShared->String(value.value.nInteger ? "true" : "false"));
			case OT_USERPOINTER: return FormatString(m_pShared, "(userpointer : %p)", value.value.pUserPointer);
			case OT_TABLE:
			case OT_INSTANCE:
			case OT_USERDATA:
			{
				// A _tostring result is used only when it is a string; anything else falls through
				// to the generic "(type : address)" form.
				CValue meta = MetaMethod(value, MT_TOSTRING);
				if (!meta.IsNull())
				{
					CValue text = CallWith(meta, value, {});
					if (text.type == OT_STRING)
						return text;
				}
				break;
			}
			default: break;
		}
		// Covers types without a text form, such as closures and arrays, and shows the stored
		// pointer.
		return FormatString(m_pShared, "(%s : %p)", TypeName(value.type), value.value.pReference);
	}

	CValue CThread::Concat(const SQObject& a, const SQObject& b)
	{
		CValue left = ToString(a);
		CValue right = ToString(b);
		// Both operands become text first, so "x" + null gives "xnull".
		return CValue(CString::Concat(m_pShared, left.String(), right.String()));
	}

	CValue CThread::TypeOf(const SQObject& value)
	{
		if (value.type == OT_TABLE || value.type == OT_INSTANCE || value.type == OT_USERDATA)
		{
			CValue meta = MetaMethod(value, MT_TYPEOF);
			// The _typeof result is returned whatever its type.
			if (!meta.IsNull())
				return CallWith(meta, value, {});
		}
		return CValue(m_pShared->String(TypeName(value.type)));
	}

	CValue CThread::Clone(const SQObject& value)
	{
		switch (value.type)
		{
			case OT_TABLE:
			{
				CValue clone(static_cast<CTable*>(RefOf(value))->Clone());
				// _cloned is looked up on the new copy and receives the original as its argument.
				CValue meta = MetaMethod(clone, MT_CLONED);
				if (!meta.IsNull())
					CallWith(meta, clone, {value});
				return clone;
			}
			case OT_INSTANCE:
			{
				CValue clone(static_cast<CInstance*>(RefOf(value))->Clone());
				CValue meta = MetaMethod(clone, MT_CLONED);
				if (!meta.IsNull())
					CallWith(meta, clone, {value});
				return clone;
			}
			// Arrays are copied without any hook.
			case OT_ARRAY: return CValue(static_cast<CArray*>(RefOf(value))->Clone());
			default: RaiseFormatted("cloning a %s", TypeName(value.type));
		}
	}

	bool CThread::InstanceOf(const SQObject& a, const SQObject& b)
	{
		if (b.type != OT_CLASS)
			RaiseFormatted("cannot apply instanceof between a %s and a %s", TypeName(a.type), TypeName(b.type));
		// A non-instance on the left is simply not an instance; only a non-class on the right is
		// an error.
		if (a.type != OT_INSTANCE)
			return false;
		return static_cast<CInstance*>(RefOf(a))->InstanceOf(static_cast<CClass*>(RefOf(b)));
	}

	// Each call yields one key and value and advances 'iterator'; a non-integer iterator, such as
	// the initial null, starts at position 0. It returns false when iteration is done.
	bool CThread::Next(const SQObject& container, CValue& iterator, CValue& key, CValue& value)
	{
		switch (container.type)
		{
			case OT_ARRAY:
			{
				CArray* pArray = static_cast<CArray*>(RefOf(container));
				SQInteger index = iterator.type == OT_INTEGER ? iterator.Integer() : 0;
				if (index < 0 || size_t(index) >= pArray->Size())
					return false;
				key.SetInteger(index);
				value = (*pArray)[size_t(index)];
				Dereference(value);
				iterator.SetInteger(index + 1);
				return true;
			}
			case OT_TABLE:
			{
				SQInteger position = iterator.type == OT_INTEGER ? iterator.Integer() : 0;
				// CTable::Next returns the position to resume from, or a negative value at the
				// end.
				SQInteger next = static_cast<CTable*>(RefOf(container))->Next(position, key, value);
				if (next < 0)
					return false;
				Dereference(value);
				iterator.SetInteger(next);
				return true;
			}
			case OT_CLASS:
			{
				SQInteger position = iterator.type == OT_INTEGER ? iterator.Integer() : 0;
				// Class values are returned without Dereference.
				SQInteger next = static_cast<CClass*>(RefOf(container))->Next(position, key, value);
				if (next < 0)
					return false;
				iterator.SetInteger(next);
				return true;
			}
			case OT_STRING:
			{
				CString* pString = static_cast<CString*>(RefOf(container));
				SQInteger index = iterator.type == OT_INTEGER ? iterator.Integer() : 0;
				if (index < 0 || size_t(index) >= pString->Length())
					return false;
				key.SetInteger(index);
				// Strings iterate their bytes as signed integers, as indexing does.
				value.SetInteger(static_cast<signed char>(pString->Chars()[index]));
				iterator.SetInteger(index + 1);
				return true;
			}
			case OT_INSTANCE:
			case OT_USERDATA:
			{
				CValue meta = MetaMethod(container, MT_NEXTI);
				if (meta.IsNull())
				{
					// Userdata needs _nexti and otherwise reaches the "cannot iterate" error.
					if (container.type == OT_USERDATA)
						break;
					// Without _nexti an instance iterates its class's members with its own values.
					CClass* pClass = static_cast<CInstance*>(RefOf(container))->Class();
					SQInteger position = iterator.type == OT_INTEGER ? iterator.Integer() : 0;
					CValue classValue;
					SQInteger next = pClass->Next(position, key, classValue);
					if (next < 0)
						return false;
					// A raw get, so no delegate or _get answers for the instance.
					Get(container, key, value, true);
					iterator.SetInteger(next);
					return true;
				}
				// _nexti receives the previous key, or the initial iterator on the first call; a
				// null result ends the loop.
				CValue nextKey = CallWith(meta, container, {iterator});
				if (nextKey.IsNull())
					return false;
				iterator = nextKey;
				key = nextKey;
				// The value is fetched through the normal get path, and a missing key raises.
				GetOrRaise(container, nextKey, value);
				return true;
			}
			default: break;
		}
		RaiseFormatted("cannot iterate %s", TypeName(container.type));
	}
}
