// Fuzzes the Squirrel compiler and VM: each input is compiled as a script and, when it
// compiles, run with the standard libraries that touch nothing outside the process. A bounded
// number of operations and bytes keeps every run short; any crash, leak or undefined
// behaviour is a finding.

#include <cstddef>
#include <cstdint>

#include "Squirrel/SquirrelApi.h"
#include "Squirrel/SquirrelStdLib.h"

namespace
{
	// Runs stop after this many loop iterations and calls, and this much memory.
	constexpr SQUnsignedInteger kOperationLimit = 50000;
	constexpr SQUnsignedInteger kMemoryLimit = 64 * 1024 * 1024;

	void Discard(HSQUIRRELVM, const SQChar*, ...)
	{
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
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
	if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar*>(data), SQInteger(size), "fuzz.nut", SQTrue)))
	{
		sq_pushroottable(v);
		sq_call(v, 1, SQFalse, SQTrue);
		sq_collectgarbage(v);
	}
	sq_close(v);
	return 0;
}
