#pragma once

#include <cstddef>
#include <cstdint>

namespace Vantor3D
{
	class Packet;
	class Stream;

	// Where an incoming message came from. The second pointer is always null here.
	struct tPeerInfo
	{
		void* m_pPeer = nullptr;
		void* m_pUnused = nullptr;
	};

	// One raw datagram that arrived outside the game protocol, and the way to answer it.
	class CNetSocket
	{
	public:
		virtual ~CNetSocket() = default;
		// The received bytes and their count.
		virtual const uint8_t* GetData(size_t& length) = 0;
		// Sends the packet's whole buffer as one datagram to the datagram's sender.
		virtual bool Send(Packet* pPacket) = 0;
		// The sender's IPv4 address, in network byte order.
		virtual uint32_t GetSourceAddress() = 0;
	};

	// What the transport reports to its owner.
	class CNetEvents
	{
	public:
		virtual ~CNetEvents() = default;

		virtual void DisconnectEvent(void* peer, uint32_t data) = 0;
		virtual void LocalDisconnectEvent(uint32_t reason) = 0;
		// False refuses the peer; the transport then disconnects it at once.
		virtual bool ConnectEvent(void* peer) = 0;
		virtual void PacketEvent(void* peer, size_t size, const void* data) = 0;
		// True when the datagram was taken; the transport then never hands it to ENet. Runs
		// on whichever thread services the host, under the host lock.
		virtual bool ReceiveDatagram(CNetSocket* pSocket) = 0;
	};
}
