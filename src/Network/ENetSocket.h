#pragma once

#include "Network/NetEvents.h"

typedef struct _ENetHost ENetHost;

namespace Vantor3D
{
	// The datagram ENet just received on a host, answered from the host's own socket.
	class CENetSocket : public CNetSocket
	{
	public:
		explicit CENetSocket(ENetHost* pHost) : m_pHost(pHost) {}

		const uint8_t* GetData(size_t& length) override;
		bool Send(Packet* pPacket) override;
		uint32_t GetSourceAddress() override;

	private:
		ENetHost* m_pHost;
	};
}
