// The API: virtual machines, their hooks and the compiler.

#include "ApiSupport.h"
#include "BaseLib.h"
#include "Bytecode.h"
#include "Compiler.h"

using namespace Squirrel;

namespace Squirrel
{
	// Stores message as a new string in the thread's last error and clears m_bErrorReported. It
	// always returns SQ_ERROR so callers can return its result directly.
	SQRESULT ApiError(HSQUIRRELVM v, const char* message)
	{
		v->m_lastError = CValue(v->Shared()->String(message));
		v->m_bErrorReported = false;
		return SQ_ERROR;
	}
}

// A nonpositive initialstacksize falls back to 1024 slots. The main thread takes an engine
// reference that sq_close later drops. The root table is created before the base library is
// registered.
HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
	CSharedState* pShared = new CSharedState();
	pShared->Initialise();
	CThread* v = pShared->New<CThread>(nullptr, size_t(initialstacksize > 0 ? initialstacksize : 1024));
	AddRefObject(v);
	pShared->m_pMainThread = v;
	v->m_root = CValue(CTable::Create(pShared));
	RegisterBaseLibrary(v);
	return v;
}

// The new thread shares friendvm's state and is pushed onto friendvm's stack. No AddRefObject is
// taken here, so the returned pointer is held only by that pushed value or by later references.
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize)
{
	CSharedState* pShared = friendvm->Shared();
	CValue thread(pShared->New<CThread>(friendvm, size_t(initialstacksize > 0 ? initialstacksize : 1024)));
	friendvm->Push(thread);
	return thread.Thread();
}

// Always shuts down the shared main thread, whichever thread v is. The hook and foreign pointer
// are read before Shutdown and delete destroy the shared state. Only the shared release hook is
// called, with 0 as its second argument.
void sq_close(HSQUIRRELVM v)
{
	CSharedState* pShared = v->Shared();
	CThread* pMain = pShared->m_pMainThread;
	SQRELEASEHOOK hook = pShared->m_releaseHook;
	SQUserPointer pForeign = pShared->m_pForeignPointer;
	pShared->Shutdown(pMain);
	ReleaseObject(pMain);
	if (hook)
		hook(pForeign, 0);
	delete pShared;
}

// Pops the top value into this thread's error handler.
void sq_seterrorhandler(HSQUIRRELVM v)
{
	v->m_errorHandler = v->At(-1);
	v->Pop(1);
}

// Per-thread pointer, separate from the shared one set by sq_setsharedforeignptr.
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p)
{
	v->m_pForeignPointer = p;
}

SQUserPointer sq_getforeignptr(HSQUIRRELVM v)
{
	return v->m_pForeignPointer;
}

void sq_setsharedforeignptr(HSQUIRRELVM v, SQUserPointer p)
{
	v->Shared()->m_pForeignPointer = p;
}

SQUserPointer sq_getsharedforeignptr(HSQUIRRELVM v)
{
	return v->Shared()->m_pForeignPointer;
}

void sq_setvmreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook)
{
	v->m_releaseHook = hook;
}

SQRELEASEHOOK sq_getvmreleasehook(HSQUIRRELVM v)
{
	return v->m_releaseHook;
}

void sq_setsharedreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook)
{
	v->Shared()->m_releaseHook = hook;
}

SQRELEASEHOOK sq_getsharedreleasehook(HSQUIRRELVM v)
{
	return v->Shared()->m_releaseHook;
}

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errorfunc)
{
	v->Shared()->m_printFunction = printfunc;
	v->Shared()->m_errorFunction = errorfunc;
}

SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v)
{
	return v->Shared()->m_printFunction;
}

SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v)
{
	return v->Shared()->m_errorFunction;
}

// Even on success this returns SQ_ERROR and only sets m_bSuspendRequested. It fails if the thread
// is not running or CanSuspend refuses.
SQRESULT sq_suspendvm(HSQUIRRELVM v)
{
	if (v->m_state != CThread::kRunning)
		return ApiError(v, "cannot suspend an idle thread");
	if (!v->CanSuspend())
		return ApiError(v, "cannot suspend through native calls");
	v->m_bSuspendRequested = true;
	return SQ_ERROR;
}

// The resume value is the last error when throwerror is set. Otherwise, with resumedret, it is
// popped from the top, and in all other cases it is null. The result is pushed only when retval is
// set and the thread did not suspend again.
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror, SQBool throwerror)
{
	if (v->m_state != CThread::kSuspended)
		return ApiError(v, "cannot resume a vm that is not running any code");
	CValue value;
	if (throwerror)
		value = v->m_lastError;
	else if (resumedret)
	{
		value = v->At(-1);
		v->Pop(1);
	}
	return Protect(v, [&]() -> SQRESULT {
		CValue result = v->WakeUp(value, throwerror != 0, raiseerror != 0);
		if (v->m_state != CThread::kSuspended && retval)
			v->Push(result);
		return SQ_OK;
	});
}

SQInteger sq_getvmstate(HSQUIRRELVM v)
{
	return v->m_state;
}

SQInteger sq_getversion()
{
	return SQUIRREL_VERSION_NUMBER;
}

void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx)
{
	// The value is copied from src's stack and pushed onto dest's. src's stack is not changed.
	dest->Push(CValue(src->At(idx)));
}

void sq_pushroottable(HSQUIRRELVM v)
{
	v->Push(v->m_root);
}

void sq_pushregistrytable(HSQUIRRELVM v)
{
	v->Push(v->Shared()->m_registry);
}

void sq_pushconsttable(HSQUIRRELVM v)
{
	v->Push(v->Shared()->m_constTable);
}

// Null is accepted as a root. On a type error the value stays on the stack.
SQRESULT sq_setroottable(HSQUIRRELVM v)
{
	CValue& table = v->At(-1);
	if (table.type != OT_TABLE && table.type != OT_NULL)
		return ApiError(v, "invalid type");
	v->m_root = table;
	v->Pop(1);
	return SQ_OK;
}

// Unlike sq_setroottable, null is rejected here.
SQRESULT sq_setconsttable(HSQUIRRELVM v)
{
	CValue& table = v->At(-1);
	if (table.type != OT_TABLE)
		return ApiError(v, "invalid type, expected table");
	v->Shared()->m_constTable = table;
	v->Pop(1);
	return SQ_OK;
}

void sq_setmemorylimit(HSQUIRRELVM v, SQUnsignedInteger bytes)
{
	v->Shared()->Memory().SetLimit(size_t(bytes));
}

SQUnsignedInteger sq_getallocatedmemory(HSQUIRRELVM v)
{
	return v->Shared()->Memory().Allocated();
}

// Zero means no limit and is stored as INT64_MAX.
void sq_setoperationlimit(HSQUIRRELVM v, SQUnsignedInteger operations)
{
	v->Shared()->m_operationsLeft = operations ? SQInteger(operations) : INT64_MAX;
}

// ---- compiler ------------------------------------------------------------------------------

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror)
{
	CSharedState* pShared = v->Shared();
	// A null sourcename becomes "", which is passed to the compiler and to the error handler.
	const char* source = sourcename ? sourcename : "";
	try
	{
		CCompiler compiler(v, read, p, source);
		Ref<CFunctionProto> pProto = compiler.Compile();
		Ref<CClosure> pClosure = CClosure::Create(pShared, pProto.Get());
		// The closure holds its root only as a weak reference, and only when the root is a table.
		if (v->m_root.type == OT_TABLE)
			pClosure->m_root.Reset(CWeakRef::Of(v->m_root));
		v->Push(CValue(pClosure));
		return SQ_OK;
	}
	catch (const SCompileError& error)
	{
		// The compiler error handler runs only when raiseerror is set and a handler is installed.
		// ApiError runs inside Protect because creating the message string can itself run out of
		// memory.
		if (raiseerror && pShared->m_compilerErrorHandler)
			pShared->m_compilerErrorHandler(v, error.message.c_str(), source, error.line, error.column);
		return Protect(v, [&]() { return ApiError(v, error.message.c_str()); });
	}
	catch (const std::bad_alloc&)
	{
		v->m_lastError = pShared->m_outOfMemory;
		return SQ_ERROR;
	}
}

namespace
{
	struct SBufferReader
	{
		const unsigned char* pData;
		SQInteger size;
		SQInteger position;
	};

	// Returns each byte as 0–255 and returns 0 once position reaches size, so a zero byte in the
	// buffer reads the same as the end.
	SQInteger ReadBuffer(SQUserPointer p)
	{
		auto* pReader = static_cast<SBufferReader*>(p);
		if (pReader->position >= pReader->size)
			return 0;
		return pReader->pData[pReader->position++];
	}
}

// size is a byte count. The reader lives on this stack frame, which is enough because sq_compile
// reads it only during the call.
SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror)
{
	SBufferReader reader{reinterpret_cast<const unsigned char*>(s), size, 0};
	return sq_compile(v, ReadBuffer, &reader, sourcename, raiseerror);
}

// The closure is read from the top and left on the stack. Bytecode errors become the last error
// through ApiError.
SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up)
{
	CValue closure = v->At(-1);
	if (closure.type != OT_CLOSURE)
		return ApiError(v, "the object is not a closure");
	return Protect(v, [&]() -> SQRESULT {
		try
		{
			WriteBytecode(closure.Closure()->Proto(), writef, up);
			return SQ_OK;
		}
		catch (const SBytecodeError& error)
		{
			return ApiError(v, error.message.c_str());
		}
	});
}

// On success the new closure is pushed, with the same weak root link that sq_compile gives.
SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up)
{
	CSharedState* pShared = v->Shared();
	return Protect(v, [&]() -> SQRESULT {
		try
		{
			Ref<CFunctionProto> pProto = ReadBytecode(pShared, readf, up);
			Ref<CClosure> pClosure = CClosure::Create(pShared, pProto.Get());
			if (v->m_root.type == OT_TABLE)
				pClosure->m_root.Reset(CWeakRef::Of(v->m_root));
			v->Push(CValue(pClosure));
			return SQ_OK;
		}
		catch (const SBytecodeError& error)
		{
			return ApiError(v, error.message.c_str());
		}
	});
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable)
{
	v->Shared()->m_bDebugInfo = enable != 0;
}

void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable)
{
	v->Shared()->m_bNotifyAllExceptions = enable != 0;
}

void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f)
{
	v->Shared()->m_compilerErrorHandler = f;
}
