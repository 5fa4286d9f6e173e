// The operator's console: typed lines, the start-up command file and the built-in commands.
#include <gtest/gtest.h>

#include "BotMessages.h"
#include "Network/MessageIds.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// ANSI bright red; error lines must begin with it in the raw output.
	constexpr const char* kBrightRed = "\033[31;1m";

	std::string NotRecognized(const std::string& command)
	{
		// For an empty command the quotes are empty, giving "'' is not recognized ...".
		return "'" + command + "' is not recognized as an internal or external command, operable program or batch file.";
	}

	// The line as written, colour codes included; empty when there is none.
	std::string RawLine(const CServerProcess& server, const std::string& text)
	{
		// Raw lines keep the colour codes that the plain lines lack; the first line containing
		// text wins.
		for (const std::string& line : server.GetRawLines())
		{
			if (line.find(text) != std::string::npos)
				return line;
		}
		return std::string();
	}
}

using ConsoleWithAnn = SessionWithAnn;

TEST_F(ConsoleWithAnn, SayReachesEveryClientAsTheConsole)
{
	m_Server.WriteInput("say hello\n");
	// The chat arrives as a SERVER_CHAT message with the text prefixed "Console: " and colour 1.
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT));
	tChatLine chat;
	ASSERT_TRUE(DecodeChat(Received(*m_pAnn, SERVER_CHAT)[0].m_Payload, chat));
	EXPECT_EQ(chat.m_Text, "Console: hello");
	EXPECT_EQ(chat.m_uiColour, 1u);
	EXPECT_TRUE(m_Bots.WaitForLine("Console: hello"));
}

TEST(Console, UnknownWordsAndEmptyLinesAreNotRecognizedErrors)
{
	CServerProcess server;
	server.WriteConfig();
	ASSERT_TRUE(StartListening(server));
	// Only the first word is quoted in the error, and the blank line after it gives an error with
	// an empty name.
	server.WriteInput("frobnicate now\n\n");
	ASSERT_TRUE(server.WaitForLine(NotRecognized("frobnicate")));
	ASSERT_TRUE(server.WaitForLine(NotRecognized("")));
	// A result of 0 from rfind at position 0 means the raw line starts with the red code.
	EXPECT_EQ(RawLine(server, NotRecognized("frobnicate")).rfind(kBrightRed, 0), 0u);
}

TEST(Console, QuitAndExitStopTheServer)
{
	for (const char* command : {"quit\n", "EXIT\n"})
	{
		CServerProcess server;
		server.WriteConfig();
		ASSERT_TRUE(StartListening(server));
		server.WriteInput(command);
		EXPECT_EQ(server.WaitForExit(), 0) << command;
		EXPECT_TRUE(server.HasLine("Server shutting down...")) << command;
	}
}

TEST(Console, ClosedInputLeavesTheServerRunning)
{
	CServerProcess server;
	server.WriteConfig();
	ASSERT_TRUE(StartListening(server));
	// End of input must not be treated as a quit command.
	server.CloseInput();
	ExpectStillServing(server);
}

TEST(Console, NoInputRunsNoConsoleCommands)
{
	CServerProcess server;
	server.WriteConfig();
	ASSERT_TRUE(StartListening(server, {"-noinput"}));
	// With -noinput typed lines are not run, so quit leaves the server serving.
	server.WriteInput("quit\n");
	ExpectStillServing(server);
}

TEST(Console, TheCommandFileRunsCompleteSlashLinesAtStartUp)
{
	CServerProcess server;
	server.WriteConfig();
	// Traced: "/first one" runs despite its CRLF ending; "second" has no slash and is skipped; the
	// blank line is skipped; the 301-character slash line is not run; "/third" runs; "/last" has
	// no newline, so it is incomplete and never runs.
	server.WriteFile("commandline.txt", "/first one\r\nsecond\n\n/" + std::string(300, 'x') + "\n/third\n/last");
	ASSERT_TRUE(StartListening(server));
	ASSERT_TRUE(server.WaitForLine(NotRecognized("third")));
	EXPECT_TRUE(server.HasLine(NotRecognized("first")));
	EXPECT_FALSE(server.HasLine(NotRecognized("second")));
	EXPECT_FALSE(server.HasLine(NotRecognized("say")));
	EXPECT_FALSE(server.HasLine("xxxxxxxx"));
	EXPECT_FALSE(server.HasLine(NotRecognized("last")));
}

TEST(Console, TheCommandFileCanStopTheServer)
{
	CServerProcess server;
	server.WriteConfig();
	// A command-file quit stops the server with status 0, like a typed one.
	server.WriteFile("commandline.txt", "/quit\n");
	ASSERT_TRUE(server.Start());
	EXPECT_EQ(server.WaitForExit(), 0);
	EXPECT_TRUE(server.HasLine("Server shutting down..."));
}
