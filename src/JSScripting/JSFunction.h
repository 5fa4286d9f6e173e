#pragma once

#include <jsapi.h>

#include <memory>

#include "Engine/Argument.h"
#include "Engine/Function.h"

namespace Vantor3D
{
	class CJSScripting;
	class CJSScriptEnvironment;

	// A JavaScript function held by native code; it runs in the environment it was made in.
	class CJSFunction : public CFunction
	{
	public:
		// The function of a script value; its environment is the one of the function's own
		// compartment, else the calling one.
		CJSFunction(CJSScripting* pEngine, JS::HandleObject function);

		bool Call(const CArgumentArray& arguments, CReturnValue* pResults) override;

	private:
		CJSScripting* m_pEngine;
		std::shared_ptr<const bool> m_pEngineAlive;
		Strong<CJSScriptEnvironment> m_pEnvironment;
		JS::PersistentRootedObject m_Function;
	};

	// A script value with no other argument form (a plain object, for example); it stays
	// rooted while the value exists and never travels.
	class CArgumentJSValue : public CArgument
	{
	public:
		CArgumentJSValue(CJSScripting* pEngine, JS::HandleValue value);

		JS::Value GetValue() const { return m_Value.get(); }

		bool Read(Stream*) override { return false; }
		Strong<CArgument> Clone() const override;

	private:
		CJSScripting* m_pEngine;
		std::shared_ptr<const bool> m_pEngineAlive;
		JS::PersistentRootedValue m_Value;
	};
}
