#include "Engine/RateLimit.h"

#include <algorithm>

namespace Vantor3D
{
	bool CRateLimit::Take(uint64_t nowMilliseconds, uint64_t cost)
	{
		Refill(nowMilliseconds);
		uint64_t needed = cost * kScale;
		if (m_ulTokens < needed)
			return false;
		m_ulTokens -= needed;
		return true;
	}

	bool CRateLimit::IsFull(uint64_t nowMilliseconds) const
	{
		return TokensAt(nowMilliseconds) == m_ulCapacity;
	}

	uint64_t CRateLimit::TokensAt(uint64_t nowMilliseconds) const
	{
		// A clock that went back, or the first use, refills nothing.
		if (!m_bStarted || nowMilliseconds <= m_ulLast)
			return m_ulTokens;
		uint64_t elapsed = nowMilliseconds - m_ulLast;
		uint64_t room = m_ulCapacity - m_ulTokens;
		// perSecond thousandths of a token per millisecond; a pause long enough to fill the
		// bucket fills it without the product overflowing.
		if (m_ulPerSecond != 0 && elapsed > room / m_ulPerSecond)
			return m_ulCapacity;
		return m_ulTokens + std::min(room, elapsed * m_ulPerSecond);
	}

	void CRateLimit::Refill(uint64_t nowMilliseconds)
	{
		m_ulTokens = TokensAt(nowMilliseconds);
		if (!m_bStarted || nowMilliseconds > m_ulLast)
			m_ulLast = nowMilliseconds;
		m_bStarted = true;
	}
}
