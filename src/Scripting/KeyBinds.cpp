/*
 * Lets scripts bind callbacks to key codes and runs them on key reports through a KeyEvent object.
 * Binds live in a multimap keyed by key code. Removal marks binds as deleted, and
 * FinishedIterating erases the marked ones once no dispatch is in progress. HandleKey takes a
 * snapshot of the binds for one key and runs each undeleted bind whose state and repeat rules
 * accept the report. It passes the client object too when the registry is set to do so.
 */
#include "Scripting/KeyBinds.h"

#include <vector>

#include "Engine/Argument.h"
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Scripting/Scripting.h"
#include "Scripting/ScriptingVM.h"

namespace Vantor3D::KeyBinds
{
	namespace
	{
		CKeyBinds* Registry(void* pUser)
		{
			return static_cast<CKeyBinds*>(pUser);
		}

		bool BindKey(CNativeState* pState, int, void* pUser)
		{
			uint32_t keyCode;
			int32_t keyState;
			// The state is compared with KEYSTATE_DOWN, KEYSTATE_UP or KEYSTATE_BOTH in Accepts.
			if (!pState->CheckNumber(0, keyCode) || !pState->CheckNumber(1, keyState))
				return false;
			CFunction* pFunction = pState->CheckFunction(2);
			if (!pFunction)
				return false;
			bool allowRepeat = false;
			// This optional fourth argument defaults to false, so held-key repeats are ignored
			// unless it is true.
			if (pState->GetArgumentCount() > 3 && !pState->CheckBoolean(3, allowRepeat))
				return false;
			Registry(pUser)->AddBind(Strong<CScriptKeyBind>::Adopt(
				new CScriptKeyBind(GetCallingResource(pState), keyCode, keyState, allowRepeat, pFunction)));
			pState->m_RVal.AddBoolean(true);
			return true;
		}

		bool UnbindKey(CNativeState* pState, int, void* pUser)
		{
			uint32_t keyCode;
			if (!pState->CheckNumber(0, keyCode))
				return false;
			// Marks all of the caller's binds on this key; the result is true when at least one
			// was newly marked.
			pState->m_RVal.AddBoolean(Registry(pUser)->RemoveBinds(keyCode, GetCallingResource(pState)) > 0);
			return true;
		}

		bool UnbindAllKeys(CNativeState* pState, int, void* pUser)
		{
			// Marks the caller's binds on every key and pushes no result.
			Registry(pUser)->RemoveHandlers(GetCallingResource(pState));
			return true;
		}

		CKeyEvent* ThisEvent(CNativeState* pState, void* pUser)
		{
			CKeyEvent* pEvent = nullptr;
			// Null when 'this' is not a KeyEvent, which the natives below report as failure.
			return pState->GetThis(Registry(pUser)->GetKeyEventClass(), &pEvent) ? pEvent : nullptr;
		}

		bool PreventDefault(CNativeState* pState, int, void* pUser)
		{
			CKeyEvent* pEvent = ThisEvent(pState, pUser);
			if (!pEvent)
				return false;
			pEvent->PreventDefault();
			return true;
		}

		bool IsDefaultPrevented(CNativeState* pState, int, void* pUser)
		{
			CKeyEvent* pEvent = ThisEvent(pState, pUser);
			if (!pEvent)
				return false;
			pState->m_RVal.AddBoolean(pEvent->IsDefaultPrevented());
			return true;
		}

		// A read-only number of the report; the 32-bit codes stay positive beyond 31 bits.
		template<auto Field>
		bool GetReportNumber(CNativeState* pState, int, void* pUser)
		{
			CKeyEvent* pEvent = ThisEvent(pState, pUser);
			if (!pEvent)
				return false;
			// Field is a pointer to a tKeyReport member, so each instantiation below reads a
			// different number.
			pState->m_RVal.AddNumber(static_cast<int64_t>(pEvent->GetReport().*Field));
			return true;
		}

		bool GetDown(CNativeState* pState, int, void* pUser)
		{
			CKeyEvent* pEvent = ThisEvent(pState, pUser);
			if (!pEvent)
				return false;
			pState->m_RVal.AddBoolean(pEvent->GetReport().m_bDown);
			return true;
		}
	}

	CScriptKeyBind::CScriptKeyBind(CResource* pResource, uint32_t keyCode, int32_t keyState, bool allowRepeat,
		CFunction* pFunction)
		: m_pResource(pResource), m_uiKeyCode(keyCode), m_iKeyState(keyState), m_bAllowRepeat(allowRepeat),
		  m_pFunction(pFunction)
	{
	}

	bool CScriptKeyBind::Accepts(const tKeyReport& report) const
	{
		// A repeat count above zero means the key is being held; such reports reach only binds
		// that allow repeats.
		if (report.m_uiRepeat > 0 && !m_bAllowRepeat)
			return false;
		// For example, a KEYSTATE_DOWN bind rejects a release report, while a KEYSTATE_BOTH bind
		// accepts both.
		return m_iKeyState == KEYSTATE_BOTH || (m_iKeyState == KEYSTATE_DOWN && report.m_bDown) ||
			(m_iKeyState == KEYSTATE_UP && !report.m_bDown);
	}

	void CScriptKeyBind::Execute(CBaseObject* pClient, CKeyEvent* pEvent, bool passClient)
	{
		// Room for the event and the optional client.
		CArgumentArray arguments(2);
		arguments.AddObject(pEvent);
		if (passClient)
			arguments.AddObject(pClient);
		m_pFunction->Call(arguments, nullptr);
	}

	void CKeyBinds::AddBind(Strong<CScriptKeyBind> pBind)
	{
		// The key code is read before the move leaves pBind empty.
		uint32_t keyCode = pBind->GetKeyCode();
		// A multimap keeps equal keys in insertion order: each new bind goes last for its key.
		m_Binds.emplace(keyCode, std::move(pBind));
	}

	size_t CKeyBinds::Remove(const std::function<bool(const CScriptKeyBind&)>& matches, BindMap::iterator first,
		BindMap::iterator last)
	{
		size_t removed = 0;
		for (auto where = first; where != last; ++where)
		{
			CScriptKeyBind& bind = *where->second;
			// Binds that are already deleted are not counted again, so the count covers only newly
			// removed binds.
			if (!bind.m_bDeleted && matches(bind))
			{
				bind.m_bDeleted = true;
				++removed;
			}
		}
		// Outside a dispatch the marked binds are erased at once; inside one, erasing is left to
		// the outermost HandleKey.
		if (m_iIterationDepth == 0)
			FinishedIterating();
		return removed;
	}

	size_t CKeyBinds::RemoveBinds(uint32_t keyCode, CResource* pResource)
	{
		auto [first, last] = m_Binds.equal_range(keyCode);
		return Remove([=](const CScriptKeyBind& bind) { return !pResource || bind.GetResource() == pResource; }, first,
			last);
	}

	size_t CKeyBinds::RemoveHandlers(CResource* pResource)
	{
		// This walks every key. Unlike RemoveBinds, a null resource here matches only binds whose
		// resource is null.
		return Remove([=](const CScriptKeyBind& bind) { return bind.GetResource() == pResource; }, m_Binds.begin(),
			m_Binds.end());
	}

	void CKeyBinds::FinishedIterating()
	{
		// This drops the map's reference, but a snapshot in HandleKey may still hold the bind
		// until its walk ends.
		std::erase_if(m_Binds, [](const auto& entry) { return entry.second->IsDeleted(); });
	}

	void CKeyBinds::HandleKey(CBaseObject* pClient, const tKeyReport& report)
	{
		Strong<CKeyEvent> pEvent = Strong<CKeyEvent>::Adopt(new CKeyEvent(m_pKeyEventClass, report));
		// The walk goes over the binds as they were when the report came: a bind made by a
		// callback waits for the next report, and every bind stays alive until the walk is
		// done even when a callback removes it or stops its resource.
		std::vector<Strong<CScriptKeyBind>> binds;
		auto [first, last] = m_Binds.equal_range(report.m_uiKeyCode);
		for (auto where = first; where != last; ++where)
			binds.push_back(where->second);
		// A callback that leads to another HandleKey raises the depth further, and only the
		// outermost call erases.
		++m_iIterationDepth;
		for (const Strong<CScriptKeyBind>& pBind : binds)
		{
			// A bind deleted by an earlier callback in this same walk is skipped here.
			if (!pBind->IsDeleted() && pBind->Accepts(report))
				pBind->Execute(pClient, pEvent, m_bPassClient);
		}
		if (--m_iIterationDepth == 0)
			FinishedIterating();
	}

	void CKeyBinds::RegisterFunctions(CScripting* pScripting)
	{
		ReflectedNamespace& global = pScripting->GetGlobal();
		// 'iic' means key code, state and callback.
		global.RegisterFunction("bindKey", "iic", BindKey, this);
		global.RegisterFunction("unbindKey", "i", UnbindKey, this);
		global.RegisterFunction("unbindAllKeys", "", UnbindAllKeys, this);

		// The class must exist before any key report arrives, since HandleKey builds its events
		// with it.
		m_pKeyEventClass = global.NewClass("KeyEvent");
		m_pKeyEventClass->RegisterFunction("preventDefault", "t", PreventDefault, this);
		m_pKeyEventClass->RegisterFunction("isDefaultPrevented", "t", IsDefaultPrevented, this);
		m_pKeyEventClass->AddProperty(this, "keyCode", ARGUMENT_INTEGER, GetReportNumber<&tKeyReport::m_uiKeyCode>,
			nullptr);
		m_pKeyEventClass->AddProperty(this, "scanCode", ARGUMENT_INTEGER, GetReportNumber<&tKeyReport::m_uiScanCode>,
			nullptr);
		m_pKeyEventClass->AddProperty(this, "mod", ARGUMENT_INTEGER, GetReportNumber<&tKeyReport::m_usModifiers>, nullptr);
		m_pKeyEventClass->AddProperty(this, "repeat", ARGUMENT_INTEGER, GetReportNumber<&tKeyReport::m_uiRepeat>, nullptr);
		m_pKeyEventClass->AddProperty(this, "down", ARGUMENT_BOOLEAN, GetDown, nullptr);

		// Key constants are defined only when the scripting object has a define table.
		if (CDefineHandlers* pDefines = pScripting->GetDefines())
			DefineKeyConstants(*pDefines);
	}
}
