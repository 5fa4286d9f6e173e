#pragma once

// Bots against a real server: joining, waiting for what they receive, and reading it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "BotGroup.h"
#include "BotSession.h"
#include "integration/ServerSteps.h"

namespace ZelkorTests
{
	using namespace Vantor3D;

	// Services the bots while reading the server's output, so the server never blocks on a
	// full pipe, until done() holds; false when patience ran out.
	bool Serve(CServerProcess& server, CBotGroup& bots, const std::function<bool()>& done,
		std::chrono::milliseconds patience = kPatience);

	// What a well-behaved client of the default game sends.
	tJoinRequest JoinAs(const std::string& name, std::vector<CMD5Hash::Digest> digests = {});

	// The CRC-32 of every byte, as resource information messages announce client files.
	uint32_t Checksum(const std::string& bytes);

	// The ids a bot received, in order.
	std::vector<uint32_t> ReceivedIds(const CBotClient& bot);
	// The messages of one id a bot received, in order.
	std::vector<tReceivedMessage> Received(const CBotClient& bot, uint32_t id);
	// The texts of the chat lines a bot received, in order.
	std::vector<std::string> ChatTexts(const CBotClient& bot);

	// Bots talking to one server; every wait serves them.
	class CSessionBots
	{
	public:
		explicit CSessionBots(CServerProcess& server) : m_Server(server) {}

		// A new bot, connecting.
		CBotClient& Connect(const std::string& name);
		// A new bot that has finished its whole join; null when it did not.
		CBotClient* Join(const tJoinRequest& request);
		// Runs the joins of several bots at once; true when all of them joined.
		bool JoinAll(const std::vector<tJoinRequest>& requests);

		// Services the bots until done() holds; false when patience ran out.
		bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience);
		// Services the bots for the whole time.
		void RunFor(std::chrono::milliseconds duration);
		// Sends a chat line from a bot that may chat and waits until the server logged it and
		// the bot got it back. The server handles a client's messages and sends its reliable
		// messages in order, so by then whatever the bot sent before has been handled and
		// what the server sent the bot about it has arrived: a barrier that shows absence.
		bool Barrier(CBotClient& bot);
		bool WaitForMessage(const CBotClient& bot, uint32_t id, size_t count = 1);
		bool WaitForDisconnect(const CBotClient& bot);
		bool WaitForConnection(const CBotClient& bot);
		// Services the bots until the server logged a line containing text.
		bool WaitForLine(const std::string& text);

		CBotGroup& GetGroup() { return m_Bots; }

	private:
		CServerProcess& m_Server;
		CBotGroup m_Bots;
		// Numbers the barriers' chat lines so that each one is told apart.
		size_t m_uiBarriers = 0;
	};

	// A server on the default configuration with one joined client, Ann.
	class SessionWithAnn : public ::testing::Test
	{
	protected:
		void SetUp() override;

		CServerProcess m_Server;
		CSessionBots m_Bots{m_Server};
		CBotClient* m_pAnn = nullptr;
	};

	// The server keeps serving for a while: a new client still joins, and SIGINT ends it cleanly.
	void ExpectStillServing(CServerProcess& server);
}
