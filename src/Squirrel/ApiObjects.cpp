// The API: creating and manipulating tables, arrays, functions, classes, instances and
// user data.

#include <cstring>

#include "ApiSupport.h"
#include "Array.h"
#include "BaseLib.h"
#include "Class.h"
#include "UserData.h"

using namespace Squirrel;

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size)
{
	Ref<CUserData> pUserData = CUserData::Create(v->Shared(), size_t(size));
	v->Push(CValue(pUserData));
	// The pointer stays valid while the user data lives, and the value just pushed keeps it alive
	// for now.
	return pUserData->Data();
}

void sq_newtable(HSQUIRRELVM v)
{
	v->Push(CValue(CTable::Create(v->Shared())));
}

void sq_newtableex(HSQUIRRELVM v, SQInteger initialcapacity)
{
	// A negative capacity becomes 0.
	v->Push(CValue(CTable::Create(v->Shared(), size_t(initialcapacity > 0 ? initialcapacity : 0))));
}

void sq_newarray(HSQUIRRELVM v, SQInteger size)
{
	// Sizes outside 0 to CArray::kMaximumSize throw CMemoryError instead of setting the last
	// error.
	if (size < 0 || size > CArray::kMaximumSize)
		throw CMemoryError();
	v->Push(CValue(CArray::Create(v->Shared(), size_t(size))));
}

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars)
{
	Ref<CNativeClosure> pClosure = CNativeClosure::Create(v->Shared(), func, size_t(nfreevars));
	// The free variables are the top nfreevars values in push order: with a then b pushed and
	// nfreevars 2, outer 0 is a and outer 1 is b.
	for (SQUnsignedInteger i = 0; i < nfreevars; ++i)
		pClosure->m_outers[i] = v->At(-SQInteger(nfreevars) + SQInteger(i));
	// They are popped, and the closure takes their place.
	v->Pop(SQInteger(nfreevars));
	v->Push(CValue(pClosure));
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask)
{
	CValue& top = v->At(-1);
	if (top.type != OT_NATIVECLOSURE)
		return ApiError(v, "native closure expected");
	CNativeClosure* pClosure = top.NativeClosure();
	// Cleared first, and again on a bad mask, so the closure keeps no partial checks. A null mask
	// leaves it with no type checks.
	pClosure->m_typeChecks.Clear();
	if (typemask && !ParseTypeMask(typemask, pClosure->m_typeChecks))
	{
		pClosure->m_typeChecks.Clear();
		return ApiError(v, "invalid typemask");
	}
	// SQ_MATCHTYPEMASKSTRING sets the expected count to the number of entries the mask parsed
	// into.
	pClosure->m_nParamsCheck =
		nparamscheck == SQ_MATCHTYPEMASKSTRING ? SQInteger(pClosure->m_typeChecks.Size()) : nparamscheck;
	return SQ_OK;
}

SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx)
{
	CValue function = v->At(idx);
	CValue env = v->At(-1);
	// The environment on top is checked here; the function at idx is checked inside Protect.
	if (env.type != OT_TABLE && env.type != OT_INSTANCE && env.type != OT_CLASS)
		return ApiError(v, "invalid environment");
	return Protect(v, [&]() -> SQRESULT {
		CValue bound;
		if (function.type == OT_CLOSURE)
		{
			// A clone is bound, so the original closure keeps its own environment; the clone holds
			// the environment only weakly.
			Ref<CClosure> pClone = function.Closure()->Clone();
			pClone->m_env.Reset(CWeakRef::Of(env));
			bound = CValue(pClone);
		}
		else if (function.type == OT_NATIVECLOSURE)
		{
			Ref<CNativeClosure> pClone = function.NativeClosure()->Clone();
			pClone->m_env.Reset(CWeakRef::Of(env));
			bound = CValue(pClone);
		}
		else
			return ApiError(v, "the target is not a closure");
		// The environment on top is replaced by the bound clone, and the function at idx stays.
		v->Pop(1);
		v->Push(bound);
		return SQ_OK;
	});
}

SQRESULT sq_setclosureroot(HSQUIRRELVM v, SQInteger idx)
{
	CValue& function = v->At(idx);
	CValue& root = v->At(-1);
	if (function.type != OT_CLOSURE || root.type != OT_TABLE)
		return ApiError(v, "invalid type");
	// Held weakly; only script closures take a root, and it must be a table. The root is then
	// popped.
	function.Closure()->m_root.Reset(CWeakRef::Of(root));
	v->Pop(1);
	return SQ_OK;
}

SQRESULT sq_getclosureroot(HSQUIRRELVM v, SQInteger idx)
{
	CValue& function = v->At(idx);
	if (function.type != OT_CLOSURE)
		return ApiError(v, "invalid type");
	CValue root = function.Closure()->m_root ? function.Closure()->m_root->Target() : CValue();
	// A root that is unset, or whose target is gone, falls back to the VM's root table.
	v->Push(root.IsNull() ? v->m_root : root);
	return SQ_OK;
}

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx)
{
	CValue& klass = v->At(idx);
	if (klass.type != OT_CLASS)
		return ApiError(v, "invalid type");
	v->Push(CValue(klass.Class()->Base()));
	return SQ_OK;
}

SQBool sq_instanceof(HSQUIRRELVM v)
{
	CValue& instance = v->At(-1);
	CValue& klass = v->At(-2);
	// The class sits below the instance on top. Wrong types give false rather than an error, and
	// neither value is popped.
	if (instance.type != OT_INSTANCE || klass.type != OT_CLASS)
		return SQFalse;
	return instance.Instance()->InstanceOf(klass.Class()) ? SQTrue : SQFalse;
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag)
{
	CValue& value = v->At(idx);
	// Tags go only on user data and classes; instances are matched through their classes in
	// sq_getinstanceup.
	if (value.type == OT_USERDATA)
		value.UserData()->m_typeTag = typetag;
	else if (value.type == OT_CLASS)
		value.Class()->m_typeTag = typetag;
	else
		return ApiError(v, "invalid object type");
	return SQ_OK;
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag)
{
	HSQOBJECT object = v->At(idx);
	// The lookup works on a copy of the stack value.
	if (SQ_FAILED(sq_getobjtypetag(&object, typetag)))
		return ApiError(v, "invalid object type");
	return SQ_OK;
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook)
{
	CValue& value = v->At(idx);
	// Any other type is ignored without an error.
	if (value.type == OT_USERDATA)
		value.UserData()->m_releaseHook = hook;
	else if (value.type == OT_INSTANCE)
		value.Instance()->m_releaseHook = hook;
	else if (value.type == OT_CLASS)
		value.Class()->m_releaseHook = hook;
}

SQRELEASEHOOK sq_getreleasehook(HSQUIRRELVM v, SQInteger idx)
{
	CValue& value = v->At(idx);
	if (value.type == OT_USERDATA)
		return value.UserData()->m_releaseHook;
	if (value.type == OT_INSTANCE)
		return value.Instance()->m_releaseHook;
	if (value.type == OT_CLASS)
		return value.Class()->m_releaseHook;
	// Types without a release hook give null.
	return nullptr;
}

SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize)
{
	std::vector<char>& pad = v->Shared()->m_scratchPad;
	// The pad belongs to the shared state and only grows. A later call that grows it may move the
	// buffer, so earlier pointers must not be kept.
	if (minsize > 0 && pad.size() < size_t(minsize))
		pad.resize(size_t(minsize));
	// At least one byte is kept, so the pointer returned is not null even for a size of 0.
	if (pad.empty())
		pad.resize(1);
	return pad.data();
}

SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi)
{
	SCallInfo* pFrame = v->FrameAtLevel(level);
	// Native frames have no prototype to read.
	if (!pFrame || (pFrame->flags & SCallInfo::kNative))
		return ApiError(v, "the frame is not a script function");
	CFunctionProto* pProto = static_cast<CClosure*>(pFrame->pFunction)->Proto();
	fi->funcid = pProto;
	fi->name = pProto->m_name.type == OT_STRING ? pProto->m_name.String()->Chars() : "unknown";
	fi->source = pProto->m_source.type == OT_STRING ? pProto->m_source.String()->Chars() : "unknown";
	// The first line entry gives the function's line; a prototype without line entries gives 0.
	fi->line = pProto->m_lines.Empty() ? 0 : pProto->m_lines[0].line;
	return SQ_OK;
}

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQInteger* nparams, SQInteger* nfreevars)
{
	CValue& function = v->At(idx);
	if (function.type == OT_CLOSURE)
	{
		CFunctionProto* pProto = function.Closure()->Proto();
		*nparams = pProto->m_nParameters;
		*nfreevars = SQInteger(pProto->m_outers.Size());
		return SQ_OK;
	}
	if (function.type == OT_NATIVECLOSURE)
	{
		*nparams = function.NativeClosure()->m_nParamsCheck;
		*nfreevars = SQInteger(function.NativeClosure()->m_outers.Size());
		return SQ_OK;
	}
	return ApiError(v, "the object is not a closure");
}

SQRESULT sq_getclosurename(HSQUIRRELVM v, SQInteger idx)
{
	CValue& function = v->At(idx);
	if (function.type == OT_CLOSURE)
		v->Push(CValue(function.Closure()->Proto()->m_name));
	else if (function.type == OT_NATIVECLOSURE)
		v->Push(CValue(function.NativeClosure()->m_name));
	else
		return ApiError(v, "the target is not a closure");
	return SQ_OK;
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name)
{
	CValue& function = v->At(idx);
	if (function.type != OT_NATIVECLOSURE)
		return ApiError(v, "the object is not a nativeclosure");
	function.NativeClosure()->m_name = CValue(v->Shared()->String(name));
	return SQ_OK;
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p)
{
	CValue& value = v->At(idx);
	if (value.type != OT_INSTANCE)
		return ApiError(v, "the object is not a class instance");
	value.Instance()->m_userPointer = p;
	return SQ_OK;
}

SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag, SQBool throwerror)
{
	CValue& value = v->At(idx);
	if (value.type != OT_INSTANCE)
		return throwerror ? ApiError(v, "the object is not a class instance") : SQ_ERROR;
	CInstance* pInstance = value.Instance();
	// A null typetag skips the tag check.
	if (typetag)
	{
		bool bTagged = false;
		// The tag may sit on any class up the base chain, so an instance of Derived passes with a
		// tag set only on its Base.
		for (CClass* pClass = pInstance->Class(); pClass && !bTagged; pClass = pClass->Base())
			bTagged = pClass->m_typeTag == typetag;
		// With throwerror false, a mismatch returns SQ_ERROR without setting the last error.
		if (!bTagged)
			return throwerror ? ApiError(v, "invalid type tag") : SQ_ERROR;
	}
	*p = pInstance->m_userPointer;
	return SQ_OK;
}

SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize)
{
	CValue& value = v->At(idx);
	if (value.type != OT_CLASS || udsize < 0)
		return ApiError(v, "the object is not a class");
	// A locked class keeps its current size.
	if (value.Class()->m_bLocked)
		return ApiError(v, "the class is locked");
	value.Class()->m_udSize = udsize;
	return SQ_OK;
}

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase)
{
	CClass* pBase = nullptr;
	CValue base;
	if (hasbase)
	{
		base = v->At(-1);
		if (base.type != OT_CLASS)
			return ApiError(v, "invalid base type");
		pBase = base.Class();
	}
	return Protect(v, [&]() -> SQRESULT {
		CValue klass(CClass::Create(v->Shared(), pBase));
		// The base is popped only once the class exists, so a failure leaves it on the stack.
		if (hasbase)
			v->Pop(1);
		v->Push(klass);
		return SQ_OK;
	});
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx)
{
	CValue klass = v->At(idx);
	if (klass.type != OT_CLASS)
		return ApiError(v, "the object is not a class");
	return Protect(v, [&]() -> SQRESULT {
		// The class at idx stays, and the new instance is pushed above it.
		v->Push(CValue(CInstance::Create(v->Shared(), klass.Class())));
		return SQ_OK;
	});
}

namespace
{
	// The attributes slot the key on top names in the class at idx (null: the class's own),
	// or null with the last error set.
	CValue* AttributesAt(HSQUIRRELVM v, SQInteger idx, SQInteger keyIndex)
	{
		CValue& klass = v->At(idx);
		if (klass.type != OT_CLASS)
		{
			ApiError(v, "attributes work only on classes");
			return nullptr;
		}
		CValue& key = v->At(keyIndex);
		// A null key selects the class's own attributes. Any other key selects that member's
		// attributes, and an unknown member gives null.
		CValue* pAttributes = key.IsNull() ? &klass.Class()->m_attributes : klass.Class()->Attributes(key);
		if (!pAttributes)
			ApiError(v, "wrong index");
		return pAttributes;
	}
}

SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx)
{
	CValue* pAttributes = AttributesAt(v, idx, -2);
	if (!pAttributes)
		return SQ_ERROR;
	// The stack holds the key, then the value. Both are popped, and the previous attributes are
	// pushed in their place.
	CValue previous = *pAttributes;
	*pAttributes = v->At(-1);
	v->Pop(2);
	v->Push(previous);
	return SQ_OK;
}

SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx)
{
	CValue* pAttributes = AttributesAt(v, idx, -1);
	if (!pAttributes)
		return SQ_ERROR;
	// Copied before the pop; the key on top is then replaced by the attributes.
	CValue attributes = *pAttributes;
	v->Pop(1);
	v->Push(attributes);
	return SQ_OK;
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx)
{
	CValue& instance = v->At(idx);
	if (instance.type != OT_INSTANCE)
		return ApiError(v, "the object is not a class instance");
	v->Push(CValue(instance.Instance()->Class()));
	return SQ_OK;
}

void sq_weakref(HSQUIRRELVM v, SQInteger idx)
{
	v->Push(WeakRefOf(v->At(idx)));
}

SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t)
{
	int delegate;
	switch (t)
	{
		case OT_TABLE: delegate = DD_TABLE; break;
		case OT_ARRAY: delegate = DD_ARRAY; break;
		case OT_STRING: delegate = DD_STRING; break;
		case OT_INTEGER:
		case OT_FLOAT:
		// Integers, floats and booleans share the number delegate, and both kinds of closure share
		// one delegate.
		case OT_BOOL: delegate = DD_NUMBER; break;
		case OT_CLOSURE:
		case OT_NATIVECLOSURE: delegate = DD_CLOSURE; break;
		case OT_GENERATOR: delegate = DD_GENERATOR; break;
		case OT_THREAD: delegate = DD_THREAD; break;
		case OT_CLASS: delegate = DD_CLASS; break;
		case OT_INSTANCE: delegate = DD_INSTANCE; break;
		case OT_WEAKREF: delegate = DD_WEAKREF; break;
		default: return ApiError(v, "the type doesn't have a default delegate");
	}
	v->Push(v->Shared()->m_defaultDelegates[delegate]);
	return SQ_OK;
}

SQRESULT sq_getmemberhandle(HSQUIRRELVM v, SQInteger idx, HSQMEMBERHANDLE* handle)
{
	CValue& klass = v->At(idx);
	if (klass.type != OT_CLASS)
		return ApiError(v, "wrong type");
	SQInteger member = klass.Class()->FindMember(v->At(-1));
	if (member < 0)
		return ApiError(v, "wrong index");
	// Every member kind other than a field gets a static handle.
	handle->isStatic = CClass::MemberKind(member) == CClass::kField ? SQFalse : SQTrue;
	handle->index = SQInteger(CClass::MemberIndex(member));
	// The key is popped only on success.
	v->Pop(1);
	return SQ_OK;
}

namespace
{
	// The slot a member handle names in the class or instance at idx, or null.
	CValue* MemberByHandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle)
	{
		CValue& object = v->At(idx);
		size_t index = size_t(handle->index);
		if (object.type == OT_INSTANCE)
		{
			CInstance* pInstance = object.Instance();
			// A static handle on an instance reaches the class's value, which all its instances
			// share.
			if (handle->isStatic)
				return index < pInstance->Class()->Members()->Count() ? &pInstance->Class()->ClassValue(index).value
																	  : nullptr;
			// Indices out of range give null, which callers report as a wrong type.
			return index < pInstance->FieldCount() ? &pInstance->Field(index) : nullptr;
		}
		if (object.type == OT_CLASS)
		{
			CClass* pClass = object.Class();
			if (handle->isStatic)
				return index < pClass->Members()->Count() ? &pClass->ClassValue(index).value : nullptr;
			// On a class, a field handle reaches the class's field value, not any instance's.
			return index < pClass->FieldCount() ? &pClass->Field(index).value : nullptr;
		}
		return nullptr;
	}
}

SQRESULT sq_getbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle)
{
	CValue* pMember = MemberByHandle(v, idx, handle);
	if (!pMember)
		return ApiError(v, "wrong type");
	v->Push(CValue(*pMember));
	return SQ_OK;
}

SQRESULT sq_setbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle)
{
	CValue* pMember = MemberByHandle(v, idx, handle);
	if (!pMember)
		return ApiError(v, "wrong type");
	*pMember = v->At(-1);
	v->Pop(1);
	return SQ_OK;
}

// ---- manipulation --------------------------------------------------------------------------

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
	CValue self = v->At(idx), key = v->At(-2), value = v->At(-1);
	if (self.type != OT_TABLE && self.type != OT_CLASS)
		return ApiError(v, "invalid type");
	return Protect(v, [&]() -> SQRESULT {
		// Key and value are popped once the slot exists; the table or class at idx stays.
		v->NewSlot(self, key, value, bstatic != 0);
		v->Pop(2);
		return SQ_OK;
	});
}

SQRESULT sq_createslot(HSQUIRRELVM v, SQInteger idx)
{
	return sq_newslot(v, idx, SQFalse);
}

SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
	CValue self = v->At(idx), key = v->At(-1);
	if (self.type != OT_TABLE)
		return ApiError(v, "delete works only on tables");
	return Protect(v, [&]() -> SQRESULT {
		CValue old;
		// Without the key and without an MT_DELSLOT metamethod, nothing is deleted and old stays
		// null, so a missing key is not an error.
		if (self.Table()->Find(key) || !v->MetaMethod(self, MT_DELSLOT).IsNull())
			v->DeleteSlot(self, key, old);
		v->Pop(1);
		if (pushval)
			v->Push(old);
		return SQ_OK;
	});
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx)
{
	CValue self = v->At(idx), key = v->At(-2), value = v->At(-1);
	return Protect(v, [&]() -> SQRESULT {
		// Uses the VM's non-raw path, unlike sq_rawset; any error it raises is caught by Protect
		// and returned.
		v->SetOrRaise(self, key, value);
		v->Pop(2);
		return SQ_OK;
	});
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx)
{
	CValue self = v->At(idx), key = v->At(-1);
	return Protect(v, [&]() -> SQRESULT {
		CValue result;
		v->GetOrRaise(self, key, result);
		v->Pop(1);
		v->Push(result);
		return SQ_OK;
	});
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx)
{
	CValue self = v->At(idx), key = v->At(-1);
	return Protect(v, [&]() -> SQRESULT {
		CValue result;
		// The raw lookup is used. On a miss, the key is popped before raising, so it is not left
		// on the stack.
		if (!v->Get(self, key, result, true))
		{
			v->Pop(1);
			v->RaiseIndexMissing(key);
		}
		v->Pop(1);
		v->Push(result);
		return SQ_OK;
	});
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx)
{
	CValue self = v->At(idx), key = v->At(-2), value = v->At(-1);
	return Protect(v, [&]() -> SQRESULT {
		// Tables and classes get the slot created if it is missing; other containers must already
		// have the key.
		if (self.type == OT_TABLE || self.type == OT_CLASS)
			v->NewSlot(self, key, value, false, true);
		else if (!v->Set(self, key, value, true))
			v->RaiseIndexMissing(key);
		v->Pop(2);
		return SQ_OK;
	});
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
	CValue self = v->At(idx), key = v->At(-1);
	if (self.type != OT_TABLE)
		return ApiError(v, "delete works only on tables");
	CValue old;
	// No metamethod runs here, and a missing key leaves old null.
	self.Table()->Remove(key, &old);
	v->Pop(1);
	if (pushval)
		v->Push(old);
	return SQ_OK;
}

namespace
{
	SQRESULT NewMember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic, bool bRaw)
	{
		// The key, value and attributes sit above the class, in that order, and all three are
		// popped on success.
		CValue self = v->At(idx), key = v->At(-3), value = v->At(-2), attributes = v->At(-1);
		if (self.type != OT_CLASS)
			return ApiError(v, "new member only works with classes");
		return Protect(v, [&]() -> SQRESULT {
			CValue meta = self.Class()->MetaMethod(MT_NEWMEMBER);
			// The class's MT_NEWMEMBER metamethod, when present, receives the key, value,
			// attributes and static flag in place of the default step; sq_rawnewmember always
			// skips it.
			if (!bRaw && !meta.IsNull())
				v->CallWith(meta, self, {key, value, attributes, CValue::Bool(bstatic != 0)});
			else
			{
				v->NewSlot(self, key, value, bstatic != 0, true);
				// The attributes attach only if the member can be found once the slot is made.
				if (CValue* pAttributes = self.Class()->Attributes(key))
					*pAttributes = attributes;
			}
			v->Pop(3);
			return SQ_OK;
		});
	}
}

SQRESULT sq_newmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
	return NewMember(v, idx, bstatic, false);
}

SQRESULT sq_rawnewmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
	return NewMember(v, idx, bstatic, true);
}

namespace
{
	CArray* ArrayAt(HSQUIRRELVM v, SQInteger idx)
	{
		CValue& value = v->At(idx);
		return value.type == OT_ARRAY ? value.Array() : nullptr;
	}
}

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx)
{
	CArray* pArray = ArrayAt(v, idx);
	if (!pArray)
		return ApiError(v, "the object is not an array");
	return Protect(v, [&]() -> SQRESULT {
		// Pushing may grow the array, so it runs inside Protect; the value is popped afterwards.
		pArray->Values().Push(v->At(-1));
		v->Pop(1);
		return SQ_OK;
	});
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
	CArray* pArray = ArrayAt(v, idx);
	if (!pArray)
		return ApiError(v, "the object is not an array");
	if (pArray->Size() == 0)
		return ApiError(v, "empty array");
	// Moved out before the pop, so the value survives the removal.
	CValue last = std::move(pArray->Values().Back());
	pArray->Values().Pop();
	if (pushval)
		v->Push(last);
	return SQ_OK;
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize)
{
	CArray* pArray = ArrayAt(v, idx);
	if (!pArray)
		return ApiError(v, "the object is not an array");
	// Any size outside 0 to kMaximumSize gets this message, including sizes that are too large.
	if (newsize < 0 || newsize > CArray::kMaximumSize)
		return ApiError(v, "negative size");
	return Protect(v, [&]() -> SQRESULT {
		pArray->Values().Resize(size_t(newsize));
		return SQ_OK;
	});
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx)
{
	CArray* pArray = ArrayAt(v, idx);
	if (!pArray)
		return ApiError(v, "the object is not an array");
	CVector<CValue>& values = pArray->Values();
	// j starts one past the end, so five items swap 0 with 4 and 1 with 3 and stop at the middle;
	// zero or one item swaps nothing.
	for (size_t i = 0, j = values.Size(); i + 1 < j; ++i, --j)
		values[i].Swap(values[j - 1]);
	return SQ_OK;
}

SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx)
{
	CArray* pArray = ArrayAt(v, idx);
	if (!pArray)
		return ApiError(v, "the object is not an array");
	if (itemidx < 0 || size_t(itemidx) >= pArray->Size())
		return ApiError(v, "index out of range");
	pArray->Values().Erase(size_t(itemidx));
	return SQ_OK;
}

SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos)
{
	CArray* pArray = ArrayAt(v, idx);
	if (!pArray)
		return ApiError(v, "the object is not an array");
	// destpos may equal the size, which appends the value at the end.
	if (destpos < 0 || size_t(destpos) > pArray->Size())
		return ApiError(v, "index out of range");
	return Protect(v, [&]() -> SQRESULT {
		pArray->Values().Insert(size_t(destpos), v->At(-1));
		v->Pop(1);
		return SQ_OK;
	});
}

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx)
{
	CValue& self = v->At(idx);
	CValue& delegate = v->At(-1);
	if (delegate.type != OT_TABLE && delegate.type != OT_NULL)
		return ApiError(v, "invalid type");
	CTable* pDelegate = delegate.IsNull() ? nullptr : delegate.Table();
	if (self.type == OT_TABLE)
	{
		// Walks the new delegate's chain; if this table is on it, lookups would loop. With A
		// delegating to B, giving B the delegate A is refused.
		for (CTable* p = pDelegate; p; p = p->Delegate())
		{
			if (p == self.Table())
				return ApiError(v, "delegate cycle detected");
		}
		self.Table()->SetDelegate(pDelegate);
	}
	else if (self.type == OT_USERDATA)
		self.UserData()->SetDelegate(pDelegate);
	else
		return ApiError(v, "invalid type");
	// The delegate is popped only on success.
	v->Pop(1);
	return SQ_OK;
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx)
{
	CValue& self = v->At(idx);
	if (self.type == OT_TABLE)
		v->Push(CValue(self.Table()->Delegate()));
	else if (self.type == OT_USERDATA)
		v->Push(CValue(self.UserData()->Delegate()));
	else
		return ApiError(v, "wrong type");
	return SQ_OK;
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx)
{
	CValue value = v->At(idx);
	return Protect(v, [&]() -> SQRESULT {
		v->Push(v->Clone(value));
		return SQ_OK;
	});
}

SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
	CValue& function = v->At(idx);
	CValue value = v->At(-1);
	if (function.type == OT_CLOSURE)
	{
		CClosure* pClosure = function.Closure();
		if (nval >= pClosure->Proto()->m_outers.Size())
			return ApiError(v, "invalid free var index");
		*pClosure->Outer(nval)->m_pValue = value;
	}
	else if (function.type == OT_NATIVECLOSURE)
	{
		CNativeClosure* pClosure = function.NativeClosure();
		if (nval >= pClosure->m_outers.Size())
			return ApiError(v, "invalid free var index");
		pClosure->m_outers[nval] = value;
	}
	else
		return ApiError(v, "invalid type");
	v->Pop(1);
	return SQ_OK;
}

const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
	CValue& function = v->At(idx);
	if (function.type == OT_CLOSURE)
	{
		CClosure* pClosure = function.Closure();
		if (nval >= pClosure->Proto()->m_outers.Size())
			return nullptr;
		CValue value = *pClosure->Outer(nval)->m_pValue;
		v->Push(value);
		// The name comes from the prototype; native closures have none and return "@NATIVE".
		return pClosure->Proto()->m_outers[nval].name.String()->Chars();
	}
	if (function.type == OT_NATIVECLOSURE)
	{
		CNativeClosure* pClosure = function.NativeClosure();
		if (nval >= pClosure->m_outers.Size())
			return nullptr;
		v->Push(CValue(pClosure->m_outers[nval]));
		return "@NATIVE";
	}
	return nullptr;
}

SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx)
{
	CValue container = v->At(idx), iterator = v->At(-1);
	return Protect(v, [&]() -> SQRESULT {
		CValue key, value;
		// The end of iteration returns SQ_ERROR without setting an error or pushing anything.
		if (!v->Next(container, iterator, key, value))
			return SQ_ERROR;
		// The iterator on top is replaced by the advanced one, and the key and value go above it,
		// ready for the next call.
		v->At(-1) = iterator;
		v->Push(key);
		v->Push(value);
		return SQ_OK;
	});
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx)
{
	CValue& value = v->At(idx);
	if (value.type != OT_WEAKREF)
		return ApiError(v, "the object must be a weakref");
	// The weak reference stays at idx, and its current target is pushed.
	v->Push(value.WeakRef()->Target());
	return SQ_OK;
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx)
{
	CValue& value = v->At(idx);
	if (value.type == OT_TABLE)
		value.Table()->ClearSlots();
	else if (value.type == OT_ARRAY)
		value.Array()->Values().Clear();
	else
		return ApiError(v, "clear only works on table and array");
	return SQ_OK;
}
