#pragma once

#include "Thread.h"

namespace Squirrel
{
	// Runs body and turns a script error or a memory error (the VM's limit or the process's)
	// into SQ_ERROR with the last error set: errors never leave the engine through the API.
	template<class F>
	SQRESULT Protect(HSQUIRRELVM v, F&& body)
	{
		try
		{
			return body();
		}
		catch (const SScriptError&)
		{
			return SQ_ERROR;
		}
		catch (const std::bad_alloc&)
		{
			v->m_lastError = v->Shared()->m_outOfMemory;
			return SQ_ERROR;
		}
	}

	// Sets the last error to message; the result to return.
	SQRESULT ApiError(HSQUIRRELVM v, const char* message);
}
