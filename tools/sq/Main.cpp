// zelkor-sq: runs a Squirrel script with the standard libraries, the way the reference
// interpreter does: output through print, errors on standard error, exit status 254 when the
// script does not compile.

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Squirrel/SquirrelApi.h"
#include "Squirrel/SquirrelStdLib.h"

namespace
{
	// The status of a script that fails to compile.
	constexpr int kCompileErrorStatus = 254;

	void PrintToStream(FILE* pStream, const SQChar* format, va_list arguments)
	{
		vfprintf(pStream, format, arguments);
	}

	void PrintOutput(HSQUIRRELVM, const SQChar* format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		PrintToStream(stdout, format, arguments);
		va_end(arguments);
	}

	void PrintError(HSQUIRRELVM, const SQChar* format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		PrintToStream(stderr, format, arguments);
		va_end(arguments);
	}

	void RegisterLibraries(HSQUIRRELVM v)
	{
		sq_pushroottable(v);
		sqstd_register_bloblib(v);
		sqstd_register_mathlib(v);
		sqstd_register_systemlib(v);
		sqstd_register_stringlib(v);
		sq_pop(v, 1);
		sqstd_seterrorhandlers(v);
	}
}

int main(int argc, char** argv)
{
	if (argc < 2)
	{
		fprintf(stderr, "usage: zelkor-sq FILE.nut [ARGUMENTS...]\n");
		return 1;
	}
	std::ifstream file(argv[1], std::ios::binary);
	if (!file)
	{
		fprintf(stderr, "zelkor-sq: cannot open %s\n", argv[1]);
		return 1;
	}
	std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

	HSQUIRRELVM v = sq_open(1024);
	sq_setprintfunc(v, PrintOutput, PrintError);
	RegisterLibraries(v);
	int status = 0;
	if (SQ_FAILED(sq_compilebuffer(v, source.data(), SQInteger(source.size()), argv[1], SQTrue)))
	{
		const SQChar* message = nullptr;
		sq_getlasterror(v);
		if (SQ_SUCCEEDED(sq_getstring(v, -1, &message)))
			printf("Error [%s]\n", message);
		status = kCompileErrorStatus;
	}
	else
	{
		// A runtime error has been reported by the error handler; like the reference, the
		// interpreter still exits normally.
		sq_pushroottable(v);
		for (int i = 2; i < argc; ++i)
			sq_pushstring(v, argv[i], -1);
		sq_call(v, argc - 1, SQFalse, SQTrue);
	}
	sq_close(v);
	fflush(stdout);
	return status;
}
