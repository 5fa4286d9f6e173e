// Fuzzes the Squirrel compiler and VM: each input is compiled as a script and, when it
// compiles, run. Any crash, leak or undefined behaviour is a finding.

#include <cstddef>
#include <cstdint>

#include "SquirrelFuzzVm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	HSQUIRRELVM v = FuzzVm::Open();
	if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar*>(data), SQInteger(size), "fuzz.nut", SQTrue)))
		FuzzVm::CallTop(v);
	sq_close(v);
	return 0;
}
