/*
 * Lets the watchdog interrupt a script engine on the engine's own thread by sending it a signal.
 * Each CSignalWakeUp records the thread that built it, takes a free slot in g_WakeUps and
 * registers Wake with the watchdog. Wake sends the signal to that thread, whose handler calls
 * m_OnSignal for each slot owned by the same thread. The handler is installed once for the whole
 * process.
 */
#include "Scripting/SignalWakeUp.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <mutex>

#include "Scripting/ScriptWatchdog.h"

namespace Vantor3D
{
	namespace
	{
		// Nothing else in the server uses the signal.
		constexpr int kWakeSignal = SIGURG;
		// The engines the signal handler may wake; each one's for as long as it lives.
		std::array<std::atomic<CSignalWakeUp*>, CSignalWakeUp::kMaximumEngines> g_WakeUps{};
	}

	CSignalWakeUp::CSignalWakeUp(CScriptWatchdog& watchdog, Handler onSignal, void* pEngine)
		: m_Watchdog(watchdog), m_OnSignal(onSignal), m_pEngine(pEngine), m_Thread(pthread_self())
	{
		static std::once_flag s_Once;
		std::call_once(s_Once, [] {
			struct sigaction action
			{
			};
			action.sa_handler = OnSignal;
			sigemptyset(&action.sa_mask);
			// System calls interrupted by the signal restart instead of failing.
			action.sa_flags = SA_RESTART;
			sigaction(kWakeSignal, &action, nullptr);
		});
		for (std::atomic<CSignalWakeUp*>& slot : g_WakeUps)
		{
			CSignalWakeUp* pFree = nullptr;
			// With every slot taken, the object stays unregistered and its engine cannot be woken.
			if (slot.compare_exchange_strong(pFree, this))
			{
				m_bRegistered = true;
				m_Watchdog.AddWakeUp(Wake, this);
				return;
			}
		}
	}

	CSignalWakeUp::~CSignalWakeUp()
	{
		if (!m_bRegistered)
			return;
		// Taken off the watchdog first, so no new signal names this object while its slot is being
		// cleared.
		m_Watchdog.RemoveWakeUp(this);
		for (std::atomic<CSignalWakeUp*>& slot : g_WakeUps)
		{
			CSignalWakeUp* pMine = this;
			// Only a slot that holds this object is cleared.
			slot.compare_exchange_strong(pMine, nullptr);
		}
	}

	void CSignalWakeUp::Wake(void* pSelf)
	{
		pthread_kill(static_cast<CSignalWakeUp*>(pSelf)->m_Thread, kWakeSignal);
	}

	void CSignalWakeUp::OnSignal(int)
	{
		for (std::atomic<CSignalWakeUp*>& slot : g_WakeUps)
		{
			// Atomic loads let the handler read the table without taking a lock.
			CSignalWakeUp* pWakeUp = slot.load();
			if (pWakeUp && pthread_equal(pWakeUp->m_Thread, pthread_self()))
				pWakeUp->m_OnSignal(pWakeUp->m_pEngine);
		}
	}
}
