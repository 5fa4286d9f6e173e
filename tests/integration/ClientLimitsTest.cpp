// A client cannot make the server work at will: what each client sends of the costly kinds is
// handled at a bounded rate, the excess dropped and counted, and the log lines its bad input
// causes are bounded too, with a count of what was left out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BotElements.h"
#include "BotMessages.h"
#include "BotSession.h"
#include "Engine/Argument.h"
#include "Multiplayer/NetObject.h"
#include "Network/MessageIds.h"
#include "Server/ClientAllowances.h"
#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	// Logs every command and network event a client gets through; a train on every
	// dimension gives the first client something to sync.
	constexpr const char* kCountingJS = "addCommandHandler('tick', (c, p, client) => console.log(`tick ${p}`));"
										"addNetworkHandler('tock', (client, n) => console.log(`tock ${n}`));"
										"const train = game.createVehicle(124, [0, 0, 3]);"
										"train.netFlags.onAllDimensions = true;"
										"console.log('counting ready');";

	// The number in every log line "LIMIT: <who> sent too many <what>: <n> dropped", summed.
	size_t CountDropped(const CServerProcess& server, const std::string& who, const std::string& what)
	{
		const std::string head = "LIMIT: " + who + " sent too many " + what + ": ";
		size_t dropped = 0;
		for (const std::string& line : server.GetLines())
		{
			size_t at = line.find(head);
			if (at != std::string::npos)
				dropped += std::stoul(line.substr(at + head.size()));
		}
		return dropped;
	}

	class ClientLimits : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			WriteResource(m_Server, "counting", kJSServerScript, kCountingJS);
			m_Server.WriteConfig({{"streaminterval", "500"}}, StartList({"counting"}));
			ASSERT_TRUE(StartListening(m_Server));
			ASSERT_TRUE(m_Server.WaitForLine("counting ready"));
			m_pWitness = m_Bots.Join(JoinAs("Witness"));
			ASSERT_NE(m_pWitness, nullptr);
		}

		// The client leaves and the witness hears of it; then every line the server logged
		// about the client, its last drop report included, has been read.
		void Leave(CBotClient& bot)
		{
			size_t removed = Received(*m_pWitness, SERVER_CLIENT_REMOVED).size();
			SendQuit(bot, 6);
			ASSERT_TRUE(m_Bots.WaitForMessage(*m_pWitness, SERVER_CLIENT_REMOVED, removed + 1));
			ASSERT_TRUE(m_Bots.Barrier(*m_pWitness));
		}

		CServerProcess m_Server;
		CSessionBots m_Bots{m_Server};
		CBotClient* m_pWitness = nullptr;
	};

	struct tFlood
	{
		const char* m_Kind; // as the drop report names it
		uint32_t m_uiBurst;
		std::function<bool(CBotClient&, size_t)> m_Send;
		// How many the server handled, from what it logged; null when nothing shows it (then
		// only the drop count is checked).
		std::function<size_t(const CServerProcess&)> m_Handled;
	};
}

TEST_F(ClientLimits, AFloodIsHandledUpToTheAllowanceAndTheRestDroppedAndCounted)
{
	constexpr size_t kSent = 600;
	const tFlood floods[] = {
		{"chat messages", kChatBurst, [](CBotClient& bot, size_t i) { return SendChat(bot, std::to_string(i)); },
			[](const CServerProcess& server) { return server.CountLines("Flood1: "); }},
		{"commands", kCommandBurst, [](CBotClient& bot, size_t i) { return SendCommand(bot, "tick", std::to_string(i)); },
			[](const CServerProcess& server) { return server.CountLines("tick "); }},
		{"network events", kNetworkEventBurst,
			[](CBotClient& bot, size_t i) {
				CArgumentArray arguments;
				arguments.AddNumber(static_cast<int32_t>(i));
				return SendNetworkEvent(bot, "tock", arguments);
			},
			[](const CServerProcess& server) { return server.CountLines("tock "); }},
		{"key events", kKeyEventBurst, [](CBotClient& bot, size_t) { return SendKeyEvent(bot, tKeyEvent{}); }, nullptr},
	};
	size_t round = 0;
	for (const tFlood& flood : floods)
	{
		const std::string name = "Flood" + std::to_string(++round);
		CBotClient* pBot = m_Bots.Join(JoinAs(name));
		ASSERT_NE(pBot, nullptr) << flood.m_Kind;
		for (size_t i = 0; i < kSent; ++i)
			ASSERT_TRUE(flood.m_Send(*pBot, i)) << flood.m_Kind;
		Leave(*pBot);
		size_t dropped = CountDropped(m_Server, name + " (1)", flood.m_Kind);
		EXPECT_LE(dropped, kSent - flood.m_uiBurst) << flood.m_Kind;
		if (!flood.m_Handled)
		{
			EXPECT_GT(dropped, 0u) << flood.m_Kind;
			continue;
		}
		size_t handled = flood.m_Handled(m_Server);
		EXPECT_GE(handled, flood.m_uiBurst) << flood.m_Kind;
		EXPECT_LT(handled, kSent) << flood.m_Kind;
		EXPECT_EQ(handled + dropped, kSent) << flood.m_Kind;
	}
}

TEST_F(ClientLimits, BadSyncLogsOneLinePerMessageAtABoundedRate)
{
	int32_t train = -1;
	ASSERT_TRUE(m_Bots.RunUntil([&] {
		for (const tReceivedMessage& message : Received(*m_pWitness, SERVER_CREATE_ELEMENTS))
		{
			std::vector<tElementEntry> entries;
			if (DecodeElementEntries(message.m_Payload, entries) && !entries.empty())
				train = entries[0].m_iId;
		}
		return train >= 0;
	}));
	// Entries whose records are far longer than a train's sync record: each one is misread.
	constexpr size_t kEntries = 250;
	constexpr size_t kRecord = 200;
	constexpr size_t kMessages = 20;
	tPayload sync = {static_cast<uint8_t>(kEntries), 0};
	for (size_t entry = 0; entry < kEntries; ++entry)
	{
		size_t length = 8 + kRecord;
		sync.push_back(static_cast<uint8_t>(length));
		sync.push_back(static_cast<uint8_t>(length >> 8));
		for (int32_t field : {static_cast<int32_t>(ELEMENT_TRAIN), train})
		{
			for (int shift = 0; shift < 32; shift += 8)
				sync.push_back(static_cast<uint8_t>(static_cast<uint32_t>(field) >> shift));
		}
		sync.insert(sync.end(), kRecord, 0);
	}
	for (size_t message = 0; message < kMessages; ++message)
		ASSERT_TRUE(SendFramed(*m_pWitness, CLIENT_ELEMENT_SYNC, sync));
	ASSERT_TRUE(m_Bots.Barrier(*m_pWitness));
	size_t logged = m_Server.CountLines("(250 entries misread)");
	EXPECT_GE(logged, 1u);
	EXPECT_LT(logged, kMessages);
	EXPECT_EQ(m_Server.CountLines("Sync record of element"), logged);
	// What was left out is counted when the client goes.
	CBotClient* pOther = m_Bots.Join(JoinAs("Other"));
	ASSERT_NE(pOther, nullptr);
	SendQuit(*m_pWitness, 6);
	ASSERT_TRUE(m_Bots.WaitForMessage(*pOther, SERVER_CLIENT_REMOVED));
	ASSERT_TRUE(m_Bots.Barrier(*pOther));
	const std::string head = "LIMIT: ";
	size_t suppressed = 0;
	for (const std::string& line : m_Server.GetLines())
	{
		size_t at = line.find(head);
		if (at != std::string::npos && line.find("log lines caused by Witness (0) were suppressed") != std::string::npos)
			suppressed += std::stoul(line.substr(at + head.size()));
	}
	EXPECT_EQ(logged + suppressed, kMessages);
}
