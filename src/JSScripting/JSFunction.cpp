/*
 * Lets native code hold and call a script function, and carries any other script value as a rooted
 * argument. The constructor stores the unwrapped function and takes its environment from its
 * compartment's private pointer, else the current one. Call enters that environment and the
 * function's realm, converts the arguments, calls with an undefined `this` and appends the result.
 * Every failure goes through the engine's HandleError and returns false.
 */
#include "JSScripting/JSFunction.h"

#include <js/CallAndConstruct.h>
#include <js/Object.h>
#include <js/ValueArray.h>
#include <js/Wrapper.h>
#include <jsfriendapi.h>

#include "JSScripting/JSScriptEnvironment.h"
#include "JSScripting/JSScripting.h"
#include "JSScripting/JSUtil.h"

namespace Vantor3D
{
	namespace
	{
		// The function itself, not a cross-compartment wrapper of it: it runs in its own realm.
		JSObject* Unwrap(JSObject* pFunction)
		{
			return js::UncheckedUnwrap(pFunction);
		}
	}

	CJSFunction::CJSFunction(CJSScripting* pEngine, JS::HandleObject function)
		: m_pEngine(pEngine), m_pEngineAlive(pEngine->GetLifetime()), m_Function(pEngine->GetJSContext(), Unwrap(function))
	{
		SetReflectedClass(pEngine->GetScripting()->GetFunctionClass());
		auto* pOwn = static_cast<CJSScriptEnvironment*>(JS_GetCompartmentPrivate(JS::GetCompartment(m_Function)));
		m_pEnvironment = pOwn ? pOwn : static_cast<CJSScriptEnvironment*>(pEngine->GetCurrentEnvironment());
	}

	bool CJSFunction::Call(const CArgumentArray& arguments, CReturnValue* pResults)
	{
		// A false lifetime flag or a requested stop fails the call before the context is used.
		if (!*m_pEngineAlive || m_pEngine->MustStop())
			return false;
		JSContext* pContext = m_pEngine->GetJSContext();
		CJSEntry entry(m_pEngine, m_pEnvironment);
		JSAutoRealm realm(pContext, m_Function);
		JS::RootedValueVector values(pContext);
		if (!values.resize(arguments.GetCount()))
		{
			JS_ReportOutOfMemory(pContext);
			m_pEngine->HandleError();
			return false;
		}
		for (size_t i = 0; i < arguments.GetCount(); ++i)
		{
			const CArgument* pArgument = arguments.Get(i);
			// A null argument slot stays undefined, the value the resized vector holds.
			if (pArgument && !JSUtil::GetJSValue(pContext, pArgument, values[i]))
			{
				m_pEngine->HandleError();
				return false;
			}
		}
		JS::RootedValue function(pContext, JS::ObjectValue(*m_Function));
		JS::RootedValue result(pContext);
		// With no result array the call's value is dropped; a failed conversion of it is reported
		// like a thrown call.
		if (!JS::Call(pContext, JS::UndefinedHandleValue, function, values, &result) ||
			(pResults && !JSUtil::AddJSValue(pContext, result, *pResults)))
		{
			m_pEngine->HandleError();
			return false;
		}
		return true;
	}

	CArgumentJSValue::CArgumentJSValue(CJSScripting* pEngine, JS::HandleValue value)
		: CArgument(ARGUMENT_JSVALUE), m_pEngine(pEngine), m_pEngineAlive(pEngine->GetLifetime()),
		  m_Value(pEngine->GetJSContext(), value)
	{
	}

	Strong<CArgument> CArgumentJSValue::Clone() const
	{
		// A copy needs the engine's context, so cloning gives null once the lifetime flag is
		// false.
		if (!*m_pEngineAlive)
			return nullptr;
		JS::RootedValue value(m_pEngine->GetJSContext(), m_Value);
		return Strong<CArgument>::Adopt(new CArgumentJSValue(m_pEngine, value));
	}
}
