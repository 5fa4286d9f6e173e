/*
 * Tests for CFrameClock, which is set up with a starting tick count and a tick frequency. Advance
 * is then given absolute tick readings, and GetDelta and GetInfo report the frame's delta and how
 * many fixed 1/60 s steps it holds. The tests show that a frame's delta is clamped to 0.0625 s
 * before the time scale multiplies it. They also show that the part of a step left over carries
 * into later frames.
 */
#include <gtest/gtest.h>

#include "Engine/FrameTime.h"

using namespace Vantor3D;

namespace
{
	constexpr uint64_t kFrequency = 1000000; // microsecond ticks

	uint64_t Seconds(double seconds)
	{
		// Truncates to whole microsecond ticks, so 0.02 s becomes 20000 ticks at this frequency.
		return static_cast<uint64_t>(seconds * kFrequency);
	}
}

TEST(FrameClock, StartsWithAnEmptyFrame)
{
	CFrameClock clock;
	clock.Initialise(Seconds(5), kFrequency);
	FrameTimeInfo info = clock.GetInfo();
	// Before the first Advance there is no measured frame, so no steps and a zero delta, whatever
	// the starting tick.
	EXPECT_EQ(info.m_uiSteps, 0u);
	EXPECT_DOUBLE_EQ(info.m_dFixedStep, 1.0 / 60.0);
	EXPECT_DOUBLE_EQ(info.m_dDelta, 0.0);
}

TEST(FrameClock, ShortFrameIsMeasuredAsItWas)
{
	CFrameClock clock;
	clock.Initialise(0, kFrequency);
	clock.Advance(Seconds(0.02));
	EXPECT_NEAR(clock.GetDelta(), 0.02, 1e-9);
	EXPECT_EQ(clock.GetInfo().m_uiSteps, 1u);
}

TEST(FrameClock, LongFrameAdvancesOnlyASixteenthOfASecond)
{
	CFrameClock clock;
	clock.Initialise(0, kFrequency);
	clock.Advance(Seconds(0.5));
	// Half a second is cut down to the 0.0625 s limit, so one stalled frame cannot run unbounded
	// simulation.
	EXPECT_DOUBLE_EQ(clock.GetDelta(), 0.0625);
	// 0.0625 s holds three whole steps of 1/60 s.
	EXPECT_EQ(clock.GetInfo().m_uiSteps, 3u);
}

TEST(FrameClock, TimeScaleAppliesAfterTheClamp)
{
	CFrameClock clock;
	clock.Initialise(0, kFrequency);
	clock.SetTimeScale(2.0);
	clock.Advance(Seconds(1.0));
	// One second clamps to 0.0625 first and is then doubled to 0.125, rather than doubled to 2 s
	// and clamped.
	EXPECT_DOUBLE_EQ(clock.GetDelta(), 0.125);
}

TEST(FrameClock, StepsCarryTheRemainderToLaterFrames)
{
	CFrameClock clock;
	clock.Initialise(0, kFrequency);
	// Eleven frames of 1/100 s hold six whole steps of 1/60 s in all.
	uint32_t steps = 0;
	for (int frame = 1; frame <= 11; ++frame)
	{
		// Advance takes a tick reading, not a duration, so reading frame*0.01 s makes each frame
		// 0.01 s after the one before. The 0.11 s in all divided by 1/60 gives 6.6, so six steps.
		clock.Advance(Seconds(frame * 0.01));
		steps += clock.GetInfo().m_uiSteps;
	}
	EXPECT_EQ(steps, 6u);
}

TEST(FrameClock, EachFrameIsMeasuredFromThePreviousOne)
{
	CFrameClock clock;
	clock.Initialise(Seconds(10), kFrequency);
	// Only the gap between the last two readings, 10.04 minus 10.03, counts; the starting reading
	// of 10 s is no longer used.
	clock.Advance(Seconds(10.03));
	clock.Advance(Seconds(10.04));
	EXPECT_NEAR(clock.GetDelta(), 0.01, 1e-9);
}
