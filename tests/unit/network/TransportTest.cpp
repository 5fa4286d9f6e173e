/*
 * Exercises CENetSystem over loopback as server and as client, in both threading modes. It covers
 * framed messages each way, broadcasts, unreliable and unsequenced sends, disconnect reasons,
 * refusal, the network thread's lifetime, address and ping queries, and sends without a host. It
 * also covers the per-update event cap, the per-peer queue quota and a reused peer slot. Every
 * endpoint records CONNECT, MESSAGE and DISCONNECT events in a CRecordingSink, and tests drive the
 * endpoints with PumpUntil until a condition on those events holds. Peers are named by the opaque
 * m_pPeer from their CONNECT event.
 */
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <cstring>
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
		// Declared before m_Net, so the sink exists when its address is handed to the transport.
		CRecordingSink m_Sink;
		CENetSystem m_Net{&m_Sink};
	};

	// Connect only starts the handshake; it completes while both sides are updated, so callers
	// follow with Connected.
	std::unique_ptr<tLoopbackClient> ConnectClient(tLoopbackServer& server)
	{
		auto pClient = std::make_unique<tLoopbackClient>();
		EXPECT_TRUE(pClient->m_Net.Connect(kLoopback, server.Port()));
		return pClient;
	}

	// Starts count clients connecting to the server; clients owns them, the result lists them.
	std::vector<tLoopbackClient*> ConnectClients(tLoopbackServer& server, int count,
		std::vector<std::unique_ptr<tLoopbackClient>>& clients)
	{
		// The raw pointers stay valid as clients grows, because the vector moves only the
		// unique_ptrs, not the objects they own.
		std::vector<tLoopbackClient*> raw;
		for (int i = 0; i < count; ++i)
		{
			clients.push_back(ConnectClient(server));
			raw.push_back(clients.back().get());
		}
		return raw;
	}

	void UpdateAll(tLoopbackServer& server, const std::vector<tLoopbackClient*>& clients)
	{
		server.m_Net.Update();
		for (tLoopbackClient* pClient : clients)
			pClient->m_Net.Update();
	}

	// Waits until every client is NETSTATE_CONNECTED and the server's CONNECT count equals the
	// number of clients given. Because the count is cumulative, each call must list every client
	// connected so far.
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

	// The text follows the header with no length prefix. Recorded MESSAGE events keep the id in
	// m_uiValue and only the payload in m_Bytes, which is why they compare with TextBytes.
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
	// The server's handle for its one client, used to send to it and to check the sender of each
	// message.
	void* peer = server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer;

	// All 20 go each way before any update. Being reliable on one channel, they must arrive in
	// send order, which the indexed checks below rely on.
	for (int i = 0; i < 20; ++i)
	{
		auto pUp = Message(CLIENT_CHAT, "up" + std::to_string(i));
		auto pDown = Message(SERVER_CHAT, "down" + std::to_string(i));
		// On the client, the handle for the server is the peer of its own CONNECT event.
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
	std::vector<tLoopbackClient*> raw = ConnectClients(server, 3, clients);
	ASSERT_TRUE(Connected(server, raw));
	// The same Packet goes out three ways below, so each client must get at least three copies,
	// all with the same payload.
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
	// Sync goes unreliable at high priority on kSyncChannel and the relay unsequenced on
	// kSessionRelayChannel; over loopback both are expected to arrive.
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
	// A null peer on a client means its one connection. The state change and its own DISCONNECT
	// happen at once, without waiting for an update.
	pClient->m_Net.Disconnect(nullptr, 6);
	EXPECT_EQ(pClient->m_Net.GetState(), NETSTATE_DISCONNECTED);
	// The client hears of the end of its own connection exactly once.
	EXPECT_EQ(pClient->m_Sink.Count(tRecordedEvent::DISCONNECT), 1u);
	ASSERT_TRUE(
		PumpUntil([&] { server.m_Net.Update(); }, [&] { return server.m_Sink.Count(tRecordedEvent::DISCONNECT) == 1; }));
	// The reason given to Disconnect arrives as the server event's m_uiValue.
	EXPECT_EQ(server.m_Sink.Of(tRecordedEvent::DISCONNECT)[0].m_uiValue, 6u);
	EXPECT_EQ(server.m_Net.GetConnectedPeerCount(), 0u);
}

TEST_P(TransportModes, ServerDisconnectReasonReachesClient)
{
	tLoopbackServer server(GetParam());
	auto pClient = ConnectClient(server);
	ASSERT_TRUE(Connected(server, {pClient.get()}));
	// The server drops its only peer with reason 13, and the client must record it exactly once.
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
	// m_bRefuse makes the sink refuse the connect. The server still records CONNECT, then
	// disconnects the peer with kRefusedPeerReason.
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

// In threaded mode the network thread runs only while a peer is connected. The second round shows
// it starts again after stopping.
TEST(Transport, NetworkThreadLivesOnlyWhilePeersAreConnected)
{
	tLoopbackServer server(true);
	server.m_Net.Update();
	EXPECT_FALSE(server.m_Net.IsThreadRunning());
	for (int round = 0; round < 2; ++round)
	{
		auto pFirst = ConnectClient(server);
		auto pSecond = ConnectClient(server);
		// Baselines are taken because events accumulate across rounds.
		size_t connects = server.m_Sink.Count(tRecordedEvent::CONNECT);
		ASSERT_TRUE(PumpUntil(
			[&] {
				UpdateAll(server, {pFirst.get(), pSecond.get()});
			},
			[&] { return server.m_Sink.Count(tRecordedEvent::CONNECT) == connects + 2; }));
		EXPECT_TRUE(server.m_Net.IsThreadRunning());
		size_t disconnects = server.m_Sink.Count(tRecordedEvent::DISCONNECT);
		pFirst->m_Net.Disconnect(nullptr, 6);
		// Only the server is updated: the client already ended its side locally.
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
	// A null peer has no ping and no address.
	EXPECT_EQ(server.m_Net.GetLastPing(nullptr), kNoPing);
	CIPAddress address;
	EXPECT_FALSE(server.m_Net.GetIPAddress(nullptr, address));
	auto pClient = ConnectClient(server);
	ASSERT_TRUE(Connected(server, {pClient.get()}));
	ASSERT_TRUE(server.m_Net.GetIPAddress(server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer, address));
	std::string text;
	ASSERT_TRUE(address.ToString(text));
	// The peer's address is the client's own loopback endpoint, with a port that is not zero.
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
	// Neither listening nor connected, the system has no ENet host, so sends fail and Update
	// leaves it NETSTATE_IDLE.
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
	// A Packet without an id has no bytes and is refused. The client's only message, "after",
	// shows nothing was queued for it.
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
	// The port is already held by first.
	EXPECT_FALSE(taken.Listen(kLoopback, first.Port()));
	CENetSystem unresolvable(&sink);
	// The .invalid domain never resolves, so Listen fails and the state stays NETSTATE_IDLE.
	EXPECT_FALSE(unresolvable.Listen("no-such-host.invalid", 0));
	EXPECT_EQ(unresolvable.GetState(), NETSTATE_IDLE);
}

TEST(Transport, ConnectToUnresolvableHostFails)
{
	CRecordingSink sink;
	CENetSystem net(&sink);
	EXPECT_FALSE(net.Connect("no-such-host.invalid", 1));
}

namespace
{
	// A message whose payload is its index, padded to the given size.
	std::unique_ptr<Packet> Numbered(uint32_t index, size_t size)
	{
		// The payload is the index as a 32-bit value, then 0x5A padding up to size bytes. A size
		// of 8 gives 4 index bytes and 4 padding bytes; sizes under 4 give no padding.
		auto pPacket = std::make_unique<Packet>(CLIENT_CHAT);
		CBinaryWriter writer(pPacket.get());
		writer.WriteUInt32(index);
		std::vector<uint8_t> padding(size > sizeof(index) ? size - sizeof(index) : 0, 0x5A);
		writer.Write(padding.data(), padding.size());
		return pPacket;
	}

	uint32_t IndexOf(const tRecordedEvent& event)
	{
		uint32_t index = 0;
		// Reads the index back from the first four payload bytes.
		memcpy(&index, event.m_Bytes.data(), sizeof(index));
		return index;
	}

	void* ServerPeerOf(tLoopbackClient& client)
	{
		return client.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer;
	}

	void SendNumbered(tLoopbackClient& client, uint32_t count, size_t size)
	{
		for (uint32_t i = 0; i < count; ++i)
		{
			auto pPacket = Numbered(i, size);
			ASSERT_TRUE(client.m_Net.SendPacket(ServerPeerOf(client), pPacket.get(), PACKETPRIORITY_LOW,
				PACKETFLAG_RELIABLE, kReliableChannel));
		}
	}

	// The messages one peer delivered, in the order the sink heard them.
	std::vector<tRecordedEvent> MessagesFrom(tLoopbackServer& server, void* peer)
	{
		std::vector<tRecordedEvent> messages;
		for (tRecordedEvent& event : server.m_Sink.Of(tRecordedEvent::MESSAGE))
		{
			if (event.m_pPeer == peer)
				messages.push_back(std::move(event));
		}
		return messages;
	}
}

TEST(Transport, EventsBeyondTheUpdateCapWaitForTheNextUpdateInOrder)
{
	// 2000 messages from each of 3 clients is 6000, and the assertion below requires this to
	// exceed kMaximumEventsPerUpdate.
	constexpr uint32_t kPerClient = 2000;
	tLoopbackServer server(true);
	std::vector<std::unique_ptr<tLoopbackClient>> clients;
	std::vector<tLoopbackClient*> raw = ConnectClients(server, 3, clients);
	ASSERT_TRUE(Connected(server, raw));
	ASSERT_GT(kPerClient * raw.size(), kMaximumEventsPerUpdate);
	for (tLoopbackClient* pClient : raw)
		SendNumbered(*pClient, kPerClient, 8);
	// Only the clients are serviced until the network thread holds every message.
	ASSERT_TRUE(PumpUntil(
		[&] {
			for (tLoopbackClient* pClient : raw)
				pClient->m_Net.Update();
		},
		[&] { return server.m_Net.GetQueuedEventCount() == kPerClient * raw.size(); }));

	// Every Update hands over what the thread has handed it, never more than the cap.
	size_t handled = 0;
	ASSERT_TRUE(PumpUntil(
		[&] {
			server.m_Net.Update();
			size_t now = server.m_Sink.Count(tRecordedEvent::MESSAGE);
			EXPECT_LE(now - handled, kMaximumEventsPerUpdate);
			handled = now;
		},
		[&] { return handled == kPerClient * raw.size(); }));
	// Each peer's indexes must run 0 to 1999 in order: spreading events across updates neither
	// drops nor reorders them.
	for (const tRecordedEvent& connect : server.m_Sink.Of(tRecordedEvent::CONNECT))
	{
		auto messages = MessagesFrom(server, connect.m_pPeer);
		ASSERT_EQ(messages.size(), kPerClient);
		for (uint32_t i = 0; i < kPerClient; ++i)
			ASSERT_EQ(IndexOf(messages[i]), i);
	}
}

// m_uiMessages messages, each with m_uiSize payload bytes.
struct tFloodCase
{
	const char* m_Name;
	uint32_t m_uiMessages;
	size_t m_uiSize;
};

class PeerQuota : public ::testing::TestWithParam<tFloodCase>
{
};

TEST_P(PeerQuota, PeerOverItsQuotaIsDisconnectedAndWhatItQueuedIsKept)
{
	const tFloodCase& flood = GetParam();
	tLoopbackServer server(true);
	auto pFlooder = ConnectClient(server);
	ASSERT_TRUE(Connected(server, {pFlooder.get()}));
	// The flooder connects alone first, so its peer is CONNECT event 0.
	void* flooderPeer = server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer;
	auto pBystander = ConnectClient(server);
	// Called with both clients because Connected compares the cumulative CONNECT count, which must
	// now reach 2.
	ASSERT_TRUE(Connected(server, {pFlooder.get(), pBystander.get()}));
	SendNumbered(*pFlooder, flood.m_uiMessages, flood.m_uiSize);
	// The server's main thread handles nothing meanwhile: everything waits in its queue.
	ASSERT_TRUE(PumpUntil(
		[&] {
			pFlooder->m_Net.Update();
			pBystander->m_Net.Update();
		},
		[&] { return pFlooder->m_Net.GetState() == NETSTATE_DISCONNECTED; }));
	// The flooder is told why it was dropped.
	EXPECT_EQ(pFlooder->m_Sink.Of(tRecordedEvent::DISCONNECT).back().m_uiValue, kOverQuotaPeerReason);

	ASSERT_TRUE(PumpUntil([&] { UpdateAll(server, {pBystander.get()}); },
		[&] { return server.m_Sink.Count(tRecordedEvent::DISCONNECT) == 1; }));
	EXPECT_EQ(server.m_Sink.Of(tRecordedEvent::DISCONNECT)[0].m_pPeer, flooderPeer);
	// What was admitted before the quota ran out arrives whole and in order.
	auto messages = MessagesFrom(server, flooderPeer);
	ASSERT_FALSE(messages.empty());
	// Fewer messages arrive than were sent, within both the per-peer event limit and the per-peer
	// byte limit, with each message's header counted.
	ASSERT_LT(messages.size(), flood.m_uiMessages);
	EXPECT_LE(messages.size(), kMaximumQueuedEventsPerPeer);
	EXPECT_LE(messages.size() * (flood.m_uiSize + kMessageHeaderSize), kMaximumQueuedBytesPerPeer);
	for (uint32_t i = 0; i < messages.size(); ++i)
		ASSERT_EQ(IndexOf(messages[i]), i);
	// The bystander keeps its connection, and only the flooder left.
	EXPECT_EQ(pBystander->m_Net.GetState(), NETSTATE_CONNECTED);
	EXPECT_EQ(server.m_Net.GetConnectedPeerCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Floods, PeerQuota,
	::testing::Values(tFloodCase{"ManySmallMessages", static_cast<uint32_t>(kMaximumQueuedEventsPerPeer) + 64, 8},
		tFloodCase{"FewLargeMessages", 48, 256 * 1024}),
	[](const auto& info) { return info.param.m_Name; });

// Events queued for a peer are handled only after ENet has handed its slot to a new client. The
// handler must see the old peer's address, and neither its answer nor its disconnect may reach the
// newcomer.
TEST(Transport, EventsOfAGonePeerNeverReachItsSlotsNextOccupant)
{
	tLoopbackServer server(true);
	auto pGone = ConnectClient(server);
	ASSERT_TRUE(Connected(server, {pGone.get()}));
	void* peer = server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer;
	CIPAddress goneAddress;
	ASSERT_TRUE(server.m_Net.GetIPAddress(peer, goneAddress));

	// Its handshake is answered and refused, as a wrong password is, once the main thread
	// gets to it.
	std::vector<CIPAddress> answeredAddresses;
	server.m_Sink.m_MessageHandler = [&](void* sender, uint32_t) {
		CIPAddress address;
		EXPECT_TRUE(server.m_Net.GetIPAddress(sender, address));
		answeredAddresses.push_back(address);
		auto pAnswer = Message(SERVER_CHAT, "answer");
		server.m_Net.SendPacket(sender, pAnswer.get(), PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel);
		server.m_Net.Disconnect(sender, DISCONNECT_WRONG_PASSWORD);
	};
	SendNumbered(*pGone, 1, 8);
	// The server's main thread is never updated until all three events are queued: the message,
	// the disconnect and the newcomer's connect.
	ASSERT_TRUE(PumpUntil([&] { pGone->m_Net.Update(); }, [&] { return server.m_Net.GetQueuedEventCount() == 1; }));
	pGone->m_Net.Disconnect(nullptr, DISCONNECT_QUIT);
	// The update step is empty: the network thread alone picks up the disconnect the client
	// already sent.
	ASSERT_TRUE(PumpUntil([] {}, [&] { return server.m_Net.GetQueuedEventCount() == 2; }));
	// ENet hands the freed peer to the next connection while the main thread is still behind.
	auto pNext = ConnectClient(server);
	ASSERT_TRUE(PumpUntil([&] { pNext->m_Net.Update(); },
		[&] { return pNext->m_Net.GetState() == NETSTATE_CONNECTED && server.m_Net.GetQueuedEventCount() == 3; }));

	ASSERT_TRUE(
		PumpUntil([&] { server.m_Net.Update(); }, [&] { return server.m_Sink.Count(tRecordedEvent::CONNECT) == 2; }));
	auto connects = server.m_Sink.Of(tRecordedEvent::CONNECT);
	// The newcomer got the very slot pointer the gone peer had.
	ASSERT_EQ(connects[1].m_pPeer, peer);
	ASSERT_EQ(answeredAddresses.size(), 1u);
	EXPECT_EQ(answeredAddresses[0].m_usPort, goneAddress.m_usPort);
	// The marker follows on the same reliable channel: the answer, had it gone to the new
	// occupant, would have arrived before it.
	auto pMarker = Message(SERVER_SERVER_NAME, "marker");
	ASSERT_TRUE(server.m_Net.SendPacket(peer, pMarker.get(), PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel));
	ASSERT_TRUE(PumpUntil([&] { UpdateAll(server, {pNext.get()}); },
		[&] { return pNext->m_Sink.Count(tRecordedEvent::MESSAGE) > 0; }));
	auto received = pNext->m_Sink.Of(tRecordedEvent::MESSAGE);
	ASSERT_EQ(received.size(), 1u);
	EXPECT_EQ(received[0].m_uiValue, SERVER_SERVER_NAME);
	// The wrong-password disconnect the handler aimed at the old peer did not end the newcomer's
	// connection.
	EXPECT_EQ(pNext->m_Net.GetState(), NETSTATE_CONNECTED);
}
