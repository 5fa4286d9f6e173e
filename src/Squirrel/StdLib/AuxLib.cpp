// Default error handlers and the call stack dump.

#include <cstdio>

#include "Squirrel/SquirrelStdLib.h"

namespace
{
	// Prints the value on top of the stack, labelled with the local's name; the caller pops it.
	void PrintValue(HSQUIRRELVM v, SQPRINTFUNCTION print, const char* name)
	{
		switch (sq_gettype(v, -1))
		{
			case OT_NULL: print(v, "[%s] NULL\n", name); break;
			case OT_INTEGER:
			{
				SQInteger i;
				sq_getinteger(v, -1, &i);
				print(v, "[%s] %lld\n", name, static_cast<long long>(i));
				break;
			}
			case OT_FLOAT:
			{
				SQFloat f;
				sq_getfloat(v, -1, &f);
				print(v, "[%s] %.14g\n", name, double(f));
				break;
			}
			case OT_BOOL:
			{
				SQBool b;
				sq_getbool(v, -1, &b);
				print(v, "[%s] %s\n", name, b ? "true" : "false");
				break;
			}
			case OT_STRING:
			{
				const SQChar* s;
				sq_getstring(v, -1, &s);
				print(v, "[%s] \"%s\"\n", name, s);
				break;
			}
			case OT_TABLE: print(v, "[%s] TABLE\n", name); break;
			case OT_ARRAY: print(v, "[%s] ARRAY\n", name); break;
			case OT_CLOSURE: print(v, "[%s] CLOSURE\n", name); break;
			case OT_NATIVECLOSURE: print(v, "[%s] NATIVECLOSURE\n", name); break;
			case OT_GENERATOR: print(v, "[%s] GENERATOR\n", name); break;
			case OT_USERDATA: print(v, "[%s] USERDATA\n", name); break;
			case OT_USERPOINTER: print(v, "[%s] USERPOINTER\n", name); break;
			case OT_THREAD: print(v, "[%s] THREAD\n", name); break;
			case OT_CLASS: print(v, "[%s] CLASS\n", name); break;
			case OT_INSTANCE: print(v, "[%s] INSTANCE\n", name); break;
			case OT_WEAKREF: print(v, "[%s] WEAKREF\n", name); break;
			default: print(v, "[%s] UNKNOWN\n", name); break;
		}
	}

	SQInteger RuntimeErrorHandler(HSQUIRRELVM v)
	{
		// With no error function set, the handler prints nothing.
		SQPRINTFUNCTION print = sq_geterrorfunc(v);
		if (!print)
			return 0;
		const SQChar* message = nullptr;
		// Index 1 is the environment, so the error value arrives at index 2; a non-string error
		// prints as unknown.
		if (sq_gettop(v) >= 2 && SQ_SUCCEEDED(sq_getstring(v, 2, &message)))
			print(v, "\nAN ERROR HAS OCCURRED [%s]\n", message);
		else
			print(v, "\nAN ERROR HAS OCCURRED [unknown]\n");
		sqstd_printcallstack(v);
		// Returning 0 gives the handler no return value.
		return 0;
	}

	void CompilerErrorHandler(HSQUIRRELVM v, const SQChar* description, const SQChar* source, SQInteger line,
		SQInteger column)
	{
		if (SQPRINTFUNCTION print = sq_geterrorfunc(v))
			print(v, "%s line = (%lld) column = (%lld) : error %s\n", source, static_cast<long long>(line),
				static_cast<long long>(column), description);
	}
}

void sqstd_printcallstack(HSQUIRRELVM v)
{
	SQPRINTFUNCTION print = sq_geterrorfunc(v);
	if (!print)
		return;
	print(v, "\nCALLSTACK\n");
	SQStackInfos infos;
	// Levels start at 1 and stop at the first level sq_stackinfos cannot describe.
	for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &infos)); ++level)
		print(v, "*FUNCTION [%s()] %s line [%lld]\n", infos.funcname, infos.source, static_cast<long long>(infos.line));
	print(v, "\nLOCALS\n");
	// A second walk over the same levels lists each level's locals.
	for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &infos)); ++level)
	{
		for (SQUnsignedInteger seq = 0;; ++seq)
		{
			// sq_getlocal pushes the local's value and returns its name, or null past the last
			// local.
			const SQChar* name = sq_getlocal(v, SQUnsignedInteger(level), seq);
			if (!name)
				break;
			PrintValue(v, print, name);
			// The pushed value is popped after printing, so the stack stays balanced.
			sq_pop(v, 1);
		}
	}
}

void sqstd_seterrorhandlers(HSQUIRRELVM v)
{
	sq_setcompilererrorhandler(v, CompilerErrorHandler);
	// The closure is pushed and then taken from the stack by sq_seterrorhandler.
	sq_newclosure(v, RuntimeErrorHandler, 0);
	sq_seterrorhandler(v);
}
