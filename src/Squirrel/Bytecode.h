#pragma once

#include <string>

#include "Function.h"

namespace Squirrel
{
	// Why a function could not be written or read.
	struct SBytecodeError
	{
		std::string message;
	};

	// Writes a function and everything nested in it, starting with SQ_BYTECODE_TAG. Throws
	// SBytecodeError when the writer stops taking bytes or the function uses outer variables.
	void WriteBytecode(CFunctionProto* pProto, SQWRITEFUNC write, SQUserPointer pWriter);

	// Reads what WriteBytecode wrote. Every operand of every instruction is checked against
	// the function it belongs to, so a damaged or hostile stream fails here with
	// SBytecodeError and never reaches the interpreter.
	Ref<CFunctionProto> ReadBytecode(CSharedState* pShared, SQREADFUNC read, SQUserPointer pReader);
}
