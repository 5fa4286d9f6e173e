// The API: the stack, scalar values and raw object handles.

#include <cstring>

#include "ApiSupport.h"
#include "Array.h"
#include "Class.h"
#include "UserData.h"

using namespace Squirrel;

// The value at idx is copied into a temporary before Push, so the pushed argument does not refer
// into the stack that Push writes to.
void sq_push(HSQUIRRELVM v, SQInteger idx)
{
	v->Push(CValue(v->At(idx)));
}

void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop)
{
	v->Pop(nelemstopop);
}

void sq_poptop(HSQUIRRELVM v)
{
	v->Pop(1);
}

// Removes one slot and keeps the order of the slots above it. The removed value is swapped upward
// one slot at a time and then popped. With the top at 5 and slot 2 removed, slots 2↔3 and 3↔4
// swap, the old slot-2 value lands in slot 4, and Pop(1) drops it.
void sq_remove(HSQUIRRELVM v, SQInteger idx)
{
	int64_t slot = v->Absolute(idx);
	for (int64_t i = slot; i + 1 < v->Top(); ++i)
		v->Slot(i).Swap(v->Slot(i + 1));
	v->Pop(1);
}

// Counts slots from this call frame's StackBase, not from the bottom of the whole stack.
SQInteger sq_gettop(HSQUIRRELVM v)
{
	return v->Top() - v->StackBase();
}

// newtop is relative to StackBase, matching sq_gettop, so sq_settop(v, sq_gettop(v)) leaves the
// stack unchanged.
void sq_settop(HSQUIRRELVM v, SQInteger newtop)
{
	v->SetTop(v->StackBase() + newtop);
}

// Protect turns a failed stack growth into SQ_ERROR with the out-of-memory value as the last
// error.
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize)
{
	return Protect(v, [&]() -> SQRESULT {
		v->EnsureStack(v->Top() + nsize);
		return SQ_OK;
	});
}

// Compares the top value (a) with the one below it (b). If Compare throws, Protect's SQ_ERROR is
// not returned, so the result stays 0 and only the last error records the failure.
SQInteger sq_cmp(HSQUIRRELVM v)
{
	CValue a = v->At(-1), b = v->At(-2);
	SQInteger result = 0;
	Protect(v, [&]() -> SQRESULT {
		result = v->Compare(a, b);
		return SQ_OK;
	});
	return result;
}

// A null s pushes null rather than an empty string. A negative len means s is zero-terminated and
// is measured with strlen.
void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len)
{
	if (!s)
	{
		v->Push(CValue());
		return;
	}
	size_t length = len < 0 ? strlen(s) : size_t(len);
	v->Push(CValue(CString::Create(v->Shared(), s, length)));
}

void sq_pushfloat(HSQUIRRELVM v, SQFloat f)
{
	v->Push(CValue::Float(f));
}

void sq_pushinteger(HSQUIRRELVM v, SQInteger n)
{
	v->Push(CValue::Integer(n));
}

// Any nonzero b counts as true.
void sq_pushbool(HSQUIRRELVM v, SQBool b)
{
	v->Push(CValue::Bool(b != 0));
}

void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p)
{
	v->Push(CValue::UserPointer(p));
}

void sq_pushnull(HSQUIRRELVM v)
{
	v->Push(CValue());
}

void sq_pushthread(HSQUIRRELVM v, HSQUIRRELVM thread)
{
	v->Push(CValue(thread));
}

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx)
{
	return v->At(idx).type;
}

// Pushes the type name produced by TypeOf. The value is copied out first so the Push inside
// Protect works on a copy, not on a stack slot.
SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx)
{
	CValue value = v->At(idx);
	return Protect(v, [&]() -> SQRESULT {
		v->Push(v->TypeOf(value));
		return SQ_OK;
	});
}

// Returns -1 for every type without a size. Instances report their user data size, and classes
// report the user data size their instances get.
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx)
{
	CValue& value = v->At(idx);
	switch (value.type)
	{
		case OT_STRING: return SQInteger(value.String()->Length());
		case OT_TABLE: return SQInteger(value.Table()->Count());
		case OT_ARRAY: return SQInteger(value.Array()->Size());
		case OT_USERDATA: return SQInteger(value.UserData()->Size());
		case OT_INSTANCE: return value.Instance()->UserDataSize();
		case OT_CLASS: return value.Class()->m_udSize;
		default: return -1;
	}
}

SQHash sq_gethash(HSQUIRRELVM v, SQInteger idx)
{
	return HashValue(v->At(idx));
}

SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx)
{
	CValue value = v->At(idx);
	return Protect(v, [&]() -> SQRESULT {
		v->Push(v->ToString(value));
		return SQ_OK;
	});
}

// Converts any type by script truthiness. This differs from sq_getbool, which accepts only
// OT_BOOL.
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
	*b = IsFalse(v->At(idx)) ? SQFalse : SQTrue;
}

// Fails with SQ_ERROR without setting the last error, unlike sq_getthread and the other ApiError
// getters below. The returned characters belong to the string on the stack.
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c)
{
	CValue& value = v->At(idx);
	if (value.type != OT_STRING)
		return SQ_ERROR;
	*c = value.String()->Chars();
	return SQ_OK;
}

SQRESULT sq_getstringandsize(HSQUIRRELVM v, SQInteger idx, const SQChar** c, SQInteger* size)
{
	CValue& value = v->At(idx);
	if (value.type != OT_STRING)
		return SQ_ERROR;
	*c = value.String()->Chars();
	*size = SQInteger(value.String()->Length());
	return SQ_OK;
}

// A bool is accepted and gives 1 or 0. Integers and floats go through ToInteger, and every other
// type fails without setting the last error.
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i)
{
	CValue& value = v->At(idx);
	if (value.type == OT_BOOL)
		*i = value.BoolValue() ? 1 : 0;
	else if (value.IsNumeric())
		*i = value.ToInteger();
	else
		return SQ_ERROR;
	return SQ_OK;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f)
{
	CValue& value = v->At(idx);
	if (!value.IsNumeric())
		return SQ_ERROR;
	*f = value.ToFloat();
	return SQ_OK;
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
	CValue& value = v->At(idx);
	if (value.type != OT_BOOL)
		return SQ_ERROR;
	*b = value.BoolValue() ? SQTrue : SQFalse;
	return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread)
{
	CValue& value = v->At(idx);
	if (value.type != OT_THREAD)
		return ApiError(v, "wrong type");
	*thread = value.Thread();
	return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p)
{
	CValue& value = v->At(idx);
	if (value.type != OT_USERPOINTER)
		return ApiError(v, "wrong type");
	*p = value.value.pUserPointer;
	return SQ_OK;
}

// typetag is optional. When it is null, only the data pointer is written.
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag)
{
	CValue& value = v->At(idx);
	if (value.type != OT_USERDATA)
		return ApiError(v, "wrong type");
	*p = value.UserData()->Data();
	if (typetag)
		*typetag = value.UserData()->m_typeTag;
	return SQ_OK;
}

// ---- raw object handles --------------------------------------------------------------------

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po)
{
	*po = v->At(idx);
	return SQ_OK;
}

// The handle is pushed as it is, with no host reference counting.
void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj)
{
	v->Push(obj);
}

// Host references are counted per object in the shared state's map. Only the first sq_addref takes
// an engine reference, so two calls leave the count at 2 after one AddRefObject. Types that are
// not reference counted are ignored.
void sq_addref(HSQUIRRELVM v, HSQOBJECT* po)
{
	if (!IsRefCounted(po->type))
		return;
	CRefCounted* pObject = RefOf(*po);
	SQUnsignedInteger& count = v->Shared()->m_hostReferences[pObject];
	if (count++ == 0)
		AddRefObject(pObject);
}

// Returns SQFalse while host references remain, for example when the count goes 2→1. On the last
// release the map entry is removed and the handle is reset to null before the engine reference is
// dropped. Unknown objects and types that are not reference counted report SQTrue.
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po)
{
	if (!IsRefCounted(po->type))
		return SQTrue;
	auto& references = v->Shared()->m_hostReferences;
	CRefCounted* pObject = RefOf(*po);
	auto found = references.find(pObject);
	if (found == references.end())
		return SQTrue;
	if (--found->second > 0)
		return SQFalse;
	references.erase(found);
	sq_resetobject(po);
	ReleaseObject(pObject);
	return SQTrue;
}

// Reports only the host count kept by sq_addref and sq_release, not the engine's own reference
// count.
SQUnsignedInteger sq_getrefcount(HSQUIRRELVM v, HSQOBJECT* po)
{
	if (!IsRefCounted(po->type))
		return 0;
	auto& references = v->Shared()->m_hostReferences;
	auto found = references.find(RefOf(*po));
	return found == references.end() ? 0 : found->second;
}

void sq_resetobject(HSQOBJECT* po)
{
	po->type = OT_NULL;
	po->value.nInteger = 0;
}

const SQChar* sq_objtostring(const HSQOBJECT* o)
{
	return o->type == OT_STRING ? static_cast<CString*>(RefOf(*o))->Chars() : nullptr;
}

// Only a true OT_BOOL gives SQTrue. Every other type, including nonzero numbers, gives SQFalse.
SQBool sq_objtobool(const HSQOBJECT* o)
{
	return o->type == OT_BOOL && o->value.nInteger ? SQTrue : SQFalse;
}

// A float is converted with FloatToInteger, and any other type gives 0 without an error.
SQInteger sq_objtointeger(const HSQOBJECT* o)
{
	if (o->type == OT_INTEGER)
		return o->value.nInteger;
	if (o->type == OT_FLOAT)
		return FloatToInteger(o->value.fFloat);
	return 0;
}

SQFloat sq_objtofloat(const HSQOBJECT* o)
{
	if (o->type == OT_FLOAT)
		return o->value.fFloat;
	if (o->type == OT_INTEGER)
		return SQFloat(o->value.nInteger);
	return 0;
}

SQUserPointer sq_objtouserpointer(const HSQOBJECT* o)
{
	return o->type == OT_USERPOINTER ? o->value.pUserPointer : nullptr;
}

// An instance reports its class's type tag. Types other than userdata, class and instance fail and
// leave typetag untouched.
SQRESULT sq_getobjtypetag(const HSQOBJECT* o, SQUserPointer* typetag)
{
	switch (o->type)
	{
		case OT_USERDATA: *typetag = static_cast<CUserData*>(RefOf(*o))->m_typeTag; return SQ_OK;
		case OT_CLASS: *typetag = static_cast<CClass*>(RefOf(*o))->m_typeTag; return SQ_OK;
		case OT_INSTANCE: *typetag = static_cast<CInstance*>(RefOf(*o))->Class()->m_typeTag; return SQ_OK;
		default: return SQ_ERROR;
	}
}
