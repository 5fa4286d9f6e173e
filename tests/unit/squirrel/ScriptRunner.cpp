/*
 * Wraps one Squirrel VM for tests. The constructor registers the blob, math, system and string
 * libraries in the root table and routes the print, error and compile-error callbacks back to this
 * object through the VM's shared foreign pointer. Run compiles source into a closure on the stack
 * and hands it to CallTop, which calls it and then restores the stack. Each run clears the
 * collected text first, so what is returned belongs to that run alone.
 */
#include "ScriptRunner.h"

#include <cstdarg>
#include <cstdio>

#include "Squirrel/SquirrelStdLib.h"

namespace
{
	// Measures the formatted length on a copy, since a va_list can be walked only once. It then
	// grows text by the length plus one for the terminator vsnprintf writes, formats in place, and
	// trims that terminator off again. Nothing is appended when formatting yields no characters or
	// fails.
	void Append(std::string& text, const SQChar* format, va_list arguments)
	{
		va_list copy;
		va_copy(copy, arguments);
		int length = vsnprintf(nullptr, 0, format, copy);
		va_end(copy);
		if (length <= 0)
			return;
		size_t size = text.size();
		text.resize(size + size_t(length) + 1);
		vsnprintf(&text[size], size_t(length) + 1, format, arguments);
		text.resize(size + size_t(length));
	}
}

CScriptRunner::CScriptRunner() : m_v(sq_open(1024))
{
	// Must be set before any callback can fire, because From reads this pointer to find the
	// runner.
	sq_setsharedforeignptr(m_v, this);
	sq_setprintfunc(m_v, Print, PrintError);
	sq_pushroottable(m_v);
	sqstd_register_bloblib(m_v);
	sqstd_register_mathlib(m_v);
	sqstd_register_systemlib(m_v);
	sqstd_register_stringlib(m_v);
	// Pops the root table pushed for the registrations.
	sq_pop(m_v, 1);
	sqstd_seterrorhandlers(m_v);
	sq_setcompilererrorhandler(m_v, CompileError);
}

CScriptRunner::~CScriptRunner()
{
	sq_close(m_v);
}

CScriptRunner* CScriptRunner::From(HSQUIRRELVM v)
{
	return static_cast<CScriptRunner*>(sq_getsharedforeignptr(v));
}

void CScriptRunner::Print(HSQUIRRELVM v, const SQChar* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	Append(From(v)->m_output, format, arguments);
	va_end(arguments);
}

void CScriptRunner::PrintError(HSQUIRRELVM v, const SQChar* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	Append(From(v)->m_errors, format, arguments);
	va_end(arguments);
}

void CScriptRunner::CompileError(HSQUIRRELVM v, const SQChar* description, const SQChar*, SQInteger line, SQInteger column)
{
	From(v)->m_compileError = std::string(description) + " (" + std::to_string(line) + ":" + std::to_string(column) + ")";
}

std::string CScriptRunner::Run(const std::string& source)
{
	m_output.clear();
	m_errors.clear();
	m_compileError.clear();
	// SQTrue makes compile errors go to CompileError, which fills m_compileError for the returned
	// text.
	if (SQ_FAILED(sq_compilebuffer(m_v, source.data(), SQInteger(source.size()), "test.nut", SQTrue)))
		return m_output + "compile error: " + m_compileError;
	return CallTop();
}

std::string CScriptRunner::CallTop()
{
	m_output.clear();
	m_errors.clear();
	// The height below the closure; restoring it pops both the closure and any error object pushed
	// below.
	SQInteger top = sq_gettop(m_v) - 1;
	sq_pushroottable(m_v);
	std::string result;
	if (SQ_FAILED(sq_call(m_v, 1, SQFalse, SQTrue)))
	{
		sq_getlasterror(m_v);
		const SQChar* message = nullptr;
		result = m_output + "error: " + (SQ_SUCCEEDED(sq_getstring(m_v, -1, &message)) ? message : "(not a string)");
	}
	else
		result = m_output;
	sq_settop(m_v, top);
	return result;
}
