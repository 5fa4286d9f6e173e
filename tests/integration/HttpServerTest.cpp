// The HTTP file server, through libcurl.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "integration/ServerSteps.h"

using namespace ZelkorTests;

namespace
{
	// It is written outside htdocs, so a response body that contains this text shows that a path
	// escaped the document root.
	constexpr const char* kSecret = "<server><password>not for clients</password></server>";

	class HttpServer : public ::testing::Test
	{
	protected:
		// Each test gets a server whose root holds one client file and an index, with the secret
		// file one level above. The /sig probe is polled until it answers, so no test races the
		// server's start.
		void SetUp() override
		{
			m_Server.WriteFile("htdocs/resources/race/0123456789ABCDEF", "client file content");
			m_Server.WriteFile("htdocs/index.txt", "index");
			m_Server.WriteFile("secret.xml", kSecret);
			m_Server.WriteConfig();
			ASSERT_TRUE(StartServer(m_Server));
			ASSERT_TRUE(WaitForHttp(m_Server.GetHttpPort(), "/sig").m_bCompleted);
		}

		void TearDown() override { EXPECT_EQ(StopServer(m_Server), 0); }

		tHttpResponse Get(const std::string& path) { return HttpGet(m_Server.GetHttpPort(), path); }

		CServerProcess m_Server;
	};
}

TEST_F(HttpServer, AnswersTheSignatureProbeInAnyCase)
{
	for (const char* path : {"/sig", "/SIG", "/Sig"})
	{
		tHttpResponse response = Get(path);
		EXPECT_EQ(response.m_lStatus, 200) << path;
		EXPECT_EQ(response.m_Body, "ZLKR") << path;
		EXPECT_NE(response.m_Headers.find("Content-Type: text/html"), std::string::npos) << path;
		EXPECT_NE(response.m_Headers.find("Connection: close"), std::string::npos) << path;
	}
}

TEST_F(HttpServer, ServesFilesUnderItsDocumentRoot)
{
	tHttpResponse response = Get("/resources/race/0123456789ABCDEF");
	EXPECT_EQ(response.m_lStatus, 200);
	EXPECT_EQ(response.m_Body, "client file content");
	EXPECT_EQ(Get("/resources/race/missing").m_lStatus, 404);
}

TEST_F(HttpServer, ServesRanges)
{
	// The range is inclusive. Bytes 7 to 10 of "client file content" are "file", four bytes,
	// answered with 206.
	tHttpResponse response = HttpGet(m_Server.GetHttpPort(), "/resources/race/0123456789ABCDEF", {"Range: bytes=7-10"});
	EXPECT_EQ(response.m_lStatus, 206);
	EXPECT_EQ(response.m_Body, "file");
}

TEST_F(HttpServer, ListsNoFolder)
{
	for (const char* path : {"/", "/resources/", "/resources/race/"})
	{
		tHttpResponse response = Get(path);
		EXPECT_NE(response.m_lStatus, 200) << path;
		// A non-200 status alone is not enough. A listing could still name the folder's entries in
		// its body, so the body is checked too.
		EXPECT_EQ(response.m_Body.find("0123456789ABCDEF"), std::string::npos) << path;
		EXPECT_EQ(response.m_Body.find("index.txt"), std::string::npos) << path;
	}
}

TEST_F(HttpServer, RefusesPathsThatLeaveTheDocumentRoot)
{
	// Each form tries to climb out of htdocs: plain dot segments, percent-encoded dots and slashes
	// in both cases, an encoded backslash, double-encoded dots, and a name one level above the
	// root. HttpGet sends them as given, so libcurl does not normalise them away first.
	const char* paths[] = {
		"/../secret.xml",
		"/resources/../../secret.xml",
		"/%2e%2e/secret.xml",
		"/%2E%2E%2Fsecret.xml",
		"/resources/..%2f..%2fsecret.xml",
		"/resources%2f..%2f..%2fsecret.xml",
		"/..%5csecret.xml",
		"/resources/%252e%252e/%252e%252e/secret.xml",
		"/../zelkor-server",
	};
	for (const char* path : paths)
	{
		tHttpResponse response = Get(path);
		EXPECT_NE(response.m_lStatus, 200) << path;
		EXPECT_EQ(response.m_Body.find("not for clients"), std::string::npos) << path;
	}
}

namespace
{
	// A connection to the loopback port that has sent part of a request line and waits.
	int OpenStalledRequest(uint16_t port)
	{
		int connection = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons(port);
		// No space or line end follows, so the server cannot treat the request line as complete
		// and has to keep waiting for more.
		const char partial[] = "GET /resources/race/0123";
		if (connection < 0 || connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
			send(connection, partial, sizeof(partial) - 1, 0) != static_cast<ssize_t>(sizeof(partial) - 1))
		{
			if (connection >= 0)
				close(connection);
			return -1;
		}
		return connection;
	}

	// Whether the server has not closed the connection: nothing to read yet, no end of stream.
	bool IsStillOpen(int connection)
	{
		char byte;
		// With MSG_DONTWAIT, EAGAIN means no data has come and nothing has closed. A return of 0
		// (end of stream) or a received byte both count as not open.
		return recv(connection, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
	}
}

// Connections that hold a half-sent request line take no more than a worker each: a joining
// client is served while they are all still waiting (before, it waited until the server gave
// up on one of them).
TEST_F(HttpServer, HalfSentRequestsDoNotStallAJoiningClient)
{
	// The joining Get is sent only after all six connections hold their partial line, so it is
	// served while every one of them still waits.
	constexpr int kStalled = 6;
	std::vector<int> stalled;
	for (int i = 0; i < kStalled; ++i)
	{
		int connection = OpenStalledRequest(m_Server.GetHttpPort());
		ASSERT_GE(connection, 0);
		stalled.push_back(connection);
	}
	tHttpResponse response = Get("/resources/race/0123456789ABCDEF");
	EXPECT_EQ(response.m_lStatus, 200);
	EXPECT_EQ(response.m_Body, "client file content");
	for (int connection : stalled)
	{
		EXPECT_TRUE(IsStillOpen(connection));
		close(connection);
	}
}

TEST(HttpServerStart, PortThatIsTakenStopsStartUp)
{
	CServerProcess server;
	int listener = socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_GE(listener, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	// Holding the server's HTTP port on INADDR_ANY before start-up makes the server's own listener
	// fail to bind. The process then prints the failure and exits with 1.
	address.sin_addr.s_addr = htonl(INADDR_ANY);
	address.sin_port = htons(server.GetHttpPort());
	ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
	ASSERT_EQ(listen(listener, 1), 0);

	server.WriteConfig();
	ASSERT_TRUE(server.Start());
	EXPECT_EQ(server.WaitForExit(), 1);
	EXPECT_TRUE(server.HasLine("Failed to start the HTTP server!"));
	EXPECT_TRUE(server.HasLine("Press any key to continue ..."));
	close(listener);
}

TEST(HttpServerStart, TurnedOffOpensNoPort)
{
	CServerProcess server;
	server.WriteConfig({{"httpserver", "0"}});
	ASSERT_TRUE(StartServer(server));
	// The HTTP server would have opened before the resources start.
	ASSERT_TRUE(server.WaitForLine("Starting resources..."));
	// With httpserver set to 0, no HTTP answer comes at all, so m_bCompleted stays false instead
	// of some status being set.
	EXPECT_FALSE(HttpGet(server.GetHttpPort(), "/sig").m_bCompleted);
	EXPECT_EQ(StopServer(server), 0);
}

TEST(HttpServerStart, ListensOnAResolvedBindAddress)
{
	CServerProcess server;
	// The name has to be resolved to an address before the listener can bind, and the ZLKR probe
	// body shows that it was.
	server.WriteConfig({{"bindip", "localhost"}});
	ASSERT_TRUE(StartServer(server));
	EXPECT_EQ(WaitForHttp(server.GetHttpPort(), "/sig").m_Body, "ZLKR");
	EXPECT_EQ(StopServer(server), 0);
}
