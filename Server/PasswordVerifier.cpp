/*
 * Runs password checks one at a time on a worker thread, using a job queue and a result list that
 * share one mutex. Submit starts the thread on first use and queues a job. Run checks each job
 * outside the lock and then posts its result. TakeResults swaps the finished results out, and Stop
 * drops the waiting jobs and joins the thread.
 */
#include "PasswordVerifier.h"

#include "Engine/Password.h"

namespace Vantor3D
{
	void CPasswordVerifier::Submit(uint64_t ticket, const std::string& address, std::string password, std::string stored)
	{
		std::lock_guard lock(m_Lock);
		// The thread also starts again on a Submit that comes after Stop.
		if (!m_Thread.joinable())
		{
			m_bStopping = false;
			m_Thread = std::thread(&CPasswordVerifier::Run, this);
		}
		tJob& job = m_Jobs.emplace_back();
		job.m_Result.m_uiTicket = ticket;
		job.m_Result.m_Address = address;
		job.m_Password = std::move(password);
		job.m_Stored = std::move(stored);
		m_Wake.notify_one();
	}

	void CPasswordVerifier::TakeResults(std::vector<tResult>& results)
	{
		results.clear();
		std::lock_guard lock(m_Lock);
		results.swap(m_Results);
	}

	void CPasswordVerifier::Stop()
	{
		{
			std::lock_guard lock(m_Lock);
			m_bStopping = true;
			m_Jobs.clear();
			m_Wake.notify_one();
		}
		if (m_Thread.joinable())
			m_Thread.join();
		m_Results.clear();
	}

	void CPasswordVerifier::Run()
	{
		std::unique_lock lock(m_Lock);
		for (;;)
		{
			m_Wake.wait(lock, [this] { return m_bStopping || !m_Jobs.empty(); });
			if (m_bStopping)
				return;
			tJob job = std::move(m_Jobs.front());
			m_Jobs.pop_front();
			// The lock is released while the slow hash runs, so Submit and TakeResults never wait
			// for it.
			lock.unlock();
			job.m_Result.m_bAccepted = VerifyPassword(job.m_Password.c_str(), job.m_Stored.c_str());
			lock.lock();
			m_Results.push_back(std::move(job.m_Result));
		}
	}
}
