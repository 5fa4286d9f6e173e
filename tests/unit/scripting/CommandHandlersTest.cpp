// The command registry: how lines are split, who may run what, and the fallback.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Scripting/CommandHandlers.h"

using namespace Vantor3D;

namespace
{
	// One call seen by a recording handler. An empty m_Parameters means the handler got a null
	// pointer, which lets tests tell "no parameters" apart from an empty string. The defaulted ==
	// lets EXPECT_EQ compare whole vectors of calls, with the client compared by pointer.
	struct tCall
	{
		std::string m_Command;
		std::optional<std::string> m_Parameters;
		CNetMachine* m_pClient;

		bool operator==(const tCall&) const = default;
	};

	// Found by argument-dependent lookup, so gtest prints a failing tCall as its command and
	// parameters instead of raw bytes. The client pointer is not printed.
	void PrintTo(const tCall& call, std::ostream* pOutput)
	{
		*pOutput << "'" << call.m_Command << "' '" << call.m_Parameters.value_or("<none>") << "'";
	}

	// Hands the restricted flag to the base class and appends each Execute call to a vector it
	// holds by reference. That vector must outlive every call made on the handler.
	class CRecordingHandler : public CCommandHandler
	{
	public:
		CRecordingHandler(std::vector<tCall>& calls, bool restricted) : CCommandHandler(restricted), m_Calls(calls) {}

		void Execute(const char* command, const char* parameters, CNetMachine* pClient) override
		{
			// A null parameters pointer becomes std::nullopt, not an empty string.
			m_Calls.push_back({command, parameters ? std::optional<std::string>(parameters) : std::nullopt, pClient});
		}

	private:
		std::vector<tCall>& m_Calls;
	};

	// A stand-in issuer: the registry only passes the pointer through.
	CNetMachine* const kIssuer = reinterpret_cast<CNetMachine*>(0x1000);

	// Registers "start" and "say" as restricted and "Open" as unrestricted. The fallback is also
	// restricted and records into its own vector, so each test can see which path a line took.
	class CommandHandlers : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_Commands.AddCommandHandler(std::make_unique<CRecordingHandler>(m_Handled, true), "start");
			m_Commands.AddCommandHandler(std::make_unique<CRecordingHandler>(m_Handled, true), "say");
			m_Commands.AddCommandHandler(std::make_unique<CRecordingHandler>(m_Handled, false), "Open");
			m_Commands.SetUnhandledCommandHandler(std::make_unique<CRecordingHandler>(m_Unhandled, true));
		}

		CCommandHandlers m_Commands;
		std::vector<tCall> m_Handled;
		std::vector<tCall> m_Unhandled;
	};

	struct tSplitCase
	{
		const char* m_Line;
		const char* m_Command;
		const char* m_Parameters;
	};
}

TEST_F(CommandHandlers, ConsoleLinesAreSplitAtTheFirstBlankOrLineEnd)
{
	// Only the first blank separates the command from its parameters. With "start  race", the
	// second blank stays, giving " race". A tab inside the parameters is kept. A "\r" or "\n" also
	// ends the command, and a trailing "\r\n" is dropped. The command reaches the handler as
	// typed, so "START" arrives in upper case.
	const tSplitCase cases[] = {
		{"start race", "start", "race"},
		{"START race", "START", "race"},
		{"start\n", "start", ""},
		{"start race\r\n", "start", "race"},
		{"start  race", "start", " race"},
		{"start a b\tc", "start", "a b\tc"},
		{"start", "start", ""},
		{"start\rrace", "start", "race"},
	};
	for (const tSplitCase& splitCase : cases)
	{
		m_Handled.clear();
		// The final true lets restricted commands run. The privilege test shows that false refuses
		// "start".
		EXPECT_TRUE(m_Commands.ConsoleCommandOnly(splitCase.m_Line, kIssuer, true)) << splitCase.m_Line;
		EXPECT_EQ(m_Handled, (std::vector<tCall>{{splitCase.m_Command, splitCase.m_Parameters, kIssuer}}))
			<< splitCase.m_Line;
	}
	// Every line in the table found a registered handler, so the fallback never ran.
	EXPECT_TRUE(m_Unhandled.empty());
}

// A line that starts with '/' loses the slash and runs as a command with a null client. Any other
// line goes to "say", with the whole line as its parameters.
TEST_F(CommandHandlers, SlashLinesRunWithoutAnIssuerAndOtherLinesAreChat)
{
	EXPECT_TRUE(m_Commands.ConsoleCommand("/START race", true));
	EXPECT_TRUE(m_Commands.ConsoleCommand("hello there", true));
	EXPECT_EQ(m_Handled, (std::vector<tCall>{{"START", "race", nullptr}, {"say", "hello there", nullptr}}));
}

// "/start " is 7 characters, so 7 + 249 gives a 256-character line, which is refused before any
// handler or the fallback runs. 7 + 248 gives 255, which is accepted. An empty line and a lone "/"
// are refused the same way.
TEST_F(CommandHandlers, ConsoleCommandRefusesEmptyLongAndBareSlashLines)
{
	EXPECT_FALSE(m_Commands.ConsoleCommand("", true));
	EXPECT_FALSE(m_Commands.ConsoleCommand("/", true));
	EXPECT_FALSE(m_Commands.ConsoleCommand(("/start " + std::string(249, 'x')).c_str(), true));
	EXPECT_TRUE(m_Handled.empty());
	EXPECT_TRUE(m_Unhandled.empty());
	EXPECT_TRUE(m_Commands.ConsoleCommand(("/start " + std::string(248, 'x')).c_str(), true));
	ASSERT_EQ(m_Handled.size(), 1u);
}

// Without privilege, the restricted "start" fails, and even the fallback records nothing because
// it is restricted too. "Open" is unrestricted, so it runs and receives the name as typed, "open".
TEST_F(CommandHandlers, RestrictedCommandsNeedPrivilegeAndTheRestrictedFallbackStaysSilent)
{
	EXPECT_FALSE(m_Commands.Trigger("start", "race", kIssuer, false));
	EXPECT_FALSE(m_Commands.ConsoleCommandOnly("start race", kIssuer, false));
	EXPECT_TRUE(m_Handled.empty());
	EXPECT_TRUE(m_Unhandled.empty());
	EXPECT_TRUE(m_Commands.Trigger("open", "x", kIssuer, false));
	EXPECT_EQ(m_Handled, (std::vector<tCall>{{"open", "x", kIssuer}}));
}

// Each call returns false even though the fallback ran. A command with no blank reaches the
// fallback with null parameters, while "\n" gives an empty command and empty parameters.
TEST_F(CommandHandlers, CommandsNobodyTookGoToTheFallback)
{
	EXPECT_FALSE(m_Commands.ConsoleCommandOnly("nonsense words", kIssuer, true));
	EXPECT_FALSE(m_Commands.ConsoleCommandOnly("nonsense", kIssuer, true));
	EXPECT_FALSE(m_Commands.ConsoleCommandOnly("\n", kIssuer, true));
	EXPECT_EQ(m_Unhandled,
		(std::vector<tCall>{{"nonsense", "words", kIssuer}, {"nonsense", std::nullopt, kIssuer}, {"", "", kIssuer}}));
	EXPECT_TRUE(m_Handled.empty());
}

// This registry has no "say" handler, so chat reaches the fallback as command "say". The
// unprivileged call records nothing because the fallback is restricted.
TEST_F(CommandHandlers, ChatWithoutASayHandlerGoesToTheFallback)
{
	CCommandHandlers commands;
	std::vector<tCall> unhandled;
	commands.SetUnhandledCommandHandler(std::make_unique<CRecordingHandler>(unhandled, true));
	EXPECT_FALSE(commands.ConsoleCommand("hello", true));
	EXPECT_FALSE(commands.ConsoleCommand("hello", false));
	EXPECT_EQ(unhandled, (std::vector<tCall>{{"say", "hello", nullptr}}));
}

// Trigger cuts 300 characters down to 255, strips trailing CR and LF pairs, and turns null
// parameters into an empty string.
TEST_F(CommandHandlers, ParametersAreCutAndLoseTheirLineEnds)
{
	std::string longText(300, 'p');
	EXPECT_TRUE(m_Commands.Trigger("start", longText.c_str(), kIssuer, true));
	EXPECT_TRUE(m_Commands.Trigger("start", "race\r\n\r\n", kIssuer, true));
	EXPECT_TRUE(m_Commands.Trigger("start", nullptr, kIssuer, true));
	EXPECT_EQ(m_Handled,
		(std::vector<tCall>{{"start", std::string(255, 'p'), kIssuer}, {"start", "race", kIssuer},
			{"start", "", kIssuer}}));
}

// A name that differs only in case is refused, and the first handler keeps the key. Triggering
// "START" therefore reaches m_Handled, never the refused handler's vector.
TEST_F(CommandHandlers, NamesAreKeyedWithoutRegardToCase)
{
	std::vector<tCall> other;
	EXPECT_FALSE(m_Commands.AddCommandHandler(std::make_unique<CRecordingHandler>(other, true), "START"));
	EXPECT_TRUE(m_Commands.HasCommandHandler("StArT"));
	EXPECT_TRUE(m_Commands.HasCommandHandler("open"));
	EXPECT_FALSE(m_Commands.HasCommandHandler("stop"));
	EXPECT_TRUE(m_Commands.Trigger("START", "", nullptr, true));
	EXPECT_TRUE(other.empty());
	EXPECT_EQ(m_Handled.size(), 1u);
}
