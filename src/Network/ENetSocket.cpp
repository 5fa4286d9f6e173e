/*
 * Presents the last datagram an ENet host received (data, length, sender) as a CNetSocket, and
 * replies to that sender from the host's own socket.
 */
#include "Network/ENetSocket.h"

#include <enet/enet.h>

#include "Network/Packet.h"

namespace Vantor3D
{
	const uint8_t* CENetSocket::GetData(size_t& length)
	{
		length = m_pHost->receivedDataLength;
		return m_pHost->receivedData;
	}

	bool CENetSocket::Send(Packet* pPacket)
	{
		ENetBuffer buffer;
		buffer.data = const_cast<uint8_t*>(pPacket->GetData());
		buffer.dataLength = pPacket->GetSize();
		// Success means ENet reported more than zero bytes sent.
		return enet_socket_send(m_pHost->socket, &m_pHost->receivedAddress, &buffer, 1) > 0;
	}

	uint32_t CENetSocket::GetSourceAddress()
	{
		return m_pHost->receivedAddress.host;
	}
}
