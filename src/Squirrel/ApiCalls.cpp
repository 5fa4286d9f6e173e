// The API: calls, errors, the collector and the debug interface.

#include "ApiSupport.h"
#include "Array.h"
#include "Collector.h"

using namespace Squirrel;

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
	// The closure sits just below its params. On failure the stack is cut back so the closure
	// stays and everything above it goes.
	int64_t function = v->Top() - params - 1;
	// A call from the host into an idle VM runs it; only such a run can be suspended.
	bool bStartsRun = v->m_state == CThread::kIdle;
	// A call made while the VM is already running leaves its state alone.
	if (bStartsRun)
		v->m_state = CThread::kRunning;
	SQRESULT result = Protect(v, [&]() -> SQRESULT {
		CValue value = v->Call(function, params, raiseerror != 0);
		if (v->m_bSuspendRequested)
		{
			// On suspension the stack is left untouched and the params are not popped.
			v->m_bSuspendRequested = false;
			v->m_state = CThread::kSuspended;
			return SQ_OK;
		}
		v->Pop(params);
		if (retval)
			v->Push(value);
		return SQ_OK;
	});
	if (SQ_FAILED(result))
		v->SetTop(function + 1);
	// A suspended run stays suspended. Only a run that this call started and that has finished
	// goes back to idle.
	if (bStartsRun && v->m_state == CThread::kRunning)
		v->m_state = CThread::kIdle;
	return result;
}

SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror)
{
	CValue generator = v->At(-1);
	// The generator stays on the stack; the result is pushed above it when retval is set.
	if (generator.type != OT_GENERATOR)
		return ApiError(v, "only generators can be resumed");
	return Protect(v, [&]() -> SQRESULT {
		CValue value = v->Resume(generator.Generator(), raiseerror != 0);
		if (retval)
			v->Push(value);
		return SQ_OK;
	});
}

const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx)
{
	CValue value;
	const char* name = v->LocalAt(level, idx, value);
	// Nothing is pushed when the level or index names no local.
	if (name)
		v->Push(value);
	return name;
}

SQRESULT sq_getcallee(HSQUIRRELVM v)
{
	SCallInfo* pFrame = v->FrameAtLevel(0);
	if (!pFrame)
		return ApiError(v, "no closure in the calls stack");
	CValue function;
	function.type = pFrame->pFunction->Type();
	function.value.pReference = pFrame->pFunction;
	// The value was built by hand, so it takes its own reference before the push.
	AddRefObject(pFrame->pFunction);
	v->Push(function);
	return SQ_OK;
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err)
{
	return ApiError(v, err);
}

SQRESULT sq_throwobject(HSQUIRRELVM v)
{
	v->m_lastError = v->At(-1);
	// Cleared so the thrown value is reported as a fresh error.
	v->m_bErrorReported = false;
	v->Pop(1);
	return SQ_ERROR;
}

void sq_reseterror(HSQUIRRELVM v)
{
	v->m_lastError.SetNull();
}

void sq_getlasterror(HSQUIRRELVM v)
{
	v->Push(CValue(v->m_lastError));
}

SQRESULT sq_tailcall(HSQUIRRELVM v, SQInteger nparams)
{
	if (SQ_FAILED(sq_call(v, nparams, SQTrue, SQTrue)))
		return SQ_ERROR;
	// One return value is now on the stack, which is the count a native returns.
	return 1;
}

SQInteger sq_collectgarbage(HSQUIRRELVM v)
{
	return CCollector(v->Shared()).Collect();
}

SQRESULT sq_resurrectunreachable(HSQUIRRELVM v)
{
	return Protect(v, [&]() -> SQRESULT {
		v->Push(CCollector(v->Shared()).Resurrect());
		return SQ_OK;
	});
}

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si)
{
	return v->StackInfos(level, *si) ? SQ_OK : SQ_ERROR;
}

void sq_setdebughook(HSQUIRRELVM v)
{
	// The closure on top becomes the hook and is then popped. The native form passes a null value
	// together with the function.
	v->SetDebugHook(v->At(-1), nullptr);
	v->Pop(1);
}

void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook)
{
	v->SetDebugHook(CValue(), hook);
}
