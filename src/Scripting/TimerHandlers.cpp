/*
 * Scripts schedule and clear timers through setTimeout, setInterval, setImmediate and the three
 * clear functions, all backed by one CTimerHandlers. It holds a fixed number of slots with strong
 * references to CScriptTimer objects. Process adds each frame's elapsed time to every timer and
 * calls the timer's function when its interval is reached. A timer leaves its slot when its
 * firings run out, when a script clears it, or when the timers of its resource, or all timers, are
 * removed.
 */
#include "Scripting/TimerHandlers.h"

#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Scripting/Scripting.h"
#include "Scripting/ScriptingVM.h"

namespace Vantor3D::TimerHandlers
{
	namespace
	{
		constexpr double kMillisecondsPerSecond = 1000.0;

		CTimerHandlers* Registry(void* pUser)
		{
			return static_cast<CTimerHandlers*>(pUser);
		}

		// The scheduling natives: the function is argument 0, a delay in milliseconds follows
		// when hasDelay, then the values handed to every firing.
		bool Schedule(CNativeState* pState, CTimerHandlers* pRegistry, bool hasDelay, int32_t firings)
		{
			CFunction* pFunction = pState->CheckFunction(0);
			if (!pFunction)
				return false;
			uint32_t delay = 0;
			if (hasDelay && !pState->CheckNumber(1, delay))
				return false;
			Strong<CScriptTimer> pTimer =
				pRegistry->CreateTimer(GetCallingResource(pState), pFunction, delay / kMillisecondsPerSecond, firings);
			if (!pTimer)
			{
				// When no slot is free, the script gets null rather than an error.
				pState->m_RVal.AddNull();
				return true;
			}
			// The values after the function and the delay are stored with the timer and passed to
			// every call.
			for (size_t i = hasDelay ? 2 : 1; i < pState->GetArgumentCount(); ++i)
				pState->CopyArgument(i, pTimer->GetArguments());
			pState->m_RVal.AddObject(pTimer);
			return true;
		}

		bool SetTimeout(CNativeState* pState, int, void* pUser)
		{
			return Schedule(pState, Registry(pUser), true, 1);
		}

		bool SetInterval(CNativeState* pState, int, void* pUser)
		{
			return Schedule(pState, Registry(pUser), true, CScriptTimer::kUnlimited);
		}

		bool SetImmediate(CNativeState* pState, int, void* pUser)
		{
			return Schedule(pState, Registry(pUser), false, 1);
		}

		bool ClearTimer(CNativeState* pState, int, void* pUser)
		{
			CScriptTimer* pTimer;
			// One native serves all three clear functions, so any of them clears any kind of
			// timer. A timer that was already removed gives false.
			if (!pState->CheckClass(Registry(pUser)->GetTimerClass(), 0, false, &pTimer))
				return false;
			pState->m_RVal.AddBoolean(Registry(pUser)->RemoveTimer(pTimer));
			return true;
		}
	}

	CScriptTimer::CScriptTimer(CTimerHandlers* pOwner, CResource* pResource, CFunction* pFunction, double interval,
		int32_t firings)
		: m_pOwner(pOwner), m_pResource(pResource), m_fInterval(interval), m_iRemainingFirings(firings),
		  m_pFunction(pFunction)
	{
		// The timer class is set by RegisterFunctions, which must run before any timer is made.
		SetReflectedClass(pOwner->GetTimerClass());
	}

	CTimerHandlers::CTimerHandlers(size_t slotCount) : m_Slots(slotCount)
	{
	}

	CTimerHandlers::~CTimerHandlers()
	{
		RemoveTimers();
	}

	Strong<CScriptTimer> CTimerHandlers::CreateTimer(CResource* pResource, CFunction* pFunction, double interval,
		int32_t firings)
	{
		// m_TimerCount equals the number of filled slots, so passing this check means the search
		// below finds a free slot.
		if (m_TimerCount >= m_Slots.size())
			return nullptr;
		size_t slot = 0;
		while (m_Slots[slot])
			++slot;
		Strong<CScriptTimer> pTimer =
			Strong<CScriptTimer>::Adopt(new CScriptTimer(this, pResource, pFunction, interval, firings));
		pTimer->m_iSlot = static_cast<int32_t>(slot);
		m_Slots[slot] = pTimer;
		++m_TimerCount;
		return pTimer;
	}

	void CTimerHandlers::Process(double elapsed)
	{
		// Timers created on the way land in the lowest free slot: after the current one they
		// are reached in this walk, before it they wait for the next frame.
		for (size_t slot = 0; slot < m_Slots.size(); ++slot)
		{
			if (!m_Slots[slot])
				continue;
			// The callback may clear its own timer; it stays alive until the callback returns.
			Strong<CScriptTimer> pTimer = m_Slots[slot];
			pTimer->m_fElapsed += elapsed;
			// With an interval of 0.5 and frames of 0.3, the first frame reaches 0.3 and waits;
			// the second reaches 0.6, fires, and resets to 0.
			if (pTimer->m_fElapsed < pTimer->m_fInterval)
				continue;
			pTimer->m_pFunction->Call(pTimer->m_Arguments, nullptr);
			// The remainder is dropped: a repeating timer fires at most once per frame.
			pTimer->m_fElapsed = 0.0;
			// A count that is not positive is never decreased, so such a timer repeats until
			// cleared. A count of 1 fires once and is then removed.
			if (pTimer->m_iRemainingFirings > 0 && --pTimer->m_iRemainingFirings == 0)
				RemoveTimer(pTimer);
		}
	}

	bool CTimerHandlers::RemoveTimer(CScriptTimer* pTimer)
	{
		// Refuses timers that belong to another owner or were already removed, so clearing a timer
		// twice returns false the second time.
		if (!pTimer || pTimer->m_pOwner != this || pTimer->m_iSlot == CScriptTimer::kNoSlot)
			return false;
		size_t slot = static_cast<size_t>(pTimer->m_iSlot);
		pTimer->m_iSlot = CScriptTimer::kNoSlot;
		--m_TimerCount;
		// Only the slot lets go; a script still holding the timer keeps the object alive.
		m_Slots[slot] = nullptr;
		return true;
	}

	size_t CTimerHandlers::RemoveTimers(CResource* pResource)
	{
		size_t removed = 0;
		for (Strong<CScriptTimer>& pTimer : m_Slots)
		{
			// Counts only the timers of that resource that were still in a slot.
			if (pTimer && pTimer->m_pResource == pResource && RemoveTimer(pTimer))
				++removed;
		}
		return removed;
	}

	void CTimerHandlers::RemoveTimers()
	{
		for (Strong<CScriptTimer>& pTimer : m_Slots)
		{
			if (pTimer)
				RemoveTimer(pTimer);
		}
	}

	void CTimerHandlers::RegisterFunctions(CScripting* pScripting)
	{
		ReflectedNamespace& global = pScripting->GetGlobal();
		m_pTimerClass = global.NewClass("Timer");
		global.RegisterFunction("setTimeout", "ci*", SetTimeout, this);
		global.RegisterFunction("setInterval", "ci*", SetInterval, this);
		global.RegisterFunction("setImmediate", "c*", SetImmediate, this);
		global.RegisterFunction("clearTimeout", "x", ClearTimer, this);
		global.RegisterFunction("clearInterval", "x", ClearTimer, this);
		global.RegisterFunction("clearImmediate", "x", ClearTimer, this);
	}
}
