#pragma once

#include <js/ErrorReport.h>
#include <jsapi.h>

#include <cstddef>
#include <string>

#include "Engine/Argument.h"

namespace Vantor3D
{
	class CJSScripting;
	class CNativeArguments;
	class CReturnValue;
	class ReflectedNamespace;
	class ScriptFunction;

	// Script values and argument values, both ways, and the trampolines natives run through.
	namespace JSUtil
	{
		// Reserved slots of the native trampolines: a namespace function, method or accessor
		// keeps its binding; a function value keeps its CFunction's wrapper and the CFunction.
		constexpr size_t kBindingSlot = 0;
		constexpr size_t kFunctionWrapperSlot = 0;
		constexpr size_t kFunctionSlot = 1;

		// Raises message as a script error; false for the caller to return.
		inline bool Fail(JSContext* pContext, const char* message)
		{
			JS_ReportErrorUTF8(pContext, "%s", message);
			return false;
		}

		// A conversion stops at this many values in all, so a sparse array or one array shared
		// a million times cannot make the server allocate without bound.
		constexpr size_t kMaximumConvertedValues = 1 << 20;

		// Converts a script value and appends it; false with a pending exception on failure.
		bool AddJSValue(JSContext* pContext, JS::HandleValue value, CReturnValue& to);
		// Converts the arguments of a call, each as AddJSValue would, into those of a native call.
		bool AddJSArguments(JSContext* pContext, const JS::CallArgs& arguments, CNativeArguments& to);
		// Converts an argument value into the current realm; false with a pending exception.
		bool GetJSValue(JSContext* pContext, const CArgument* pArgument, JS::MutableHandleValue value);
		// The first of a call's results (undefined for none) as GetJSValue would convert it, a
		// scalar straight from its slot.
		bool GetJSResult(JSContext* pContext, const CReturnValue& results, JS::MutableHandleValue value);
		// The script object of a native object (made on first use), wrapped for the current
		// compartment; null for a null object.
		bool Return(JSContext* pContext, CBaseObject* pObject, JS::MutableHandleValue value);
		// The string of a script value in UTF-8 (false with a pending exception).
		bool ToUTF8(JSContext* pContext, JS::HandleValue value, std::string& text);

		// A function object that runs a native: for namespaces pThisClass is null.
		JSObject* NewNativeFunction(JSContext* pContext, const char* name, const ScriptFunction* pFunction, void* pUser,
			ReflectedClass* pThisClass);
		// Defines a namespace's classes, functions, properties and child namespaces on target.
		bool DefineNamespace(JSContext* pContext, JS::HandleObject target, const ReflectedNamespace& ns);

		// Runs a CFunction handed to scripts as a function value.
		bool CallFunctionValue(JSContext* pContext, unsigned argc, JS::Value* vp);
		// The constructor of every reflected class.
		bool MethodConstruct(JSContext* pContext, unsigned argc, JS::Value* vp);
	}
}
