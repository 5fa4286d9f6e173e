#include "Scripting/ScriptTime.h"

#include "Engine/Threading.h"
#include "Scripting/ScriptingVM.h"

namespace Vantor3D
{
	void CScriptTime::Charge(uint64_t now)
	{
		if (!m_Running.empty())
			m_Running.back()->AddRunTime(now - m_uiSince);
		m_uiSince = now;
	}

	void CScriptTime::Enter(CScriptEnvironment* pEnvironment)
	{
		if (!m_bEnabled)
			return;
		Charge(Clock::GetCounter());
		m_Running.push_back(pEnvironment);
	}

	void CScriptTime::Leave()
	{
		// An entry under way when the accounting was turned on has nothing to leave here.
		if (!m_bEnabled || m_Running.empty())
			return;
		Charge(Clock::GetCounter());
		m_Running.pop_back();
	}
}
