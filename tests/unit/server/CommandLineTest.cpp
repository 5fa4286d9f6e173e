/*
 * Checks how CCommandLine reads the server's arguments: options match without regard to case, an
 * option that takes a value always consumes the next argument, and anything it cannot use leaves
 * the field at its default or as an empty optional.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Server/CommandLine.h"

using namespace Vantor3D;

namespace
{
	// Takes the vector by value so the program name can go in front as the first argument, as in a
	// real argv; the strings are literals or the caller's and live through the parse.
	CCommandLine Parse(std::vector<const char*> arguments)
	{
		arguments.insert(arguments.begin(), "zelkor-server");
		CCommandLine commandLine;
		commandLine.Parse(static_cast<int>(arguments.size()), arguments.data());
		return commandLine;
	}
}

TEST(CommandLine, DefaultsWithoutArguments)
{
	CCommandLine commandLine = Parse({});
	EXPECT_EQ(commandLine.m_ConfigPath, "server.xml");
	EXPECT_FALSE(commandLine.m_bNoInput);
	EXPECT_FALSE(commandLine.m_bDumpDoc);
	EXPECT_FALSE(commandLine.m_Multithreaded.has_value());
	EXPECT_FALSE(commandLine.m_Port.has_value());
	EXPECT_FALSE(commandLine.m_BindIP.has_value());
}

TEST(CommandLine, OptionsAreMatchedWithoutRegardToCase)
{
	CCommandLine commandLine = Parse({"-PORT", "22005", "-HttpPort", "8080", "-RCONPORT", "9000", "-MaxPlayers", "200",
		"-CONFIG", "other.xml", "-NoInput", "-DUMPDOC", "-BindIP", "127.0.0.1"});
	EXPECT_EQ(commandLine.m_Port, 22005);
	EXPECT_EQ(commandLine.m_HttpPort, 8080);
	EXPECT_EQ(commandLine.m_RConPort, 9000);
	// The command line is not held to the configuration's 127.
	EXPECT_EQ(commandLine.m_MaxPlayers, 200);
	EXPECT_EQ(commandLine.m_ConfigPath, "other.xml");
	EXPECT_TRUE(commandLine.m_bNoInput);
	EXPECT_TRUE(commandLine.m_bDumpDoc);
	EXPECT_EQ(commandLine.m_BindIP, "127.0.0.1");
}

TEST(CommandLine, TrailingOptionWithoutValueDoesNothing)
{
	CCommandLine commandLine = Parse({"-port"});
	EXPECT_FALSE(commandLine.m_Port.has_value());
	commandLine = Parse({"-config"});
	EXPECT_EQ(commandLine.m_ConfigPath, "server.xml");
}

TEST(CommandLine, LastMultithreadingOptionWins)
{
	EXPECT_EQ(Parse({"-multithreaded"}).m_Multithreaded, true);
	EXPECT_EQ(Parse({"-disablemultithreaded"}).m_Multithreaded, false);
	// Both options set the same optional, so the later one decides.
	EXPECT_EQ(Parse({"-multithreaded", "-disablemultithreaded"}).m_Multithreaded, false);
}

TEST(CommandLine, UnknownArgumentsAreIgnored)
{
	CCommandLine commandLine = Parse({"serve", "-fast", "-port", "1234", "--verbose"});
	EXPECT_EQ(commandLine.m_Port, 1234);
}

TEST(CommandLine, ValueIsTheNextArgumentWhateverItSays)
{
	// "-noinput" is taken as the port's value (not a number, so no port) and is not an option.
	CCommandLine commandLine = Parse({"-port", "-noinput"});
	EXPECT_FALSE(commandLine.m_Port.has_value());
	EXPECT_FALSE(commandLine.m_bNoInput);
}

TEST(CommandLine, PortKeepsTheLowSixteenBits)
{
	// 65537 is 0x10001, so the low sixteen bits give 1.
	EXPECT_EQ(Parse({"-port", "65537"}).m_Port, 1);
}

TEST(CommandLine, NumbersThatAreNotNumbersAreIgnored)
{
	CCommandLine commandLine = Parse({"-port", "abc", "-maxplayers", "12x", "-httpport", ""});
	EXPECT_FALSE(commandLine.m_Port.has_value());
	EXPECT_FALSE(commandLine.m_MaxPlayers.has_value());
	EXPECT_FALSE(commandLine.m_HttpPort.has_value());
	// A number too large for the field leaves it unset as well.
	EXPECT_FALSE(Parse({"-maxplayers", "99999999999"}).m_MaxPlayers.has_value());
}

TEST(CommandLine, BindAddressIsCutToSixtyThreeCharacters)
{
	std::string longAddress(100, 'a');
	// Of the 100 characters only the first 63 are kept.
	EXPECT_EQ(Parse({"-bindip", longAddress.c_str()}).m_BindIP, std::string(63, 'a'));
}
