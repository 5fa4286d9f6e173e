#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Vantor3D
{
	// Game messages and their bytes by message id and direction, and the query answers sent:
	// what the transport and the query handler count for the operator's metrics. Each count is
	// one relaxed atomic addition, so the network thread and the main thread count without a
	// lock and any thread may read.
	class CTrafficCounters
	{
	public:
		enum eDirection : uint8_t
		{
			TRAFFIC_IN = 0,
			TRAFFIC_OUT = 1,
		};

		// Ids below this are counted each on their own; every other id, and every datagram
		// without a message header, shares the last bucket, so a client that invents ids
		// cannot grow what is counted.
		static constexpr uint32_t kCountedIds = 255;
		static constexpr uint32_t kOtherBucket = kCountedIds;
		static constexpr uint32_t kBucketCount = kCountedIds + 1;

		// One message as it travels (header included), sent or received copies times.
		void CountMessage(eDirection direction, const void* data, size_t size, uint64_t copies = 1);
		void CountQueryAnswer() { m_QueryAnswers.fetch_add(1, std::memory_order_relaxed); }

		// The bucket a message falls in.
		static uint32_t GetBucket(const void* data, size_t size);
		uint64_t GetMessages(eDirection direction, uint32_t bucket) const
		{
			return m_Buckets[direction][bucket].m_Messages.load(std::memory_order_relaxed);
		}
		uint64_t GetBytes(eDirection direction, uint32_t bucket) const
		{
			return m_Buckets[direction][bucket].m_Bytes.load(std::memory_order_relaxed);
		}
		uint64_t GetQueryAnswers() const { return m_QueryAnswers.load(std::memory_order_relaxed); }

	private:
		struct tBucket
		{
			std::atomic<uint64_t> m_Messages{0};
			std::atomic<uint64_t> m_Bytes{0};
		};

		std::array<std::array<tBucket, kBucketCount>, 2> m_Buckets;
		std::atomic<uint64_t> m_QueryAnswers{0};
	};
}
