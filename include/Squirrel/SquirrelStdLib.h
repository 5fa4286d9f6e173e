#pragma once

// The standard libraries of our Squirrel engine, each registered on its own into the table on
// top of the stack (usually the root table), as the manual's stdlib chapter describes them.

#include "Squirrel/SquirrelApi.h"

// Error handlers that print through the VM's error function: compile errors as
// "SOURCE line = (L) column = (C) : error MESSAGE", runtime errors as
// "AN ERROR HAS OCCURRED [MESSAGE]" followed by the call stack and the locals of each frame.
void sqstd_seterrorhandlers(HSQUIRRELVM v);
void sqstd_printcallstack(HSQUIRRELVM v);

// blob: the class "blob" and castf2i, casti2f, swap2, swap4, swapfloat.
SQRESULT sqstd_register_bloblib(HSQUIRRELVM v);
SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr);
SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx);
SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size);

// math: sqrt, sin, cos, asin, acos, log, log10, tan, atan, atan2, pow, floor, ceil, exp,
// srand, rand, fabs, abs and the constants RAND_MAX and PI.
SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);

// system: clock, time, date, getenv, remove, rename and system.
SQRESULT sqstd_register_systemlib(HSQUIRRELVM v);

// string: format, printf, strip, lstrip, rstrip, split, escape, startswith, endswith.
SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);
// Formats the string at nformatstringidx with the values after it, printf style; the result
// lives in the scratchpad until the next call that uses it.
SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output);
