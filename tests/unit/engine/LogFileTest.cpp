/*
 * Tests the Context's file log. Each test's Context gets a CFileSystem mounted on a temporary
 * folder. OpenLogFile opens ServerLog.log in the given folder for appending and writes the opening
 * banner. Each Log, LogMessage, LogWarn, LogError or Print call then adds one CRLF-ended line,
 * with a ten-character level prefix and, where a format is set, a timestamp. Destroying the
 * Context writes the closing banner, so each test resets its Context before reading the file.
 * Other tests check the coloured console output and what happens when no file can be opened.
 */
#include <sys/utsname.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"

using namespace Vantor3D;
using namespace ZelkorTest;

namespace
{
	const std::string kRule = "------------------------------------------------------------";

	// Built from uname at run time, so the system line matches whatever machine runs the test;
	// seven lines in all.
	std::vector<std::string> OpeningBanner()
	{
		utsname system{};
		uname(&system);
		return {kRule, "--------------------- Logging Started ----------------------", kRule, "Vantor 1.2.0",
			"Platform: Linux", std::string(system.sysname) + " " + system.machine, kRule};
	}

	const std::vector<std::string> kClosingBanner = {kRule, "---------------------- Logging Ended -----------------------",
		kRule};

	class LogFileTest : public ::testing::Test
	{
	protected:
		// A context whose file system is the temporary folder.
		std::unique_ptr<Context> MakeContext(const char* timestampFormat = "")
		{
			// An empty timestamp format puts no stamp before the lines. A Context built without an
			// argument stamps the date and time instead.
			auto pContext = std::make_unique<Context>(timestampFormat);
			auto pFileSystem = std::make_unique<CFileSystem>();
			pFileSystem->Mount(std::make_unique<CMountedPath>(m_Folder.Path() + "/"));
			pContext->SetFileSystem(std::move(pFileSystem));
			return pContext;
		}

		// The file's lines; every line must end in "\r\n".
		std::vector<std::string> Lines(const std::string& relative) const
		{
			// Splits only on "\r\n", so a bare "\n" stays inside its line. Any text after the last
			// "\r\n" fails the check below.
			std::string content = m_Folder.ReadFile(relative);
			std::vector<std::string> lines;
			size_t start = 0;
			for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
				lines.push_back(content.substr(start, end - start));
			EXPECT_EQ(start, content.size()) << "text after the last line end";
			return lines;
		}

		static std::vector<std::string> Join(std::vector<std::string> first, const std::vector<std::string>& second)
		{
			first.insert(first.end(), second.begin(), second.end());
			return first;
		}

		CTempFolder m_Folder;
	};
}

TEST_F(LogFileTest, LinesStandBetweenTheBanners)
{
	auto pContext = MakeContext();
	ASSERT_TRUE(pContext->OpenLogFile("logs"));
	EXPECT_TRUE(pContext->GetFileLog().IsOpen());
	pContext->Log("hello %s", "world");
	// Destroying the Context writes the closing banner and closes the file before it is read.
	pContext.reset();

	std::vector<std::string> expected = OpeningBanner();
	expected.push_back("[INFO]    hello world");
	EXPECT_EQ(Lines("logs/ServerLog.log"), Join(expected, kClosingBanner));
}

TEST_F(LogFileTest, EachLevelHasItsTenCharacterPrefix)
{
	auto pContext = MakeContext();
	ASSERT_TRUE(pContext->OpenLogFile("."));
	// LOGTYPE_NONE through LOGTYPE_CRITICAL: NONE has no prefix, and "[CRITICAL]" fills all ten
	// characters, so no space follows it.
	for (int level = LOGTYPE_NONE; level <= LOGTYPE_CRITICAL; ++level)
		pContext->LogMessage(static_cast<eLogType>(level), "level %d", level);
	pContext->LogWarn("warned");
	pContext->LogError("failed");
	// Print writes the text as given, with no level prefix.
	pContext->GetFileLog().Print("printed");
	pContext.reset();

	std::vector<std::string> expected = OpeningBanner();
	for (const char* line : {"level 0", "[VERBOSE] level 1", "[DEBUG]   level 2", "[INFO]    level 3", "[WARN]    level 4",
			 "[ERROR]   level 5", "[CRITICAL]level 6", "[WARN]    warned", "[ERROR]   failed", "printed"})
		expected.push_back(line);
	EXPECT_EQ(Lines("ServerLog.log"), Join(expected, kClosingBanner));
}

TEST_F(LogFileTest, TimeStampPrecedesEveryLine)
{
	// The "%%" comes out as a single "%", and the stamp is written in angle brackets followed by a
	// space.
	auto pContext = MakeContext("stamp %%");
	ASSERT_TRUE(pContext->OpenLogFile("logs"));
	pContext->LogWarn("careful");
	pContext.reset();

	std::vector<std::string> lines = Lines("logs/ServerLog.log");
	// Seven banner lines, one message and three closing lines make 11, and the banners are stamped
	// too.
	ASSERT_EQ(lines.size(), 11u);
	EXPECT_EQ(lines[0], "<stamp %> " + kRule);
	EXPECT_EQ(lines[7], "<stamp %> [WARN]    careful");
	EXPECT_EQ(lines[10], "<stamp %> " + kRule);
}

TEST_F(LogFileTest, DefaultTimeStampIsDayMonthYearAndTime)
{
	auto pContext = std::make_unique<Context>();
	auto pFileSystem = std::make_unique<CFileSystem>();
	pFileSystem->Mount(std::make_unique<CMountedPath>(m_Folder.Path()));
	pContext->SetFileSystem(std::move(pFileSystem));
	ASSERT_TRUE(pContext->OpenLogFile("logs"));
	pContext->Log("stamped");
	pContext.reset();

	std::vector<std::string> lines = Lines("logs/ServerLog.log");
	ASSERT_EQ(lines.size(), 11u);
	// The default stamp is two-digit day and month, four-digit year, then the time to the second.
	EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(<\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d> \[INFO\]    stamped)")))
		<< lines[7];
}

TEST_F(LogFileTest, OneTrailingNewlineIsRemoved)
{
	auto pContext = MakeContext();
	ASSERT_TRUE(pContext->OpenLogFile("logs"));
	pContext->Log("one\n");
	pContext->Log("two\n\n");
	pContext->LogMessage(LOGTYPE_DEBUG, "%s", "three\n");
	pContext->GetFileLog().Print("four\n");
	pContext.reset();

	std::vector<std::string> lines = Lines("logs/ServerLog.log");
	// Fourteen lines are the seven-line banner, four messages and three closing lines. Only one
	// trailing newline is taken off, so "two\n\n" keeps a "\n" inside its line.
	ASSERT_EQ(lines.size(), 14u);
	EXPECT_EQ(lines[7], "[INFO]    one");
	EXPECT_EQ(lines[8], "[INFO]    two\n");
	EXPECT_EQ(lines[9], "[DEBUG]   three");
	EXPECT_EQ(lines[10], "four");
}

TEST_F(LogFileTest, AppendsToAnExistingFile)
{
	m_Folder.WriteFile("logs/ServerLog.log", "earlier run\r\n");
	// Each pass's Context is destroyed at the end of its scope, closing the log before the next
	// run appends to it.
	for (const char* text : {"first", "second"})
	{
		auto pContext = MakeContext();
		ASSERT_TRUE(pContext->OpenLogFile("logs"));
		pContext->Log("%s", text);
	}

	// The earlier content stays, and each run adds its own pair of banners around its line.
	std::vector<std::string> expected = {"earlier run"};
	for (const char* text : {"[INFO]    first", "[INFO]    second"})
	{
		expected = Join(expected, OpeningBanner());
		expected.push_back(text);
		expected = Join(expected, kClosingBanner);
	}
	EXPECT_EQ(Lines("logs/ServerLog.log"), expected);
}

TEST_F(LogFileTest, EmptyPathWritesNoFile)
{
	auto pContext = MakeContext();
	// Neither an empty nor a null folder opens a log.
	EXPECT_FALSE(pContext->OpenLogFile(""));
	EXPECT_FALSE(pContext->OpenLogFile(nullptr));
	EXPECT_FALSE(pContext->GetFileLog().IsOpen());
	testing::internal::CaptureStdout();
	pContext->Log("console only");
	// With no file open, the line still reaches the console, wrapped in the green colour code and
	// a reset.
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[32;1mconsole only\033[0;0m\n");
	pContext.reset();
	// Destroying the Context leaves nothing behind in the folder.
	EXPECT_TRUE(std::filesystem::is_empty(m_Folder.Path()));
}

TEST_F(LogFileTest, FailureLeavesTheLogOnTheConsole)
{
	// A folder standing at the log file's path makes the open fail.
	std::filesystem::create_directories(m_Folder / "blocked/ServerLog.log");
	auto pContext = MakeContext();
	EXPECT_FALSE(pContext->OpenLogFile("blocked"));
	EXPECT_FALSE(pContext->GetFileLog().IsOpen());
	testing::internal::CaptureStdout();
	pContext->LogWarn("still %s", "here");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[33;1mstill here\033[0;0m\n");

	Context withoutFileSystem("");
	// A Context with no file system cannot open any log.
	EXPECT_FALSE(withoutFileSystem.OpenLogFile("logs"));
}

TEST_F(LogFileTest, WarningGoesYellowToTheConsoleAndWarnToTheFile)
{
	auto pContext = MakeContext();
	ASSERT_TRUE(pContext->OpenLogFile("logs"));
	testing::internal::CaptureStdout();
	pContext->LogMessage(LOGTYPE_WARN, "level %d", 4);
	// A warning sent through LogMessage gets the same yellow as one from LogWarn.
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[33;1mlevel 4\033[0;0m\n");
	pContext.reset();
	EXPECT_EQ(Lines("logs/ServerLog.log")[7], "[WARN]    level 4");
}
