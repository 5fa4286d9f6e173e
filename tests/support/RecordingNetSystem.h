/*
 * A CNetSystem that never connects and keeps a record of each SendPacket and Disconnect call.
 * SendPacket reads the message id from the packet header, keeps only the bytes after the header,
 * and stores a null peer for broadcasts. Tests read m_Sent directly, or read Ids() for the ids in
 * send order.
 */
#pragma once

// A transport that keeps what it is asked to send, so tests can read the exact messages.

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Network/NetSystem.h"
#include "Network/Packet.h"

namespace Vantor3D::Testing
{
	struct tSentMessage
	{
		void* m_pPeer; // null for a broadcast
		uint32_t m_uiId;
		std::vector<uint8_t> m_Payload;
		ePacketPriority m_Priority;
		ePacketFlags m_Flags;
		uint8_t m_ucChannel;
	};

	class CRecordingNetSystem : public CNetSystem
	{
	public:
		bool Connect(const char*, uint16_t) override { return false; }
		void Disconnect(void* peer, uint32_t reason) override { m_Disconnects.push_back({peer, reason}); }
		void Update() override {}
		bool GetIPAddress(void*, CIPAddress&) override { return false; }
		uint32_t GetLastPing(void*) override { return kNoPing; }

		bool SendPacket(void* peer, Packet* pPacket, ePacketPriority priority, ePacketFlags flags, uint8_t channel) override
		{
			const uint8_t* pData = pPacket->GetData();
			size_t size = pPacket->GetSize();
			uint32_t id = 0;
			// A packet shorter than kMessageHeaderSize keeps an id of 0, and std::min then makes
			// its stored payload empty.
			if (size >= kMessageHeaderSize)
				memcpy(&id, pData + 4, sizeof(id));
			bool broadcast = (flags & PACKETFLAG_BROADCAST) != 0;
			m_Sent.push_back({broadcast ? nullptr : peer, id,
				std::vector<uint8_t>(pData + std::min(size, kMessageHeaderSize), pData + size), priority,
				static_cast<ePacketFlags>(flags & ~PACKETFLAG_BROADCAST), channel});
			return true;
		}

		std::vector<uint32_t> Ids() const
		{
			std::vector<uint32_t> ids;
			for (const tSentMessage& message : m_Sent)
				ids.push_back(message.m_uiId);
			return ids;
		}

		std::vector<tSentMessage> m_Sent;
		std::vector<std::pair<void*, uint32_t>> m_Disconnects;
	};
}
