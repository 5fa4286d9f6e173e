#pragma once

#include <string>

#include "Squirrel/SquirrelApi.h"

// A VM with the standard libraries whose print and error output, compile errors and runtime
// errors are collected as text, for tests that run scripts.
class CScriptRunner
{
public:
	CScriptRunner();
	~CScriptRunner();
	CScriptRunner(const CScriptRunner&) = delete;
	CScriptRunner& operator=(const CScriptRunner&) = delete;

	// Compiles and runs source. Returns what it printed, followed by
	// "compile error: MESSAGE (LINE:COLUMN)" or "error: MESSAGE" when it failed.
	std::string Run(const std::string& source);
	// Calls the function on top of the stack with the root table as 'this' and pops it;
	// returns what it printed, followed by "error: MESSAGE" when it failed.
	std::string CallTop();

	HSQUIRRELVM Vm() const { return m_v; }
	const std::string& Output() const { return m_output; }
	const std::string& ErrorOutput() const { return m_errors; }

private:
	static CScriptRunner* From(HSQUIRRELVM v);
	static void Print(HSQUIRRELVM v, const SQChar* format, ...);
	static void PrintError(HSQUIRRELVM v, const SQChar* format, ...);
	static void CompileError(HSQUIRRELVM v, const SQChar* description, const SQChar* source, SQInteger line,
		SQInteger column);

	HSQUIRRELVM m_v;
	std::string m_output;
	std::string m_errors;
	std::string m_compileError;
};
