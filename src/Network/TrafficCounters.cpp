/*
 * Counts messages and bytes per direction and per message id by reading the id straight from each
 * raw buffer's header.
 */
#include "Network/TrafficCounters.h"

#include "Network/Packet.h"

namespace Vantor3D
{
	uint32_t CTrafficCounters::GetBucket(const void* data, size_t size)
	{
		if (size < kMessageHeaderSize)
			return kOtherBucket;
		// The header is two little-endian words: the magic, then the id.
		const auto* bytes = static_cast<const uint8_t*>(data);
		// bytes[3] is cast first because shifting a promoted int left by 24 could reach the sign
		// bit.
		uint32_t magic = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
		uint32_t id = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
		// Foreign data and ids at or above kCountedIds share kOtherBucket, so the bucket index
		// always stays inside m_Buckets.
		if (magic != kMessageMagic || id >= kCountedIds)
			return kOtherBucket;
		return id;
	}

	void CTrafficCounters::CountMessage(eDirection direction, const void* data, size_t size, uint64_t copies)
	{
		tBucket& bucket = m_Buckets[direction][GetBucket(data, size)];
		bucket.m_Messages.fetch_add(copies, std::memory_order_relaxed);
		// A 100-byte message sent as 4 copies adds 4 messages and 400 bytes.
		bucket.m_Bytes.fetch_add(copies * size, std::memory_order_relaxed);
	}
}
