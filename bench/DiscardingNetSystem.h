#pragma once

#include <cstddef>
#include <cstdint>

#include "Network/NetSystem.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	// A transport for benchmarks: counts the bytes it is asked to send and drops them.
	class CDiscardingNetSystem : public CNetSystem
	{
	public:
		bool Connect(const char*, uint16_t) override { return false; }
		void Disconnect(void*, uint32_t) override {}
		void Update() override {}
		bool GetIPAddress(void*, CIPAddress&) override { return false; }
		uint32_t GetLastPing(void*) override { return kNoPing; }
		bool SendPacket(void*, Packet* pPacket, ePacketPriority, ePacketFlags, uint8_t) override
		{
			m_uiBytes += pPacket->GetSize();
			return true;
		}

		size_t m_uiBytes = 0;
	};
}
