#include "integration/ServerSteps.h"

#include <signal.h>

#include <thread>

namespace ZelkorTests
{
	bool StartServer(CServerProcess& server, const std::vector<std::string>& arguments)
	{
		return server.Start(arguments) && server.WaitForLine(kStartedLine);
	}

	bool StartListening(CServerProcess& server, const std::vector<std::string>& arguments)
	{
		return server.Start(arguments) && server.WaitForLine(kListeningLine);
	}

	std::optional<int> StopServer(CServerProcess& server)
	{
		server.Signal(SIGINT);
		return server.WaitForExit();
	}

	tHttpResponse WaitForHttp(uint16_t port, const std::string& path)
	{
		auto deadline = std::chrono::steady_clock::now() + kPatience;
		for (;;)
		{
			tHttpResponse response = HttpGet(port, path);
			if (response.m_bCompleted || std::chrono::steady_clock::now() >= deadline)
				return response;
			std::this_thread::sleep_for(20ms);
		}
	}
}
