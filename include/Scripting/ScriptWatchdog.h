#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Threading.h"

namespace Vantor3D
{
	class CScriptEnvironment;

	// Stops a script entry that runs too long, or that runs while the server is asked to stop.
	// An entry is the outermost call from native code into any engine, with everything nested
	// in it. The main thread marks where entries begin and end; the watchdog's own thread and
	// stop requests (from any thread) mark the running entry as one to stop and wake the
	// engines that need waking; each engine looks at the mark at its own safe points.
	class CScriptWatchdog
	{
	public:
		// The watchdog looks at the running entry this often, so an entry is stopped at most
		// this long after its time is up; idle, it costs one wake-up per period.
		static constexpr uint32_t kPeriodMilliseconds = 100;

		// Why an entry is stopped.
		enum class eReason : uint8_t
		{
			TIMEOUT,
			SERVER_STOPPING,
		};

		// Called from any thread to make an engine look at the mark soon; it must be safe to
		// call from there.
		using WakeUp = void (*)(void* pUser);

		// Starts the watchdog's thread, which also wakes a stopped entry again that has not
		// noticed its stop yet.
		CScriptWatchdog();
		~CScriptWatchdog();
		CScriptWatchdog(const CScriptWatchdog&) = delete;
		CScriptWatchdog& operator=(const CScriptWatchdog&) = delete;

		// The longest an entry may run, in seconds; 0 lets entries run for ever. Main thread.
		void SetTimeout(uint32_t seconds);
		uint32_t GetTimeout() const { return m_uiTimeoutSeconds; }

		// Any thread: the entry that runs now, if one does, stops; later entries run.
		void StopRunningEntry();

		// An engine to wake when an entry must stop; removed before what it wakes goes.
		void AddWakeUp(WakeUp wakeUp, void* pUser);
		void RemoveWakeUp(void* pUser);

		// Main thread, for the engines: a script is entered and left (nested entries count).
		void Enter();
		void Leave();
		// The entry under way must stop: nothing more of it may run.
		bool MustStop() const { return m_uiDepth > 0 && m_StoppedEntry.load(std::memory_order_acquire) == m_uiEntry; }
		// Why the entry stops, as scripts that catch the stop see it.
		std::string DescribeStop() const;
		// Logs, once per stopped entry, why it stopped, naming the resource whose code ran.
		void ReportStop(CScriptEnvironment* pEnvironment);

	private:
		struct tWakeUp
		{
			WakeUp wakeUp;
			void* pUser;
		};

		void Stop(uint64_t entry, eReason reason);
		void WakeEngines();
		// The thread: an entry seen running for the whole timeout is stopped.
		void Watch();

		// Main thread only.
		uint32_t m_uiDepth = 0;
		uint64_t m_uiEntry = 0; // the running entry's number, counted from 1
		bool m_bReported = false;
		uint32_t m_uiTimeoutSeconds = 0;
		// Shared with the thread and stop requests.
		std::atomic<uint64_t> m_RunningEntry{0}; // 0 while no script runs
		std::atomic<uint64_t> m_StoppedEntry{0};
		std::atomic<eReason> m_Reason{eReason::TIMEOUT};
		std::atomic<uint64_t> m_uiTimeoutMilliseconds{0};
		std::mutex m_WakeUpLock; // guards m_WakeUps against stop requests of other threads
		std::vector<tWakeUp> m_WakeUps;
		Signalable m_Quit{false};
		std::unique_ptr<Thread> m_pThread;
	};
}
