#include <gtest/gtest.h>

#include <enet/enet.h>

#include <memory>
#include <string>
#include <vector>

#include "DatagramSocket.h"
#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "support/NetTestSupport.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;

namespace
{
	// A client-mode transport with its own recording sink.
	struct tLoopbackClient
	{
		CRecordingSink m_Sink;
		CENetSystem m_Net{&m_Sink};
	};

	std::unique_ptr<tLoopbackClient> ConnectClient(tLoopbackServer& server)
	{
		auto pClient = std::make_unique<tLoopbackClient>();
		EXPECT_TRUE(pClient->m_Net.Connect(kLoopback, server.Port()));
		return pClient;
	}

	void UpdateAll(tLoopbackServer& server, const std::vector<tLoopbackClient*>& clients)
	{
		server.m_Net.Update();
		for (tLoopbackClient* pClient : clients)
			pClient->m_Net.Update();
	}

	bool Connected(tLoopbackServer& server, const std::vector<tLoopbackClient*>& clients)
	{
		return PumpUntil([&] { UpdateAll(server, clients); },
			[&] {
				for (tLoopbackClient* pClient : clients)
				{
					if (pClient->m_Net.GetState() != NETSTATE_CONNECTED)
						return false;
				}
				return server.m_Sink.Count(tRecordedEvent::CONNECT) == clients.size();
			});
	}

	std::unique_ptr<Packet> Message(uint32_t id, const std::string& text)
	{
		auto pPacket = std::make_unique<Packet>(id);
		CBinaryWriter writer(pPacket.get());
		writer.Write(text.data(), text.size());
		return pPacket;
	}

	std::vector<uint8_t> TextBytes(const std::string& text)
	{
		return std::vector<uint8_t>(text.begin(), text.end());
	}
}

class TransportModes : public ::testing::TestWithParam<bool>
{
};

TEST_P(TransportModes, FramedMessagesFlowBothWays)
{
	tLoopbackServer server(GetParam());
	auto pClient = ConnectClient(server);
	ASSERT_TRUE(Connected(server, {pClient.get()}));
	void* peer = server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer;

	for (int i = 0; i < 20; ++i)
	{
		auto pUp = Message(CLIENT_CHAT, "up" + std::to_string(i));
		auto pDown = Message(SERVER_CHAT, "down" + std::to_string(i));
		ASSERT_TRUE(pClient->m_Net.SendPacket(pClient->m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer, pUp.get(),
			PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel));
		ASSERT_TRUE(server.m_Net.SendPacket(peer, pDown.get(), PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel));
	}
	ASSERT_TRUE(PumpUntil([&] { UpdateAll(server, {pClient.get()}); },
		[&] {
			return server.m_Sink.Count(tRecordedEvent::MESSAGE) == 20 &&
				pClient->m_Sink.Count(tRecordedEvent::MESSAGE) == 20;
		}));
	auto up = server.m_Sink.Of(tRecordedEvent::MESSAGE);
	auto down = pClient->m_Sink.Of(tRecordedEvent::MESSAGE);
	for (int i = 0; i < 20; ++i)
	{
		EXPECT_EQ(up[i].m_pPeer, peer);
		EXPECT_EQ(up[i].m_uiValue, CLIENT_CHAT);
		EXPECT_EQ(up[i].m_Bytes, TextBytes("up" + std::to_string(i)));
		EXPECT_EQ(down[i].m_uiValue, SERVER_CHAT);
		EXPECT_EQ(down[i].m_Bytes, TextBytes("down" + std::to_string(i)));
	}
}

TEST_P(TransportModes, BroadcastReachesEveryConnectedPeer)
{
	tLoopbackServer server(GetParam());
	std::vector<std::unique_ptr<tLoopbackClient>> clients;
	std::vector<tLoopbackClient*> raw;
	for (int i = 0; i < 3; ++i)
	{
		clients.push_back(ConnectClient(server));
		raw.push_back(clients.back().get());
	}
	ASSERT_TRUE(Connected(server, raw));
	auto pPacket = Message(SERVER_SERVER_NAME, "everyone");
	ASSERT_TRUE(server.m_Net.SendEveryonePacket(pPacket.get(), PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel));
	ASSERT_TRUE(server.m_Net.SendHostPacket(pPacket.get(), PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel));
	// The peer argument of a broadcast is ignored.
	ASSERT_TRUE(server.m_Net.SendPacket(nullptr, pPacket.get(), PACKETPRIORITY_LOW,
		PACKETFLAG_RELIABLE | PACKETFLAG_BROADCAST, kReliableChannel));
	ASSERT_TRUE(PumpUntil([&] { UpdateAll(server, raw); },
		[&] {
			for (tLoopbackClient* pClient : raw)
			{
				if (pClient->m_Sink.Count(tRecordedEvent::MESSAGE) < 3)
					return false;
			}
			return true;
		}));
	for (tLoopbackClient* pClient : raw)
	{
		for (const tRecordedEvent& event : pClient->m_Sink.Of(tRecordedEvent::MESSAGE))
			EXPECT_EQ(event.m_Bytes, TextBytes("everyone"));
	}
}

TEST_P(TransportModes, UnreliableAndUnsequencedMessagesArrive)
{
	tLoopbackServer server(GetParam());
	auto pClient = ConnectClient(server);
	ASSERT_TRUE(Connected(server, {pClient.get()}));
	void* peer = server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer;
	auto pSync = Message(SERVER_ELEMENT_SYNC, "sync");
	auto pRelay = Message(SERVER_SESSION_RELAY, "relay");
	ASSERT_TRUE(server.m_Net.SendPacket(peer, pSync.get(), PACKETPRIORITY_HIGH, PACKETFLAG_NONE, kSyncChannel));
	ASSERT_TRUE(
		server.m_Net.SendPacket(peer, pRelay.get(), PACKETPRIORITY_LOW, PACKETFLAG_UNSEQUENCED, kSessionRelayChannel));
	ASSERT_TRUE(PumpUntil([&] { UpdateAll(server, {pClient.get()}); },
		[&] { return pClient->m_Sink.Count(tRecordedEvent::MESSAGE) == 2; }));
}

TEST_P(TransportModes, ClientDisconnectReachesServerWithReason)
{
	tLoopbackServer server(GetParam());
	auto pClient = ConnectClient(server);
	ASSERT_TRUE(Connected(server, {pClient.get()}));
	pClient->m_Net.Disconnect(nullptr, 6);
	EXPECT_EQ(pClient->m_Net.GetState(), NETSTATE_DISCONNECTED);
	// The client hears of the end of its own connection exactly once.
	EXPECT_EQ(pClient->m_Sink.Count(tRecordedEvent::DISCONNECT), 1u);
	ASSERT_TRUE(
		PumpUntil([&] { server.m_Net.Update(); }, [&] { return server.m_Sink.Count(tRecordedEvent::DISCONNECT) == 1; }));
	EXPECT_EQ(server.m_Sink.Of(tRecordedEvent::DISCONNECT)[0].m_uiValue, 6u);
	EXPECT_EQ(server.m_Net.GetConnectedPeerCount(), 0u);
}

TEST_P(TransportModes, ServerDisconnectReasonReachesClient)
{
	tLoopbackServer server(GetParam());
	auto pClient = ConnectClient(server);
	ASSERT_TRUE(Connected(server, {pClient.get()}));
	server.m_Net.Disconnect(server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer, 13);
	ASSERT_TRUE(PumpUntil([&] { UpdateAll(server, {pClient.get()}); },
		[&] { return pClient->m_Net.GetState() == NETSTATE_DISCONNECTED && server.m_Net.GetConnectedPeerCount() == 0; }));
	auto disconnects = pClient->m_Sink.Of(tRecordedEvent::DISCONNECT);
	ASSERT_EQ(disconnects.size(), 1u);
	EXPECT_EQ(disconnects[0].m_uiValue, 13u);
}

TEST_P(TransportModes, RefusedPeerIsDisconnectedAtOnce)
{
	tLoopbackServer server(GetParam());
	server.m_Sink.m_bRefuse = true;
	auto pClient = ConnectClient(server);
	ASSERT_TRUE(PumpUntil([&] { UpdateAll(server, {pClient.get()}); },
		[&] { return server.m_Sink.Count(tRecordedEvent::CONNECT) == 1; }));
	// Counted until its disconnect event arrives.
	EXPECT_EQ(server.m_Net.GetConnectedPeerCount(), 1u);
	ASSERT_TRUE(PumpUntil([&] { UpdateAll(server, {pClient.get()}); },
		[&] { return pClient->m_Net.GetState() == NETSTATE_DISCONNECTED && server.m_Net.GetConnectedPeerCount() == 0; }));
	EXPECT_EQ(pClient->m_Sink.Of(tRecordedEvent::DISCONNECT).back().m_uiValue, kRefusedPeerReason);
}

INSTANTIATE_TEST_SUITE_P(Threading, TransportModes, ::testing::Bool(),
	[](const auto& info) { return info.param ? "Multithreaded" : "MainThread"; });

TEST(Transport, NetworkThreadLivesOnlyWhilePeersAreConnected)
{
	tLoopbackServer server(true);
	server.m_Net.Update();
	EXPECT_FALSE(server.m_Net.IsThreadRunning());
	for (int round = 0; round < 2; ++round)
	{
		auto pFirst = ConnectClient(server);
		auto pSecond = ConnectClient(server);
		size_t connects = server.m_Sink.Count(tRecordedEvent::CONNECT);
		ASSERT_TRUE(PumpUntil(
			[&] {
				UpdateAll(server, {pFirst.get(), pSecond.get()});
			},
			[&] { return server.m_Sink.Count(tRecordedEvent::CONNECT) == connects + 2; }));
		EXPECT_TRUE(server.m_Net.IsThreadRunning());
		size_t disconnects = server.m_Sink.Count(tRecordedEvent::DISCONNECT);
		pFirst->m_Net.Disconnect(nullptr, 6);
		ASSERT_TRUE(PumpUntil([&] { server.m_Net.Update(); },
			[&] { return server.m_Sink.Count(tRecordedEvent::DISCONNECT) == disconnects + 1; }));
		EXPECT_TRUE(server.m_Net.IsThreadRunning());
		pSecond->m_Net.Disconnect(nullptr, 6);
		ASSERT_TRUE(PumpUntil([&] { server.m_Net.Update(); },
			[&] { return server.m_Sink.Count(tRecordedEvent::DISCONNECT) == disconnects + 2; }));
		EXPECT_FALSE(server.m_Net.IsThreadRunning());
	}
}

TEST(Transport, WithoutTheFlagNoThreadEverRuns)
{
	tLoopbackServer server(false);
	auto pClient = ConnectClient(server);
	ASSERT_TRUE(Connected(server, {pClient.get()}));
	EXPECT_FALSE(server.m_Net.IsThreadRunning());
}

TEST(Transport, AddressAndPing)
{
	tLoopbackServer server;
	EXPECT_EQ(server.m_Net.GetState(), NETSTATE_LISTENING);
	EXPECT_EQ(server.m_Net.GetLastPing(nullptr), kNoPing);
	CIPAddress address;
	EXPECT_FALSE(server.m_Net.GetIPAddress(nullptr, address));
	auto pClient = ConnectClient(server);
	ASSERT_TRUE(Connected(server, {pClient.get()}));
	ASSERT_TRUE(server.m_Net.GetIPAddress(server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer, address));
	std::string text;
	ASSERT_TRUE(address.ToString(text));
	EXPECT_EQ(text, "127.0.0.1");
	EXPECT_EQ(address.m_usFamily, CIPAddress::kFamilyIPv4);
	EXPECT_NE(address.m_usPort, 0);
	EXPECT_NE(server.m_Net.GetLastPing(server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer), kNoPing);
}

TEST(Transport, WithoutHostSendsFail)
{
	CRecordingSink sink;
	CENetSystem net(&sink);
	Packet packet(SERVER_CHAT);
	EXPECT_FALSE(net.SendPacket(nullptr, &packet, PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, 0));
	EXPECT_FALSE(net.SendEveryonePacket(&packet, PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, 0));
	net.Update();
	EXPECT_EQ(net.GetState(), NETSTATE_IDLE);
}

TEST(Transport, EmptyPacketIsRefused)
{
	tLoopbackServer server;
	auto pClient = ConnectClient(server);
	ASSERT_TRUE(Connected(server, {pClient.get()}));
	Packet empty;
	EXPECT_FALSE(server.m_Net.SendEveryonePacket(&empty, PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel));
	auto pAfter = Message(SERVER_CHAT, "after");
	ASSERT_TRUE(server.m_Net.SendEveryonePacket(pAfter.get(), PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel));
	ASSERT_TRUE(PumpUntil([&] { UpdateAll(server, {pClient.get()}); },
		[&] { return pClient->m_Sink.Count(tRecordedEvent::MESSAGE) == 1; }));
	EXPECT_EQ(pClient->m_Sink.Of(tRecordedEvent::MESSAGE)[0].m_Bytes, TextBytes("after"));
}

TEST(Transport, ListenFailsForUnresolvableAddressOrTakenPort)
{
	tLoopbackServer first;
	CRecordingSink sink;
	CENetSystem taken(&sink);
	EXPECT_FALSE(taken.Listen(kLoopback, first.Port()));
	CENetSystem unresolvable(&sink);
	EXPECT_FALSE(unresolvable.Listen("no-such-host.invalid", 0));
	EXPECT_EQ(unresolvable.GetState(), NETSTATE_IDLE);
}

TEST(Transport, ConnectToUnresolvableHostFails)
{
	CRecordingSink sink;
	CENetSystem net(&sink);
	EXPECT_FALSE(net.Connect("no-such-host.invalid", 1));
}
