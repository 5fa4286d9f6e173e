/*
 * Helpers that drive a running server process and a group of bot clients together. Serve is the
 * single loop under every wait: each pass updates the bots, tests the condition, then reads the
 * server's output for a short slice, until the deadline passes. CSessionBots ties that loop to one
 * server and its CBotGroup, and every wait method is RunUntil with a different condition. Joins
 * step CBotJoin objects inside the same loop. The free functions filter a bot's log of received
 * messages by id and decode chat lines, and Barrier numbers its chat lines with a counter kept in
 * the object.
 */
#include "integration/SessionSteps.h"

#include <algorithm>

#include "Network/MessageIds.h"

namespace ZelkorTests
{
	namespace
	{
		// How long each pass of a wait reads the server's output.
		constexpr std::chrono::milliseconds kOutputSlice{2};
	}

	bool Serve(CServerProcess& server, CBotGroup& bots, const std::function<bool()>& done,
		std::chrono::milliseconds patience)
	{
		// The deadline is fixed once, so patience bounds the whole wait and not each pass.
		auto deadline = std::chrono::steady_clock::now() + patience;
		for (;;)
		{
			bots.Update();
			// The condition is tested after the update and before the deadline, so a condition met
			// by the last update still counts even when time has just run out. With zero patience
			// one pass still runs.
			if (done())
				return true;
			if (std::chrono::steady_clock::now() >= deadline)
				return false;
			// Reading the output here keeps the server's pipe drained between bot updates.
			server.ReadFor(kOutputSlice);
		}
	}

	tJoinRequest JoinAs(const std::string& name, std::vector<CMD5Hash::Digest> digests)
	{
		tJoinRequest request;
		request.m_Handshake.m_Name = name;
		request.m_Digests = std::move(digests);
		return request;
	}

	uint32_t Checksum(const std::string& bytes)
	{
		CRC32Hash hash;
		hash.AddData(bytes.data(), bytes.size());
		return hash.GetKey();
	}

	std::vector<uint32_t> ReceivedIds(const CBotClient& bot)
	{
		std::vector<uint32_t> ids;
		for (const tReceivedMessage& message : bot.GetLog())
			ids.push_back(message.m_uiId);
		return ids;
	}

	std::vector<tReceivedMessage> Received(const CBotClient& bot, uint32_t id)
	{
		std::vector<tReceivedMessage> messages;
		for (const tReceivedMessage& message : bot.GetLog())
		{
			if (message.m_uiId == id)
				messages.push_back(message);
		}
		return messages;
	}

	std::vector<std::string> ChatTexts(const CBotClient& bot)
	{
		std::vector<std::string> texts;
		for (const tReceivedMessage& message : Received(bot, SERVER_CHAT))
		{
			tChatLine chat;
			// EXPECT_TRUE records a failure without stopping, so a line that does not decode still
			// adds whatever text chat holds.
			EXPECT_TRUE(DecodeChat(message.m_Payload, chat));
			texts.push_back(chat.m_Text);
		}
		return texts;
	}

	CBotClient& CSessionBots::Connect(const std::string& name)
	{
		CBotClient& bot = m_Bots.Add(name);
		bot.Connect(kLoopback, m_Server.GetPort());
		return bot;
	}

	CBotClient* CSessionBots::Join(const tJoinRequest& request)
	{
		// The new bot's index is the count before joining, because Connect adds each bot after the
		// existing ones.
		size_t first = m_Bots.GetCount();
		if (!JoinAll({request}))
			return nullptr;
		return &m_Bots[first];
	}

	bool CSessionBots::JoinAll(const std::vector<tJoinRequest>& requests)
	{
		std::vector<CBotJoin> joins;
		for (const tJoinRequest& request : requests)
			joins.emplace_back(Connect(request.m_Handshake.m_Name), request);
		bool finished = RunUntil([&joins] {
			for (CBotJoin& join : joins)
				join.Step();
			return std::all_of(joins.begin(), joins.end(), [](const CBotJoin& join) { return join.IsFinished(); });
		});
		// Finishing only means each join stopped; a refused join also finishes, so the stage is
		// checked as well.
		return finished && std::all_of(joins.begin(), joins.end(), [](const CBotJoin& join) {
			return join.GetStage() == CBotJoin::STAGE_JOINED;
		});
	}

	bool CSessionBots::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds patience)
	{
		return Serve(m_Server, m_Bots, done, patience);
	}

	void CSessionBots::RunFor(std::chrono::milliseconds duration)
	{
		// The condition never holds, so the loop runs until the duration ends, and the false
		// result is dropped.
		RunUntil([] { return false; }, duration);
	}

	bool CSessionBots::Barrier(CBotClient& bot)
	{
		// The counter is incremented first, so the first barrier of a CSessionBots sends "barrier
		// 1".
		const std::string text = "barrier " + std::to_string(++m_uiBarriers);
		// Chats already received are counted before sending, so an earlier chat line cannot end
		// the wait.
		const size_t chats = Received(bot, SERVER_CHAT).size();
		// The wait needs both a new chat line at the bot and the server's log line; ": " matches
		// the name prefix the server puts before the text.
		return SendChat(bot, text) &&
			RunUntil([&] { return Received(bot, SERVER_CHAT).size() > chats && m_Server.HasLine(": " + text); });
	}

	bool CSessionBots::WaitForMessage(const CBotClient& bot, uint32_t id, size_t count)
	{
		return RunUntil([&] { return Received(bot, id).size() >= count; });
	}

	bool CSessionBots::WaitForDisconnect(const CBotClient& bot)
	{
		return RunUntil([&bot] { return bot.GetState() == CBotClient::STATE_DISCONNECTED; });
	}

	bool CSessionBots::WaitForConnection(const CBotClient& bot)
	{
		return RunUntil([&bot] { return bot.GetState() == CBotClient::STATE_CONNECTED; });
	}

	bool CSessionBots::WaitForLine(const std::string& text)
	{
		return RunUntil([&] { return m_Server.HasLine(text); });
	}

	void SessionWithAnn::SetUp()
	{
		m_Server.WriteConfig();
		ASSERT_TRUE(StartListening(m_Server));
		// A fatal assertion in SetUp returns from it, and gtest then skips the test body, so tests
		// never run with a null m_pAnn.
		m_pAnn = m_Bots.Join(JoinAs("Ann"));
		ASSERT_NE(m_pAnn, nullptr);
	}

	void ExpectStillServing(CServerProcess& server)
	{
		CSessionBots bots(server);
		// Long enough for an input reader to see the end of its input and poll again.
		bots.RunFor(1500ms);
		// A successful join shows the server still accepts and serves clients after the wait.
		EXPECT_NE(bots.Join(JoinAs("Later")), nullptr);
		// StopServer must report exit status zero for a clean stop.
		EXPECT_EQ(StopServer(server), 0);
	}
}
