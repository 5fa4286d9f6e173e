// The stress run of the script layer: a storm resource in each language and a conductor that
// drives them round by round (stress/ beside this file), with bots joined that stream what the
// storms make and type their commands. The run is bounded by the conductor's rounds; the
// server must come out of it serving, and stop cleanly under the sanitizers.
#include <gtest/gtest.h>

#include <filesystem>

#include "BotMessages.h"
#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// Every round runs hundreds of hostile calls under the sanitizers: the run takes a while, and
	// several times as long on a machine busy with other builds. This only guards against a hang.
	constexpr std::chrono::milliseconds kStressPatience = 900s;
	// The bots type a storm's command once every so many services of the transport.
	constexpr unsigned kServicesPerCommand = 200;

	const std::filesystem::path kStressResources = std::filesystem::path(__FILE__).parent_path() / "stress";
}

TEST(ScriptStress, StormsOfHostileScriptsLeaveTheServerServingAndShuttingDownCleanly)
{
	CServerProcess server;
	std::filesystem::copy(kStressResources, std::filesystem::path(server.GetFolder()) / "resources",
		std::filesystem::copy_options::recursive);
	server.WriteConfig({},
		"<resources>\n<resource src=\"storm-lua\"/>\n<resource src=\"storm-js\"/>\n"
		"<resource src=\"stress-conductor\" privileged=\"true\"/>\n</resources>\n");
	ASSERT_TRUE(StartListening(server));
	ASSERT_TRUE(server.WaitForLine("3/3 Resources loaded, 0 failed"));
	CSessionBots bots(server);
	ASSERT_TRUE(bots.JoinAll({JoinAs("Gale"), JoinAs("Squall")}));

	server.WriteInput("stress\n");
	unsigned services = 0;
	bool done = bots.RunUntil(
		[&] {
			if (++services % kServicesPerCommand == 0)
			{
				CBotGroup& group = bots.GetGroup();
				SendCommand(group[services / kServicesPerCommand % group.GetCount()],
					services / kServicesPerCommand % 2 ? "storm-lua" : "storm-js", "");
			}
			return server.HasLine("stress done after 200 rounds");
		},
		kStressPatience);
	ASSERT_TRUE(done);

	EXPECT_EQ(server.CountLines("stack overflow"), 0u);
	EXPECT_EQ(server.CountLines("too much recursion"), 0u);
	EXPECT_TRUE(AnswersQuery(server));
	EXPECT_TRUE(bots.GetGroup().AllInState(CBotClient::STATE_CONNECTED));
	EXPECT_EQ(StopServer(server), 0) << server.GetErrorOutput();
}
