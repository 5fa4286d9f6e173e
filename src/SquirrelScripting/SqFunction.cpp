/*
 * Holds Squirrel values on the engine side. CSqFunction calls a script closure within its
 * environment, and CArgumentSqRef carries any Squirrel value as an argument. Both share the
 * engine's lifetime flag and release their Squirrel reference only while that flag is still true.
 */
#include "SquirrelScripting/SqScriptEnvironment.h"
#include "SquirrelScripting/SqScripting.h"

namespace Vantor3D
{
	CSqFunction::CSqFunction(CSqScripting* pEngine, CSqScriptEnvironment* pEnvironment, HSQUIRRELVM v, SQInteger idx)
		: m_pEngine(pEngine), m_pEngineAlive(pEngine->GetLifetime()), m_pEnvironment(pEnvironment)
	{
		SetReflectedClass(pEngine->GetScripting()->GetFunctionClass());
		m_Closure.Set(v, idx);
	}

	CSqFunction::~CSqFunction()
	{
		if (*m_pEngineAlive)
			m_Closure.Clear();
	}

	// Squirrel functions hand no result back to native code: pResults stays as it is.
	bool CSqFunction::Call(const CArgumentArray& arguments, CReturnValue*)
	{
		// A call is refused once the engine is gone, the environment is unusable or the engine
		// must stop.
		if (!*m_pEngineAlive || !m_pEnvironment->IsUsable() || m_pEngine->MustStop())
			return false;
		HSQUIRRELVM thread = m_pEnvironment->GetThread();
		CSqScriptEnvironment::CEntry entry(m_pEnvironment);
		SQInteger top = sq_gettop(thread);
		m_Closure.Push(thread);
		// The root table is pushed as this, so sq_call receives one more parameter than there are
		// arguments: two arguments give 3.
		sq_pushroottable(thread);
		for (size_t i = 0; i < arguments.GetCount(); ++i)
		{
			if (!SqUtil::PushArgument(thread, arguments.Get(i)))
			{
				sq_settop(thread, top);
				return false;
			}
		}
		bool succeeded = SQ_SUCCEEDED(sq_call(thread, SQInteger(arguments.GetCount()) + 1, SQFalse, SQTrue));
		// The stack returns to its recorded top whether or not the call succeeded, which also
		// drops the closure.
		sq_settop(thread, top);
		return succeeded;
	}

	CArgumentSqRef::CArgumentSqRef(CSqScripting* pEngine, HSQUIRRELVM v, SQInteger idx)
		: CArgument(ARGUMENT_SQREF), m_pEngineAlive(pEngine->GetLifetime())
	{
		m_Value.Set(v, idx);
	}

	CArgumentSqRef::CArgumentSqRef(std::shared_ptr<const bool> pEngineAlive, const tSquirrelStrongReference& value)
		: CArgument(ARGUMENT_SQREF), m_pEngineAlive(std::move(pEngineAlive)), m_Value(value)
	{
		// The copy takes its own Squirrel reference, so the clone and the original each release
		// one.
		sq_addref(m_Value.v, &m_Value.object);
	}

	CArgumentSqRef::~CArgumentSqRef()
	{
		if (*m_pEngineAlive)
			m_Value.Clear();
	}

	Strong<CArgument> CArgumentSqRef::Clone() const
	{
		if (!*m_pEngineAlive)
			return nullptr;
		return Strong<CArgument>::Adopt(new CArgumentSqRef(m_pEngineAlive, m_Value));
	}
}
