/*
 * Checks that the server's transport compresses its datagrams by default and sends plain ones once
 * compression is switched off. A UDP relay sits between a bot client and a loopback server and
 * sorts each server datagram by one bit of its first byte. tRelayedSetup declares the server
 * first, so its port is known when the relay is built. Exchange connects the bot to the relay's
 * port, sends runs of zeros both ways, and checks that every payload arrives unchanged.
 */
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <string>
#include <vector>

#include "BotClient.h"
#include "BotMessages.h"
#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "support/NetTestSupport.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;

namespace
{
	// Bit of the first byte of an ENet header (big-endian) that marks a compressed datagram.
	constexpr uint8_t kCompressedBit = 0x40;

	// Sits between one client and the server, forwarding datagrams both ways and noting
	// whether the server's were compressed.
	class CRelay
	{
	public:
		explicit CRelay(uint16_t serverPort)
		{
			// A non-blocking socket bound to loopback port 0. The system picks the port, which is
			// read back so the bot can be pointed at it.
			m_Socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
			enet_socket_set_option(m_Socket, ENET_SOCKOPT_NONBLOCK, 1);
			ENetAddress address;
			enet_address_set_host_ip(&address, kLoopback);
			address.port = 0;
			enet_socket_bind(m_Socket, &address);
			enet_socket_get_address(m_Socket, &address);
			m_usPort = address.port;
			enet_address_set_host_ip(&m_Server, kLoopback);
			m_Server.port = serverPort;
		}

		~CRelay() { enet_socket_destroy(m_Socket); }

		uint16_t Port() const { return m_usPort; }

		void Update()
		{
			uint8_t data[4096];
			for (;;)
			{
				ENetAddress from;
				ENetBuffer buffer{data, sizeof(data)};
				// Receiving returns zero or less once nothing is pending, which ends the drain.
				int length = enet_socket_receive(m_Socket, &from, &buffer, 1);
				if (length <= 0)
					return;
				// Only the server's exact address and port count as the server. Any other sender
				// is taken to be the client and becomes the target for the server's datagrams.
				bool fromServer = from.host == m_Server.host && from.port == m_Server.port;
				if (!fromServer)
					m_Client = from;
				else if (length >= 2)
					(data[0] & kCompressedBit ? m_uiCompressedFromServer : m_uiPlainFromServer)++;
				ENetBuffer out{data, static_cast<size_t>(length)};
				enet_socket_send(m_Socket, fromServer ? &m_Client : &m_Server, &out, 1);
			}
		}

		size_t m_uiCompressedFromServer = 0;
		size_t m_uiPlainFromServer = 0;

	private:
		ENetSocket m_Socket;
		uint16_t m_usPort = 0;
		ENetAddress m_Server{};
		ENetAddress m_Client{};
	};

	struct tRelayedSetup
	{
		tLoopbackServer m_Server;
		CRelay m_Relay{m_Server.Port()};
		CBotClient m_Bot{"bot"};

		bool Pump(const std::function<bool()>& done)
		{
			// The relay runs after the server and again after the bot, so output from either side
			// is passed on within the same step.
			return PumpUntil(
				[this] {
					m_Server.m_Net.Update();
					m_Relay.Update();
					m_Bot.Update();
					m_Relay.Update();
				},
				done);
		}

		// Messages of zeros compress well; both directions must arrive intact.
		void Exchange(size_t count)
		{
			ASSERT_TRUE(m_Bot.Connect(kLoopback, m_Relay.Port()));
			ASSERT_TRUE(Pump([&] {
				return m_Bot.GetState() == CBotClient::STATE_CONNECTED &&
					m_Server.m_Sink.Count(tRecordedEvent::CONNECT) == 1;
			}));
			// The server addresses its sends to the peer reported by the first connect event.
			void* peer = m_Server.m_Sink.Of(tRecordedEvent::CONNECT)[0].m_pPeer;
			std::vector<uint8_t> zeros(1000, 0);
			for (size_t i = 0; i < count; ++i)
			{
				ASSERT_TRUE(SendFramed(m_Bot, CLIENT_CHAT, zeros));
				Packet packet(SERVER_CHAT);
				CBinaryWriter(&packet).Write(zeros.data(), zeros.size());
				ASSERT_TRUE(
					m_Server.m_Net.SendPacket(peer, &packet, PACKETPRIORITY_LOW, PACKETFLAG_RELIABLE, kReliableChannel));
			}
			// Waits until the bot has logged every server message and the server has recorded
			// every chat message.
			ASSERT_TRUE(Pump(
				[&] { return m_Bot.GetLog().size() == count && m_Server.m_Sink.Count(tRecordedEvent::MESSAGE) == count; }));
			for (const tReceivedMessage& message : m_Bot.GetLog())
				EXPECT_EQ(message.m_Payload, zeros);
			for (const tRecordedEvent& event : m_Server.m_Sink.Of(tRecordedEvent::MESSAGE))
				EXPECT_EQ(event.m_Bytes, zeros);
		}
	};
}

TEST(Compression, OnByDefaultBothWays)
{
	tRelayedSetup setup;
	setup.Exchange(5);
	EXPECT_GT(setup.m_Relay.m_uiCompressedFromServer, 0u);
}

TEST(Compression, SwitchedOffSendsPlainButStillDecodesCompressedInput)
{
	tRelayedSetup setup;
	setup.m_Server.m_Net.SetCompression(false);
	// The bot compresses: the server decodes what it receives all the same.
	setup.Exchange(5);
	// With compression off, not one server datagram may carry the bit, and some must have been
	// seen plain.
	EXPECT_EQ(setup.m_Relay.m_uiCompressedFromServer, 0u);
	EXPECT_GT(setup.m_Relay.m_uiPlainFromServer, 0u);
}
