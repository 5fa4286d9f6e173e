// The console log and the log file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "integration/ServerSteps.h"

using namespace ZelkorTests;

namespace
{
	// Splits on '\n' only, so each line keeps its trailing '\r' and the stamp pattern below can
	// check the CRLF ending. A last line without '\n' is still returned, and an empty text gives
	// no lines.
	std::vector<std::string> SplitFileLines(const std::string& text)
	{
		std::vector<std::string> lines;
		std::string line;
		std::istringstream stream(text);
		while (std::getline(stream, line))
			lines.push_back(line);
		return lines;
	}

	// The search resumes one past the start of each match, so overlapping matches count: "aa"
	// occurs twice in "aaa". An empty text gives zero.
	size_t Count(const std::string& text, const std::string& piece)
	{
		size_t count = 0;
		for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
			++count;
		return count;
	}
}

TEST(LogFile, StartsWithTheBannerAndEndsWithTheClosingBanner)
{
	CServerProcess server;
	server.WriteConfig({{"logpath", "logs"}});
	ASSERT_TRUE(StartServer(server));
	ASSERT_EQ(StopServer(server), 0);

	std::optional<std::string> text = server.ReadFile("logs/ServerLog.log");
	ASSERT_TRUE(text.has_value());
	std::vector<std::string> lines = SplitFileLines(*text);
	// The fixed indexes below (0 to 6 and the last three) need at least this many lines; without
	// the guard texts[6] could read past the end.
	ASSERT_GE(lines.size(), 10u);
	const std::string rule = "------------------------------------------------------------";
	// Every line has a time stamp "<dd/mm/yyyy - hh:mm:ss> " and ends in a carriage return.
	std::regex stamp(R"(^<\d\d/\d\d/\d\d\d\d - \d\d:\d\d:\d\d> (.*)\r$)");
	std::vector<std::string> texts;
	for (const std::string& line : lines)
	{
		std::smatch match;
		// ASSERT ends the test at the first line without a stamp, so texts ends up with exactly
		// one entry per line.
		ASSERT_TRUE(std::regex_match(line, match, stamp)) << line;
		texts.push_back(match[1]);
	}
	EXPECT_EQ(texts[0], rule);
	EXPECT_EQ(texts[1], "--------------------- Logging Started ----------------------");
	EXPECT_EQ(texts[2], rule);
	EXPECT_EQ(texts[3], "Vantor 1.2.0");
	EXPECT_EQ(texts[4], "Platform: Linux");
	EXPECT_EQ(texts[6], rule);
	EXPECT_EQ(texts[texts.size() - 3], rule);
	EXPECT_EQ(texts[texts.size() - 2], "---------------------- Logging Ended -----------------------");
	EXPECT_EQ(texts[texts.size() - 1], rule);
	// These searches run on the raw text, so the "\r\n" ending is checked as well, and the level
	// tag is padded to a fixed width before the message.
	EXPECT_NE(text->find("[INFO]    Server is starting...\r\n"), std::string::npos);
	EXPECT_NE(text->find("[INFO]    Server shutting down...\r\n"), std::string::npos);
}

TEST(LogFile, LevelsHaveTheirPrefixesAndColours)
{
	CServerProcess server;
	// The unknown syncmethod should produce an error line and the missing anticheat source a
	// warning, so one run yields one line of each level.
	server.WriteConfig({{"logpath", "logs"}, {"syncmethod", "fast"}},
		R"(<anticheat><file path="data/a.dat" src="missing.dat" /></anticheat>)");
	ASSERT_TRUE(StartServer(server));
	ASSERT_EQ(StopServer(server), 0);

	std::string text = server.ReadFile("logs/ServerLog.log").value_or("");
	EXPECT_NE(text.find("> [ERROR]   Invalid syncmethod specified, using interval!\r\n"), std::string::npos);
	EXPECT_NE(text.find("> [WARN]    Failed to read anticheat file missing.dat.\r\n"), std::string::npos);

	// The raw console lines keep their escape codes, and exact equality means the colour codes
	// wrap the bare message with no level tag.
	auto hasRawLine = [&server](const std::string& line) {
		for (const std::string& raw : server.GetRawLines())
		{
			if (raw == line)
				return true;
		}
		return false;
	};
	// These are ANSI escapes: 31 for errors, 33 for warnings and 32 for info, each closed by the
	// 0;0 reset.
	EXPECT_TRUE(hasRawLine("\033[31;1mInvalid syncmethod specified, using interval!\033[0;0m"));
	EXPECT_TRUE(hasRawLine("\033[33;1mFailed to read anticheat file missing.dat.\033[0;0m"));
	EXPECT_TRUE(hasRawLine("\033[32;1mServer is starting...\033[0;0m"));
}

TEST(LogFile, IsAppendedToOnTheNextStart)
{
	CServerProcess server;
	server.WriteConfig({{"logpath", "logs"}});
	// Both runs use the same folder and configuration, so the second start finds the file the
	// first run left.
	for (int run = 0; run < 2; ++run)
	{
		ASSERT_TRUE(StartServer(server));
		ASSERT_EQ(StopServer(server), 0);
	}
	std::string text = server.ReadFile("logs/ServerLog.log").value_or("");
	// Two of each banner show the second run appended; a file opened afresh would hold only one of
	// each.
	EXPECT_EQ(Count(text, "Logging Started"), 2u);
	EXPECT_EQ(Count(text, "Logging Ended"), 2u);
}

TEST(LogFile, TimeStampFollowsItsFormat)
{
	CServerProcess server;
	// The configured "%%" comes out as a single "%", as the expected "<stamp %>" shows.
	server.WriteConfig({{"logpath", "logs"}, {"logtimestamp", "stamp %%"}});
	ASSERT_TRUE(StartServer(server));
	ASSERT_EQ(StopServer(server), 0);
	std::string text = server.ReadFile("logs/ServerLog.log").value_or("");
	EXPECT_NE(text.find("<stamp %> [INFO]    Server is starting...\r\n"), std::string::npos);
}

TEST(LogFile, NoLogPathWritesNoFile)
{
	CServerProcess server;
	// No logpath key is written, and the whole server folder is walked recursively so the file
	// must be absent from every subfolder.
	server.WriteConfig();
	ASSERT_TRUE(StartServer(server));
	ASSERT_EQ(StopServer(server), 0);
	for (const auto& entry : std::filesystem::recursive_directory_iterator(server.GetFolder()))
		EXPECT_NE(entry.path().filename(), "ServerLog.log") << entry.path();
}
