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
	EXPECT_EQ(StopServer(server), 0);
	const std::vector<std::string>& lines = server.GetLines();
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
	EXPECT_EQ(threading, starting + 1);
	EXPECT_GT(stopping, threading);
}

TEST(Process, SecondInterruptStopsTheServerOnlyOnce)
{
	CServerProcess server;
	server.WriteConfig();
	ASSERT_TRUE(StartServer(server));
	server.Signal(SIGINT);
	server.Signal(SIGINT);
	EXPECT_EQ(server.WaitForExit(), 0);
	EXPECT_EQ(server.CountLines("Server shutting down..."), 1u);
}

TEST(Process, TerminationSignalStopsTheServerTheSameWay)
{
	CServerProcess server;
	server.WriteConfig();
	ASSERT_TRUE(StartServer(server));
	server.Signal(SIGTERM);
	EXPECT_EQ(server.WaitForExit(), 0);
	EXPECT_EQ(server.CountLines("Server shutting down..."), 1u);
}

TEST(Process, RunsWithoutAnyFileButItsConfiguration)
{
	// The definitions headers and colour tables come from the archive built into the server.
	CServerProcess server;
	server.WriteConfig({{"game", "ordex:cor"}});
	ASSERT_TRUE(StartServer(server));
	EXPECT_FALSE(server.HasLine("Failed to load vehicle colours!"));
	EXPECT_EQ(StopServer(server), 0);
}
