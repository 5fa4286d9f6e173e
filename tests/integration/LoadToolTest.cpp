// zelkor-bot's many-bot runs against the real server, with the bench resource that spawns the
// load bots on the tool's grid.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"

using namespace ZelkorTests;

namespace
{
	// The figures of a --json report.
	std::map<std::string, double> ReadFigures(const std::string& json)
	{
		// Any "name": number pair anywhere in the output is collected, and a later duplicate name
		// overwrites an earlier one. A figure that is missing reads later as 0 through operator[],
		// so its check fails without throwing. For example, "joined": 5 gives figures["joined"] ==
		// 5.0.
		std::map<std::string, double> figures;
		std::regex figure("\"([a-z_0-9]+)\": ([-0-9.e+]+)");
		for (auto it = std::sregex_iterator(json.begin(), json.end(), figure); it != std::sregex_iterator(); ++it)
			figures[(*it)[1]] = std::stod((*it)[2]);
		return figures;
	}

	class LoadTool : public ::testing::Test
	{
	protected:
		// The bench's loadgrid resource is copied into this server's folder so that StartList can
		// name it. The resources folder is created first because a recursive copy does not create
		// the destination's missing parents.
		void SetUp() override
		{
			std::filesystem::create_directories(m_Server.GetFolder() + "/resources");
			std::filesystem::copy(std::string(ZELKOR_BENCH_PATH) + "/resources/loadgrid",
				m_Server.GetFolder() + "/resources/loadgrid", std::filesystem::copy_options::recursive);
		}

		std::string Tool(const std::string& command) const
		{
			return std::string(ZELKOR_BOT_PATH) + " " + command + " 127.0.0.1:" + std::to_string(m_Server.GetPort());
		}

		CServerProcess m_Server;
	};
}

TEST_F(LoadTool, LoadRelaysStampedSyncBetweenGridNeighbours)
{
	// With metrics on, the server serves the /metrics page that the tool reads through
	// --http-port.
	m_Server.WriteConfig({{"metrics", "true"}}, StartList({"loadgrid"}));
	ASSERT_TRUE(StartListening(m_Server));
	// Waiting for the resource to load ensures it is ready to spawn the bots before they join.
	ASSERT_TRUE(m_Server.WaitForLine("1/1 Resources loaded, 0 failed"));
	std::string output =
		RunProgram(Tool("load") + " --bots 5 --interval 30 --neighbours 8 --seconds 2 --json --server-pid " +
			std::to_string(m_Server.GetPid()) + " --http-port " + std::to_string(m_Server.GetHttpPort()));
	std::map<std::string, double> figures = ReadFigures(output);
	EXPECT_EQ(figures["joined"], 5) << output;
	EXPECT_EQ(figures["failed_joins"], 0) << output;
	EXPECT_EQ(figures["spawned"], 5) << output;
	// Five bots on a grid of three columns: 3, 4, 2, 3 and 4 others in range.
	EXPECT_DOUBLE_EQ(figures["neighbours_expected"], 3.2) << output;
	// Seen equal to expected means each bot heard from every neighbour in range; the average is
	// (3+4+2+3+4)/5 = 16/5 = 3.2.
	EXPECT_DOUBLE_EQ(figures["neighbours_seen"], 3.2) << output;
	// The server's sync interval matches the 30 given by --interval.
	EXPECT_EQ(figures["server_sync_interval_ms"], 30) << output;
	// Stamped records came back through the server, each counted once as fresh.
	EXPECT_GT(figures["fresh_entries_per_second"], 0) << output;
	// Repeated records count toward entries but only once toward fresh entries, so entries can
	// never be fewer than fresh entries.
	EXPECT_GE(figures["entries_per_second"], figures["fresh_entries_per_second"]) << output;
	EXPECT_GT(figures["latency_ms_p50"], 0) << output;
	EXPECT_GE(figures["latency_ms_p99"], figures["latency_ms_p50"]) << output;
	EXPECT_GT(figures["bytes_in_per_second"], 0) << output;
	EXPECT_GT(figures["bytes_out_per_second"], 0) << output;
	EXPECT_GT(figures["server_rss_peak_kib"], 0) << output;
	EXPECT_TRUE(figures.count("server_cpu_share")) << output;
	// A pass comes once the 30 ms have passed, at the next frame: never sooner.
	EXPECT_GE(figures["sync_pass_ms_p50"], 30) << output;
	EXPECT_GT(figures["delivery_per_pass"], 0) << output;
	EXPECT_GE(figures["delivery_per_pass"], figures["delivery"]) << output;
	// The server's frames over the window, read from its /metrics page.
	EXPECT_GT(figures["frames_per_second"], 0) << output;
	EXPECT_GT(figures["frame_ms_p50_bound"], 0) << output;
	EXPECT_GE(figures["frame_ms_p99_bound"], figures["frame_ms_p50_bound"]) << output;
	EXPECT_EQ(StopServer(m_Server), 0);
}

// Without --json the tool prints "name: value" lines, so these checks search the plain text.
TEST_F(LoadTool, LoadReportsBotsTheServerRefused)
{
	m_Server.WriteConfig({{"password", "secret"}}, StartList({"loadgrid"}));
	ASSERT_TRUE(StartListening(m_Server));
	std::string output = RunProgram(Tool("load") + " --bots 2 --interval 30 --seconds 1 --password wrong");
	EXPECT_NE(output.find("joined: 0\n"), std::string::npos) << output;
	EXPECT_NE(output.find("failed_joins: 2\n"), std::string::npos) << output;
	// The second run uses the right password, and --interval 0 is used for it.
	output = RunProgram(Tool("load") + " --bots 2 --interval 0 --seconds 1 --password secret");
	EXPECT_NE(output.find("joined: 2\n"), std::string::npos) << output;
	EXPECT_NE(output.find("spawned: 2\n"), std::string::npos) << output;
	EXPECT_EQ(StopServer(m_Server), 0);
}

TEST_F(LoadTool, SoakGetsBackEveryReliableMessage)
{
	m_Server.WriteConfig({}, StartList({"loadgrid"}));
	ASSERT_TRUE(StartListening(m_Server));
	ASSERT_TRUE(m_Server.WaitForLine("1/1 Resources loaded, 0 failed"));
	std::string output =
		RunProgram(Tool("soak") + " --bots 3 --seconds 12 --json --server-pid " + std::to_string(m_Server.GetPid()));
	std::map<std::string, double> figures = ReadFigures(output);
	// Each of the three bots joins at least once.
	EXPECT_GE(figures["joins"], 3) << output;
	EXPECT_EQ(figures["failed_joins"], 0) << output;
	// Each bot acts within 8 s of joining and leaves after 10 s at the earliest.
	EXPECT_GE(figures["chats_sent"] + figures["events_sent"] + figures["respawns"], 3) << output;
	// No reliable message may go missing, no connection may drop and the server must not crash
	// during the soak.
	EXPECT_EQ(figures["reliable_lost"], 0) << output;
	EXPECT_EQ(figures["dropped_connections"], 0) << output;
	EXPECT_EQ(figures["server_crashed"], 0) << output;
	EXPECT_GT(figures["server_rss_peak_kib"], 0) << output;
	EXPECT_EQ(StopServer(m_Server), 0);
}

TEST_F(LoadTool, FloodsReportWhatTheServerAnswered)
{
	m_Server.WriteConfig({{"password", "secret"}}, StartList({"loadgrid"}));
	ASSERT_TRUE(StartListening(m_Server));
	ASSERT_TRUE(m_Server.WaitForLine("1/1 Resources loaded, 0 failed"));
	std::string pid = std::to_string(m_Server.GetPid());
	// The pid is kept for both floods so each run reports on the same server process.
	std::string output = RunProgram(Tool("flood") + " queries --seconds 1 --password secret --json --server-pid " + pid);
	std::map<std::string, double> figures = ReadFigures(output);
	EXPECT_GT(figures["queries_sent"], 0) << output;
	EXPECT_GT(figures["answers"], 0) << output;
	// A ratio above 1 means the answers carried more bytes than the queries that caused them.
	EXPECT_GT(figures["answer_bytes_per_query_byte"], 1) << output;
	EXPECT_GT(figures["witness_quiet_ms_p50"], 0) << output;
	EXPECT_EQ(figures["witness_dropped"], 0) << output;

	// Every join with the wrong password is refused; the witness, with the right one, stays.
	output = RunProgram(Tool("flood") + " passwords --seconds 2 --bots 2 --password secret --json --server-pid " + pid);
	figures = ReadFigures(output);
	EXPECT_GT(figures["refused_or_dropped"], 0) << output;
	EXPECT_EQ(figures["joins"], 0) << output;
	EXPECT_GT(figures["witness_answered"], 0) << output;
	EXPECT_EQ(figures["witness_dropped"], 0) << output;
	// The server still exits with code 0 after both floods.
	EXPECT_EQ(StopServer(m_Server), 0);
}
