// The example resources that the run command serves, started on a real server.
#include <gtest/gtest.h>

#include <filesystem>

#include "BotSession.h"
#include "Engine/Hash.h"
#include "Network/MessageIds.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// Copies all example resources, starts three of them and joins one bot, so each test begins
	// with a player already in the game.
	class ExampleResources : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The copy must finish before the server starts, or the resources would fail to load.
			std::filesystem::copy(std::string(ZELKOR_EXAMPLES_PATH) + "/resources", m_Server.GetFolder() + "/resources",
				std::filesystem::copy_options::recursive);
			m_Server.WriteConfig({},
				"<resources><resource src=\"greeter-js\"/><resource src=\"greeter-sq\"/>"
				"<resource src=\"greeter-lua\"/></resources>");
			ASSERT_TRUE(StartListening(m_Server));
			// The "3/3 ... 0 failed" line shows every greeter loaded before any player joins.
			ASSERT_TRUE(m_Bots.WaitForLine("3/3 Resources loaded, 0 failed"));
			m_pAnn = m_Bots.Join(JoinAs("Ann"));
			ASSERT_NE(m_pAnn, nullptr);
		}

		// Declared before m_Bots, because members are built in declaration order and m_Bots takes
		// this server in its constructor.
		CServerProcess m_Server;
		CSessionBots m_Bots{m_Server};
		CBotClient* m_pAnn = nullptr;
	};
}

TEST_F(ExampleResources, AllStartAndOfferTheirClientScriptsAndFiles)
{
	EXPECT_TRUE(m_Server.HasLine("greeter-js is greeting players"));
	EXPECT_TRUE(m_Server.HasLine("greeter-sq is greeting players"));
	EXPECT_TRUE(m_Server.HasLine("greeter-lua is greeting players"));
	std::vector<tResourceInfo> resources;
	// at(0) throws instead of reading past the end if no resource information arrived.
	ASSERT_TRUE(DecodeResourceInformation(Received(*m_pAnn, SERVER_RESOURCE_INFORMATION).at(0).m_Payload, resources));
	ASSERT_EQ(resources.size(), 3u);
	for (const tResourceInfo& resource : resources)
	{
		ASSERT_EQ(resource.m_Scripts.size(), 1u) << resource.m_Name;
		ASSERT_EQ(resource.m_Files.size(), 1u) << resource.m_Name;
		const tResourceFile& file = resource.m_Files[0];
		// Each advertised file is fetched under its hashed name, and its size and checksum must
		// match what the resource information claimed.
		tHttpResponse response = HttpGet(m_Server.GetHttpPort(), "/resources/" + resource.m_Name + "/" + file.m_HashedName);
		EXPECT_EQ(response.m_Body.size(), file.m_uiSize);
		EXPECT_EQ(Checksum(response.m_Body), file.m_uiChecksum);
	}
}

TEST_F(ExampleResources, APlayerIsGreetedAndAsksForTheTime)
{
	// Three chats, one greeting from each greeter; the order between them is not fixed, so each is
	// looked up.
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT, 3));
	std::vector<std::string> texts = ChatTexts(*m_pAnn);
	for (const char* greeting : {"Welcome, Ann! Type /time to see the server's clock, /car for a car.",
			 "Hi, Ann! The rules are in rules.txt; /time tells the time.",
			 "Hello, Ann! The rules are in rules.txt; /time tells the time."})
		EXPECT_NE(std::find(texts.begin(), texts.end(), greeting), texts.end()) << greeting;
	// The time reply is the fourth chat, so it is read from the end.
	ASSERT_TRUE(SendCommand(*m_pAnn, "time", ""));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT, 4));
	EXPECT_EQ(ChatTexts(*m_pAnn).back().rfind("Server time: ", 0), 0u);
}

// /car belongs to the Squirrel greeter, which started before the Lua one.
TEST_F(ExampleResources, APlayerGetsOneCarAtATime)
{
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT, 3));
	// The Lua greeter's /car was refused at start-up, so the Squirrel greeter answers.
	EXPECT_TRUE(m_Server.HasLine("/car already belongs to another resource"));
	ASSERT_TRUE(SendCommand(*m_pAnn, "car", ""));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT, 4));
	EXPECT_EQ(ChatTexts(*m_pAnn).back(), "Here is your car (model 400).");
	// An argument that is not a model still gives model 400.
	ASSERT_TRUE(SendCommand(*m_pAnn, "car", "not a model"));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT, 5));
	EXPECT_EQ(ChatTexts(*m_pAnn).back(), "Here is your car (model 400).");
	// The first car went when the second came.
	EXPECT_TRUE(m_Bots.RunUntil([&] { return !Received(*m_pAnn, SERVER_DELETE_ELEMENTS).empty(); }));
}
