/*
 * Formats addresses and sends broadcasts through the general SendPacket.
 */
#include "Network/NetSystem.h"

#include <arpa/inet.h>

namespace Vantor3D
{
	bool CIPAddress::ToString(std::string& text) const
	{
		// Only IPv4 is formatted; any other family returns false and leaves text unchanged.
		if (m_usFamily != kFamilyIPv4)
			return false;
		char buffer[INET_ADDRSTRLEN];
		in_addr address{};
		// Copied as is into s_addr, which inet_ntop reads in network byte order.
		address.s_addr = m_uiAddress;
		if (!inet_ntop(AF_INET, &address, buffer, sizeof(buffer)))
			return false;
		text = buffer;
		return true;
	}

	bool CNetSystem::SendHostPacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t channel)
	{
		// A null peer plus the broadcast flag sends to everyone.
		return SendPacket(nullptr, pPacket, priority, flags | PACKETFLAG_BROADCAST, channel);
	}

	bool CNetSystem::SendEveryonePacket(Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t channel)
	{
		// Sends exactly as SendHostPacket does.
		return SendHostPacket(pPacket, priority, flags, channel);
	}
}
