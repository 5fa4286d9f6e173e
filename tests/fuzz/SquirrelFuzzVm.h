#pragma once

// The VM the Squirrel harnesses run their inputs in: the standard libraries that touch
// nothing outside the process, output discarded, and a bounded number of operations and
// bytes so that every run is short.

#include "Squirrel/SquirrelApi.h"
#include "Squirrel/SquirrelStdLib.h"

namespace FuzzVm
{
	// A loop that builds a string copies it whole on every turn, so a run's cost grows with
	// the square of its operations: this bound keeps such runs to a fraction of a second.
	constexpr SQUnsignedInteger kOperationLimit = 10000;
	constexpr SQUnsignedInteger kMemoryLimit = 64 * 1024 * 1024;

	inline void Discard(HSQUIRRELVM, const SQChar*, ...)
	{
	}

	inline HSQUIRRELVM Open()
	{
		HSQUIRRELVM v = sq_open(1024);
		sq_setmemorylimit(v, kMemoryLimit);
		sq_setoperationlimit(v, kOperationLimit);
		sq_setprintfunc(v, Discard, Discard);
		sq_pushroottable(v);
		sqstd_register_bloblib(v);
		sqstd_register_mathlib(v);
		sqstd_register_stringlib(v);
		sq_pop(v, 1);
		sqstd_seterrorhandlers(v);
		return v;
	}

	// Calls the function on top of the stack with the root table as 'this', then collects.
	inline void CallTop(HSQUIRRELVM v)
	{
		sq_pushroottable(v);
		sq_call(v, 1, SQFalse, SQTrue);
		sq_collectgarbage(v);
	}
}
