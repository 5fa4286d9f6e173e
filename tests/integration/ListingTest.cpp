// The server-listing announcer end to end: the real server against a listing service on
// loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include "BotText.h"

#include "integration/ListingService.h"
#include "integration/ScriptResources.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	constexpr const char* kConnecting = "Connecting to the server listing...";
	constexpr const char* kConnected = "Connected to the server listing";
	constexpr const char* kFailed = "Failed to connect to the server listing";
	constexpr const char* kDisconnected = "Disconnected from server listing";

	using tBytes = std::vector<uint8_t>;

	tBytes Concatenate(std::initializer_list<tBytes> parts)
	{
		tBytes bytes;
		for (const tBytes& part : parts)
			bytes.insert(bytes.end(), part.begin(), part.end());
		return bytes;
	}

	// 7-bit encoded.
	tBytes Encoded(uint32_t value)
	{
		tBytes bytes;
		for (; value > 127; value >>= 7)
			bytes.push_back(static_cast<uint8_t>((value & 0x7F) | 0x80));
		bytes.push_back(static_cast<uint8_t>(value));
		return bytes;
	}

	// Reads the server's output until text has been logged count times.
	bool WaitForLines(CServerProcess& server, const std::string& text, size_t count)
	{
		auto deadline = std::chrono::steady_clock::now() + kPatience;
		while (server.CountLines(text) < count)
		{
			if (std::chrono::steady_clock::now() >= deadline)
				return false;
			server.ReadFor(20ms);
		}
		return true;
	}

	// A server announced to the service.
	class ListingTest : public ::testing::Test
	{
	protected:
		void Configure(const tKeys& extra = {}, const std::string& xml = "")
		{
			tKeys keys = {{"serverbrowser", "true"}, {"serverlistingurl", m_Service.GetAddress()}, {"servername", "Listed"},
				{"gamemode", "Freeroam"}, {"maxplayers", "12"}};
			keys.insert(keys.end(), extra.begin(), extra.end());
			m_Server.WriteConfig(keys, xml);
		}

		void SetUp() override { ASSERT_TRUE(m_Service.Start()); }

		CListingService m_Service{CListingService::MODE_ACCEPT};
		CServerProcess m_Server;
	};

}

TEST_F(ListingTest, AnnouncesTheServerWithItsHeaders)
{
	Configure({{"password", "joinme"}, {"minclientversion", "1.2.3.4"}});
	ASSERT_TRUE(StartListening(m_Server));
	ASSERT_TRUE(m_Server.WaitForLine(kConnecting));
	ASSERT_TRUE(m_Service.WaitForMessages(1));
	ASSERT_TRUE(m_Server.WaitForLine(kConnected));

	std::vector<CListingService::tUpgrade> upgrades = m_Service.GetUpgrades();
	ASSERT_EQ(upgrades.size(), 1u);
	EXPECT_EQ(upgrades[0].m_Uri, "/");
	EXPECT_EQ(upgrades[0].m_Subprotocol, "ws_serverlisting3");
	EXPECT_EQ(upgrades[0].m_UserAgent.rfind("Vantor3D/1.2.0 (", 0), 0u) << upgrades[0].m_UserAgent;
	EXPECT_NE(upgrades[0].m_UserAgent.find(") ZelkorServer/1.7.0"), std::string::npos) << upgrades[0].m_UserAgent;

	// Flags: always, password, console, always; the console is listed but not counted.
	tBytes expected = Concatenate({{0, 0x0F, 1}, CompactString("ordex:alb"), Encoded(29), Encoded(m_Server.GetPort()),
		Encoded(12), Encoded(0), Encoded(255), CompactString("Console"), CompactString("ordex:alb"),
		CompactString("Listed"), CompactString("Freeroam"), Encoded(1), Encoded(2), Encoded(3)});
	EXPECT_EQ(m_Service.GetMessages().at(0), expected);
}

TEST_F(ListingTest, ReportsJoinsQuitsNamesAndGameModes)
{
	Configure();
	// Started from the console once the listing is connected: it renames the server with a
	// name longer than 63 characters and changes the game mode.
	WriteResource(m_Server, "renamer", kLuaServerScript,
		"server.name = string.rep(\"n\", 70)\nserver.gameMode = \"Racing\"\n");
	ASSERT_TRUE(StartListening(m_Server));
	ASSERT_TRUE(m_Service.WaitForMessages(1));
	ASSERT_TRUE(m_Server.WaitForLine(kConnected));

	CSessionBots bots(m_Server);
	CBotClient* pAnn = bots.Join(JoinAs("Ann"));
	ASSERT_NE(pAnn, nullptr);
	ASSERT_TRUE(m_Service.WaitForMessages(2));
	EXPECT_EQ(m_Service.GetMessages().at(1),
		Concatenate({{1}, Encoded(0), CompactString("Ann"), CompactString("ordex:alb")}));

	pAnn->Disconnect(0);
	ASSERT_TRUE(bots.RunUntil([&] { return m_Service.GetMessages().size() >= 3; }));
	EXPECT_EQ(m_Service.GetMessages().at(2), Concatenate({{2}, Encoded(0)}));

	m_Server.WriteInput("start renamer\n");
	ASSERT_TRUE(m_Service.WaitForMessages(5));
	std::vector<tBytes> messages = m_Service.GetMessages();
	EXPECT_EQ(messages.at(3), Concatenate({{4}, CompactString(std::string(63, 'n'))}));
	EXPECT_EQ(messages.at(4), Concatenate({{3}, CompactString("Racing")}));
}

TEST_F(ListingTest, LogsTheServicesLinesAsPrintableTextOnly)
{
	// Garbage first: an unknown id, a log line of an unknown level, a cut string; then a
	// warning with a control character in it.
	m_Service.SetReplies({{7, 1, 2}, Concatenate({{5}, Encoded(99), CompactString("no level")}), {5, 4, 20, 'x'},
		{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Concatenate({{5, 4}, CompactString("Listing says\x01hi")})});
	Configure();
	ASSERT_TRUE(StartListening(m_Server));
	ASSERT_TRUE(m_Server.WaitForLine("Listing says?hi"));
	EXPECT_FALSE(m_Server.HasLine("no level"));
	std::string warning;
	for (const std::string& line : m_Server.GetLines())
	{
		if (line.find("Listing says?hi") != std::string::npos)
			warning = line;
	}
	const std::vector<std::string>& raw = m_Server.GetRawLines();
	EXPECT_NE(std::find(raw.begin(), raw.end(), "\033[33;1mListing says?hi\033[0;0m"), raw.end()) << warning;
	EXPECT_TRUE(AnswersQuery(m_Server));
}

TEST_F(ListingTest, NothingIsSentWhileTheBrowserIsOff)
{
	m_Server.WriteConfig({{"serverbrowser", "false"}, {"serverlistingurl", m_Service.GetAddress()}});
	ASSERT_TRUE(StartListening(m_Server));
	CSessionBots bots(m_Server);
	CBotClient* pAnn = bots.Join(JoinAs("Ann"));
	ASSERT_NE(pAnn, nullptr);
	pAnn->Disconnect(0);
	// Once queries count nobody, the quit has been handled.
	ASSERT_TRUE(bots.RunUntil([&] {
		tQueryRequest request;
		request.m_ucInformation = QUERYINFO_ALL;
		tQueryAnswer answer;
		return QueryServer(kLoopback, m_Server.GetPort(), request, 1s, answer) && answer.m_ucPlayers == 0;
	}));
	// The listing would have been started in the very first frame, long before a join completes.
	EXPECT_FALSE(m_Server.HasLine(kConnecting));
	EXPECT_TRUE(m_Service.GetUpgrades().empty());
	EXPECT_TRUE(m_Service.GetMessages().empty());
}

TEST_F(ListingTest, AnUnresolvableServiceFailsAndTriesAgain)
{
	// The built-in endpoint does not resolve; an empty setting selects it.
	m_Server.WriteConfig({{"serverbrowser", "true"}, {"serverlistingurl", ""}});
	ASSERT_TRUE(StartListening(m_Server));
	ASSERT_TRUE(m_Server.WaitForLine(kFailed));
	EXPECT_TRUE(AnswersQuery(m_Server));
	// The next attempt comes once the retry timer ran out.
	EXPECT_TRUE(WaitForLines(m_Server, kConnecting, 2));
}

TEST(ListingReconnect, AfterARefusedUpgrade)
{
	CListingService service(CListingService::MODE_REFUSE_UPGRADE);
	ASSERT_TRUE(service.Start());
	CServerProcess server;
	server.WriteConfig({{"serverbrowser", "true"}, {"serverlistingurl", service.GetAddress()}});
	ASSERT_TRUE(StartListening(server));
	ASSERT_TRUE(WaitForLines(server, kFailed, 2));
	EXPECT_GE(service.GetUpgrades().size(), 2u);
	EXPECT_GE(server.CountLines(kConnecting), 2u);
	EXPECT_FALSE(server.HasLine(kConnected));
	EXPECT_TRUE(service.GetMessages().empty());
}

TEST(ListingReconnect, AfterADroppedConnection)
{
	CListingService service(CListingService::MODE_DROP_AFTER_ANNOUNCE);
	ASSERT_TRUE(service.Start());
	CServerProcess server;
	server.WriteConfig({{"serverbrowser", "true"}, {"serverlistingurl", service.GetAddress()}});
	ASSERT_TRUE(StartListening(server));
	// Announced again on the new connection.
	ASSERT_TRUE(WaitForLines(server, kDisconnected, 2));
	EXPECT_GE(server.CountLines(kConnected), 2u);
	EXPECT_FALSE(server.HasLine(kFailed));
	std::vector<tBytes> messages = service.GetMessages();
	EXPECT_EQ(messages.at(0), messages.at(1));
}
