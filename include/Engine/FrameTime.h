#pragma once

#include <cstdint>

namespace Vantor3D
{
	// What per-frame work sees of the frame clock.
	struct FrameTimeInfo
	{
		uint32_t m_uiSteps;  // whole fixed steps contained in this frame
		double m_dFixedStep; // seconds
		double m_dDelta;     // seconds, after clamping and scaling
	};

	// Measures frames on the high-resolution counter. A frame never advances game time by more
	// than kMaximumDelta, however long it really took, so a stall does not make timers and the
	// world clock jump.
	class CFrameClock
	{
	public:
		static constexpr double kFixedStep = 1.0 / 60.0;
		static constexpr double kMaximumDelta = 0.0625;
		// Carried with the clock; the server loop does not consume it.
		static constexpr int32_t kMaximumSteps = 4;

		// Starts measuring at counter, which ticks frequency times per second.
		void Initialise(uint64_t counter, uint64_t frequency);
		// Ends the frame that lasted until counter.
		void Advance(uint64_t counter);

		FrameTimeInfo GetInfo() const { return {m_uiSteps, m_dFixedStep, m_dDelta}; }
		double GetDelta() const { return m_dDelta; }
		double GetTimeScale() const { return m_dTimeScale; }
		void SetTimeScale(double scale) { m_dTimeScale = scale; }

	private:
		double m_dAccumulator = 0.0;
		uint64_t m_uiFrequency = 1;
		uint64_t m_uiLastCounter = 0;
		uint32_t m_uiSteps = 0;
		double m_dFixedStep = kFixedStep;
		double m_dDelta = 0.0;
		double m_dMaximumDelta = kMaximumDelta;
		double m_dTimeScale = 1.0;
	};
}
