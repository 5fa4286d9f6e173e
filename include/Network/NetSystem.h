#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vantor3D
{
	class Packet;

	// The names are the values of the "syncpacketpriority" setting. The priority travels with
	// a queued send and has no further effect on transmission.
	enum ePacketPriority : uint8_t
	{
		PACKETPRIORITY_IMMEDIATE = 0,
		PACKETPRIORITY_HIGH = 1,
		PACKETPRIORITY_MEDIUM = 2,
		PACKETPRIORITY_LOW = 3,
	};

	// Bits; a message without PACKETFLAG_RELIABLE goes unreliable and sequenced.
	enum ePacketFlags : uint8_t
	{
		PACKETFLAG_NONE = 0,
		PACKETFLAG_RELIABLE = 1,
		PACKETFLAG_UNSEQUENCED = 2,
		// Internal: to every connected peer, the peer argument is ignored.
		PACKETFLAG_BROADCAST = 4,
	};

	inline ePacketFlags operator|(ePacketFlags a, ePacketFlags b)
	{
		return static_cast<ePacketFlags>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
	}

	// Channels of the game protocol.
	constexpr size_t kChannelCount = 255;
	constexpr uint8_t kReliableChannel = 0;
	constexpr uint8_t kSyncChannel = 1;
	constexpr uint8_t kSessionRelayChannel = 2;

	// What GetLastPing reports for no peer.
	constexpr uint32_t kNoPing = 0xFFFFFFFF;

	// A peer's address as the transport sees it.
	struct CIPAddress
	{
		static constexpr uint16_t kFamilyIPv4 = 2;

		uint16_t m_usFamily = 0;
		uint32_t m_uiAddress = 0; // IPv4 address in network byte order
		uint16_t m_usPort = 0;    // host byte order

		// The address alone as text; false when it cannot be formatted.
		bool ToString(std::string& text) const;
	};

	enum eNetState : int
	{
		NETSTATE_IDLE = 0,
		NETSTATE_CONNECTING = 1,
		NETSTATE_CONNECTED = 2, // client mode: the server accepted the connection
		NETSTATE_DISCONNECTING = 3,
		NETSTATE_DISCONNECTED = 4,
		NETSTATE_LISTENING = 6,
	};

	// The transport. Peers are opaque handles.
	class CNetSystem
	{
	public:
		virtual ~CNetSystem() = default;

		// Client mode only: opens a connection to host:port.
		virtual bool Connect(const char* host, uint16_t port) = 0;
		// Starts an orderly disconnection; reason travels to the peer.
		virtual void Disconnect(void* peer, uint32_t reason) = 0;
		// Once per frame on the main thread; every event reaches the sink from here.
		virtual void Update() = 0;
		// False without a host or for an empty packet (every message has at least its header).
		virtual bool SendPacket(void* peer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags,
			uint8_t channel) = 0;
		virtual bool SendHostPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t channel);
		virtual bool SendEveryonePacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t channel);
		virtual bool GetIPAddress(void* peer, CIPAddress& address) = 0;
		// Round-trip time in milliseconds; kNoPing for no peer.
		virtual uint32_t GetLastPing(void* peer) = 0;
	};
}
