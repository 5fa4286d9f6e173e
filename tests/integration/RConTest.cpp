// The remote console end to end: the real server driven by the rcon client of zelkor-bot.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "BotRCon.h"
#include "Network/HttpServer.h"
#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"

using namespace ZelkorTests;
using namespace Vantor3D;

namespace
{
	constexpr const char* kPassword = "operator secret";
	constexpr const char* kSecret = "<server><password>not for clients</password></server>";
	constexpr uint8_t kMarker = 0x86;
	constexpr uint8_t kMagic[] = {0x02, 0x34, 0x52, 0x54};

	std::string NotRecognised(const std::string& word)
	{
		return "'" + word + "' is not recognized as an internal or external command, operable program or batch file.";
	}

	// A client frame: marker, magic, id, payload.
	std::vector<uint8_t> Frame(uint32_t id, const std::vector<uint8_t>& payload)
	{
		std::vector<uint8_t> frame{kMarker, kMagic[0], kMagic[1], kMagic[2], kMagic[3]};
		for (int shift = 0; shift < 32; shift += 8)
			frame.push_back(static_cast<uint8_t>(id >> shift));
		frame.insert(frame.end(), payload.begin(), payload.end());
		return frame;
	}

	struct tLine
	{
		uint8_t m_ucLevel;
		std::string m_Text;
		bool operator==(const tLine&) const = default;
	};

	void PrintTo(const tLine& line, std::ostream* pOutput)
	{
		*pOutput << "[" << int(line.m_ucLevel) << "] " << line.m_Text;
	}

	std::vector<tLine> LinesOf(const std::vector<tRConMessage>& messages)
	{
		std::vector<tLine> lines;
		for (const tRConMessage& message : messages)
			lines.push_back({message.m_ucLevel, message.m_Text});
		return lines;
	}

	// A server with the remote console on, a resource to stop and files to serve.
	class RCon : public ::testing::Test
	{
	protected:
		void Start(const std::string& password = kPassword)
		{
			WriteResource(m_Server, "greeter", kLuaServerScript, "");
			m_Server.WriteFile("htdocs/index.txt", "index");
			m_Server.WriteFile("secret.xml", kSecret);
			m_Server.WriteConfig({{"rcon", "true"}, {"rconpassword", password}}, StartList({"greeter"}));
			ASSERT_TRUE(StartListening(m_Server));
			ASSERT_TRUE(WaitForHttp(m_Server.GetRConPort(), "/sig").m_bCompleted);
		}

		bool Connect(CBotRCon& rcon) { return rcon.Connect(kLoopback, m_Server.GetRConPort(), kPatience); }

		// A connection that has logged in.
		std::unique_ptr<CBotRCon> Operator()
		{
			auto pRCon = std::make_unique<CBotRCon>();
			bool accepted = false;
			if (!Connect(*pRCon) || !pRCon->Login(kPassword, accepted, kPatience) || !accepted)
				return nullptr;
			return pRCon;
		}

		std::vector<tLine> Run(CBotRCon& rcon, const std::string& line)
		{
			std::vector<tRConMessage> messages;
			EXPECT_TRUE(rcon.RunCommand(line, messages, kPatience)) << line;
			return LinesOf(messages);
		}

		CServerProcess m_Server;
	};

	// The answer to one login on a new connection; 255 when none came.
	uint8_t LoginResult(CServerProcess& server, const std::string& password)
	{
		CBotRCon rcon;
		bool accepted = false;
		if (!rcon.Connect(kLoopback, server.GetRConPort(), kPatience) || !rcon.Login(password, accepted, kPatience))
			return 255;
		return accepted ? 1 : 0;
	}
}

TEST_F(RCon, LoginVerifiesThePassword)
{
	Start();
	EXPECT_EQ(LoginResult(m_Server, kPassword), 1);
	EXPECT_EQ(LoginResult(m_Server, "operator secreT"), 0);
	EXPECT_EQ(LoginResult(m_Server, ""), 0);
}

TEST_F(RCon, WithoutAPasswordEveryLoginIsRefused)
{
	Start("");
	EXPECT_EQ(LoginResult(m_Server, ""), 0);
	EXPECT_EQ(LoginResult(m_Server, kPassword), 0);
}

TEST_F(RCon, CommandsBeforeLoginAreNotRun)
{
	Start();
	CBotRCon rcon;
	ASSERT_TRUE(Connect(rcon));
	ASSERT_TRUE(rcon.SendCommand("/stop greeter"));
	tRConMessage message;
	ASSERT_TRUE(rcon.Receive(message, kPatience));
	EXPECT_EQ(message.m_uiId, 1u);
	EXPECT_EQ((tLine{message.m_ucLevel, message.m_Text}), (tLine{5, "Not authenticated"}));
	// A refused login leaves the connection open; the next one may succeed.
	bool accepted = true;
	ASSERT_TRUE(rcon.Login("wrong", accepted, kPatience));
	EXPECT_FALSE(accepted);
	ASSERT_TRUE(rcon.Login(kPassword, accepted, kPatience));
	EXPECT_TRUE(accepted);
	EXPECT_EQ(Run(rcon, "/stop greeter"), (std::vector<tLine>{{3, "Stopped resource greeter"}}));
}

TEST_F(RCon, RunsCommandLinesAndSendsBackWhatTheyLog)
{
	Start();
	std::unique_ptr<CBotRCon> pRCon = Operator();
	ASSERT_NE(pRCon, nullptr);
	EXPECT_EQ(Run(*pRCon, "/stop greeter"), (std::vector<tLine>{{3, "Stopped resource greeter"}}));
	EXPECT_EQ(Run(*pRCon, "/frobnicate now"),
		(std::vector<tLine>{{5, NotRecognised("frobnicate")}, {4, NotRecognised("/frobnicate")}}));
	// Without the slash a line is chat of nobody: it does nothing and says nothing.
	EXPECT_TRUE(Run(*pRCon, "start greeter").empty());
	// A line longer than a console line is refused whole.
	std::string tooLong = "/start " + std::string(300, 'x');
	EXPECT_EQ(Run(*pRCon, tooLong), (std::vector<tLine>{{4, NotRecognised("/start")}}));
	// What commands log reaches the remote user only, never the server's own output.
	EXPECT_FALSE(m_Server.HasLine("Stopped resource greeter"));
}

TEST_F(RCon, TheConsoleGetsItsLoggerBackEvenWhenTheConnectionIsGone)
{
	Start();
	{
		std::unique_ptr<CBotRCon> pRCon = Operator();
		ASSERT_NE(pRCon, nullptr);
		EXPECT_EQ(Run(*pRCon, "/frobnicate").size(), 2u);
		// This one's connection closes before its answer can go out.
		ASSERT_TRUE(pRCon->SendCommand("/stop greeter"));
	}
	// The resource's own stop line goes to the server's log: the command ran.
	ASSERT_TRUE(m_Server.WaitForLine("STOP: Resource greeter stopped."));
	m_Server.WriteInput("frobnicate\n");
	EXPECT_TRUE(m_Server.WaitForLine(NotRecognised("frobnicate")));
}

TEST_F(RCon, PlainHttpIsAnsweredByTheFileServer)
{
	Start();
	tHttpResponse signature = HttpGet(m_Server.GetRConPort(), "/sig");
	EXPECT_EQ(signature.m_lStatus, 200);
	EXPECT_EQ(signature.m_Body, "ZLKR");
	tHttpResponse file = HttpGet(m_Server.GetRConPort(), "/index.txt");
	EXPECT_EQ(file.m_lStatus, 200);
	EXPECT_EQ(file.m_Body, "index");
	for (const char* path : {"/../secret.xml", "/%2e%2e/secret.xml", "/..%5csecret.xml"})
	{
		tHttpResponse response = HttpGet(m_Server.GetRConPort(), path);
		EXPECT_NE(response.m_lStatus, 200) << path;
		EXPECT_EQ(response.m_Body.find("not for clients"), std::string::npos) << path;
	}
}

TEST_F(RCon, MalformedFramesAreIgnored)
{
	Start();
	std::unique_ptr<CBotRCon> pRCon = Operator();
	ASSERT_NE(pRCon, nullptr);
	std::vector<uint8_t> wrongMarker = Frame(1, {3, '/', 'h', 'i'});
	wrongMarker[0] = 0x87;
	std::vector<uint8_t> wrongMagic = Frame(1, {3, '/', 'h', 'i'});
	wrongMagic[4] = 0x55;
	std::vector<uint8_t> noId = Frame(1, {});
	noId.resize(7);
	const std::vector<uint8_t> frames[] = {
		wrongMarker, wrongMagic, noId, {}, {kMarker}, Frame(9, {3, '/', 'h', 'i'}), // unknown id
		Frame(1, {40, '/', 'h', 'i'}),                                              // a command whose string is cut
		Frame(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),                             // a length that never ends
	};
	for (const std::vector<uint8_t>& frame : frames)
		ASSERT_TRUE(pRCon->SendRaw(frame));
	// A login whose password cannot be read is refused, and is the first answer of all.
	ASSERT_TRUE(pRCon->SendRaw(Frame(2, {40, 'x'})));
	tRConMessage message;
	ASSERT_TRUE(pRCon->Receive(message, kPatience));
	EXPECT_EQ(message.m_uiId, 2u);
	EXPECT_EQ(message.m_ucResult, 0);
	EXPECT_EQ(Run(*pRCon, "/frobnicate").size(), 2u);
}

TEST_F(RCon, AnOversizedFrameClosesItsConnectionOnly)
{
	Start();
	std::unique_ptr<CBotRCon> pOther = Operator();
	ASSERT_NE(pOther, nullptr);
	CBotRCon rcon;
	ASSERT_TRUE(Connect(rcon));
	ASSERT_TRUE(rcon.SendRaw(Frame(1, std::vector<uint8_t>(WebConnection::kMaximumMessageSize, 'x'))));
	EXPECT_TRUE(rcon.WaitClosed(kPatience));
	EXPECT_EQ(Run(*pOther, "/frobnicate").size(), 2u);
	EXPECT_EQ(LoginResult(m_Server, kPassword), 1);
}

TEST_F(RCon, ConnectionsThatNeverLogInAreClosed)
{
	Start();
	CBotRCon idle;
	ASSERT_TRUE(Connect(idle));
	std::unique_ptr<CBotRCon> pOperator = Operator();
	ASSERT_NE(pOperator, nullptr);
	// Both clients are serviced while waiting, as any client is, so pings are answered.
	bool closed = false;
	for (auto deadline = std::chrono::steady_clock::now() + kPatience;
		 !closed && std::chrono::steady_clock::now() < deadline;)
	{
		closed = idle.WaitClosed(50ms);
		EXPECT_FALSE(pOperator->WaitClosed(50ms));
	}
	EXPECT_TRUE(closed);
	// The logged-in connection, opened at the same time, stays.
	EXPECT_EQ(Run(*pOperator, "/frobnicate").size(), 2u);
}

TEST_F(RCon, OpenConnectionsAreBoundedAndLeaveHttpServed)
{
	Start();
	std::vector<std::unique_ptr<CBotRCon>> connections;
	for (int i = 0; i < CHttpServer::kMaximumWebSockets; ++i)
	{
		connections.push_back(std::make_unique<CBotRCon>());
		ASSERT_TRUE(Connect(*connections.back())) << i;
	}
	CBotRCon refused;
	EXPECT_FALSE(Connect(refused));
	EXPECT_EQ(HttpGet(m_Server.GetRConPort(), "/sig").m_Body, "ZLKR");
	// Once one goes, another may come.
	connections.pop_back();
	std::unique_ptr<CBotRCon> pOperator;
	for (auto deadline = std::chrono::steady_clock::now() + kPatience; !pOperator;)
	{
		pOperator = Operator();
		if (std::chrono::steady_clock::now() >= deadline)
			break;
	}
	EXPECT_NE(pOperator, nullptr);
}

TEST_F(RCon, AFloodOfWrongPasswordsIsThrottled)
{
	Start();
	CBotRCon flood;
	ASSERT_TRUE(Connect(flood));
	for (int i = 0; i < 200; ++i)
		ASSERT_TRUE(flood.SendLogin("guess " + std::to_string(i)));
	for (int i = 0; i < 200; ++i)
	{
		tRConMessage message;
		ASSERT_TRUE(flood.Receive(message, kPatience)) << i;
		EXPECT_EQ(message.m_ucResult, 0) << i;
	}
	// Players are served meanwhile.
	EXPECT_TRUE(AnswersQuery(m_Server));
	// Right after the flood even the right password is refused unverified; after the pause
	// it is verified again.
	bool accepted = true;
	ASSERT_TRUE(flood.Login(kPassword, accepted, kPatience));
	EXPECT_FALSE(accepted);
	auto deadline = std::chrono::steady_clock::now() + kPatience;
	while (!accepted && std::chrono::steady_clock::now() < deadline)
	{
		std::this_thread::sleep_for(100ms);
		ASSERT_TRUE(flood.Login(kPassword, accepted, kPatience));
	}
	EXPECT_TRUE(accepted);
}

TEST(RConStart, PortThatIsTakenStopsStartUp)
{
	CServerProcess server;
	int listener = socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_GE(listener, 0);
	int reuse = 1;
	setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(server.GetRConPort());
	address.sin_addr.s_addr = htonl(INADDR_ANY);
	ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
	ASSERT_EQ(listen(listener, 1), 0);

	server.WriteConfig({{"rcon", "true"}, {"rconpassword", kPassword}});
	ASSERT_TRUE(server.Start());
	EXPECT_EQ(server.WaitForExit(), 1);
	EXPECT_TRUE(server.HasLine("Failed to start the RCon server!"));
	EXPECT_FALSE(server.HasLine("Failed to start the HTTP server!"));
	close(listener);
}
