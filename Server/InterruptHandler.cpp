#include "InterruptHandler.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "Engine/Threading.h"

namespace Vantor3D::InterruptHandler
{
	namespace
	{
		// Process-wide: the handler and the detached thread outlive any object of ours.
		int g_aiPipe[2] = {-1, -1};
		std::mutex g_QuitMutex; // guards the quit procedure and its call
		QuitProcedure g_pfnQuitProcedure = nullptr;
		void* g_pQuitUser = nullptr;

		void OnSignal(int)
		{
			int savedErrno = errno;
			char byte = 1;
			// A full pipe already holds a pending request; nothing more to say.
			[[maybe_unused]] ssize_t written = write(g_aiPipe[1], &byte, 1);
			errno = savedErrno;
		}

		void WaitForSignals()
		{
			char byte;
			for (;;)
			{
				ssize_t result = read(g_aiPipe[0], &byte, 1);
				if (result < 0 && errno == EINTR)
					continue;
				if (result <= 0)
					return;
				std::lock_guard lock(g_QuitMutex);
				QuitProcedure procedure = g_pfnQuitProcedure;
				g_pfnQuitProcedure = nullptr;
				if (procedure)
					procedure(g_pQuitUser);
			}
		}
	}

	bool Install()
	{
		if (g_aiPipe[0] >= 0)
			return true;
		if (pipe2(g_aiPipe, O_CLOEXEC) != 0)
			return false;
		fcntl(g_aiPipe[1], F_SETFL, fcntl(g_aiPipe[1], F_GETFL) | O_NONBLOCK);

		// The thread is detached by its object and blocks in read until the process ends.
		if (!std::make_unique<Thread>("SignalThread", &WaitForSignals)->Start())
			return false;

		struct sigaction action
		{
		};
		action.sa_handler = &OnSignal;
		sigemptyset(&action.sa_mask);
		action.sa_flags = SA_RESTART;
		return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
	}

	void SetQuitProcedure(QuitProcedure procedure, void* pUser)
	{
		std::lock_guard lock(g_QuitMutex);
		g_pfnQuitProcedure = procedure;
		g_pQuitUser = pUser;
	}

	void ClearQuitProcedure()
	{
		SetQuitProcedure(nullptr, nullptr);
	}
}
