// Start-up and shutdown of the process.
#include <gtest/gtest.h>
#include <signal.h>

#include "integration/ServerSteps.h"

using namespace ZelkorTests;

TEST(Process, StartsInOrderAndStopsOnInterrupt)
{
	CServerProcess server;
	server.WriteConfig();
	ASSERT_TRUE(StartServer(server));
	// The process must exit with code 0 after being stopped.
	EXPECT_EQ(StopServer(server), 0);
	const std::vector<std::string>& lines = server.GetLines();
	// Returns the index of the first line that matches exactly, or -1 if none does.
	auto position = [&lines](const std::string& text) {
		for (size_t i = 0; i < lines.size(); ++i)
		{
			if (lines[i] == text)
				return static_cast<int>(i);
		}
		return -1;
	};
	int starting = position("Server is starting...");
	int threading = position("Multithreading: disabled");
	int stopping = position("Server shutting down...");
	ASSERT_GE(starting, 0);
	// The threading line must come directly after the start line.
	EXPECT_EQ(threading, starting + 1);
	EXPECT_GT(stopping, threading);
}

TEST(Process, StopSignalsStopTheServerOnce)
{
	// Two SIGINTs in a row must still shut the server down exactly once; SIGTERM alone must also
	// stop it.
	const std::vector<int> signalSets[] = {{SIGINT, SIGINT}, {SIGTERM}};
	for (const std::vector<int>& signals : signalSets)
	{
		CServerProcess server;
		server.WriteConfig();
		ASSERT_TRUE(StartServer(server));
		for (int signal : signals)
			server.Signal(signal);
		// The first signal is printed on failure so the report shows which set failed.
		EXPECT_EQ(server.WaitForExit(), 0) << signals[0];
		EXPECT_EQ(server.CountLines("Server shutting down..."), 1u) << signals[0];
	}
}
