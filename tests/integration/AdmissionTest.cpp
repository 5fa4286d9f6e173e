// What one address, one peer and one message may take from a real server: peers per address,
// message sizes, decoded values, the time to send a handshake and to join, and password
// verifications that keep the main loop free.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "BotMessages.h"
#include "Engine/Argument.h"
#include "Engine/BinaryStream.h"
#include "Network/DisconnectReason.h"
#include "Network/ENetSystem.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "Server/ClientSessions.h"
#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"

using namespace ZelkorTests;

namespace
{
	using tBytes = std::vector<uint8_t>;

	// Logs what the events the tests send carried.
	const std::string kListenerJS = R"(
addNetworkHandler("sized", (client, list) => console.log("sized: " + list.length));
addNetworkHandler("big", (client, text) => console.log("big: " + text.length));
)";

	// Message 10 "sized" whose one argument is an array of outer arrays, each holding 255
	// arrays of 255 empty arrays: two bytes each on the wire, a value each once decoded.
	tBytes NestedArrays(uint8_t outer)
	{
		Packet packet(0);
		CBinaryWriter writer(&packet);
		writer.WriteString("sized");
		writer.WriteUInt8(1);
		writer.WriteUInt8(ARGUMENT_ARRAY);
		writer.WriteUInt8(outer);
		for (unsigned i = 0; i < outer; ++i)
		{
			writer.WriteUInt8(ARGUMENT_ARRAY);
			writer.WriteUInt8(255);
			for (unsigned j = 0; j < 255; ++j)
			{
				writer.WriteUInt8(ARGUMENT_ARRAY);
				writer.WriteUInt8(255);
				for (unsigned k = 0; k < 255; ++k)
				{
					writer.WriteUInt8(ARGUMENT_ARRAY);
					writer.WriteUInt8(0);
				}
			}
		}
		return tBytes(packet.GetData() + kMessageHeaderSize, packet.GetData() + packet.GetSize());
	}

	// A server running the listener, with Ann joined.
	class Admission : public ::testing::Test
	{
	protected:
		void Start(const tKeys& keys = {})
		{
			WriteResource(m_Server, "listener", kJSServerScript, kListenerJS);
			m_Server.WriteConfig(keys, StartList({"listener"}));
			ASSERT_TRUE(StartListening(m_Server));
			ASSERT_TRUE(m_Server.WaitForLine("START: Resource listener started."));
		}

		void JoinAnn(const std::string& password = "")
		{
			tJoinRequest request = JoinAs("Ann");
			request.m_Handshake.m_Password = password;
			m_pAnn = m_Bots.Join(request);
			ASSERT_NE(m_pAnn, nullptr);
		}

		CServerProcess m_Server;
		CSessionBots m_Bots{m_Server};
		CBotClient* m_pAnn = nullptr;
	};
}

// The values of a 255 × 255 table fit what one message may decode; twice that does not, and
// the event is dropped as undecodable instead of growing the server by about a hundred bytes
// for every two it received.
TEST_F(Admission, AnEventDecodesNoMoreValuesThanItsBudget)
{
	Start();
	JoinAnn();
	static_assert(2 + 255 + 255 * 255 <= kMaximumDecodedValues);
	static_assert(3 + 2 * 255 + 2 * 255 * 255 > kMaximumDecodedValues);
	ASSERT_TRUE(SendFramed(*m_pAnn, CLIENT_NETWORK_EVENT, NestedArrays(1)));
	EXPECT_TRUE(m_Bots.WaitForLine("sized: 1"));
	ASSERT_TRUE(SendFramed(*m_pAnn, CLIENT_NETWORK_EVENT, NestedArrays(2)));
	EXPECT_TRUE(m_Bots.WaitForLine("Failed to read network arguments for network event sized."));
	EXPECT_FALSE(m_Server.HasLine("sized: 2"));
}

// An event no handler listens to is refused on its name: its arguments are never decoded,
// so even an undecodable list costs nothing and says only that the event is not bound.
TEST_F(Admission, AnUnboundEventIsNotDecoded)
{
	Start();
	JoinAnn();
	Packet packet(0);
	CBinaryWriter writer(&packet);
	writer.WriteString("nobody");
	writer.WriteUInt8(1);
	writer.WriteUInt8(ARGUMENT_TABLE);
	ASSERT_TRUE(SendFramed(*m_pAnn, CLIENT_NETWORK_EVENT,
		tBytes(packet.GetData() + kMessageHeaderSize, packet.GetData() + packet.GetSize())));
	EXPECT_TRUE(m_Bots.WaitForLine("Network event nobody not bound serverside"));
	ASSERT_TRUE(m_Bots.Barrier(*m_pAnn));
	EXPECT_FALSE(m_Server.HasLine("CArgument::Create"));
	EXPECT_FALSE(m_Server.HasLine("Failed to read network arguments"));
}

// A message larger than the largest a peer may send is never assembled: the server does not
// acknowledge it, the handler never hears of it, and the sender's connection times out.
TEST_F(Admission, AMessageBeyondTheLargestIsNeverAccepted)
{
	Start();
	JoinAnn();
	CBotClient* pBig = m_Bots.Join(JoinAs("Big"));
	ASSERT_NE(pBig, nullptr);
	pBig->SetMaximumMessageSize(2 * kMaximumMessageSize);
	CArgumentArray arguments(1);
	arguments.AddString(std::string(kMaximumMessageSize, 'x').c_str(), kMaximumMessageSize);
	ASSERT_TRUE(SendNetworkEvent(*pBig, "big", arguments));
	EXPECT_TRUE(m_Bots.RunUntil([&] { return pBig->GetState() == CBotClient::STATE_DISCONNECTED; }, 2 * kPatience));
	ASSERT_TRUE(m_Bots.Barrier(*m_pAnn));
	EXPECT_FALSE(m_Server.HasLine("big: "));
}

// One address holds at most kMaximumPeersPerAddress connections: the next one is never
// answered until one of them has gone.
TEST_F(Admission, OneAddressHoldsALimitedNumberOfConnections)
{
	Start({{"maxplayers", "127"}});
	std::vector<tJoinRequest> requests;
	for (size_t i = 0; i < kMaximumPeersPerAddress; ++i)
		requests.push_back(JoinAs("p" + std::to_string(i)));
	ASSERT_TRUE(m_Bots.JoinAll(requests));
	CBotClient& extra = m_Bots.Connect("extra");
	EXPECT_TRUE(m_Bots.RunUntil([&] { return extra.GetState() == CBotClient::STATE_DISCONNECTED; }, 2 * kPatience));
	EXPECT_EQ(m_Server.CountLines("is attempting to connect"), kMaximumPeersPerAddress);

	// Once the others hear that one left, its connection is gone and another may come.
	m_Bots.GetGroup()[0].Disconnect(DISCONNECT_QUIT);
	ASSERT_TRUE(m_Bots.WaitForMessage(m_Bots.GetGroup()[1], SERVER_CLIENT_REMOVED));
	CBotClient& late = m_Bots.Connect("late");
	EXPECT_TRUE(m_Bots.WaitForConnection(late));
}

// A peer that sends no handshake is told to go after a few seconds.
TEST_F(Admission, APeerWithoutAHandshakeIsDropped)
{
	Start();
	CBotClient& silent = m_Bots.Connect("silent");
	ASSERT_TRUE(m_Bots.WaitForConnection(silent));
	EXPECT_TRUE(m_Bots.WaitForDisconnect(silent));
	EXPECT_EQ(silent.GetDisconnectReason(), DISCONNECT_TIMED_OUT);
}

// A client whose handshake was accepted but that never reports ready is told to go once the
// time to join has passed, and the others hear that it left; Ann, who joined, stays.
TEST_F(Admission, AClientThatNeverJoinsIsDropped)
{
	Start();
	JoinAnn();
	CBotClient& lingering = m_Bots.Connect("Lingering");
	ASSERT_TRUE(m_Bots.WaitForConnection(lingering));
	tHandshake handshake;
	handshake.m_Name = "Lingering";
	ASSERT_TRUE(SendHandshake(lingering, handshake));
	ASSERT_TRUE(m_Bots.WaitForMessage(lingering, SERVER_CLIENT_LIST));
	const auto joinTimeout = std::chrono::milliseconds(CClientSessions::kJoinTimeoutMilliseconds);
	EXPECT_TRUE(
		m_Bots.RunUntil([&] { return lingering.GetState() == CBotClient::STATE_DISCONNECTED; }, joinTimeout + kPatience));
	EXPECT_EQ(lingering.GetDisconnectReason(), DISCONNECT_TIMED_OUT);
	EXPECT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_CLIENT_REMOVED));
	EXPECT_TRUE(m_Bots.Barrier(*m_pAnn));
}

// Passwords are verified beside the main loop: a burst of wrong passwords gets every refusal
// with its reason, and a joined client is served meanwhile.
TEST_F(Admission, ABurstOfWrongPasswordsIsRefusedWhileOthersAreServed)
{
	Start({{"password", "secret"}});
	JoinAnn("secret");
	constexpr size_t kGuessers = 16;
	std::vector<CBotClient*> guessers;
	for (size_t i = 0; i < kGuessers; ++i)
		guessers.push_back(&m_Bots.Connect("guesser" + std::to_string(i)));
	auto all = [&guessers](CBotClient::eState state) {
		return std::all_of(guessers.begin(), guessers.end(),
			[state](CBotClient* pBot) { return pBot->GetState() == state; });
	};
	ASSERT_TRUE(m_Bots.RunUntil([&] { return all(CBotClient::STATE_CONNECTED); }));
	for (CBotClient* pGuesser : guessers)
	{
		tHandshake handshake;
		handshake.m_Name = pGuesser->GetName();
		handshake.m_Password = "guess";
		ASSERT_TRUE(SendHandshake(*pGuesser, handshake));
	}
	// The passwords are checked beside the main loop: Ann's round trip, sent after every
	// guess, comes back while guesses are still being checked.
	EXPECT_TRUE(m_Bots.Barrier(*m_pAnn));
	EXPECT_FALSE(all(CBotClient::STATE_DISCONNECTED));
	ASSERT_TRUE(m_Bots.RunUntil([&] { return all(CBotClient::STATE_DISCONNECTED); }));
	for (CBotClient* pGuesser : guessers)
		EXPECT_EQ(pGuesser->GetDisconnectReason(), DISCONNECT_WRONG_PASSWORD);
	EXPECT_EQ(m_Server.CountLines("CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]"), kGuessers);
}

// A client that leaves while its password is verified never joins: the one slot stays free.
TEST_F(Admission, AClientThatLeavesWhileItsPasswordIsVerifiedNeverJoins)
{
	Start({{"password", "secret"}, {"maxplayers", "1"}});
	CBotClient& leaver = m_Bots.Connect("Leaver");
	ASSERT_TRUE(m_Bots.WaitForConnection(leaver));
	tHandshake handshake;
	handshake.m_Name = "Leaver";
	handshake.m_Password = "secret";
	ASSERT_TRUE(SendHandshake(leaver, handshake));
	leaver.Disconnect(DISCONNECT_QUIT);
	JoinAnn("secret");
	EXPECT_FALSE(m_Server.HasLine("[SERVER FULL]"));
}
