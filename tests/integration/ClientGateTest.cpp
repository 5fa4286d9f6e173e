// Clients past the handshake act only within their rights: element messages count only once a
// client has joined and only for elements it has, a claimed syncer role never lets a client
// destroy an element, and nothing reaches a slot's next occupant through a client that left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BotElements.h"
#include "BotMessages.h"
#include "BotSession.h"
#include "Multiplayer/NetObject.h"
#include "Network/MessageIds.h"
#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// A train and an object on every dimension and near at any distance, so they reach clients
	// without players; the object is hidden from Bob. A client that leaves is kept, and "poke"
	// makes the script reach it through every per-client call.
	constexpr const char* kGateJS = "const train = game.createVehicle(124, [0, 0, 3]);"
									"train.netFlags.onAllDimensions = true;"
									"const box = game.createObject(1000, [5, 5, 3]);"
									"box.netFlags.onAllDimensions = true;"
									"box.netFlags.distanceStreaming = false;"
									"let gone = null;"
									"addEventHandler('OnPlayerJoin', (e, client) => {"
									" if (client.name == 'Bob') box.setExistsFor(client, false); });"
									"addEventHandler('OnPlayerQuit', (e, client) => { gone = client; });"
									"addCommandHandler('poke', (c, p, client) => {"
									" fadeCamera(gone, true, 1.0);"
									" gone.cameraInterior = 3;"
									" gone.trainers = !gone.trainers;"
									" console.log(`spawned ${spawnPlayer(gone, [0, 0, 3]) != null}`); });"
									"console.log('gate ready');";

	class ClientGate : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			WriteResource(m_Server, "gate", kJSServerScript, kGateJS);
			m_Server.WriteConfig({{"streaminterval", "500"}}, StartList({"gate"}));
			ASSERT_TRUE(StartListening(m_Server));
			ASSERT_TRUE(m_Server.WaitForLine("gate ready"));
			m_pAnn = m_Bots.Join(JoinAs("Ann"));
			ASSERT_NE(m_pAnn, nullptr);
			// Ann is the first to get both elements, so she syncs them.
			ASSERT_TRUE(m_Bots.RunUntil([this] {
				m_iTrain = CreatedId(*m_pAnn, ELEMENT_TRAIN);
				m_iBox = CreatedId(*m_pAnn, ELEMENT_OBJECT);
				return m_iTrain >= 0 && m_iBox >= 0;
			}));
		}

		// The id of the element of that type the bot was sent a create for, or -1.
		static int32_t CreatedId(const CBotClient& bot, int32_t type)
		{
			for (const tReceivedMessage& message : Received(bot, SERVER_CREATE_ELEMENTS))
			{
				std::vector<tElementEntry> entries;
				if (!DecodeElementEntries(message.m_Payload, entries))
					continue;
				for (const tElementEntry& entry : entries)
				{
					if (entry.m_iType == type)
						return entry.m_iId;
				}
			}
			return -1;
		}

		// A bot through its handshake and anticheat answer that never reports ready.
		CBotClient* Unready(const std::string& name)
		{
			CBotClient& bot = m_Bots.Connect(name);
			if (!m_Bots.WaitForConnection(bot) || !SendHandshake(bot, JoinAs(name).m_Handshake) ||
				!m_Bots.WaitForMessage(bot, SERVER_ANTICHEAT_REQUEST) || !SendAnticheatReply(bot, {}) ||
				!m_Bots.Barrier(bot))
				return nullptr;
			return &bot;
		}

		// Everything the bot would send to take the element over, sync it and drop it.
		static void Assault(CBotClient& bot, int32_t id, int32_t type)
		{
			SendSyncerRequest(bot, id);
			tPayload sync = {1, 0, 8, 0};
			for (int32_t field : {type, id})
			{
				for (int shift = 0; shift < 32; shift += 8)
					sync.push_back(static_cast<uint8_t>(static_cast<uint32_t>(field) >> shift));
			}
			SendFramed(bot, CLIENT_ELEMENT_SYNC, sync);
			SendElementsRemoved(bot, {id});
		}

		CServerProcess m_Server;
		CSessionBots m_Bots{m_Server};
		CBotClient* m_pAnn = nullptr;
		int32_t m_iTrain = -1;
		int32_t m_iBox = -1;
	};
}

TEST_F(ClientGate, AClientThatHasNotJoinedTouchesNoElement)
{
	CBotClient* pMallory = Unready("Mallory");
	ASSERT_NE(pMallory, nullptr);
	m_pAnn->ClearLog();
	Assault(*pMallory, m_iTrain, ELEMENT_TRAIN);
	Assault(*pMallory, m_iBox, ELEMENT_OBJECT);
	// Whatever the server sent Ann about the elements was sent before the barrier's line.
	ASSERT_TRUE(m_Bots.Barrier(*pMallory));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT));
	EXPECT_TRUE(Received(*m_pAnn, SERVER_SYNCER_CHANGED).empty());
	EXPECT_TRUE(Received(*m_pAnn, SERVER_DELETE_ELEMENTS).empty());
}

TEST_F(ClientGate, AJoinedClientClaimsOnlyWhatItHasAndNeverDestroysWhatItClaimed)
{
	CBotClient* pBob = m_Bots.Join(JoinAs("Bob"));
	ASSERT_NE(pBob, nullptr);
	ASSERT_TRUE(m_Bots.RunUntil([&] { return CreatedId(*pBob, ELEMENT_TRAIN) == m_iTrain; }));
	m_pAnn->ClearLog();
	// The box is hidden from Bob: he may not take it over.
	Assault(*pBob, m_iBox, ELEMENT_OBJECT);
	// The train he has: he may sync it, but dropping it only drops his copy.
	Assault(*pBob, m_iTrain, ELEMENT_TRAIN);
	ASSERT_TRUE(m_Bots.Barrier(*pBob));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CHAT));
	EXPECT_TRUE(Received(*m_pAnn, SERVER_DELETE_ELEMENTS).empty());
	std::vector<tReceivedMessage> changes = Received(*m_pAnn, SERVER_SYNCER_CHANGED);
	ASSERT_EQ(changes.size(), 1u);
	tElementMessage change;
	ASSERT_TRUE(DecodeElementMessage(SERVER_SYNCER_CHANGED, changes[0].m_Payload, change));
	EXPECT_EQ(change.Get("element"), m_iTrain);
	tWelcome welcome;
	ASSERT_TRUE(DecodeWelcome(Received(*pBob, SERVER_WELCOME).at(0).m_Payload, welcome));
	EXPECT_EQ(change.Get("syncer"), welcome.m_uiIndex);
}

TEST_F(ClientGate, AClientThatLeftReachesNobody)
{
	CBotClient* pBob = m_Bots.Join(JoinAs("Bob"));
	ASSERT_NE(pBob, nullptr);
	SendQuit(*pBob, 6);
	ASSERT_TRUE(m_Bots.WaitForDisconnect(*pBob));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CLIENT_REMOVED));
	// Carol takes Bob's slot, and the transport's peer Bob had.
	CBotClient* pCarol = m_Bots.Join(JoinAs("Carol"));
	ASSERT_NE(pCarol, nullptr);
	pCarol->ClearLog();
	SendCommand(*m_pAnn, "poke", "");
	ASSERT_TRUE(m_Bots.Barrier(*m_pAnn));
	ASSERT_TRUE(m_Bots.WaitForMessage(*pCarol, SERVER_CHAT));
	EXPECT_TRUE(m_Server.HasLine("spawned false"));
	for (uint32_t id :
		{SERVER_CAMERA_FADE, SERVER_CAMERA_INTERIOR, SERVER_TRAINERS, SERVER_YOUR_PLAYER, SERVER_CREATE_ELEMENTS})
		EXPECT_TRUE(Received(*pCarol, id).empty()) << id;
}
