// Local entity adoption and the fourth title's session layer on the real server, between bots:
// adopted elements reach the other clients and never their creator, relays reach only their
// target within an episode, and scripts answer, cancel and steer sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BotElements.h"
#include "BotMessages.h"
#include "BotPeerMessages.h"
#include "BotSession.h"
#include "Multiplayer/GameId.h"
#include "Multiplayer/NetObject.h"
#include "Network/MessageIds.h"
#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// Spawns every player at the origin; logs and cancels session requests for episode 9; and
	// steers the typing client into sessions, from JavaScript and from Lua.
	constexpr const char* kSessionsJS =
		"addEventHandler('OnPlayerJoined', (e, client) => spawnPlayer(client, [0, 0, 3], 0, 0));"
		"addEventHandler('OnRequestSession', (e, client, episode) => {"
		" console.log(`request ${client.name} ${episode}`); if (episode == 9) e.preventDefault(); });"
		"addCommandHandler('quick', (c, p, client) => game.quickMatch(client, 8, 2));"
		"addCommandHandler('host', (c, p, client) => game.hostSession(client, 4, 3));"
		"addCommandHandler('join', (c, p, client) => game.joinSession(client, getClient(0)));"
		"addCommandHandler('poke', (c, p, client) => messageClient('poke', getClient(Number(p))));"
		"console.log('sessions ready');";
	// The Lua script registers steering commands with different numbers from the JavaScript ones
	// (quickMatch 6 1 and hostSession 5 0 against 8 2 and 4 3), so each order in the Orders checks
	// shows which language produced it.
	constexpr const char* kSessionsLua =
		"addCommandHandler('lquick', function(c, p, client) game.quickMatch(client, 6, 1) end)\n"
		"addCommandHandler('lhost', function(c, p, client) game.hostSession(client, 5, 0) end)\n"
		"addCommandHandler('ljoin', function(c, p, client) game.joinSession(client, getClient(0)) end)\n"
		"print('lua sessions ready')\n";

	// Each test starts one server and joins its bots through m_Bots. The helpers below decode a
	// bot's received log again on every call, so calling one later also picks up messages that
	// have arrived since.
	class PeerRelay : public ::testing::Test
	{
	protected:
		// A server of the game with both resources and local entities on.
		void Start(const char* game, int32_t gameId)
		{
			// Stored first because Join stamps it into every handshake and WorldOf builds each
			// world for it.
			m_iGame = gameId;
			WriteResource(m_Server, "sessions", kJSServerScript, kSessionsJS);
			WriteResource(m_Server, "lsessions", kLuaServerScript, kSessionsLua);
			m_Server.WriteConfig({{"game", game}, {"synclocalentities", "true"}, {"streaminterval", "500"}},
				StartList({"sessions", "lsessions"}));
			ASSERT_TRUE(StartListening(m_Server));
			// Only the Lua ready line is awaited; it is printed after that script's handlers are
			// registered, so the l-commands can be sent as soon as bots have joined.
			ASSERT_TRUE(m_Server.WaitForLine("lua sessions ready"));
		}

		CBotClient* Join(const std::string& name)
		{
			tJoinRequest request = JoinAs(name);
			// The handshake carries the game as a single byte, so each bot announces the game the
			// server was started with.
			request.m_Handshake.m_ucGame = static_cast<uint8_t>(m_iGame);
			// May return null; every test asserts on the pointers before using them.
			return m_Bots.Join(request);
		}

		// Builds a fresh world by replaying the bot's whole log in arrival order, so it reflects
		// every message received up to this call; the caller owns it.
		std::unique_ptr<CBotWorld> WorldOf(const CBotClient& bot) const
		{
			auto pWorld = std::make_unique<CBotWorld>(m_iGame);
			for (const tReceivedMessage& message : bot.GetLog())
				pWorld->Apply(message);
			return pWorld;
		}

		// The index comes from the first welcome only; with no welcome, or one that fails to
		// decode, it is -1, which the uint16_t casts in the tests would turn into 65535.
		static int32_t IndexOf(const CBotClient& bot)
		{
			tWelcome welcome;
			std::vector<tReceivedMessage> welcomes = Received(bot, SERVER_WELCOME);
			return !welcomes.empty() && DecodeWelcome(welcomes[0].m_Payload, welcome)
				? static_cast<int32_t>(welcome.m_uiIndex)
				: -1;
		}

		// Whether the bot was ever sent a create for the element.
		static bool WasCreated(const CBotClient& bot, int32_t id)
		{
			// Scans every create batch ever received, not the bot's current world, so an element
			// created and later removed still counts.
			for (const tReceivedMessage& message : Received(bot, SERVER_CREATE_ELEMENTS))
			{
				std::vector<tElementEntry> entries;
				DecodeElementEntries(message.m_Payload, entries);
				for (const tElementEntry& entry : entries)
				{
					if (entry.m_iId == id)
						return true;
				}
			}
			return false;
		}

		// The answers (112) the bot has, in order.
		static std::vector<tCreationAnswerRecord> Answers(const CBotClient& bot)
		{
			std::vector<tCreationAnswerRecord> answers;
			// emplace_back adds a record even when decoding fails, so a bad payload fails the test
			// but still leaves one entry per message, in arrival order.
			for (const tReceivedMessage& message : Received(bot, SERVER_CREATION_ANSWER))
				EXPECT_TRUE(DecodeCreationAnswer(message.m_Payload, answers.emplace_back()));
			return answers;
		}

		// The relays (133 or 143) the bot has, in order.
		static std::vector<tSessionRelayRecord> Relays(const CBotClient& bot, uint32_t id)
		{
			std::vector<tSessionRelayRecord> relays;
			for (const tReceivedMessage& message : Received(bot, id))
				EXPECT_TRUE(DecodeSessionRelay(id, message.m_Payload, relays.emplace_back()));
			return relays;
		}

		// The session orders (134 to 137) the bot has, each as "id mode episode host".
		static std::vector<std::string> Orders(const CBotClient& bot)
		{
			std::vector<std::string> orders;
			for (const tReceivedMessage& message : bot.GetLog())
			{
				// The range check relies on ids 134 to 137 being contiguous: assignment, quick
				// match, host and join.
				if (message.m_uiId < SERVER_SESSION_ASSIGNMENT || message.m_uiId > SERVER_JOIN_SESSION)
					continue;
				tSessionOrderRecord order;
				EXPECT_TRUE(DecodeSessionOrder(message.m_uiId, message.m_Payload, order));
				// For example, quickMatch(client, 8, 2) for Ann at index 0 is logged as "135 8 2
				// 0".
				orders.push_back(std::to_string(message.m_uiId) + " " + std::to_string(int32_t(order.m_uiGameMode)) + " " +
					std::to_string(int32_t(order.m_uiEpisode)) + " " + std::to_string(order.m_uiHost));
			}
			return orders;
		}

		// The length is the data size truncated to 16 bits. Every record carries tag 0x0102, which
		// the tagged check expects to see again at the target.
		static tSessionRelayRecord Relay(uint16_t target, std::vector<uint8_t> data, bool tagged = false)
		{
			tSessionRelayRecord record;
			record.m_bTagged = tagged;
			record.m_usTag = 0x0102;
			record.m_usIndex = target;
			record.m_usLength = static_cast<uint16_t>(data.size());
			record.m_Data = std::move(data);
			return record;
		}

		// Relays travel unreliably: the sender repeats one until its target has it (at most a
		// few times, each given a moment to arrive).
		bool Deliver(CBotClient& from, CBotClient& to, const tSessionRelayRecord& record)
		{
			// Tagged and untagged relays arrive under different ids, so the count is taken from
			// the one this record will arrive as.
			uint32_t id = record.m_bTagged ? SERVER_SESSION_TAGGED_RELAY : SERVER_SESSION_RELAY;
			// Counting before the first send means relays that arrived through an earlier Deliver
			// don't count as success.
			size_t before = Received(to, id).size();
			for (int attempt = 0; attempt < kRelayAttempts; ++attempt)
			{
				if (!SendSessionRelay(from, record))
					return false;
				// Any new relay of that id at the target counts, and a send can arrive after its
				// wait has ended, so the target may hold copies; the tests therefore check
				// relays[0] with ASSERT_GE. The longest this can wait is 20 attempts of 500 ms
				// each, about 10 s.
				if (m_Bots.RunUntil([&] { return Received(to, id).size() > before; }, kRelayPatience))
					return true;
			}
			return false;
		}

		static constexpr int kRelayAttempts = 20;
		static constexpr std::chrono::milliseconds kRelayPatience{500};

		// A query the sender's own answer proves was handled after everything it sent before.
		bool Barrier(CBotClient& bot)
		{
			size_t answers = Received(bot, SERVER_SESSION_DATA_ANSWER).size();
			// The bot queries its own index, so the answer comes back to it. Returns false if the
			// send fails or no further answer arrives.
			return SendSessionQuery(bot, static_cast<uint16_t>(IndexOf(bot))) &&
				m_Bots.WaitForMessage(bot, SERVER_SESSION_DATA_ANSWER, answers + 1);
		}

		// Used only until Start overwrites it.
		int32_t m_iGame = GAME_ORDEX_ALB;
		CServerProcess m_Server;
		// Declared after m_Server, so it is constructed with a server that already exists and
		// destroyed before it.
		CSessionBots m_Bots{m_Server};
	};
}

TEST_F(PeerRelay, AnAdoptedPedStreamsToTheOthersButNeverToItsCreator)
{
	Start("ordex:alb", GAME_ORDEX_ALB);
	CBotClient* pAnn = Join("Ann");
	CBotClient* pBob = Join("Bob");
	CBotClient* pCat = Join("Cat");
	ASSERT_TRUE(pAnn && pBob && pCat);
	CBotWorld annWorld(m_iGame);
	tLocalEntity ped;
	ped.m_iType = ELEMENT_PED;
	ped.m_Head.m_uiLocalId = 41;
	ped.m_Head.m_ulToken = 0xABCDEF0123ull;
	ped.m_Position = CVector3D(3, 0, 3);
	ASSERT_TRUE(SendLocalEntity(*pAnn, annWorld, ped));
	// The answer echoes the type, local id and token so the client can match it to its entity, and
	// it carries the new element id.
	ASSERT_TRUE(m_Bots.WaitForMessage(*pAnn, SERVER_CREATION_ANSWER));
	std::vector<tCreationAnswerRecord> answers = Answers(*pAnn);
	ASSERT_EQ(answers.size(), 1u);
	EXPECT_EQ(answers[0].m_uiType, uint32_t(ELEMENT_PED));
	EXPECT_EQ(answers[0].m_Head.m_uiLocalId, 41u);
	EXPECT_EQ(answers[0].m_Head.m_ulToken, 0xABCDEF0123ull);
	int32_t id = answers[0].m_iElement;
	ASSERT_GE(id, 0);

	// The third bot gets it with its next streaming pass, synced by Ann.
	ASSERT_TRUE(m_Bots.RunUntil([&] { return WasCreated(*pBob, id) && WasCreated(*pCat, id); }));
	// Both other bots must see Ann's index as the syncer of her ped.
	EXPECT_EQ(WorldOf(*pCat)->GetSyncer(id), IndexOf(*pAnn));
	EXPECT_EQ(WorldOf(*pBob)->GetSyncer(id), IndexOf(*pAnn));
	// Ann's streaming pass ran with Cat's; a later answer on the same channel comes after it.
	ASSERT_TRUE(SendEpisode(*pAnn, CLIENT_SESSION_REQUEST, 1));
	ASSERT_TRUE(m_Bots.WaitForMessage(*pAnn, SERVER_SESSION_ASSIGNMENT));
	// The assignment arrives after the streaming pass, so no create by then means Ann was left
	// out, not that the create had not arrived yet.
	EXPECT_FALSE(WasCreated(*pAnn, id));
}

TEST_F(PeerRelay, VehiclesTheGamePlacedBesideAnEntityAreRefused)
{
	Start("ordex:alb", GAME_ORDEX_ALB);
	CBotClient* pAnn = Join("Ann");
	ASSERT_TRUE(pAnn);
	// Ann's player stands at the origin once spawned.
	ASSERT_TRUE(m_Bots.RunUntil([&] { return !Received(*pAnn, SERVER_YOUR_PLAYER).empty(); }));
	CBotWorld world(m_iGame);
	tLocalEntity vehicle;
	vehicle.m_iType = ELEMENT_VEHICLE;
	// Nonzero kinds placed near the player at the origin are refused. Kind 0 at the same spot, or
	// kind 1 at 40 units away, is adopted.
	vehicle.m_iModel = 400;
	struct tCase
	{
		uint8_t m_ucKind;
		CVector3D m_Position;
		bool m_bAdopted;
	} cases[] = {
		{1, {2, 0, 3}, false},
		{3, {0, 9, 3}, false},
		{0, {2, 0, 3}, true},
		{1, {40, 0, 3}, true},
	};
	for (const tCase& c : cases)
	{
		// Local ids go 1 to 4; the i + 1 check below requires the default to be 0 and the answers
		// to come in send order.
		++vehicle.m_Head.m_uiLocalId;
		vehicle.m_ucCreationKind = c.m_ucKind;
		vehicle.m_Position = c.m_Position;
		ASSERT_TRUE(SendLocalEntity(*pAnn, world, vehicle));
	}
	ASSERT_TRUE(m_Bots.WaitForMessage(*pAnn, SERVER_CREATION_ANSWER, std::size(cases)));
	std::vector<tCreationAnswerRecord> answers = Answers(*pAnn);
	ASSERT_EQ(answers.size(), std::size(cases));
	for (size_t i = 0; i < answers.size(); ++i)
	{
		EXPECT_EQ(answers[i].m_uiType, uint32_t(ELEMENT_VEHICLE));
		EXPECT_EQ(answers[i].m_Head.m_uiLocalId, i + 1);
		// A refused entity is answered with a negative element id.
		EXPECT_EQ(answers[i].m_iElement >= 0, cases[i].m_bAdopted) << i;
	}
}

TEST_F(PeerRelay, TwoBotsHoldASessionThroughTheServerWithinTheirEpisode)
{
	Start("ordex:dun", GAME_ORDEX_DUN);
	CBotClient* pAnn = Join("Ann");
	CBotClient* pBob = Join("Bob");
	CBotClient* pCat = Join("Cat");
	ASSERT_TRUE(pAnn && pBob && pCat);
	uint16_t bob = static_cast<uint16_t>(IndexOf(*pBob));
	uint16_t cat = static_cast<uint16_t>(IndexOf(*pCat));
	// Ann and Bob share episode 1 and Cat is in episode 2. The Barrier after each enter makes the
	// server handle it before any relay is sent.
	for (auto [pBot, episode] : {std::pair{pAnn, 1}, {pBob, 1}, {pCat, 2}})
	{
		ASSERT_TRUE(SendEpisode(*pBot, CLIENT_SESSION_ENTER, static_cast<int8_t>(episode)));
		ASSERT_TRUE(Barrier(*pBot));
	}

	ASSERT_TRUE(Deliver(*pAnn, *pBob, Relay(bob, {'h', 'i'})));
	// Sent once, with no retry, because it must never reach Cat while she is in episode 2; the
	// loop further down checks that every relay Cat holds is the later "yes".
	ASSERT_TRUE(SendSessionRelay(*pAnn, Relay(cat, {'n', 'o'})));
	ASSERT_TRUE(Deliver(*pAnn, *pBob, Relay(bob, {'t', 'a', 'g'}, true)));
	std::vector<tSessionRelayRecord> relays = Relays(*pBob, SERVER_SESSION_RELAY);
	ASSERT_GE(relays.size(), 1u);
	// The index field now names the sender, not the target, so Bob sees Ann's index.
	EXPECT_EQ(relays[0].m_usIndex, IndexOf(*pAnn));
	EXPECT_EQ(relays[0].m_usLength, 2u);
	EXPECT_EQ(relays[0].m_Data, (std::vector<uint8_t>{'h', 'i'}));
	relays = Relays(*pBob, SERVER_SESSION_TAGGED_RELAY);
	ASSERT_GE(relays.size(), 1u);
	EXPECT_EQ(relays[0].m_usTag, 0x0102);
	EXPECT_EQ(relays[0].m_usIndex, IndexOf(*pAnn));
	EXPECT_EQ(relays[0].m_Data, (std::vector<uint8_t>{'t', 'a', 'g'}));

	// Cat moves to episode 1; what Ann relays now is queued behind anything sent her before.
	ASSERT_TRUE(Barrier(*pAnn));
	ASSERT_TRUE(SendEpisode(*pCat, CLIENT_SESSION_ENTER, 1));
	ASSERT_TRUE(Barrier(*pCat));
	ASSERT_TRUE(Deliver(*pAnn, *pCat, Relay(cat, {'y', 'e', 's'})));
	relays = Relays(*pCat, SERVER_SESSION_RELAY);
	for (const tSessionRelayRecord& relay : relays)
		EXPECT_EQ(relay.m_Data, (std::vector<uint8_t>{'y', 'e', 's'})) << "the relay across episodes was dropped";
	// A relay reaches only its target, so Ann, the sender, holds none.
	EXPECT_TRUE(Received(*pAnn, SERVER_SESSION_RELAY).empty());

	// A published block answers Bob's query; a withdrawn one answers with nothing.
	tSessionBlockRecord block;
	block.m_ucFlags = tSessionBlockRecord::kPresent;
	block.m_Data = {1, 2, 3, 4};
	ASSERT_TRUE(SendSessionData(*pAnn, block));
	// This Barrier makes the server store the block before Bob's query arrives.
	ASSERT_TRUE(Barrier(*pAnn));
	ASSERT_TRUE(SendSessionQuery(*pBob, static_cast<uint16_t>(IndexOf(*pAnn))));
	// Bob already received one answer from his Barrier during setup, so his query's answer is the
	// second.
	ASSERT_TRUE(m_Bots.WaitForMessage(*pBob, SERVER_SESSION_DATA_ANSWER, 2));
	tSessionAnswerRecord answer;
	ASSERT_TRUE(DecodeSessionAnswer(Received(*pBob, SERVER_SESSION_DATA_ANSWER).back().m_Payload, answer));
	EXPECT_EQ(answer.m_usIndex, IndexOf(*pAnn));
	EXPECT_TRUE(answer.m_Block.IsPresent());
	EXPECT_EQ(answer.m_Block.m_Data, block.m_Data);
}

TEST_F(PeerRelay, ScriptsAnswerCancelAndSteerSessionRequests)
{
	Start("ordex:dun", GAME_ORDEX_DUN);
	CBotClient* pAnn = Join("Ann");
	CBotClient* pBob = Join("Bob");
	ASSERT_TRUE(pAnn && pBob);
	// Index 0 is required because the join commands use getClient(0), and every expected order has
	// host 0.
	ASSERT_EQ(IndexOf(*pAnn), 0);
	ASSERT_TRUE(SendEpisode(*pAnn, CLIENT_SESSION_REQUEST, 2));
	ASSERT_TRUE(SendEpisode(*pAnn, CLIENT_SESSION_REQUEST, 9)); // cancelled by the handler
	ASSERT_TRUE(SendEpisode(*pAnn, CLIENT_SESSION_REQUEST, 3));
	// Episode 9 is cancelled, so only the requests for 2 and 3 come back, each as a quick-match
	// order.
	ASSERT_TRUE(m_Bots.WaitForMessage(*pAnn, SERVER_QUICK_MATCH, 2));
	EXPECT_TRUE(m_Server.HasLine("request Ann 9"));
	EXPECT_EQ(Orders(*pAnn), (std::vector<std::string>{"135 8 2 0", "135 8 3 0"}));

	for (const char* command : {"host", "quick", "lhost", "lquick"})
		ASSERT_TRUE(SendCommand(*pAnn, command, ""));
	// This makes four quick matches in all: the two requests, then "quick" and "lquick". The host
	// orders from "host" (4 3) and "lhost" (5 0) fall between them, in command order.
	ASSERT_TRUE(m_Bots.WaitForMessage(*pAnn, SERVER_QUICK_MATCH, 4));
	EXPECT_EQ(Orders(*pAnn),
		(std::vector<std::string>{"135 8 2 0", "135 8 3 0", "136 4 3 0", "135 8 2 0", "136 5 0 0", "135 6 1 0"}));
	// Bob joins Ann's session as the scripts left it, once from each language.
	ASSERT_TRUE(SendCommand(*pBob, "join", ""));
	// Bob's first join takes the mode and episode of Ann's latest order, "lquick" 6 1. After she
	// runs "lhost" again (her third host order), Bob's second join gives 5 0.
	ASSERT_TRUE(m_Bots.WaitForMessage(*pBob, SERVER_JOIN_SESSION));
	ASSERT_TRUE(SendCommand(*pAnn, "lhost", ""));
	ASSERT_TRUE(m_Bots.WaitForMessage(*pAnn, SERVER_HOST_SESSION, 3));
	ASSERT_TRUE(SendCommand(*pBob, "ljoin", ""));
	ASSERT_TRUE(m_Bots.WaitForMessage(*pBob, SERVER_JOIN_SESSION, 2));
	EXPECT_EQ(Orders(*pBob), (std::vector<std::string>{"137 6 1 0", "137 5 0 0"}));
}

TEST_F(PeerRelay, AnotherGameRelaysNothingAndRefusesTheSessionFunctions)
{
	Start("ordex:alb", GAME_ORDEX_ALB);
	CBotClient* pAnn = Join("Ann");
	CBotClient* pBob = Join("Bob");
	ASSERT_TRUE(pAnn && pBob);
	uint16_t bob = static_cast<uint16_t>(IndexOf(*pBob));
	ASSERT_TRUE(SendSessionRelay(*pAnn, Relay(bob, {1})));
	ASSERT_TRUE(SendSessionRelay(*pAnn, Relay(bob, {2}, true)));
	ASSERT_TRUE(SendSessionQuery(*pAnn, bob));
	// Without native multiplayer a request is assigned its episode.
	ASSERT_TRUE(SendEpisode(*pAnn, CLIENT_SESSION_REQUEST, 2));
	ASSERT_TRUE(m_Bots.WaitForMessage(*pAnn, SERVER_SESSION_ASSIGNMENT));
	// In this game a request is answered with an assignment, mode 0, for the requested episode.
	EXPECT_EQ(Orders(*pAnn), (std::vector<std::string>{"134 0 2 0"}));
	// Anything relayed to Bob was sent before the chat line he is sent now.
	size_t chats = Received(*pBob, SERVER_CHAT).size();
	// "poke" makes the server message Bob. Anything relayed to him was sent before that chat line,
	// so empty relay lists after it prove the relays were dropped, not delayed.
	ASSERT_TRUE(SendCommand(*pAnn, "poke", std::to_string(bob)));
	ASSERT_TRUE(m_Bots.WaitForMessage(*pBob, SERVER_CHAT, chats + 1));
	EXPECT_TRUE(Received(*pBob, SERVER_SESSION_RELAY).empty());
	EXPECT_TRUE(Received(*pBob, SERVER_SESSION_TAGGED_RELAY).empty());
	EXPECT_TRUE(Received(*pAnn, SERVER_SESSION_DATA_ANSWER).empty());

	for (const char* command : {"quick", "host", "join", "lquick", "lhost", "ljoin"})
		ASSERT_TRUE(SendCommand(*pAnn, command, ""));
	// Each of the six commands is expected to log the refusal line once; on failure the count
	// reached is printed.
	ASSERT_TRUE(m_Bots.RunUntil([&] { return m_Server.CountLines("Ordex Dun specific function.") >= 6; }))
		<< m_Server.CountLines("Ordex Dun specific function.");
	// Only the earlier assignment is logged, so the refused functions sent no orders.
	EXPECT_EQ(Orders(*pAnn).size(), 1u);
}
