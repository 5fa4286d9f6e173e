#pragma once

#include <cstdint>

namespace Vantor3D
{
	// A token bucket: up to burst actions at once, refilled at perSecond actions a second. The
	// caller passes the time (milliseconds on any monotonic clock), so one bucket serves a
	// frame loop and a network thread alike and tests need no clock.
	class CRateLimit
	{
	public:
		// A new bucket is full.
		CRateLimit(uint32_t perSecond, uint32_t burst)
			: m_ulPerSecond(perSecond), m_ulCapacity(uint64_t{burst} * kScale), m_ulTokens(m_ulCapacity)
		{
		}

		// Takes cost actions' worth; false, taking nothing, when the bucket does not hold them.
		bool Take(uint64_t nowMilliseconds, uint64_t cost = 1);
		// Whether the bucket has refilled completely: a full bucket remembers nothing.
		bool IsFull(uint64_t nowMilliseconds) const;

	private:
		// Tokens are counted in thousandths, so that a refill of perSecond a second is whole per
		// millisecond.
		static constexpr uint64_t kScale = 1000;

		// The tokens the bucket would hold now.
		uint64_t TokensAt(uint64_t nowMilliseconds) const;
		void Refill(uint64_t nowMilliseconds);

		uint64_t m_ulPerSecond;
		uint64_t m_ulCapacity;
		uint64_t m_ulTokens;
		uint64_t m_ulLast = 0;
		bool m_bStarted = false;
	};
}
