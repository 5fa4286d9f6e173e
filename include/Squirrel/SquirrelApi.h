#pragma once

// The embedding API of our Squirrel 3.2 engine: the types and sq_* functions of the
// language manual's API chapter, with the manual's names and semantics. Values are exchanged
// through each VM's stack; positive indexes count from the base of the current call (1 is
// 'this' in a native function), negative ones from the top (-1 is the top).
//
// Integers are 64-bit, floats 32-bit, characters 8-bit.

#include <cstddef>
#include <cstdint>

namespace Squirrel
{
	class CThread;
}

typedef int64_t SQInteger;
typedef uint64_t SQUnsignedInteger;
typedef int32_t SQInt32;
typedef uint32_t SQUnsignedInteger32;
typedef uint64_t SQHash;
typedef float SQFloat;
typedef void* SQUserPointer;
typedef SQUnsignedInteger SQBool;
typedef SQInteger SQRESULT;
typedef char SQChar;

#define _SC(text) text

#define SQTrue 1
#define SQFalse 0

#define SQ_OK 0
#define SQ_ERROR (-1)
#define SQ_SUCCEEDED(result) ((result) >= 0)
#define SQ_FAILED(result) ((result) < 0)

#define SQUIRREL_VERSION _SC("Squirrel 3.2 stable")
#define SQUIRREL_VERSION_NUMBER 320

#define SQ_VMSTATE_IDLE 0
#define SQ_VMSTATE_RUNNING 1
#define SQ_VMSTATE_SUSPENDED 2

// sq_setparamscheck: take the number of parameters from the length of the type mask.
#define SQ_MATCHTYPEMASKSTRING (-99999)

// A value's type: one bit naming the raw type, plus the properties the VM tests in one step.
constexpr uint32_t SQ_RAWTYPE_NULL = 0x00000001;
constexpr uint32_t SQ_RAWTYPE_INTEGER = 0x00000002;
constexpr uint32_t SQ_RAWTYPE_FLOAT = 0x00000004;
constexpr uint32_t SQ_RAWTYPE_BOOL = 0x00000008;
constexpr uint32_t SQ_RAWTYPE_STRING = 0x00000010;
constexpr uint32_t SQ_RAWTYPE_TABLE = 0x00000020;
constexpr uint32_t SQ_RAWTYPE_ARRAY = 0x00000040;
constexpr uint32_t SQ_RAWTYPE_USERDATA = 0x00000080;
constexpr uint32_t SQ_RAWTYPE_CLOSURE = 0x00000100;
constexpr uint32_t SQ_RAWTYPE_NATIVECLOSURE = 0x00000200;
constexpr uint32_t SQ_RAWTYPE_GENERATOR = 0x00000400;
constexpr uint32_t SQ_RAWTYPE_USERPOINTER = 0x00000800;
constexpr uint32_t SQ_RAWTYPE_THREAD = 0x00001000;
constexpr uint32_t SQ_RAWTYPE_FUNCPROTO = 0x00002000;
constexpr uint32_t SQ_RAWTYPE_CLASS = 0x00004000;
constexpr uint32_t SQ_RAWTYPE_INSTANCE = 0x00008000;
constexpr uint32_t SQ_RAWTYPE_WEAKREF = 0x00010000;
constexpr uint32_t SQ_RAWTYPE_OUTER = 0x00020000;
constexpr uint32_t SQ_RAWTYPE_MASK = 0x00FFFFFF;

constexpr uint32_t SQ_TYPEFLAG_CANBEFALSE = 0x01000000;
constexpr uint32_t SQ_TYPEFLAG_DELEGABLE = 0x02000000;
constexpr uint32_t SQ_TYPEFLAG_NUMERIC = 0x04000000;
constexpr uint32_t SQ_TYPEFLAG_REFCOUNTED = 0x08000000;

enum SQObjectType : uint32_t
{
	OT_NULL = SQ_RAWTYPE_NULL | SQ_TYPEFLAG_CANBEFALSE,
	OT_INTEGER = SQ_RAWTYPE_INTEGER | SQ_TYPEFLAG_NUMERIC | SQ_TYPEFLAG_CANBEFALSE,
	OT_FLOAT = SQ_RAWTYPE_FLOAT | SQ_TYPEFLAG_NUMERIC | SQ_TYPEFLAG_CANBEFALSE,
	OT_BOOL = SQ_RAWTYPE_BOOL | SQ_TYPEFLAG_CANBEFALSE,
	OT_STRING = SQ_RAWTYPE_STRING | SQ_TYPEFLAG_REFCOUNTED,
	OT_TABLE = SQ_RAWTYPE_TABLE | SQ_TYPEFLAG_REFCOUNTED | SQ_TYPEFLAG_DELEGABLE,
	OT_ARRAY = SQ_RAWTYPE_ARRAY | SQ_TYPEFLAG_REFCOUNTED,
	OT_USERDATA = SQ_RAWTYPE_USERDATA | SQ_TYPEFLAG_REFCOUNTED | SQ_TYPEFLAG_DELEGABLE,
	OT_CLOSURE = SQ_RAWTYPE_CLOSURE | SQ_TYPEFLAG_REFCOUNTED,
	OT_NATIVECLOSURE = SQ_RAWTYPE_NATIVECLOSURE | SQ_TYPEFLAG_REFCOUNTED,
	OT_GENERATOR = SQ_RAWTYPE_GENERATOR | SQ_TYPEFLAG_REFCOUNTED,
	OT_USERPOINTER = SQ_RAWTYPE_USERPOINTER,
	OT_THREAD = SQ_RAWTYPE_THREAD | SQ_TYPEFLAG_REFCOUNTED,
	OT_FUNCPROTO = SQ_RAWTYPE_FUNCPROTO | SQ_TYPEFLAG_REFCOUNTED,
	OT_CLASS = SQ_RAWTYPE_CLASS | SQ_TYPEFLAG_REFCOUNTED,
	OT_INSTANCE = SQ_RAWTYPE_INSTANCE | SQ_TYPEFLAG_REFCOUNTED | SQ_TYPEFLAG_DELEGABLE,
	OT_WEAKREF = SQ_RAWTYPE_WEAKREF | SQ_TYPEFLAG_REFCOUNTED,
	OT_OUTER = SQ_RAWTYPE_OUTER | SQ_TYPEFLAG_REFCOUNTED,
};

union SQObjectValue
{
	SQInteger nInteger;
	SQFloat fFloat;
	SQUserPointer pUserPointer;
	void* pReference; // the engine's object for every reference-counted type
};

// A handle on any value (HSQOBJECT). Plain data: sq_addref and sq_release count the
// references it holds; every handle starts from sq_resetobject.
struct SQObject
{
	SQObjectType type;
	SQObjectValue value;
};
typedef SQObject HSQOBJECT;

typedef Squirrel::CThread* HSQUIRRELVM;

// A member of a class found once and read or written by position in every instance.
struct SQMemberHandle
{
	SQBool isStatic;
	SQInteger index;
};
typedef SQMemberHandle HSQMEMBERHANDLE;

struct SQStackInfos
{
	const SQChar* funcname;
	const SQChar* source;
	SQInteger line;
};

struct SQFunctionInfo
{
	SQUserPointer funcid;
	const SQChar* name;
	const SQChar* source;
	SQInteger line;
};

typedef SQInteger (*SQFUNCTION)(HSQUIRRELVM);
typedef SQInteger (*SQRELEASEHOOK)(SQUserPointer, SQInteger size);
typedef void (
	*SQCOMPILERERROR)(HSQUIRRELVM, const SQChar* description, const SQChar* source, SQInteger line, SQInteger column);
typedef void (*SQPRINTFUNCTION)(HSQUIRRELVM, const SQChar* format, ...);
typedef void (*SQDEBUGHOOK)(HSQUIRRELVM, SQInteger type, const SQChar* sourcename, SQInteger line, const SQChar* funcname);
typedef SQInteger (*SQWRITEFUNC)(SQUserPointer, SQUserPointer, SQInteger);
typedef SQInteger (*SQREADFUNC)(SQUserPointer, SQUserPointer, SQInteger);
typedef SQInteger (*SQLEXREADFUNC)(SQUserPointer);
typedef SQLEXREADFUNC HSQLEXREADFUNC;
typedef SQFUNCTION HSQFUNCTION;

// Virtual machine
HSQUIRRELVM sq_open(SQInteger initialstacksize);
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize);
void sq_seterrorhandler(HSQUIRRELVM v);
void sq_close(HSQUIRRELVM v);
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p);
SQUserPointer sq_getforeignptr(HSQUIRRELVM v);
void sq_setsharedforeignptr(HSQUIRRELVM v, SQUserPointer p);
SQUserPointer sq_getsharedforeignptr(HSQUIRRELVM v);
void sq_setvmreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook);
SQRELEASEHOOK sq_getvmreleasehook(HSQUIRRELVM v);
void sq_setsharedreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook);
SQRELEASEHOOK sq_getsharedreleasehook(HSQUIRRELVM v);
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errorfunc);
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v);
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v);
SQRESULT sq_suspendvm(HSQUIRRELVM v);
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror, SQBool throwerror);
SQInteger sq_getvmstate(HSQUIRRELVM v);
SQInteger sq_getversion();
void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx);
void sq_pushroottable(HSQUIRRELVM v);
void sq_pushregistrytable(HSQUIRRELVM v);
void sq_pushconsttable(HSQUIRRELVM v);
SQRESULT sq_setroottable(HSQUIRRELVM v);
SQRESULT sq_setconsttable(HSQUIRRELVM v);
// The most bytes the objects of a VM and its threads may hold; past it an allocation raises
// "not enough memory" in the script that asked. 0 lifts the bound.
void sq_setmemorylimit(HSQUIRRELVM v, SQUnsignedInteger bytes);
SQUnsignedInteger sq_getallocatedmemory(HSQUIRRELVM v);
// How many more loop iterations and function calls the VM and its threads may run; past it
// every further one raises "operation limit exceeded". 0 lifts the bound (the default).
void sq_setoperationlimit(HSQUIRRELVM v, SQUnsignedInteger operations);

// Compiler
SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror);
SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror);
void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable);
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable);
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f);

// Bytecode serialization. The callbacks get (up, buffer, size) and return how many bytes
// they moved; anything short of size fails the call. Every stream sq_writeclosure writes
// starts with the two bytes of SQ_BYTECODE_TAG (low byte first), which no source text
// starts with, so a loader can tell bytecode from a script.
constexpr unsigned short SQ_BYTECODE_TAG = 0x71FB;
SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up);
SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up);

// Stack operations
void sq_push(HSQUIRRELVM v, SQInteger idx);
void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop);
void sq_poptop(HSQUIRRELVM v);
void sq_remove(HSQUIRRELVM v, SQInteger idx);
SQInteger sq_gettop(HSQUIRRELVM v);
void sq_settop(HSQUIRRELVM v, SQInteger newtop);
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize);
SQInteger sq_cmp(HSQUIRRELVM v);

// Object creation and handling
SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size);
void sq_newtable(HSQUIRRELVM v);
void sq_newtableex(HSQUIRRELVM v, SQInteger initialcapacity);
void sq_newarray(HSQUIRRELVM v, SQInteger size);
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars);
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask);
SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_setclosureroot(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getclosureroot(HSQUIRRELVM v, SQInteger idx);
void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len);
void sq_pushfloat(HSQUIRRELVM v, SQFloat f);
void sq_pushinteger(HSQUIRRELVM v, SQInteger n);
void sq_pushbool(HSQUIRRELVM v, SQBool b);
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p);
void sq_pushnull(HSQUIRRELVM v);
void sq_pushthread(HSQUIRRELVM v, HSQUIRRELVM thread);
SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx);
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx);
SQHash sq_gethash(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx);
SQBool sq_instanceof(HSQUIRRELVM v);
SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx);
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b);
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c);
SQRESULT sq_getstringandsize(HSQUIRRELVM v, SQInteger idx, const SQChar** c, SQInteger* size);
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i);
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f);
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b);
SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread);
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p);
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag);
SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag);
SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag);
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook);
SQRELEASEHOOK sq_getreleasehook(HSQUIRRELVM v, SQInteger idx);
SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize);
SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi);
SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQInteger* nparams, SQInteger* nfreevars);
SQRESULT sq_getclosurename(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name);
SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p);
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag, SQBool throwerror);
SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize);
SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase);
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx);
void sq_weakref(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t);
SQRESULT sq_getmemberhandle(HSQUIRRELVM v, SQInteger idx, HSQMEMBERHANDLE* handle);
SQRESULT sq_getbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle);
SQRESULT sq_setbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle);

// Object manipulation
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic);
SQRESULT sq_createslot(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
SQRESULT sq_newmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic);
SQRESULT sq_rawnewmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic);
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize);
SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx);
SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos);
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval);
const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval);
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx);

// Calls
SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror);
SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror);
const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx);
SQRESULT sq_getcallee(HSQUIRRELVM v);
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err);
SQRESULT sq_throwobject(HSQUIRRELVM v);
void sq_reseterror(HSQUIRRELVM v);
void sq_getlasterror(HSQUIRRELVM v);
SQRESULT sq_tailcall(HSQUIRRELVM v, SQInteger nparams);

// Raw object handling
SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po);
void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj);
void sq_addref(HSQUIRRELVM v, HSQOBJECT* po);
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po);
SQUnsignedInteger sq_getrefcount(HSQUIRRELVM v, HSQOBJECT* po);
void sq_resetobject(HSQOBJECT* po);
const SQChar* sq_objtostring(const HSQOBJECT* o);
SQBool sq_objtobool(const HSQOBJECT* o);
SQInteger sq_objtointeger(const HSQOBJECT* o);
SQFloat sq_objtofloat(const HSQOBJECT* o);
SQUserPointer sq_objtouserpointer(const HSQOBJECT* o);
SQRESULT sq_getobjtypetag(const HSQOBJECT* o, SQUserPointer* typetag);

// Garbage collector
SQInteger sq_collectgarbage(HSQUIRRELVM v);
SQRESULT sq_resurrectunreachable(HSQUIRRELVM v);

// Debug interface
SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si);
void sq_setdebughook(HSQUIRRELVM v);
void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook);
