#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vantor3D
{
	// Verifies passwords on a thread of its own: one verification is a bcrypt hash of cost 10,
	// long enough (about 90 ms here, more on a busy machine) to stall every player if the main
	// thread did it. Jobs are verified one at a time, in the order they came; each carries a
	// ticket of the caller's choosing and the address it came from.
	class CPasswordVerifier
	{
	public:
		struct tResult
		{
			uint64_t m_uiTicket = 0;
			std::string m_Address;
			bool m_bAccepted = false;
		};

		CPasswordVerifier() = default;
		~CPasswordVerifier() { Stop(); }
		CPasswordVerifier(const CPasswordVerifier&) = delete;
		CPasswordVerifier& operator=(const CPasswordVerifier&) = delete;

		void Submit(uint64_t ticket, const std::string& address, std::string password, std::string stored);
		// Moves the finished verifications into results (emptied first).
		void TakeResults(std::vector<tResult>& results);
		// Drops the waiting jobs and waits for the one running, if any.
		void Stop();

	private:
		struct tJob
		{
			tResult m_Result;
			std::string m_Password;
			std::string m_Stored;
		};

		void Run();

		std::mutex m_Lock; // guards every member below but the thread
		std::condition_variable m_Wake;
		std::deque<tJob> m_Jobs;
		std::vector<tResult> m_Results;
		bool m_bStopping = false;
		std::thread m_Thread;
	};
}
