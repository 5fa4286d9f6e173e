/*
 * Owns the global reflection namespace, filling it at construction, and keeps a fixed-size table
 * of script engines keyed by engine id. Each CScriptingVM adds itself when built and removes
 * itself when destroyed. DefineClasses and CollectGarbage pass the call on to the engines in the
 * table, in order.
 */
#include "Scripting/Scripting.h"

#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Scripting/ScriptLibrary.h"

namespace Vantor3D
{
	CScripting::CScripting(CDefineHandlers* pDefines)
		: m_pReflectionNamespace(m_Global.AddNamespace("reflection")), m_pModuleNamespace(m_Global.AddNamespace("module")),
		  m_pDefines(pDefines)
	{
		m_pFunctionClass = m_pReflectionNamespace->NewClass("Function");
		RegisterPlatformNamespaces(this);
		RegisterScriptLibrary(this);
	}

	CScripting::~CScripting()
	{
		// Engines leave before the host goes; what is left here has no engine data.
		VANTOR_ASSERT(m_VMCount == 0);
		m_Global.Clear();
	}

	void CScripting::AddVM(uint32_t engineId, CScriptingVM* pVM)
	{
		VANTOR_ASSERT(m_VMCount < kMaximumVMs);
		// With asserts off, a full table drops the engine silently, and GetVM then cannot find it.
		if (m_VMCount >= kMaximumVMs)
			return;
		m_rgVMs[m_VMCount++] = {engineId, pVM};
	}

	void CScripting::RemoveVM(CScriptingVM* pVM)
	{
		for (size_t i = 0; i < m_VMCount; ++i)
		{
			if (m_rgVMs[i].pVM != pVM)
				continue;
			// Later engines shift down one place, keeping their order; an engine not in the table
			// is ignored.
			for (size_t j = i + 1; j < m_VMCount; ++j)
				m_rgVMs[j - 1] = m_rgVMs[j];
			m_rgVMs[--m_VMCount] = {};
			return;
		}
	}

	CScriptingVM* CScripting::GetVM(uint32_t engineId) const
	{
		for (size_t i = 0; i < m_VMCount; ++i)
		{
			// With a duplicated id, the engine added earliest is returned.
			if (m_rgVMs[i].engineId == engineId)
				return m_rgVMs[i].pVM;
		}
		return nullptr;
	}

	bool CScripting::DefineClasses()
	{
		for (size_t i = 0; i < m_VMCount; ++i)
		{
			if (!m_rgVMs[i].pVM->DefineClasses())
			{
				if (Context* pContext = GetContext())
					pContext->LogError("Unable to define all classes");
				// Stops at the first failure, so the engines after it are left without their
				// classes.
				return false;
			}
		}
		return true;
	}

	void CScripting::CollectGarbage()
	{
		for (size_t i = 0; i < m_VMCount; ++i)
			m_rgVMs[i].pVM->CollectGarbage();
	}
}
