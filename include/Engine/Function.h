#pragma once

#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CArgumentArray;
	class CReturnValue;

	// A script function held by native code (event handlers, timers, commands, exports).
	// Each script engine supplies its own kind; native code calls it without knowing the language.
	class CFunction : public CBaseObject
	{
	public:
		// Runs the function with the arguments; on success its result goes into pResults when
		// given. A script error is logged by the engine and gives false.
		virtual bool Call(const CArgumentArray& arguments, CReturnValue* pResults) = 0;
	};
}
