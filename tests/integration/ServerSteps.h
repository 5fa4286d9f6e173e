#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/HttpClient.h"
#include "integration/ServerProcess.h"

namespace ZelkorTests
{
	// The last line start-up logs before the network services open.
	constexpr const char* kStartedLine = "Multithreading: ";
	// The line start-up logs once the game port is open.
	constexpr const char* kListeningLine = "Server is now listening on port";
	constexpr const char* kLoopback = "127.0.0.1";

	// Starts the server and waits until its configuration has been accepted.
	bool StartServer(CServerProcess& server, const std::vector<std::string>& arguments = {});
	// Starts the server and waits until clients can connect.
	bool StartListening(CServerProcess& server, const std::vector<std::string>& arguments = {});
	// Asks the server to stop with SIGINT; its exit status, or none.
	std::optional<int> StopServer(CServerProcess& server);
	// Holds when every text is in a line of the server's output so far, each first found after
	// the one before it; a missing text fails as much as one out of order.
	::testing::AssertionResult LinesInOrder(const CServerProcess& server, const std::vector<std::string>& texts);
	// Repeats the request until the HTTP server answers it (it opens just after start-up
	// logs kStartedLine), or patience runs out.
	tHttpResponse WaitForHttp(uint16_t port, const std::string& path);
	// What a program printed on its standard output.
	std::string RunProgram(const std::string& command);
}
