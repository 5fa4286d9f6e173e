/*
 * Helpers shared by the built-in libraries: building native closures from SNativeFunction records,
 * registering them into tables, default delegates or a native class, and small argument utilities.
 * MakeNative is the common path: it interns the name, copies the parameter count and compiles the
 * type mask into one bit set per parameter. RegisterDefaultDelegates replaces each default
 * delegate with a fresh table before the per-kind functions fill them, so it must run before any
 * lookup through them.
 */
#include <cassert>

#include "Array.h"
#include "BaseLib.h"
#include "Class.h"
#include "WeakRef.h"

namespace Squirrel
{
	// Yields one entry per parameter, with '|' joining alternatives. For "n|b", 'n' starts the
	// entry, '|' clears the pending flag and 'b' ORs bool in, giving one entry; "snn" gives three.
	// An unknown character or a '|' with nothing pending returns false.
	bool ParseTypeMask(const char* mask, CVector<uint32_t>& checks)
	{
		uint32_t current = 0;
		bool bPending = false;
		for (const char* p = mask; *p; ++p)
		{
			uint32_t bits;
			switch (*p)
			{
				case ' ': continue;
				case '|':
					if (!bPending)
						return false;
					bPending = false;
					continue;
				case 'o': bits = SQ_RAWTYPE_NULL; break;
				case 'i': bits = SQ_RAWTYPE_INTEGER; break;
				case 'f': bits = SQ_RAWTYPE_FLOAT; break;
				case 'n': bits = SQ_RAWTYPE_INTEGER | SQ_RAWTYPE_FLOAT; break;
				case 's': bits = SQ_RAWTYPE_STRING; break;
				case 't': bits = SQ_RAWTYPE_TABLE; break;
				case 'a': bits = SQ_RAWTYPE_ARRAY; break;
				case 'u': bits = SQ_RAWTYPE_USERDATA; break;
				case 'c': bits = SQ_RAWTYPE_CLOSURE | SQ_RAWTYPE_NATIVECLOSURE; break;
				case 'g': bits = SQ_RAWTYPE_GENERATOR; break;
				case 'p': bits = SQ_RAWTYPE_USERPOINTER; break;
				case 'v': bits = SQ_RAWTYPE_THREAD; break;
				case 'x': bits = SQ_RAWTYPE_INSTANCE; break;
				case 'y': bits = SQ_RAWTYPE_CLASS; break;
				case 'b': bits = SQ_RAWTYPE_BOOL; break;
				case '.': bits = 0xFFFFFFFF; break;
				default: return false;
			}
			// A character after '|' widens the current parameter; otherwise it starts the next.
			if (p > mask && p[-1] == '|')
				current |= bits;
			else
			{
				// The first character has no earlier parameter to push.
				if (bPending || p != mask)
					checks.Push(current == 0xFFFFFFFF ? 0 : current);
				current = bits;
			}
			bPending = true;
		}
		if (bPending)
			checks.Push(current == 0xFFFFFFFF ? 0 : current);
		return true;
	}

	Ref<CNativeClosure> MakeNative(CSharedState* pShared, const SNativeFunction& function)
	{
		Ref<CNativeClosure> pClosure(CNativeClosure::Create(pShared, function.function, 0));
		pClosure->m_name = CValue(pShared->String(function.name));
		pClosure->m_nParamsCheck = function.paramsCheck;
		if (function.typeMask)
		{
			bool bValid = ParseTypeMask(function.typeMask, pClosure->m_typeChecks);
			assert(bValid && "the engine's own type masks are valid");
			(void)bValid;
		}
		return pClosure;
	}

	void RegisterFunctions(CSharedState* pShared, CTable* pTable, std::initializer_list<SNativeFunction> functions)
	{
		for (const SNativeFunction& function : functions)
			pTable->NewSlot(CValue(pShared->String(function.name)), CValue(MakeNative(pShared, function)));
	}

	void RegisterDefaultDelegates(CSharedState* pShared)
	{
		for (CValue& delegate : pShared->m_defaultDelegates)
			delegate = CValue(CTable::Create(pShared));
		RegisterNumberAndStringDelegates(pShared);
		RegisterContainerDelegates(pShared);
		RegisterFunctionDelegates(pShared);
	}

	CValue CallFunction(HSQUIRRELVM v, const SQObject& function, const SQObject& self,
		std::initializer_list<SQObject> arguments)
	{
		return v->CallWith(function, self, arguments);
	}

	// Script closures report their parameter slots minus one, or 255 if variadic. Native closures
	// report paramsCheck minus one, so 2 gives 1, and 255 when the check is zero or negative.
	// Other values give 1.
	int ParameterCount(const SQObject& function)
	{
		if (function.type == OT_CLOSURE)
		{
			CFunctionProto* pProto = static_cast<CClosure*>(RefOf(function))->Proto();
			return pProto->m_bVarargs ? 255 : pProto->m_nParameters - 1;
		}
		if (function.type == OT_NATIVECLOSURE)
		{
			SQInteger check = static_cast<CNativeClosure*>(RefOf(function))->m_nParamsCheck;
			return check > 0 ? int(check - 1) : 255;
		}
		return 1;
	}

	// Values that are not reference counted, such as integers, come back as themselves.
	CValue WeakRefOf(const SQObject& value)
	{
		if (!IsRefCounted(value.type))
			return CValue(value);
		return CValue(CWeakRef::Of(value));
	}

	SQInteger IntegerArgument(HSQUIRRELVM v, SQInteger index)
	{
		return Argument(v, index).ToInteger();
	}

	// Negative indexes count from the end: with length 5, start -2 becomes 3 and a missing end
	// becomes 5. Order is checked before bounds, so start 4 with end 2 raises "wrong indexes".
	void SliceRange(HSQUIRRELVM v, SQInteger length, SQInteger& start, SQInteger& end)
	{
		start = IntegerArgument(v, 2);
		end = ArgumentCount(v) > 2 ? IntegerArgument(v, 3) : length;
		if (start < 0)
			start += length;
		if (end < 0)
			end += length;
		if (start > end)
			v->RaiseFormatted("wrong indexes");
		if (start < 0 || end > length)
			v->RaiseFormatted("slice out of range");
	}

	// Range checks happen before the conversion, so a negative size never turns into a huge
	// size_t.
	size_t CheckedArraySize(HSQUIRRELVM v, SQInteger size)
	{
		if (size < 0)
			v->RaiseFormatted("negative size");
		if (size > CArray::kMaximumSize)
			v->RaiseFormatted("size too big");
		return size_t(size);
	}

	// Returns null when the thread has no frame at that level. With bLocals, LocalAt is read at
	// rising seq until it returns no name.
	CValue StackInfosTable(HSQUIRRELVM v, CThread* pThread, SQInteger level, bool bLocals)
	{
		SQStackInfos infos;
		if (!pThread->StackInfos(level, infos))
			return CValue();
		CSharedState* pShared = v->Shared();
		Ref<CTable> pResult(CTable::Create(pShared, 4));
		pResult->NewSlot(CValue(pShared->String("func")), CValue(pShared->String(infos.funcname)));
		pResult->NewSlot(CValue(pShared->String("src")), CValue(pShared->String(infos.source)));
		pResult->NewSlot(CValue(pShared->String("line")), CValue::Integer(infos.line));
		if (bLocals)
		{
			Ref<CTable> pLocals(CTable::Create(pShared));
			CValue value;
			for (SQUnsignedInteger seq = 0;; ++seq)
			{
				const char* name = pThread->LocalAt(SQUnsignedInteger(level), seq, value);
				if (!name)
					break;
				pLocals->NewSlot(CValue(pShared->String(name)), value);
			}
			pResult->NewSlot(CValue(pShared->String("locals")), CValue(pLocals));
		}
		return CValue(pResult);
	}

	Ref<CClass> MakeNativeClass(CSharedState* pShared, SQUserPointer typeTag,
		std::initializer_list<SNativeFunction> methods)
	{
		Ref<CClass> pClass = CClass::Create(pShared, nullptr);
		pClass->m_typeTag = typeTag;
		for (const SNativeFunction& method : methods)
			pClass->NewSlot(CValue(pShared->String(method.name)), CValue(MakeNative(pShared, method)), false);
		return pClass;
	}
}
