#pragma once

#include <initializer_list>

#include "Function.h"
#include "Thread.h"

namespace Squirrel
{
	// A host function as the libraries declare it: its name, its parameter count ('this'
	// included; negative: at least that many) and the type mask of sq_setparamscheck.
	struct SNativeFunction
	{
		const char* name;
		SQFUNCTION function;
		SQInteger paramsCheck;
		const char* typeMask;
	};

	// The raw type bits each character of a type mask accepts; false when the mask is invalid.
	bool ParseTypeMask(const char* mask, CVector<uint32_t>& checks);
	Ref<CNativeClosure> MakeNative(CSharedState* pShared, const SNativeFunction& function);
	void RegisterFunctions(CSharedState* pShared, CTable* pTable, std::initializer_list<SNativeFunction> functions);

	// The built-in methods of every type.
	void RegisterDefaultDelegates(CSharedState* pShared);
	void RegisterNumberAndStringDelegates(CSharedState* pShared);
	void RegisterContainerDelegates(CSharedState* pShared);
	void RegisterFunctionDelegates(CSharedState* pShared);
	// The global functions and constants of the base library, in the thread's root table.
	void RegisterBaseLibrary(CThread* pThread);

	// Helpers for host functions written against the engine itself.
	inline CValue& Argument(HSQUIRRELVM v, SQInteger index)
	{
		return v->At(index);
	}
	inline SQInteger ArgumentCount(HSQUIRRELVM v)
	{
		return v->Top() - v->StackBase();
	}
	inline SQInteger Return(HSQUIRRELVM v, const SQObject& value)
	{
		v->Push(value);
		return 1;
	}
	// Calls function with this and the arguments; the result.
	CValue CallFunction(HSQUIRRELVM v, const SQObject& function, const SQObject& self,
		std::initializer_list<SQObject> arguments);
	// Number of arguments (after 'this') a function takes, for callbacks that adapt to it.
	int ParameterCount(const SQObject& function);
	// The weak reference of a value (scalars are their own).
	CValue WeakRefOf(const SQObject& value);
	// A number as integer or float argument.
	SQInteger IntegerArgument(HSQUIRRELVM v, SQInteger index);
	// start and end of slice() (argument 2 and the optional 3) over length: negative counts
	// from the end; raises when they are out of order or of range.
	void SliceRange(HSQUIRRELVM v, SQInteger length, SQInteger& start, SQInteger& end);
	// A size array() or resize() may take; raises for negative or huge ones.
	size_t CheckedArraySize(HSQUIRRELVM v, SQInteger size);
	// The table getstackinfos() gives for a frame of the thread (func, src, line and, when
	// asked, the locals), or null when the level does not exist.
	CValue StackInfosTable(HSQUIRRELVM v, CThread* pThread, SQInteger level, bool bLocals);
	// A class of host methods whose instances carry typeTag.
	Ref<CClass> MakeNativeClass(CSharedState* pShared, SQUserPointer typeTag,
		std::initializer_list<SNativeFunction> methods);
}
