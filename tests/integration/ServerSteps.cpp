/*
 * Combines CServerProcess calls into the steps tests repeat: starting and waiting for a known
 * start-up line, stopping with SIGINT, and checking the order of output lines. It also polls the
 * HTTP server until it answers and captures a shell command's output.
 */
#include "integration/ServerSteps.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace ZelkorTests
{
	bool StartServer(CServerProcess& server, const std::vector<std::string>& arguments)
	{
		// No wait happens when the spawn fails, and the result is false.
		return server.Start(arguments) && server.WaitForLine(kStartedLine);
	}

	bool StartListening(CServerProcess& server, const std::vector<std::string>& arguments)
	{
		return server.Start(arguments) && server.WaitForLine(kListeningLine);
	}

	std::optional<int> StopServer(CServerProcess& server)
	{
		// The exit status is read through WaitForExit with kPatience, so a server that ignores
		// SIGINT yields none and is killed later by the destructor.
		server.Signal(SIGINT);
		return server.WaitForExit();
	}

	::testing::AssertionResult LinesInOrder(const CServerProcess& server, const std::vector<std::string>& texts)
	{
		const std::vector<std::string>& lines = server.GetLines();
		size_t next = 0;
		for (const std::string& text : texts)
		{
			// Each text's first matching line is searched from the start of the output, not after
			// the previous match. With lines "a","b","a" and texts {"b","a"}, "a" is first found
			// at 0, before 2, so the check fails.
			auto found = std::find_if(lines.begin(), lines.end(),
				[&text](const std::string& line) { return line.find(text) != std::string::npos; });
			if (found == lines.end())
				return ::testing::AssertionFailure() << "no line contains \"" << text << "\"";
			size_t position = static_cast<size_t>(found - lines.begin());
			if (position < next)
				return ::testing::AssertionFailure() << "\"" << text << "\" comes too early";
			next = position + 1;
		}
		return ::testing::AssertionSuccess();
	}

	tHttpResponse WaitForHttp(uint16_t port, const std::string& path)
	{
		auto deadline = std::chrono::steady_clock::now() + kPatience;
		for (;;)
		{
			tHttpResponse response = HttpGet(port, path);
			// After the deadline the last, incomplete response is returned as it is.
			if (response.m_bCompleted || std::chrono::steady_clock::now() >= deadline)
				return response;
			std::this_thread::sleep_for(20ms);
		}
	}

	std::string RunProgram(const std::string& command)
	{
		std::string output;
		// The command runs through the shell. A failure to start gives an empty string, and the
		// exit status from pclose is discarded.
		FILE* pPipe = popen(command.c_str(), "r");
		if (!pPipe)
			return output;
		char buffer[4096];
		size_t count;
		while ((count = fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
			output.append(buffer, count);
		pclose(pPipe);
		return output;
	}
}
