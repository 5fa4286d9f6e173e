#pragma once

#include <pthread.h>

#include <cstddef>

namespace Vantor3D
{
	class CScriptWatchdog;

	// Wakes an engine that can only look at the watchdog's stop mark from the thread that runs
	// its scripts (it checks nothing until told to): a stop makes the watchdog signal that
	// thread, and the signal handler runs onSignal(pEngine) there, so onSignal must be
	// async-signal-safe. At most kMaximumEngines engines at once; the thread that makes the
	// wake-up is the scripts' one.
	class CSignalWakeUp
	{
	public:
		using Handler = void (*)(void* pEngine);
		static constexpr size_t kMaximumEngines = 16;

		CSignalWakeUp(CScriptWatchdog& watchdog, Handler onSignal, void* pEngine);
		~CSignalWakeUp();
		CSignalWakeUp(const CSignalWakeUp&) = delete;
		CSignalWakeUp& operator=(const CSignalWakeUp&) = delete;

	private:
		static void Wake(void* pSelf);
		static void OnSignal(int);

		CScriptWatchdog& m_Watchdog;
		Handler m_OnSignal;
		void* m_pEngine;
		pthread_t m_Thread;
		bool m_bRegistered = false;
	};
}
