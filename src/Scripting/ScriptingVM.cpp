/*
 * Ties one script engine to the shared CScripting. It registers itself under its engine id and
 * removes itself on destruction. PushEnvironment and PopEnvironment bracket each script call, so
 * the watchdog and script timing follow the environment stack. MustStop asks the shared watchdog.
 * FunctionCallback lets a CFunction be called as a native of the engine, with the CFunction passed
 * as user data.
 */
#include "Scripting/ScriptingVM.h"

#include "Engine/Argument.h"
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	namespace
	{
		// Calls the CFunction in the user data with a copy of the arguments and hands back
		// its first result. A failing script function has logged its error already and
		// simply gives no result.
		bool FunctionCallback(CNativeState* pState, int, void* pUser)
		{
			auto* pFunction = static_cast<CFunction*>(pUser);
			CArgumentArray arguments(pState->GetArgumentCount());
			for (size_t i = 0; i < pState->GetArgumentCount(); ++i)
				pState->CopyArgument(i, arguments);
			CReturnValue results;
			// Only the first result goes back to the script; any further results are dropped.
			if (pFunction->Call(arguments, &results) && results.GetCount() > 0)
				pState->m_RVal.Add(results.Get(0));
			return true;
		}
	}

	CResource* GetCallingResource(const CNativeState* pState)
	{
		CScriptEnvironment* pEnvironment = pState->GetEnvironment();
		// A native called with no environment on the stack gets no resource.
		return pEnvironment ? pEnvironment->GetResource() : nullptr;
	}

	CScriptingVM::CScriptingVM(CScripting* pScripting, uint32_t engineId)
		: m_pScripting(pScripting), m_uiId(engineId), m_FunctionCall("", "", FunctionCallback)
	{
		m_pScripting->AddVM(engineId, this);
	}

	CScriptingVM::~CScriptingVM()
	{
		// Marked as shut down before it leaves the engine table.
		MarkShutDown();
		m_pScripting->RemoveVM(this);
	}

	void CScriptingVM::PushEnvironment(CScriptEnvironment* pEnvironment)
	{
		m_EnvironmentStack.emplace_back(pEnvironment);
		m_pScripting->GetWatchdog().Enter();
		m_pScripting->GetScriptTime().Enter(pEnvironment);
	}

	void CScriptingVM::PopEnvironment()
	{
		// Undone in the reverse order of PushEnvironment; every push must be matched by exactly
		// one pop.
		m_pScripting->GetScriptTime().Leave();
		m_pScripting->GetWatchdog().Leave();
		m_EnvironmentStack.pop_back();
	}

	bool CScriptingVM::MustStop() const
	{
		return m_pScripting->GetWatchdog().MustStop();
	}

	void CScriptingVM::RemoveClassData()
	{
		m_pScripting->GetGlobal().VisitClasses([this](ReflectedClass* pClass) {
			// Removes only this engine's data, which each class stores under the engine id.
			pClass->GetUserData().Remove(m_uiId);
			return true;
		});
	}
}
