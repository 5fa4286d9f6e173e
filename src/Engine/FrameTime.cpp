/*
 * Turns counter ticks into clamped, time-scaled deltas and counts how many fixed steps each
 * Advance makes due, carrying the remainder over.
 */
#include "Engine/FrameTime.h"

#include <cmath>

namespace Vantor3D
{
	void CFrameClock::Initialise(uint64_t counter, uint64_t frequency)
	{
		m_uiFrequency = frequency != 0 ? frequency : 1;
		m_uiLastCounter = counter;
		m_dAccumulator = 0.0;
		m_uiSteps = 0;
		m_dDelta = 0.0;
	}

	void CFrameClock::Advance(uint64_t counter)
	{
		double elapsed = static_cast<double>(counter - m_uiLastCounter) / static_cast<double>(m_uiFrequency);
		m_uiLastCounter = counter;
		if (elapsed > m_dMaximumDelta)
			elapsed = m_dMaximumDelta;
		m_dDelta = elapsed * m_dTimeScale;
		m_dAccumulator += m_dDelta;
		// Example: with a step of 1/60, an accumulator of 0.01 plus a delta of 0.03 gives 2 steps
		// and leaves about 0.0067.
		double steps = std::floor(m_dAccumulator / m_dFixedStep);
		m_uiSteps = steps > 0.0 ? static_cast<uint32_t>(steps) : 0;
		m_dAccumulator -= m_uiSteps * m_dFixedStep;
	}
}
