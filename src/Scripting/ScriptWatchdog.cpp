/*
 * Stops script runs that take too long, using a background thread. Enter and Leave give each
 * outermost run a fresh nonzero number in m_RunningEntry, and 0 means nothing runs. The thread
 * polls that number every kPeriodMilliseconds. Once one number has stayed for the whole timeout,
 * Stop records it with a reason and calls every callback added with AddWakeUp, so the engines
 * notice. StopRunningEntry does the same at once for a server shutdown, and ReportStop logs a stop
 * once per outermost run.
 */
#include "Scripting/ScriptWatchdog.h"

#include <chrono>

#include "Engine/Context.h"
#include "Scripting/Resource.h"
#include "Scripting/ScriptingVM.h"

namespace Vantor3D
{
	namespace
	{
		constexpr uint32_t kMillisecondsPerSecond = 1000;

		// Milliseconds from the steady clock, which only moves forward, so changes to the wall
		// clock neither shorten nor lengthen a timeout.
		uint64_t Now()
		{
			auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
			return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
		}
	}

	CScriptWatchdog::CScriptWatchdog()
	{
		// The thread runs Watch on this object, so it must be joined before the members go, which
		// the destructor does.
		auto pThread = std::make_unique<Thread>("ScriptWatchdog", [this] { Watch(); });
		if (pThread->Start())
			m_pThread = std::move(pThread);
		else if (Context* pContext = GetContext())
			pContext->LogError("The script watchdog could not start: scripts may run for ever");
	}

	CScriptWatchdog::~CScriptWatchdog()
	{
		if (!m_pThread)
			return;
		// Watch leaves its loop only when m_Quit is signalled, so joining without the signal would
		// wait for ever.
		m_Quit.Signal();
		m_pThread->Join();
	}

	void CScriptWatchdog::SetTimeout(uint32_t seconds)
	{
		m_uiTimeoutSeconds = seconds;
		// Widened before multiplying: 5,000,000 s gives 5,000,000,000 ms, which is beyond 32 bits.
		// A timeout of 0 turns off the timeout check in Watch.
		m_uiTimeoutMilliseconds.store(uint64_t{seconds} * kMillisecondsPerSecond);
	}

	void CScriptWatchdog::Watch()
	{
		// An entry counts from the first time the thread sees it, so it is stopped only after
		// it surely ran for the whole timeout.
		uint64_t seen = 0;
		uint64_t since = 0;
		while (!m_Quit.Wait(kPeriodMilliseconds))
		{
			uint64_t entry = m_RunningEntry.load(std::memory_order_acquire);
			uint64_t now = Now();
			// With a 5 s timeout, entry 7 first seen at 1,000 ms sets since to 1,000. A later poll
			// that still sees 7 stops it once now reaches 6,000 ms.
			if (entry != seen)
			{
				seen = entry;
				since = now;
				continue;
			}
			if (entry == 0)
				continue;
			// A stopped entry that still runs may have missed its wake-up (an engine was just
			// quieting its last one): it is woken again.
			if (m_StoppedEntry.load(std::memory_order_acquire) == entry)
				WakeEngines();
			else if (uint64_t timeout = m_uiTimeoutMilliseconds.load(); timeout > 0 && now - since >= timeout)
				Stop(entry, eReason::TIMEOUT);
		}
	}

	void CScriptWatchdog::StopRunningEntry()
	{
		if (uint64_t entry = m_RunningEntry.load(std::memory_order_acquire))
			Stop(entry, eReason::SERVER_STOPPING);
	}

	void CScriptWatchdog::Stop(uint64_t entry, eReason reason)
	{
		// The reason is stored before the release store of the entry, so a thread that sees the
		// entry with an acquire load also sees its reason.
		m_Reason.store(reason);
		m_StoppedEntry.store(entry, std::memory_order_release);
		WakeEngines();
	}

	void CScriptWatchdog::WakeEngines()
	{
		// Held while calling back, so once RemoveWakeUp returns, its callback is no longer
		// running.
		std::lock_guard lock(m_WakeUpLock);
		for (const tWakeUp& wakeUp : m_WakeUps)
			wakeUp.wakeUp(wakeUp.pUser);
	}

	void CScriptWatchdog::AddWakeUp(WakeUp wakeUp, void* pUser)
	{
		std::lock_guard lock(m_WakeUpLock);
		m_WakeUps.push_back({wakeUp, pUser});
	}

	void CScriptWatchdog::RemoveWakeUp(void* pUser)
	{
		std::lock_guard lock(m_WakeUpLock);
		// Drops every callback registered with that user pointer.
		std::erase_if(m_WakeUps, [pUser](const tWakeUp& wakeUp) { return wakeUp.pUser == pUser; });
	}

	void CScriptWatchdog::Enter()
	{
		// Nested entries only count depth, so one number and one timeout cover the whole outermost
		// run, including calls back into scripts.
		if (m_uiDepth++ > 0)
			return;
		m_bReported = false;
		m_RunningEntry.store(++m_uiEntry, std::memory_order_release);
	}

	void CScriptWatchdog::Leave()
	{
		// Enter and Leave must pair up; the running entry clears only when the outermost one
		// leaves.
		if (--m_uiDepth == 0)
			m_RunningEntry.store(0, std::memory_order_release);
	}

	std::string CScriptWatchdog::DescribeStop() const
	{
		if (m_Reason.load() == eReason::SERVER_STOPPING)
			return "Script stopped: the server is stopping";
		return "Script stopped: it ran for more than " + std::to_string(m_uiTimeoutSeconds) + " s";
	}

	void CScriptWatchdog::ReportStop(CScriptEnvironment* pEnvironment)
	{
		// Each outermost Enter resets the flag, so a stopped run is logged once however often it
		// is reported.
		if (m_bReported)
			return;
		m_bReported = true;
		Context* pContext = GetContext();
		if (!pContext)
			return;
		CResource* pResource = pEnvironment ? pEnvironment->GetResource() : nullptr;
		if (pResource)
			pContext->LogError("%s (resource %s)", DescribeStop().c_str(), pResource->GetName().c_str());
		else
			pContext->LogError("%s", DescribeStop().c_str());
	}
}
