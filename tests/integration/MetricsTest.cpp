// The operator's metrics at "/metrics" of the HTTP server, read with libcurl while bots join,
// chat and quit and scripts create elements.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "BotMessages.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "integration/ScriptResources.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// The token in ATokenIsRequiredWhenSet, which also checks that the server's output never
	// contains it.
	constexpr const char* kToken = "s3cret-metrics-token";

	// The value of one series ("name" or "name{labels}" exactly as written); none when absent.
	std::optional<double> Sample(const std::string& text, const std::string& series)
	{
		// The trailing space keeps "zelkor_players" from matching "zelkor_players_total" or a
		// labelled series. Comment lines start with "#" and never match a series name.
		std::string start = series + " ";
		for (size_t line = 0; line < text.size();)
		{
			size_t end = text.find('\n', line);
			if (end == std::string::npos)
				end = text.size();
			// The loop condition keeps line within the text, so compare is given a valid position
			// even on a short last line.
			if (text.compare(line, start.size(), start) == 0)
				return std::stod(text.substr(line + start.size(), end - line - start.size()));
			// When no '\n' follows, end is the text size and this step ends the loop.
			line = end + 1;
		}
		return std::nullopt;
	}

	// A server with the metrics on; tests add keys and resources before SetUp.
	class Metrics : public ::testing::Test
	{
	protected:
		// metrics=true always comes first, and the caller's keys are appended after it; extra is
		// passed to WriteConfig unchanged, for example a start list.
		void Start(const tKeys& keys, const std::string& extra = "")
		{
			tKeys all = {{"metrics", "true"}};
			all.insert(all.end(), keys.begin(), keys.end());
			m_Server.WriteConfig(all, extra);
			ASSERT_TRUE(StartListening(m_Server));
			// "/sig" is polled until it answers, so no scrape can run before the HTTP server is
			// up.
			ASSERT_TRUE(WaitForHttp(m_Server.GetHttpPort(), "/sig").m_bCompleted);
		}

		// The exit code is checked here, so it is checked even after a test body stops early on a
		// failed ASSERT.
		void TearDown() override { EXPECT_EQ(StopServer(m_Server), 0); }

		// A status other than 200 fails the test, but the body is still returned, and then Sample
		// simply finds nothing in it.
		std::string Scrape(const std::vector<std::string>& headers = {})
		{
			tHttpResponse response = HttpGet(m_Server.GetHttpPort(), "/metrics", headers);
			EXPECT_EQ(response.m_lStatus, 200);
			return response.m_Body;
		}

		CServerProcess m_Server;
		// Members are built in declaration order, so m_Server exists before m_Bots takes it.
		CSessionBots m_Bots{m_Server};
	};
}

// With metrics off, "/metrics" is an ordinary path under htdocs and the file there is served.
TEST(MetricsOff, TheHttpServerServesTheDocumentRootAsBefore)
{
	CServerProcess server;
	server.WriteFile("htdocs/metrics", "a file of the document root");
	server.WriteConfig();
	ASSERT_TRUE(StartListening(server));
	tHttpResponse response = WaitForHttp(server.GetHttpPort(), "/metrics");
	EXPECT_EQ(response.m_lStatus, 200);
	EXPECT_EQ(response.m_Body, "a file of the document root");
	EXPECT_EQ(StopServer(server), 0);
}

TEST(MetricsOff, WithoutTheHttpServerTheOperatorIsWarned)
{
	CServerProcess server;
	server.WriteConfig({{"metrics", "true"}, {"httpserver", "false"}});
	ASSERT_TRUE(StartListening(server));
	EXPECT_TRUE(server.HasLine("The metrics are served by the HTTP server, which is off."));
	// m_bCompleted is false when no HTTP answer came back at all, because the HTTP server was
	// never started.
	EXPECT_FALSE(HttpGet(server.GetHttpPort(), "/metrics").m_bCompleted);
	EXPECT_EQ(StopServer(server), 0);
}

TEST_F(Metrics, AnswersInTheTextFormatWithEveryFamily)
{
	Start({});
	tHttpResponse response = HttpGet(m_Server.GetHttpPort(), "/metrics");
	ASSERT_EQ(response.m_lStatus, 200);
	// This content type is the one of the Prometheus text exposition format.
	EXPECT_NE(response.m_Headers.find("Content-Type: text/plain; version=0.0.4; charset=utf-8"), std::string::npos);
	const std::string& text = response.m_Body;
	// Each family needs its "# TYPE" line with the right kind, and that line must end in a
	// newline.
	for (const char* family :
		{"zelkor_players gauge", "zelkor_elements gauge", "zelkor_resources_running gauge",
			"zelkor_queries_answered_total counter", "zelkor_frame_seconds histogram",
			"zelkor_messages_received_total counter", "zelkor_received_bytes_total counter",
			"zelkor_messages_sent_total counter", "zelkor_sent_bytes_total counter", "zelkor_script_seconds_total counter"})
		EXPECT_NE(text.find(std::string("# TYPE ") + family + "\n"), std::string::npos) << family;
	// No bot has joined yet, so the gauge reads zero; an absent series would be nullopt and fail
	// the comparison.
	EXPECT_EQ(Sample(text, "zelkor_players"), 0.0);
	// The buckets are cumulative and end with every frame.
	std::optional<double> frames = Sample(text, "zelkor_frame_seconds_count");
	ASSERT_TRUE(frames.has_value());
	EXPECT_GT(*frames, 0.0);
	EXPECT_EQ(Sample(text, "zelkor_frame_seconds_bucket{le=\"+Inf\"}"), frames);
	// Cumulative buckets grow with le, so the 1 ms bucket never holds more than the 10 ms bucket.
	EXPECT_LE(Sample(text, "zelkor_frame_seconds_bucket{le=\"0.001\"}"),
		Sample(text, "zelkor_frame_seconds_bucket{le=\"0.01\"}"));
	// A file of that name in the document root is not served instead.
	EXPECT_EQ(HttpGet(m_Server.GetHttpPort(), "/sig").m_Body, "ZLKR");
}

TEST_F(Metrics, ATokenIsRequiredWhenSet)
{
	Start({{"metricstoken", kToken}});
	struct tCase
	{
		const char* m_Name;
		std::vector<std::string> m_Headers;
		long m_lStatus;
	};
	const std::string bearer = std::string("Bearer ") + kToken;
	// Only the exact bearer token passes: a prefix of it, a longer string, another scheme and a
	// bare token are all refused. The scheme word itself is matched without regard to case.
	const tCase cases[] = {
		{"missing", {}, 401},
		{"wrong", {"Authorization: Bearer wrong"}, 401},
		{"a prefix of it", {"Authorization: Bearer s3cret"}, 401},
		{"longer", {"Authorization: " + bearer + "x"}, 401},
		{"another scheme", {std::string("Authorization: Basic ") + kToken}, 401},
		{"bare", {std::string("Authorization: ") + kToken}, 401},
		{"right", {"Authorization: " + bearer}, 200},
		{"scheme in lower case", {std::string("Authorization: bearer ") + kToken}, 200},
	};
	for (const tCase& check : cases)
	{
		tHttpResponse response = HttpGet(m_Server.GetHttpPort(), "/metrics", check.m_Headers);
		EXPECT_EQ(response.m_lStatus, check.m_lStatus) << check.m_Name;
		// A refused scrape must carry no metric text at all, and an accepted one must carry some.
		EXPECT_EQ(response.m_Body.find("zelkor_") != std::string::npos, check.m_lStatus == 200) << check.m_Name;
		if (check.m_lStatus == 401)
		{
			// Each 401 must name the Bearer scheme in WWW-Authenticate.
			EXPECT_NE(response.m_Headers.find("WWW-Authenticate: Bearer"), std::string::npos) << check.m_Name;
		}
	}
	// The token is a secret: the server never writes it out.
	m_Server.ReadFor(std::chrono::milliseconds(0));
	for (const std::string& line : m_Server.GetLines())
		EXPECT_EQ(line.find(kToken), std::string::npos) << line;
	EXPECT_EQ(m_Server.GetErrorOutput().find(kToken), std::string::npos);
}

TEST_F(Metrics, PlayersAndMessagesFollowJoinsChatAndQuits)
{
	Start({});
	CBotClient* pAnn = m_Bots.Join(JoinAs("Ann"));
	CBotClient* pBob = m_Bots.Join(JoinAs("Bob"));
	ASSERT_TRUE(pAnn && pBob);
	std::string text = Scrape();
	EXPECT_EQ(Sample(text, "zelkor_players"), 2.0);
	// Each Join sends one handshake (id 1) and receives one welcome (id 2), so with two bots both
	// counters read 2.
	EXPECT_EQ(Sample(text, "zelkor_messages_received_total{id=\"1\",name=\"handshake\"}"), 2.0);
	EXPECT_EQ(Sample(text, "zelkor_messages_sent_total{id=\"2\",name=\"welcome\"}"), 2.0);
	// Two welcomes must together exceed 16 bytes, that is more than 8 bytes each on average.
	EXPECT_GT(Sample(text, "zelkor_sent_bytes_total{id=\"2\",name=\"welcome\"}").value_or(0), 2.0 * 8);

	// Each chat line is one message in; the barrier sends one too.
	for (int line = 0; line < 3; ++line)
		ASSERT_TRUE(SendChat(*pAnn, "hello " + std::to_string(line)));
	ASSERT_TRUE(m_Bots.Barrier(*pAnn));
	text = Scrape();
	// Three chat lines plus the one chat message the barrier sends make 4.
	EXPECT_EQ(Sample(text, "zelkor_messages_received_total{id=\"6\",name=\"chat\"}"), 4.0);
	std::optional<double> chatBytes = Sample(text, "zelkor_received_bytes_total{id=\"6\",name=\"chat\"}");
	ASSERT_TRUE(chatBytes.has_value());
	// At least 8 bytes for each of the 4 chat messages.
	EXPECT_GE(*chatBytes, 4.0 * 8);
	// A message id no client has is counted apart, whatever its number.
	Packet invented(100000);
	ASSERT_TRUE(pAnn->Send(&invented));
	ASSERT_TRUE(m_Bots.Barrier(*pAnn));
	EXPECT_EQ(Sample(Scrape(), "zelkor_messages_received_total{id=\"other\",name=\"unknown\"}"), 1.0);

	SendQuit(*pBob, 6);
	// Waiting until Ann hears that a client was removed ensures the server handled Bob's quit
	// before the scrape.
	ASSERT_TRUE(m_Bots.WaitForMessage(*pAnn, SERVER_CLIENT_REMOVED));
	EXPECT_EQ(Sample(Scrape(), "zelkor_players"), 1.0);
}

TEST_F(Metrics, ElementsAndScriptTimeFollowTheResourcesThatMakeThem)
{
	// The script makes 3 objects and 2 vehicles and then prints a line, so the test can wait for
	// it.
	WriteResource(m_Server, "yard", kLuaServerScript,
		"for i = 1, 3 do game.createObject(1337, {i, 0, 3}) end\n"
		"for i = 1, 2 do game.createVehicle(400, {i, 5, 3}) end\n"
		"print('yard ready')\n");
	Start({}, StartList({"yard"}));
	ASSERT_TRUE(m_Server.WaitForLine("yard ready"));
	std::string text = Scrape();
	// Elements are counted per kind label: 3 objects and 2 vehicles.
	EXPECT_EQ(Sample(text, "zelkor_elements{kind=\"Object\"}"), 3.0);
	EXPECT_EQ(Sample(text, "zelkor_elements{kind=\"Vehicle\"}"), 2.0);
	EXPECT_EQ(Sample(text, "zelkor_resources_running"), 1.0);
	EXPECT_GT(Sample(text, "zelkor_script_seconds_total{resource=\"yard\"}").value_or(0), 0.0);

	m_Server.WriteInput("stop yard\n");
	ASSERT_TRUE(m_Server.WaitForLine("Stopped resource yard"));
	text = Scrape();
	// Once the resource stops, its objects are gone and the series disappears instead of reading
	// 0, as does the script time of the resource. The running gauge stays and reads 0.
	EXPECT_EQ(Sample(text, "zelkor_elements{kind=\"Object\"}"), std::nullopt);
	EXPECT_EQ(Sample(text, "zelkor_resources_running"), 0.0);
	EXPECT_EQ(Sample(text, "zelkor_script_seconds_total{resource=\"yard\"}"), std::nullopt);
}

TEST_F(Metrics, QueriesAnsweredAreCounted)
{
	Start({});
	ASSERT_TRUE(AnswersQuery(m_Server));
	// A single query answered gives a counter of 1.
	EXPECT_EQ(Sample(Scrape(), "zelkor_queries_answered_total"), 1.0);
}
