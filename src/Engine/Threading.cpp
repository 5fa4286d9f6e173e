/*
 * Wraps POSIX and standard-library primitives. CLockable is a pthread mutex that can be made
 * recursive. Signalable is an event built from a mutex, a condition variable and a flag that can
 * clear itself when observed. Thread is a named pthread running a copy of a std::function. Clock
 * is a monotonic nanosecond counter measured from a start point taken at static initialisation or
 * by Initialise.
 */
#include "Engine/Threading.h"

#include <time.h>

#include <chrono>
#include <memory>

namespace Vantor3D
{
	CLockable::CLockable(bool recursive)
	{
		pthread_mutexattr_t attributes;
		// The attributes are needed only while the mutex is created and are destroyed right after.
		pthread_mutexattr_init(&attributes);
		if (recursive)
			pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
		pthread_mutex_init(&m_Mutex, &attributes);
		pthread_mutexattr_destroy(&attributes);
	}

	CLockable::~CLockable()
	{
		pthread_mutex_destroy(&m_Mutex);
	}

	void CLockable::Lock()
	{
		pthread_mutex_lock(&m_Mutex);
	}

	void CLockable::Unlock()
	{
		pthread_mutex_unlock(&m_Mutex);
	}

	bool CLockable::TryLock()
	{
		// Returns false at once when the lock is taken, rather than waiting.
		return pthread_mutex_trylock(&m_Mutex) == 0;
	}

	void Signalable::Signal()
	{
		{
			std::lock_guard lock(m_Mutex);
			m_bSignalled = true;
		}
		// Notified after the lock is released, so woken waiters do not block straight away on the
		// mutex.
		m_Condition.notify_all();
	}

	void Signalable::Reset()
	{
		std::lock_guard lock(m_Mutex);
		m_bSignalled = false;
	}

	bool Signalable::IsSignalled()
	{
		std::lock_guard lock(m_Mutex);
		bool signalled = m_bSignalled;
		// With auto-reset, one observation consumes the signal.
		if (m_bAutoReset)
			m_bSignalled = false;
		return signalled;
	}

	bool Signalable::Wait(uint32_t milliseconds)
	{
		std::unique_lock lock(m_Mutex);
		// The predicate covers spurious wakeups and a signal set before the wait; on timeout the
		// flag is still read, so a signal that arrives at the deadline counts.
		m_Condition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bSignalled; });
		bool signalled = m_bSignalled;
		if (m_bAutoReset)
			m_bSignalled = false;
		return signalled;
	}

	Thread::Thread(const char* name, std::function<void()> body) : m_Name(name), m_Body(std::move(body))
	{
	}

	Thread::~Thread()
	{
		// A thread still running when this object goes is detached, so its resources are freed
		// when it ends.
		if (m_bStarted)
			pthread_detach(m_Thread);
	}

	bool Thread::Start()
	{
		if (m_bStarted)
			return false;
		// The thread gets its own copy of the body: this object may be destroyed (and the
		// thread detached) while the body runs.
		auto* pBody = new std::function<void()>(m_Body);
		// If creation fails, Entry never runs, so the copy is freed here.
		if (pthread_create(&m_Thread, nullptr, &Thread::Entry, pBody) != 0)
		{
			delete pBody;
			return false;
		}
		// Thread names are at most 15 characters.
		pthread_setname_np(m_Thread, m_Name.substr(0, 15).c_str());
		m_bStarted = true;
		return true;
	}

	void Thread::Join()
	{
		if (!m_bStarted)
			return;
		pthread_join(m_Thread, nullptr);
		// A joined thread may be started again.
		m_bStarted = false;
	}

	void* Thread::Entry(void* pBody)
	{
		// Owns the heap copy made by Start, so the copy is deleted when the body returns.
		std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(pBody));
		(*body)();
		return nullptr;
	}

	namespace Clock
	{
		namespace
		{
			constexpr uint64_t kFrequency = 1000000000ull;
			uint64_t g_uiStartCounter = GetCounter();
		}

		void Initialise()
		{
			g_uiStartCounter = GetCounter();
		}

		uint64_t GetCounter()
		{
			timespec now;
			clock_gettime(CLOCK_MONOTONIC, &now);
			return static_cast<uint64_t>(now.tv_sec) * kFrequency + static_cast<uint64_t>(now.tv_nsec);
		}

		uint64_t GetFrequency()
		{
			return kFrequency;
		}

		uint32_t ToMilliseconds(uint64_t counter)
		{
			// Counts from the start point; in 32 bits the milliseconds wrap after about 49.7 days.
			return static_cast<uint32_t>((counter - g_uiStartCounter) * 1000 / kFrequency);
		}

		uint32_t GetMilliseconds()
		{
			return ToMilliseconds(GetCounter());
		}

		uint64_t GetMilliseconds64()
		{
			// Divides first: ticks times 1000 would overflow 64 bits after some 213 days.
			return (GetCounter() - g_uiStartCounter) / (kFrequency / 1000);
		}
	}
}
