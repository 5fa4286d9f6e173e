#include "ConsoleInput.h"

#include <cstring>
#include <mutex>

#include "Engine/Threading.h"

namespace Vantor3D
{
	struct CConsoleInput::tShared
	{
		tShared(FILE* pInput, LineObserver observer) : m_pInput(pInput), m_Observer(std::move(observer)) {}

		FILE* m_pInput;
		std::mutex m_QueueMutex; // guards m_Queue and m_Observer
		LineObserver m_Observer; // cleared when the console input goes: the thread may outlive it
		std::vector<std::string> m_Queue;
		Signalable m_InputSignal{true}; // a line was queued
		Signalable m_StopSignal{false}; // stays set: the thread may check it more than once

		void Run();
	};

	void CConsoleInput::tShared::Run()
	{
		char buffer[kReadBuffer];
		while (!m_StopSignal.IsSignalled())
		{
			if (!fgets(buffer, sizeof(buffer), m_pInput))
			{
				// A terminal may deliver more after an end of input; a closed pipe never will,
				// and then this is a slow poll.
				clearerr(m_pInput);
				m_StopSignal.Wait(kEndOfInputPauseMilliseconds);
				continue;
			}
			{
				std::lock_guard lock(m_QueueMutex);
				m_Queue.emplace_back(buffer, strlen(buffer));
				if (m_Observer)
					m_Observer(m_Queue.back());
			}
			m_InputSignal.Signal();
			m_StopSignal.Wait(kLinePauseMilliseconds);
		}
	}

	CConsoleInput::CConsoleInput(FILE* pInput, LineObserver observer)
		: m_pShared(std::make_shared<tShared>(pInput, std::move(observer)))
	{
	}

	CConsoleInput::~CConsoleInput()
	{
		{
			std::lock_guard lock(m_pShared->m_QueueMutex);
			m_pShared->m_Observer = nullptr;
		}
		m_pShared->m_StopSignal.Signal();
	}

	bool CConsoleInput::Start()
	{
		if (m_pThread)
			return false;
		std::shared_ptr<tShared> pShared = m_pShared;
		auto pThread = std::make_unique<Thread>("InputThread", [pShared] { pShared->Run(); });
		if (!pThread->Start())
			return false;
		m_pThread = std::move(pThread);
		return true;
	}

	void CConsoleInput::Process(const std::function<void(const std::string& line)>& run)
	{
		while (m_pShared->m_InputSignal.IsSignalled())
		{
			{
				std::lock_guard lock(m_pShared->m_QueueMutex);
				m_Processing.swap(m_pShared->m_Queue);
			}
			for (const std::string& line : m_Processing)
			{
				if (!line.empty() && line.size() <= kMaximumLine)
					run(line);
			}
			m_Processing.clear();
		}
	}
}
