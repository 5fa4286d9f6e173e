// The example resources as a small game on a real server: bots are spawned on join with a mark
// on the radar, /car makes a car beside the player, and players stream in and out of each
// other's worlds as they move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "BotElements.h"
#include "BotGameMessages.h"
#include "BotSession.h"
#include "Multiplayer/NetObject.h"
#include "Network/MessageIds.h"
#include "Server/Elements/Entity.h"
#include "Server/ServerSettings.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// Where the example resources put the players of slots 0 and 1.
	const CVector3D kFirstSpawn(0, 0, 3);
	const CVector3D kSecondSpawn(12, 0, 3);
	constexpr float kFarAway = 1000.0f;

	// What one bot has been told about elements so far.
	std::unique_ptr<CBotWorld> WorldOf(const CBotClient& bot)
	{
		auto pWorld = std::make_unique<CBotWorld>(GAME_ORDEX_ALB);
		for (const tReceivedMessage& message : bot.GetLog())
			pWorld->Apply(message);
		return pWorld;
	}

	int32_t IndexOf(const CBotClient& bot)
	{
		tWelcome welcome;
		std::vector<tReceivedMessage> welcomes = Received(bot, SERVER_WELCOME);
		EXPECT_FALSE(welcomes.empty());
		EXPECT_TRUE(!welcomes.empty() && DecodeWelcome(welcomes[0].m_Payload, welcome));
		return static_cast<int32_t>(welcome.m_uiIndex);
	}

	// The id of the player element the bot was last told is its own, or -1.
	int32_t OwnPlayerId(const CBotClient& bot)
	{
		int32_t id = kInvalidNetworkId;
		for (const tReceivedMessage& message : Received(bot, SERVER_YOUR_PLAYER))
			DecodeYourPlayer(message.m_Payload, id);
		return id;
	}

	// The ids of the elements of the type the bot has now, in id order.
	std::vector<int32_t> IdsOfType(const CBotClient& bot, int32_t type)
	{
		std::vector<int32_t> ids;
		std::vector<tReceivedMessage> creates = Received(bot, SERVER_CREATE_ELEMENTS);
		std::unique_ptr<CBotWorld> pWorld = WorldOf(bot);
		for (const tReceivedMessage& message : creates)
		{
			std::vector<tElementEntry> entries;
			DecodeElementEntries(message.m_Payload, entries);
			for (const tElementEntry& entry : entries)
			{
				CNetObject* pElement = pWorld->Find(entry.m_iId);
				if (pElement && pElement->GetType() == type && std::find(ids.begin(), ids.end(), entry.m_iId) == ids.end())
					ids.push_back(entry.m_iId);
			}
		}
		std::sort(ids.begin(), ids.end());
		return ids;
	}

	// What a bot heard about elements and players, in order, one line per message: creates
	// (11) with the type and id of each entry, deletions (12), element names (18), player
	// changes (26) and its own player (5). Each payload is read whole; one that does not read
	// is marked. With untilJoined, only what came before the join was complete (14).
	std::vector<std::string> PlayerTraffic(const CBotClient& bot, bool untilJoined = false)
	{
		std::vector<std::string> lines;
		for (const tReceivedMessage& message : bot.GetLog())
		{
			if (untilJoined && message.m_uiId == SERVER_JOIN_COMPLETE)
				break;
			std::string line = std::to_string(message.m_uiId);
			std::vector<tElementEntry> entries;
			std::vector<int32_t> ids;
			tElementMessage changed;
			int32_t own;
			bool small = message.m_uiId == SERVER_ELEMENT_NAME_CHANGED || message.m_uiId == SERVER_CLIENT_PLAYER_CHANGED;
			if (message.m_uiId == SERVER_CREATE_ELEMENTS && DecodeElementEntries(message.m_Payload, entries))
			{
				for (const tElementEntry& entry : entries)
					line += " " + std::to_string(entry.m_iType) + ":" + std::to_string(entry.m_iId);
			}
			else if (message.m_uiId == SERVER_DELETE_ELEMENTS && DecodeDeletedElements(message.m_Payload, ids))
			{
				for (int32_t id : ids)
					line += " " + std::to_string(id);
			}
			else if (small && DecodeElementMessage(message.m_uiId, message.m_Payload, changed))
			{
				if (message.m_uiId == SERVER_ELEMENT_NAME_CHANGED)
					line += " " + std::to_string(static_cast<int32_t>(changed.Get("element"))) + " " +
						changed.Find("name")->m_Text;
				else
					line += " client " + std::to_string(static_cast<int32_t>(changed.Get("client"))) + " player " +
						std::to_string(static_cast<int32_t>(changed.Get("player")));
			}
			else if (message.m_uiId == SERVER_YOUR_PLAYER && DecodeYourPlayer(message.m_Payload, own))
				line += " " + std::to_string(own);
			else if (small || message.m_uiId == SERVER_CREATE_ELEMENTS || message.m_uiId == SERVER_DELETE_ELEMENTS ||
				message.m_uiId == SERVER_YOUR_PLAYER)
				line += " malformed";
			else
				continue;
			lines.push_back(line);
		}
		return lines;
	}

	std::string Created(int32_t type, int32_t id)
	{
		return "11 " + std::to_string(type) + ":" + std::to_string(id);
	}

	std::string Deleted(int32_t id)
	{
		return "12 " + std::to_string(id);
	}

	std::string Named(int32_t id, const std::string& name)
	{
		return "18 " + std::to_string(id) + " " + name;
	}

	std::string PlayerChanged(int32_t client, int32_t id)
	{
		return "26 client " + std::to_string(client) + " player " + std::to_string(id);
	}

	std::string YourPlayer(int32_t id)
	{
		return "5 " + std::to_string(id);
	}

	bool Near(const CVector3D& a, const CVector3D& b)
	{
		return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f && std::fabs(a.z - b.z) < 0.01f;
	}

	class GameMode : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			namespace fs = std::filesystem;
			const fs::path examples = fs::path(ZELKOR_EXAMPLES_PATH) / "resources";
			fs::create_directories(fs::path(m_Server.GetFolder()) / "resources");
			for (const char* resource : {"greeter-js", "greeter-lua"})
			{
				fs::copy(examples / resource, fs::path(m_Server.GetFolder()) / "resources" / resource,
					fs::copy_options::recursive);
			}
			m_Server.WriteConfig({{"streaminterval", "500"}},
				"<resources><resource src=\"greeter-js\"/><resource src=\"greeter-lua\"/></resources>");
			ASSERT_TRUE(StartListening(m_Server));
			ASSERT_TRUE(m_Server.WaitForLine("greeter-lua is greeting players"));
		}

		// A bot that joined and whose player is in its world; null when that did not happen.
		CBotClient* JoinAndSpawn(const std::string& name)
		{
			CBotClient* pBot = m_Bots.Join(JoinAs(name));
			if (!pBot)
				return nullptr;
			bool spawned = m_Bots.RunUntil([pBot] {
				int32_t id = OwnPlayerId(*pBot);
				return id != kInvalidNetworkId && WorldOf(*pBot)->Find(id);
			});
			return spawned ? pBot : nullptr;
		}

		// Moves the bot's own player: its syncer tells the server where it is now.
		bool MoveTo(CBotClient& bot, const CVector3D& position)
		{
			std::unique_ptr<CBotWorld> pWorld = WorldOf(bot);
			CNetObject* pPlayer = pWorld->Find(OwnPlayerId(bot));
			if (!pPlayer || !pPlayer->SetPosition(position))
				return false;
			return SendElementSync(bot, pWorld->GetSyncEntries(IndexOf(bot)));
		}

		bool Has(const CBotClient& bot, int32_t id) { return WorldOf(bot)->Find(id) != nullptr; }

		CServerProcess m_Server;
		CSessionBots m_Bots{m_Server};
	};
}

TEST_F(GameMode, AJoiningPlayerIsSpawnedWithAMarkOnTheRadar)
{
	CBotClient* pAnn = JoinAndSpawn("Ann");
	ASSERT_NE(pAnn, nullptr);
	int32_t player = OwnPlayerId(*pAnn);
	std::unique_ptr<CBotWorld> pWorld = WorldOf(*pAnn);
	CNetObject* pPlayer = pWorld->Find(player);
	ASSERT_TRUE(pPlayer);
	EXPECT_EQ(pPlayer->GetType(), ELEMENT_PLAYER);
	EXPECT_EQ(pWorld->GetSyncer(player), IndexOf(*pAnn)) << "the player syncs itself";
	CVector3D position;
	ASSERT_TRUE(pPlayer->GetPosition(position));
	EXPECT_TRUE(Near(position, kFirstSpawn));

	// The blip follows the player: it arrives with the next streaming pass.
	ASSERT_TRUE(m_Bots.RunUntil([&] { return !IdsOfType(*pAnn, ELEMENT_BLIP).empty(); }));
	pWorld = WorldOf(*pAnn);
	CNetObject* pBlip = pWorld->Find(IdsOfType(*pAnn, ELEMENT_BLIP)[0]);
	ASSERT_TRUE(pBlip);
	CNetObject* pParent = pBlip->GetParent();
	EXPECT_EQ(pParent ? pParent->GetNetworkId() : pBlip->GetPendingParentId(), player);
}

TEST_F(GameMode, TheCarCommandPutsOneCarBesideThePlayer)
{
	CBotClient* pAnn = JoinAndSpawn("Ann");
	ASSERT_NE(pAnn, nullptr);
	ASSERT_TRUE(SendCommand(*pAnn, "car", ""));
	ASSERT_TRUE(m_Bots.RunUntil([&] { return !IdsOfType(*pAnn, ELEMENT_VEHICLE).empty(); }));
	int32_t first = IdsOfType(*pAnn, ELEMENT_VEHICLE)[0];
	std::unique_ptr<CBotWorld> pFirstWorld = WorldOf(*pAnn);
	CNetObject* pCar = pFirstWorld->Find(first);
	ASSERT_TRUE(pCar);
	CVector3D position;
	ASSERT_TRUE(pCar->GetPosition(position));
	EXPECT_TRUE(Near(position, CVector3D(4, 0, 3))) << position.x << " " << position.y << " " << position.z;

	// A second car replaces the first.
	ASSERT_TRUE(SendCommand(*pAnn, "car", "401"));
	ASSERT_TRUE(m_Bots.RunUntil([&] {
		std::vector<int32_t> cars = IdsOfType(*pAnn, ELEMENT_VEHICLE);
		return cars.size() == 1 && cars[0] != first;
	}));
	std::unique_ptr<CBotWorld> pWorld = WorldOf(*pAnn);
	auto* pSecond = dynamic_cast<CServerEntity*>(pWorld->Find(IdsOfType(*pAnn, ELEMENT_VEHICLE)[0]));
	ASSERT_TRUE(pSecond);
	EXPECT_EQ(pSecond->GetModelIndex(), 401);
}

TEST_F(GameMode, PlayersStreamOutAndBackInAsTheyMove)
{
	CBotClient* pAnn = JoinAndSpawn("Ann");
	CBotClient* pBob = JoinAndSpawn("Bob");
	ASSERT_TRUE(pAnn && pBob);
	int32_t ann = OwnPlayerId(*pAnn);
	int32_t bob = OwnPlayerId(*pBob);
	ASSERT_TRUE(m_Bots.RunUntil([&] { return Has(*pBob, ann) && Has(*pAnn, bob); }));
	CVector3D position;
	ASSERT_TRUE(WorldOf(*pAnn)->Find(bob)->GetPosition(position));
	EXPECT_TRUE(Near(position, kSecondSpawn));

	ASSERT_TRUE(MoveTo(*pAnn, CVector3D(kFarAway, kFarAway, 3)));
	ASSERT_TRUE(m_Bots.RunUntil([&] { return !Has(*pBob, ann); })) << "Ann left Bob's range";
	EXPECT_TRUE(Has(*pAnn, ann)) << "a player always exists for its own client";

	ASSERT_TRUE(MoveTo(*pAnn, kFirstSpawn));
	ASSERT_TRUE(m_Bots.RunUntil([&] { return Has(*pBob, ann); })) << "Ann came back";
}

TEST_F(GameMode, ARespawnRemovesTheOldPlayerFromEveryoneBeforeTheNewOneArrives)
{
	CBotClient* pAnn = JoinAndSpawn("Ann");
	CBotClient* pBob = JoinAndSpawn("Bob");
	ASSERT_TRUE(pAnn && pBob);
	int32_t old = OwnPlayerId(*pAnn);
	ASSERT_TRUE(m_Bots.RunUntil([&] { return Has(*pBob, old); }));
	pAnn->ClearLog();
	pBob->ClearLog();

	ASSERT_TRUE(SendCommand(*pAnn, "respawn", ""));
	ASSERT_TRUE(m_Bots.RunUntil([&] {
		int32_t current = OwnPlayerId(*pAnn);
		return current != kInvalidNetworkId && current != old && !IdsOfType(*pBob, ELEMENT_PLAYER).empty();
	}));
	int32_t renewed = OwnPlayerId(*pAnn);
	for (CBotClient* pBot : {pAnn, pBob})
	{
		// The deletion of the old player comes first; the new player is created after it.
		bool deleted = false;
		bool createdAfter = false;
		for (const tReceivedMessage& message : pBot->GetLog())
		{
			std::vector<int32_t> ids;
			if (message.m_uiId == SERVER_DELETE_ELEMENTS && DecodeDeletedElements(message.m_Payload, ids))
				deleted = deleted || std::find(ids.begin(), ids.end(), old) != ids.end();
			std::vector<tElementEntry> entries;
			if (message.m_uiId == SERVER_CREATE_ELEMENTS && DecodeElementEntries(message.m_Payload, entries))
			{
				for (const tElementEntry& entry : entries)
				{
					if (entry.m_iId == renewed)
						createdAfter = deleted;
				}
			}
		}
		EXPECT_TRUE(deleted) << pBot->GetName();
		EXPECT_TRUE(createdAfter) << pBot->GetName();
	}
}

TEST_F(GameMode, ASpawnedClientHasItsPlayerCreatedBeforeItIsNamedItsOwn)
{
	CBotClient* pAnn = JoinAndSpawn("Ann");
	CBotClient* pBob = JoinAndSpawn("Bob");
	ASSERT_TRUE(pAnn && pBob);
	// The first spawn, from the join handler: the create; then, as the element becomes the
	// client's player, its name, every peer hears whose player it is and the client that it
	// is its own. The join itself names the player once more.
	for (CBotClient* pBot : {pAnn, pBob})
	{
		int32_t player = OwnPlayerId(*pBot);
		std::vector<std::string> expected = {Created(ELEMENT_PLAYER, player), Named(player, pBot->GetName()),
			PlayerChanged(IndexOf(*pBot), player), YourPlayer(player), YourPlayer(player)};
		EXPECT_EQ(PlayerTraffic(*pBot, true), expected) << pBot->GetName();
	}

	// Each has the other's player and mark before the respawn, so no streaming is under way.
	int32_t old = OwnPlayerId(*pAnn);
	auto settled = [&](const CBotClient& bot) {
		return IdsOfType(bot, ELEMENT_PLAYER).size() == 2 && IdsOfType(bot, ELEMENT_BLIP).size() == 2;
	};
	ASSERT_TRUE(m_Bots.RunUntil([&] { return settled(*pAnn) && settled(*pBob); }));
	int32_t oldBlip = kInvalidNetworkId;
	std::unique_ptr<CBotWorld> pWorld = WorldOf(*pAnn);
	for (int32_t blip : IdsOfType(*pAnn, ELEMENT_BLIP))
	{
		CNetObject* pBlip = pWorld->Find(blip);
		CNetObject* pParent = pBlip ? pBlip->GetParent() : nullptr;
		if (pBlip && (pParent ? pParent->GetNetworkId() : pBlip->GetPendingParentId()) == old)
			oldBlip = blip;
	}
	ASSERT_NE(oldBlip, kInvalidNetworkId);
	int32_t annIndex = IndexOf(*pAnn);
	pAnn->ClearLog();
	pBob->ClearLog();

	ASSERT_TRUE(SendCommand(*pAnn, "respawn", ""));
	int32_t renewed = kInvalidNetworkId;
	ASSERT_TRUE(m_Bots.RunUntil([&] {
		renewed = OwnPlayerId(*pAnn);
		std::vector<int32_t> players = IdsOfType(*pBob, ELEMENT_PLAYER);
		return renewed != kInvalidNetworkId && std::find(players.begin(), players.end(), renewed) != players.end();
	}));
	// Everyone loses the old player (and its mark with it) before the new one is created;
	// the respawning client then hears of its new player in the order of a first spawn.
	std::vector<std::string> ann = PlayerTraffic(*pAnn);
	std::vector<std::string> expected = {Deleted(old), PlayerChanged(annIndex, kInvalidNetworkId),
		YourPlayer(kInvalidNetworkId), Deleted(oldBlip), Created(ELEMENT_PLAYER, renewed), Named(renewed, "Ann"),
		PlayerChanged(annIndex, renewed), YourPlayer(renewed)};
	ASSERT_GE(ann.size(), expected.size());
	EXPECT_EQ(std::vector<std::string>(ann.begin(), ann.begin() + static_cast<long>(expected.size())), expected);
	// Bob gets the new player with his next streaming pass, after the removal.
	std::vector<std::string> bob = PlayerTraffic(*pBob);
	expected = {Deleted(old), PlayerChanged(annIndex, kInvalidNetworkId), Deleted(oldBlip),
		PlayerChanged(annIndex, renewed)};
	ASSERT_GT(bob.size(), expected.size());
	EXPECT_EQ(std::vector<std::string>(bob.begin(), bob.begin() + static_cast<long>(expected.size())), expected);
	const std::string& next = bob[expected.size()];
	EXPECT_EQ(next.rfind("11 ", 0), 0u) << next;
	EXPECT_NE((next + " ").find(" " + std::to_string(ELEMENT_PLAYER) + ":" + std::to_string(renewed) + " "),
		std::string::npos)
		<< next;
}

TEST_F(GameMode, EnteringAVehicleIsRelayedUnlessAHandlerCancelsOrTheSenderDoesNotSyncThePed)
{
	// A handler that lets peds get in as drivers (1) and keeps them out otherwise (0).
	m_Server.WriteFile("resources/gate/meta.xml",
		"<meta><script src=\"gate.js\" type=\"server\" language=\"javascript\"/></meta>");
	m_Server.WriteFile("resources/gate/gate.js",
		"addEventHandler('OnPedEnterVehicle', (e, ped, vehicle, how) => {"
		" console.log(`enter ${how}`); if (how == 0) e.preventDefault(); });"
		"console.log('gate ready');");
	m_Server.WriteInput("refresh\nstart gate\n");
	ASSERT_TRUE(m_Server.WaitForLine("gate ready"));

	CBotClient* pAnn = JoinAndSpawn("Ann");
	CBotClient* pBob = JoinAndSpawn("Bob");
	ASSERT_TRUE(pAnn && pBob);
	int32_t ann = OwnPlayerId(*pAnn);
	ASSERT_TRUE(SendCommand(*pAnn, "car", ""));
	ASSERT_TRUE(m_Bots.RunUntil([&] {
		return !IdsOfType(*pAnn, ELEMENT_VEHICLE).empty() && !IdsOfType(*pBob, ELEMENT_VEHICLE).empty() && Has(*pBob, ann);
	}));
	int32_t car = IdsOfType(*pAnn, ELEMENT_VEHICLE)[0];

	tEnterExitRecord enter;
	enter.m_iPed = ann;
	enter.m_iVehicle = car;
	enter.m_ucRequest = tEnterExitRecord::kEnter;
	tEnterExitRecord enterOther = enter;
	enterOther.m_ucRequest = tEnterExitRecord::kEnterOther;
	ASSERT_TRUE(SendEnterExitVehicle(*pAnn, enter));
	ASSERT_TRUE(SendEnterExitVehicle(*pAnn, enterOther)); // cancelled by the handler
	ASSERT_TRUE(SendEnterExitVehicle(*pBob, enter));      // Bob does not sync Ann's ped
	ASSERT_TRUE(SendEnterExitVehicle(*pAnn, enter));
	// Each client's messages arrive in order, so once the last one is relayed the others
	// have been handled.
	ASSERT_TRUE(m_Bots.WaitForMessage(*pBob, SERVER_PED_ENTER_EXIT_VEHICLE, 2));
	ASSERT_TRUE(m_Server.WaitForLine("enter 0"));
	ASSERT_TRUE(m_Bots.Barrier(*pAnn));
	ASSERT_TRUE(m_Bots.Barrier(*pBob));
	ASSERT_TRUE(m_Bots.WaitForMessage(*pBob, SERVER_CHAT, 2));
	EXPECT_EQ(Received(*pBob, SERVER_PED_ENTER_EXIT_VEHICLE).size(), 2u);
	EXPECT_EQ(m_Server.CountLines("enter 1"), 2u);
	EXPECT_EQ(m_Server.CountLines("enter 0"), 1u) << "Bob's report about Ann's ped reached no handler";
	EXPECT_EQ(WorldOf(*pAnn)->GetSyncer(car), IndexOf(*pAnn)) << "the driver's client syncs the car";
}

TEST(GameClients, TrainersFollowTheConfigurationVariable)
{
	for (const char* value : {"0", "1"})
	{
		CServerProcess server;
		CSessionBots bots(server);
		server.WriteFile("resources/probe/meta.xml",
			"<meta><script src=\"probe.js\" type=\"server\" language=\"javascript\"/></meta>");
		server.WriteFile("resources/probe/probe.js",
			"addEventHandler('OnPlayerJoined', (e, client) => console.log(`trainers ${client.trainers}`));");
		server.WriteConfig({},
			std::string("<cvar name=\"trainers\" value=\"") + value +
				"\"/><resources><resource src=\"probe\"/></resources>");
		ASSERT_TRUE(StartListening(server));
		ASSERT_NE(bots.Join(JoinAs("Ann")), nullptr);
		EXPECT_TRUE(bots.WaitForLine(std::string("trainers ") + (value[0] == '1' ? "true" : "false"))) << value;
	}
}
