// A resource written in Squirrel on the real server: its event handlers, commands, timers and
// elements work for bots, and its mistakes are logged without harming the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BotElements.h"
#include "BotMessages.h"
#include "BotSession.h"
#include "Network/MessageIds.h"
#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// Greets and spawns each joining player; sqcar makes a vehicle and replies "car", its id and
	// its type; sqlater replies after a 50 ms timer that is passed the player's name; sqfail calls
	// a function that sets a field on null, which raises a script error.
	const std::string kGameSq = R"(
const CAR_MODEL = 400;

addEventHandler("OnPlayerJoined", function(event, client) {
	message("sq welcomes " + client.name, COLOUR_LIME);
	spawnPlayer(client, Vec3(0, 0, 3), 0.0, 0);
});

addCommandHandler("sqcar", function(command, parameters, client) {
	local car = game.createVehicle(CAR_MODEL, Vec3(4, 0, 3));
	messageClient("car " + car.id + " " + typeof car, client, COLOUR_YELLOW);
});

addCommandHandler("sqlater", function(command, parameters, client) {
	setTimeout(function(name) {
		messageClient("later " + name, client, COLOUR_YELLOW);
	}, 50, client.name);
});

function explode() {
	local nothing = null;
	nothing.field = 1;
}

addCommandHandler("sqfail", function(command, parameters, client) {
	explode();
});

print(thisResource.name + " ready");
)";

	class SquirrelResource : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			WriteResource(m_Server, "sqgame", kSqServerScript, kGameSq);
			// A syntax error, so this resource fails to load.
			WriteResource(m_Server, "sqbroken", kSqServerScript, "local x = ;\n");
			// The broken resource starts first, so the good one must still load after its failure.
			m_Server.WriteConfig({}, StartList({"sqbroken", "sqgame"}));
			ASSERT_TRUE(StartListening(m_Server));
			// One of two resources loaded and one failed.
			ASSERT_TRUE(m_Bots.WaitForLine("1/2 Resources loaded, 1 failed"));
			m_pAnn = m_Bots.Join(JoinAs("Ann"));
			ASSERT_NE(m_pAnn, nullptr);
		}

		// Scans the bot's whole chat history each pass, so a line that arrived before the call
		// also counts.
		bool WaitForChat(const CBotClient& bot, const std::string& text)
		{
			return m_Bots.RunUntil([&] {
				std::vector<std::string> texts = ChatTexts(bot);
				return std::find(texts.begin(), texts.end(), text) != texts.end();
			});
		}

		CServerProcess m_Server;
		CSessionBots m_Bots{m_Server};
		CBotClient* m_pAnn = nullptr;
	};
}

TEST_F(SquirrelResource, EventsCommandsTimersAndElementsWorkForPlayers)
{
	EXPECT_TRUE(m_Server.HasLine("sqgame ready"));
	ASSERT_TRUE(WaitForChat(*m_pAnn, "sq welcomes Ann"));

	ASSERT_TRUE(SendCommand(*m_pAnn, "sqlater", ""));
	ASSERT_TRUE(WaitForChat(*m_pAnn, "later Ann"));

	ASSERT_TRUE(SendCommand(*m_pAnn, "sqcar", ""));
	std::string reply;
	ASSERT_TRUE(m_Bots.RunUntil([&] {
		for (const std::string& text : ChatTexts(*m_pAnn))
		{
			// rfind from position 0 tests for the "car " prefix; the last matching line is kept.
			if (text.rfind("car ", 0) == 0)
				reply = text;
		}
		return !reply.empty();
	}));
	// The id ends at the first space after the prefix: for "car 17 Vehicle", idEnd is 6, the id is
	// "17" and the type "Vehicle".
	size_t idEnd = reply.find(' ', 4);
	ASSERT_NE(idEnd, std::string::npos) << reply;
	EXPECT_EQ(reply.substr(idEnd + 1), "Vehicle");
	int32_t carId = std::stoi(reply.substr(4, idEnd - 4));
	EXPECT_NE(carId, -1);
	// The car the script made reaches the player standing beside it.
	EXPECT_TRUE(m_Bots.RunUntil([&] {
		for (const tReceivedMessage& message : Received(*m_pAnn, SERVER_CREATE_ELEMENTS))
		{
			std::vector<tElementEntry> entries;
			DecodeElementEntries(message.m_Payload, entries);
			for (const tElementEntry& entry : entries)
			{
				if (entry.m_iId == carId)
					return true;
			}
		}
		return false;
	}));
}

TEST_F(SquirrelResource, ScriptErrorsAreLoggedAndTheResourceGoesOn)
{
	EXPECT_TRUE(m_Server.HasLine("sqvm: '/resources/sqbroken/server.nut' (Ln:1 Col:12) : expression expected."));
	EXPECT_TRUE(m_Server.HasLine("START: Resource sqbroken failed to load!"));

	ASSERT_TRUE(SendCommand(*m_pAnn, "sqfail", ""));
	// The last line of the dump comes last.
	ASSERT_TRUE(m_Bots.WaitForLine("[2]: function [unknown()] /resources/sqgame/server.nut line [26]"));
	EXPECT_TRUE(m_Server.HasLine("sqvm: trying to set 'null'."));
	EXPECT_TRUE(m_Server.HasLine("Stack Dump:"));
	EXPECT_TRUE(m_Server.HasLine("[1]: function [explode()] /resources/sqgame/server.nut line [22]"));
	// The same resource still answers.
	ASSERT_TRUE(SendCommand(*m_pAnn, "sqlater", ""));
	// A timer still fires after the error, so the resource keeps working.
	EXPECT_TRUE(WaitForChat(*m_pAnn, "later Ann"));
}
