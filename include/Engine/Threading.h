#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Vantor3D
{
	// A mutex, recursive when asked for.
	class CLockable
	{
	public:
		explicit CLockable(bool recursive = false);
		~CLockable();
		CLockable(const CLockable&) = delete;
		CLockable& operator=(const CLockable&) = delete;

		void Lock();
		void Unlock();
		bool TryLock();

		// For std::lock_guard and friends.
		void lock() { Lock(); }
		void unlock() { Unlock(); }

	private:
		pthread_mutex_t m_Mutex;
	};

	// A flag with a mutex and a wake-up; reading it with auto-reset clears it.
	class Signalable
	{
	public:
		explicit Signalable(bool autoReset = true) : m_bAutoReset(autoReset) {}

		void Signal();
		void Reset();
		// True when signalled; clears the flag when auto-reset is on.
		bool IsSignalled();
		// Waits until signalled or the time has passed; returns IsSignalled().
		bool Wait(uint32_t milliseconds);

	private:
		std::mutex m_Mutex; // guards the two flags
		std::condition_variable m_Condition;
		bool m_bSignalled = false;
		bool m_bAutoReset;
	};

	// Hands whole batches from one thread to one other without a lock or a copy: the producer
	// fills a vector of its own and publishes it with a swap once the previous batch was
	// taken; the consumer takes a batch with a swap and hands back an empty vector that keeps
	// its capacity.
	template<class T>
	class CHandOver
	{
	public:
		// Producer: moves a non-empty batch into the hand-over, leaving batch empty; false
		// (batch untouched) while the consumer has not taken the previous one.
		bool Publish(std::vector<T>& batch)
		{
			if (batch.empty() || m_bFull.load())
				return false;
			m_Batch.swap(batch);
			m_bFull.store(true);
			return true;
		}

		// Consumer: swaps the published batch into batch, which must be empty; false when
		// nothing is published.
		bool Take(std::vector<T>& batch)
		{
			if (!m_bFull.load())
				return false;
			m_Batch.swap(batch);
			m_bFull.store(false);
			return true;
		}

		// Either side: whether a batch waits for the consumer.
		bool IsFull() const { return m_bFull.load(); }

	private:
		std::vector<T> m_Batch;
		std::atomic<bool> m_bFull{false};
	};

	// A named thread, created joinable and detached (not joined) when its object goes, so a
	// thread blocked in a read never holds up the process exit.
	class Thread
	{
	public:
		Thread(const char* name, std::function<void()> body);
		~Thread();
		Thread(const Thread&) = delete;
		Thread& operator=(const Thread&) = delete;

		bool Start();
		// Waits for the body to return.
		void Join();
		bool IsStarted() const { return m_bStarted; }
		const std::string& GetName() const { return m_Name; }

	private:
		static void* Entry(void* pBody);

		std::string m_Name;
		std::function<void()> m_Body;
		pthread_t m_Thread{};
		bool m_bStarted = false;
	};

	// The monotonic high-resolution counter; every time measurement of the process uses it.
	namespace Clock
	{
		// Remembers the counter at process start.
		void Initialise();
		uint64_t GetCounter();
		uint64_t GetFrequency();
		// Milliseconds since process start, kept in 32 bits.
		uint32_t GetMilliseconds();
		// Milliseconds since process start in 64 bits, for moments that must not wrap around
		// after 49.7 days.
		uint64_t GetMilliseconds64();
		// The counter value as milliseconds since process start.
		uint32_t ToMilliseconds(uint64_t counter);
	}
}
