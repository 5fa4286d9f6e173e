/*
 * Runs the bot's server query against a real query handler on loopback and checks the text the bot
 * makes of the answer. CQueryServer listens on a port the system picks and fills the handler's
 * snapshot once. It services the network on its own thread, polling every millisecond, so the
 * blocking QueryServer call on the test thread is answered. Raw datagrams reach the handler
 * through ReceiveDatagram.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "BotText.h"
#include "Multiplayer/QuillonGameProtocolHandler.h"
#include "support/NetTestSupport.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;

namespace
{
	// A transport whose raw datagrams go to the query handler, serviced on its own thread so
	// the bot's blocking query can be answered.
	class CQueryServer : public CNetCompatibilityShim
	{
	public:
		CQueryServer()
		{
			// Port 0 lets the system choose a free port, and Port() reads it back for the request.
			m_Net.Listen(kLoopback, 0);
			m_Handler.RefreshSnapshot([](tQuerySnapshot& snapshot) {
				snapshot.m_ucGame = 1;
				snapshot.m_ProductName = "Zelkor";
				snapshot.m_bPassword = true;
				// The escape byte in the name comes back as '?' in the described answer, as the
				// expected text in AsksAndPrintsTheAnswer shows.
				snapshot.m_ServerName = "Test\x1b[31m server";
				snapshot.m_GameMode = "Freeroam";
				snapshot.m_MapName = "Harbour";
				snapshot.m_ucPlayers = 1;
				snapshot.m_ucMaximumPlayers = 16;
				snapshot.m_Players = {{3, "Ann"}};
				snapshot.m_Rules = {{"Version", "1.7.0"}};
			});
			m_Service = std::thread([this] {
				while (!m_bStop)
				{
					m_Net.Update();
					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				}
			});
		}

		// m_bStop is atomic because the service thread reads it. The join waits for that thread's
		// last Update before m_Net and m_Handler are destroyed.
		~CQueryServer() override
		{
			m_bStop = true;
			m_Service.join();
		}

		bool ReceiveDatagram(CNetSocket* pSocket) override
		{
			return m_Handler.HandleDatagram(pSocket, Clock::GetMilliseconds64());
		}

		uint16_t Port() { return m_Net.GetPort(); }

	private:
		CQuillonGameProtocolHandler m_Handler;
		CENetSystem m_Net{this};
		std::atomic<bool> m_bStop{false};
		std::thread m_Service;
	};
}

TEST(BotQuery, AsksAndPrintsTheAnswer)
{
	CQueryServer server;
	tQueryRequest request;
	request.m_ucFlags = QUERYFLAG_ALL;
	request.m_ucInformation = QUERYINFO_ALL;
	request.m_ucPlayerSelector = QUERYPLAYER_ALL;
	tQueryAnswer answer;
	ASSERT_TRUE(QueryServer(kLoopback, server.Port(), request, kWaitLimit, answer));
	EXPECT_EQ(DescribeQueryAnswer(answer),
		"game: 1\n"
		"product: Zelkor\n"
		"password: yes\n"
		"server name: Test?[31m server\n"
		"game mode: Freeroam\n"
		"map: Harbour\n"
		"players: 1\n"
		"maximum players: 16\n"
		"player list (1):\n"
		"    3 Ann\n"
		"rules (1):\n"
		"  Version = 1.7.0\n");
}

TEST(BotQuery, ShortAnswer)
{
	CQueryServer server;
	tQueryRequest request;
	// A request of kind 2, with no flags set, must be answered with the short kind.
	request.m_ucKind = 2;
	tQueryAnswer answer;
	ASSERT_TRUE(QueryServer(kLoopback, server.Port(), request, kWaitLimit, answer));
	EXPECT_EQ(answer.m_ucKind, kAnswerKindShort);
}
