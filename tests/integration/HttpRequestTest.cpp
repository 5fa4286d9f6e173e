// Scripts' outgoing HTTP requests on the real server, from JavaScript and Lua: against the
// server's own HTTP file server, a port nobody listens on, and a small responder of the test's
// own for what a file server does not do (redirects, echoing a request, never answering).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"

using namespace ZelkorTests;

namespace
{
	// Large enough that libcurl hands it over in many pieces.
	constexpr size_t kBigFileSize = 300000;
	constexpr size_t kHugeFileSize = 3000000;
	constexpr const char* kSmallText = "hello";
	// Requests that never get an answer fail after this many seconds.
	constexpr const char* kTimeoutSeconds = "2";
	constexpr int kTimeoutResult = 28;    // libcurl: operation timed out
	constexpr int kRefusedResult = 7;     // libcurl: could not connect
	constexpr int kWriteErrorResult = 23; // libcurl: the data callback took less than it was given
	constexpr int kProtocolResult = 1;    // libcurl: unsupported protocol

	// Answers by path: "/to-file" redirects to a local file, "/to-http" to the server's own
	// small file, "/echo" says the method and the body, "/stall" reads the request and never
	// answers.
	class CResponder
	{
	public:
		explicit CResponder(uint16_t redirectPort) : m_usRedirectPort(redirectPort)
		{
			m_iListener = socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in address{};
			address.sin_family = AF_INET;
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			socklen_t length = sizeof(address);
			if (bind(m_iListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
				listen(m_iListener, 64) != 0 ||
				getsockname(m_iListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
				ADD_FAILURE() << "the responder cannot listen";
			m_usPort = ntohs(address.sin_port);
			m_Thread = std::thread([this] { Serve(); });
		}

		~CResponder()
		{
			m_bStop = true;
			m_Thread.join();
			close(m_iListener);
			for (int stalled : m_Stalled)
				close(stalled);
		}

		uint16_t GetPort() const { return m_usPort; }

	private:
		void Serve()
		{
			while (!m_bStop)
			{
				pollfd waiting{m_iListener, POLLIN, 0};
				if (poll(&waiting, 1, 50) <= 0)
					continue;
				int connection = accept(m_iListener, nullptr, nullptr);
				if (connection >= 0)
					Answer(connection);
			}
		}

		static std::string ReadRequest(int connection)
		{
			std::string request;
			char buffer[4096];
			timeval patience{5, 0};
			setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
			size_t headerEnd;
			while ((headerEnd = request.find("\r\n\r\n")) == std::string::npos)
			{
				ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
				if (got <= 0)
					return request;
				request.append(buffer, static_cast<size_t>(got));
			}
			size_t lengthAt = request.find("Content-Length: ");
			size_t bodyLength = lengthAt == std::string::npos ? 0 : std::stoul(request.substr(lengthAt + 16));
			while (request.size() < headerEnd + 4 + bodyLength)
			{
				ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
				if (got <= 0)
					break;
				request.append(buffer, static_cast<size_t>(got));
			}
			return request;
		}

		void Answer(int connection)
		{
			std::string request = ReadRequest(connection);
			std::string method = request.substr(0, request.find(' '));
			size_t pathStart = request.find(' ') + 1;
			std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
			if (path == "/stall")
			{
				m_Stalled.push_back(connection);
				return;
			}
			std::string response;
			if (path == "/to-file")
				response = "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n";
			else if (path == "/to-http")
				response = "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(m_usRedirectPort) +
					"/small.txt\r\nContent-Length: 0\r\n";
			else
			{
				std::string body = method;
				size_t bodyStart = request.find("\r\n\r\n");
				if (bodyStart != std::string::npos && bodyStart + 4 < request.size())
					body += " " + request.substr(bodyStart + 4);
				response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
			}
			if (response.find("\r\n\r\n") == std::string::npos)
				response += "\r\n";
			response.insert(response.find("\r\n") + 2, "Connection: close\r\n");
			send(connection, response.data(), response.size(), MSG_NOSIGNAL);
			close(connection);
		}

		uint16_t m_usRedirectPort;
		uint16_t m_usPort = 0;
		int m_iListener = -1;
		std::atomic<bool> m_bStop{false};
		std::vector<int> m_Stalled; // the responder's thread alone touches it until the join
		std::thread m_Thread;
	};

	// The helpers a test script gets, in its language: fetch(tag, url, post, onData) prints
	// "HTTP <tag> <result> <status> <bytes> <pieces> <body>" on completion (the body for short
	// ones, else "-"); onData, when given, says how many bytes to take.
	struct tLanguage
	{
		tScriptFile file;
		const char* prelude;
	};

	const tLanguage kJS{kJSServerScript, R"(
function fetch(tag, url, post, onData) {
  let bytes = 0, pieces = 0, body = "";
  return httpGet(url, post, (data) => {
    bytes += data.byteLength; ++pieces;
    if (body.length < 64) body += String.fromCharCode(...new Uint8Array(data));
    return onData ? onData(data) : undefined;
  }, (result, status) => console.log(`HTTP ${tag} ${result} ${status} ${bytes} ${pieces} ${bytes < 64 ? body : "-"}`));
}
)"};

	const tLanguage kLua{kLuaServerScript, R"(
function fetch(tag, url, post, onData)
  local bytes, pieces, body = 0, 0, ""
  return httpGet(url, post, function(data)
    bytes = bytes + #data; pieces = pieces + 1
    if #body < 64 then body = body .. data end
    if onData then return onData(data) end
  end, function(result, status)
    print(string.format("HTTP %s %d %d %d %d %s", tag, result, status, bytes, pieces, bytes < 64 and body or "-"))
  end)
end
)"};

	class HttpRequests : public ::testing::TestWithParam<const tLanguage*>
	{
	protected:
		void SetUp() override
		{
			m_Server.WriteFile("htdocs/big.bin", std::string(kBigFileSize, 'z'));
			m_Server.WriteFile("htdocs/small.txt", kSmallText);
		}

		void TearDown() override { EXPECT_EQ(StopServer(m_Server), 0); }

		bool IsJS() const { return GetParam() == &kJS; }

		// The prelude with the addresses the script needs, then the code (JavaScript or Lua).
		std::string Script(const std::string& js, const std::string& lua) const
		{
			std::string declare = IsJS() ? "const " : "local ";
			std::string end = IsJS() ? ";\n" : "\n";
			std::string host = "\"http://127.0.0.1:";
			return std::string(GetParam()->prelude) + declare + "FILES = " + host + std::to_string(m_Server.GetHttpPort()) +
				"\"" + end + declare + "ODD = " + host + std::to_string(m_Responder.GetPort()) + "\"" + end + declare +
				"REFUSED = " + host + std::to_string(m_RefusedPort.Get()) + "/\"" + end + (IsJS() ? js : lua);
		}

		// Starts the server with the one resource and waits until it runs.
		bool Start(const std::string& name, const std::string& code)
		{
			WriteResource(m_Server, name, GetParam()->file, code);
			m_Server.WriteConfig({{"httptimeout", kTimeoutSeconds}}, StartList({name}));
			return StartListening(m_Server) && m_Server.WaitForLine("START: Resource " + name + " started.");
		}

		CServerProcess m_Server;
		CResponder m_Responder{m_Server.GetHttpPort()};
		// Nothing listens there: the lease only keeps other tests from taking it.
		CPortLease m_RefusedPort;
	};
}

TEST_P(HttpRequests, DeliverBodiesInPiecesWithTheirOutcome)
{
	std::string code = Script(R"(
let nested = false;
fetch("big", FILES + "/big.bin", "", (data) => {
  if (!nested) nested = fetch("nested", FILES + "/small.txt", "");
});
fetch("missing", FILES + "/missing.txt", "");
fetch("refused", REFUSED, "");
fetch("tofile", ODD + "/to-file", "");
fetch("redirect", ODD + "/to-http", "");
fetch("get", ODD + "/echo", "");
fetch("post", ODD + "/echo", "a=1&b=2");
fetch("stall", ODD + "/stall", "");
fetch("none", FILES + "/big.bin", "", () => 0);
fetch("negative", FILES + "/big.bin", "", () => -5);
fetch("more", FILES + "/big.bin", "", () => 1e9);
fetch("fewer", FILES + "/big.bin", "", (data) => data.byteLength - 1);
fetch("text", FILES + "/small.txt", "", () => "all");
)",
		R"(
local nested
fetch("big", FILES .. "/big.bin", "", function()
  if not nested then nested = fetch("nested", FILES .. "/small.txt", "") end
end)
fetch("missing", FILES .. "/missing.txt", "")
fetch("refused", REFUSED, "")
fetch("tofile", ODD .. "/to-file", "")
fetch("redirect", ODD .. "/to-http", "")
fetch("get", ODD .. "/echo", "")
fetch("post", ODD .. "/echo", "a=1&b=2")
fetch("stall", ODD .. "/stall", "")
fetch("none", FILES .. "/big.bin", "", function() return 0 end)
fetch("negative", FILES .. "/big.bin", "", function() return -5 end)
fetch("more", FILES .. "/big.bin", "", function() return 1e9 end)
fetch("fewer", FILES .. "/big.bin", "", function(data) return #data - 1 end)
fetch("text", FILES .. "/small.txt", "", function() return "all" end)
)");
	ASSERT_TRUE(Start("fetcher", code));
	std::string size = std::to_string(kBigFileSize);
	struct tExpected
	{
		const char* tag;
		std::string outcome; // what follows the tag
	};
	const tExpected expected[] = {
		{"nested", "0 200 5 1 hello"},
		{"missing", "0 404 "},
		{"refused", std::to_string(kRefusedResult) + " 0 0 0"},
		{"tofile", std::to_string(kProtocolResult) + " 302 0 0"},
		{"redirect", "0 200 5 1 hello"},
		{"get", "0 200 3 1 GET"},
		{"post", "0 200 12 1 POST a=1&b=2"},
		{"more", "0 200 " + size + " "},
		{"text", "0 200 5 1 hello"},
		{"none", std::to_string(kWriteErrorResult) + " 200 "},
		{"negative", std::to_string(kWriteErrorResult) + " 200 "},
		{"fewer", std::to_string(kWriteErrorResult) + " 200 "},
		{"big", "0 200 " + size + " "},
		{"stall", std::to_string(kTimeoutResult) + " 0 0 0"},
	};
	for (const tExpected& entry : expected)
		EXPECT_TRUE(m_Server.WaitForLine(std::string("HTTP ") + entry.tag + " " + entry.outcome)) << entry.tag;
	// The body came in many pieces, never as one.
	for (const std::string& line : m_Server.GetLines())
	{
		if (line.find("HTTP big ") == std::string::npos)
			continue;
		size_t piecesAt = line.find(size + " ") + size.size() + 1;
		EXPECT_GT(std::stoul(line.substr(piecesAt)), 1u) << line;
	}
	// Aborting writes stopped after the first piece.
	for (const std::string& line : m_Server.GetLines())
	{
		if (line.find("HTTP none ") != std::string::npos || line.find("HTTP negative ") != std::string::npos)
		{
			EXPECT_NE(line.find(" 1 -"), std::string::npos) << line;
		}
	}
}

TEST_P(HttpRequests, The1025thSimultaneousRequestIsRefused)
{
	std::string code = Script(R"(
let started = 0, refused = 0, done = 0;
for (let i = 0; i < 1025; ++i) {
  if (httpGet(REFUSED, "", () => {}, () => { if (++done === started) fetch("again", FILES + "/small.txt", ""); }))
    ++started;
  else
    ++refused;
}
console.log(`SLOTS ${started} ${refused}`);
)",
		R"(
local started, refused, done = 0, 0, 0
for i = 1, 1025 do
  if httpGet(REFUSED, "", function() end, function()
    done = done + 1
    if done == started then fetch("again", FILES .. "/small.txt", "") end
  end) then started = started + 1 else refused = refused + 1 end
end
print(string.format("SLOTS %d %d", started, refused))
)");
	ASSERT_TRUE(Start("flood", code));
	EXPECT_TRUE(m_Server.HasLine("SLOTS 1024 1"));
	// Every slot came back: a request started from the last completion succeeds.
	EXPECT_TRUE(m_Server.WaitForLine("HTTP again 0 200 5 1 hello"));
}

TEST_P(HttpRequests, AStoppedResourceHearsNothingOfItsRequests)
{
	// The victim's body keeps arriving while the stopper, from inside its own data callback
	// (within the same perform), stops it: the victim's body is much larger than what one
	// perform takes in.
	m_Server.WriteFile("htdocs/huge.bin", std::string(kHugeFileSize, 'h'));
	std::string victim = Script(R"(
fetch("victim", ODD + "/stall", "");
fetch("victimdata", FILES + "/huge.bin", "", () => { console.log("VICTIM DATA"); });
)",
		R"(
fetch("victim", ODD .. "/stall", "")
fetch("victimdata", FILES .. "/huge.bin", "", function() print("VICTIM DATA") end)
)");
	std::string stopper = Script(R"(
let stopped = false;
fetch("stopper", FILES + "/big.bin", "", () => { if (!stopped) stopped = consoleCommand("/stop victim"); });
)",
		R"(
local stopped = false
fetch("stopper", FILES .. "/big.bin", "", function()
  if not stopped then stopped = consoleCommand("/stop victim") end
end)
)");
	// Started after the victim stopped, with the same timeout: when its request has timed
	// out, the victim's would have done so before.
	std::string witness = Script(R"(fetch("witness", ODD + "/stall", "");)", R"(fetch("witness", ODD .. "/stall", ""))");
	for (const auto& [name, code] : {std::pair{"victim", victim}, {"stopper", stopper}, {"witness", witness}})
		WriteResource(m_Server, name, GetParam()->file, code);
	m_Server.WriteConfig({{"httptimeout", kTimeoutSeconds}},
		"<resources><resource src=\"victim\"/><resource src=\"stopper\" privileged=\"true\"/></resources>");
	ASSERT_TRUE(StartListening(m_Server));
	ASSERT_TRUE(m_Server.WaitForLine("STOP: Resource victim stopped."));
	ASSERT_TRUE(m_Server.WaitForLine("HTTP stopper 0 200"));
	m_Server.WriteInput("start witness\n");
	ASSERT_TRUE(m_Server.WaitForLine("HTTP witness " + std::to_string(kTimeoutResult) + " 0"));
	const std::vector<std::string>& lines = m_Server.GetLines();
	auto stop = std::find_if(lines.begin(), lines.end(),
		[](const std::string& line) { return line.find("STOP: Resource victim stopped.") != std::string::npos; });
	for (auto it = stop; it != lines.end(); ++it)
	{
		EXPECT_EQ(it->find("VICTIM DATA"), std::string::npos) << *it;
		EXPECT_EQ(it->find("HTTP victim"), std::string::npos) << *it;
	}
}

INSTANTIATE_TEST_SUITE_P(Scripts, HttpRequests, ::testing::Values(&kJS, &kLua),
	[](const ::testing::TestParamInfo<const tLanguage*>& info) { return info.param == &kJS ? "JS" : "Lua"; });
