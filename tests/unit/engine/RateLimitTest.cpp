// The token bucket behind every per-client and per-address limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Engine/RateLimit.h"

using namespace Vantor3D;

namespace
{
	// One step: at this time, try to take this much; whether it is granted.
	struct tStep
	{
		// Milliseconds: at 10 a second, one token is back after 100.
		uint64_t m_ulTime;
		// Tokens taken in one call; a cost is granted whole or not at all.
		uint64_t m_ulCost;
		bool m_bGranted;
	};

	struct tCase
	{
		const char* m_Name;
		// Tokens added per second, and the bucket's capacity. The bucket starts full.
		uint32_t m_uiPerSecond;
		uint32_t m_uiBurst;
		std::vector<tStep> m_Steps;
	};
}

TEST(RateLimit, GrantsTheBurstThenTheRate)
{
	// In "refill", the 2 tokens taken at time 0 empty the bucket. At 99 ms less than a token is
	// back; at 100 ms one is, and taking it leaves too little at 150 ms. By 300 ms two more have
	// accrued.
	const tCase cases[] = {
		{"burst then empty", 10, 3, {{0, 1, true}, {0, 1, true}, {0, 1, true}, {0, 1, false}}},
		// 10 a second: one token every 100 ms.
		{"refill", 10, 2, {{0, 2, true}, {99, 1, false}, {100, 1, true}, {150, 1, false}, {300, 1, true}}},
		{"never above the burst", 10, 2, {{0, 1, true}, {100000, 2, true}, {100000, 1, false}}},
		{"a cost above the burst is never granted", 100, 4, {{0, 5, false}, {0, 4, true}}},
		{"a refused take takes nothing", 1, 3, {{0, 2, true}, {0, 2, false}, {0, 1, true}}},
		{"no refill at zero rate", 0, 1, {{0, 1, true}, {1000000, 1, false}}},
		{"a clock going back refills nothing", 10, 1, {{1000, 1, true}, {500, 1, false}, {1100, 1, true}}},
		{"a huge pause does not overflow", 4000000000u, 5, {{0, 5, true}, {UINT64_MAX / 2, 5, true}}},
	};
	for (const tCase& test : cases)
	{
		CRateLimit limit(test.m_uiPerSecond, test.m_uiBurst);
		for (size_t i = 0; i < test.m_Steps.size(); ++i)
		{
			const tStep& step = test.m_Steps[i];
			// The case name and the step index identify a failing take.
			EXPECT_EQ(limit.Take(step.m_ulTime, step.m_ulCost), step.m_bGranted) << test.m_Name << ", step " << i;
		}
	}
}

TEST(RateLimit, IsFullOnceRefilled)
{
	CRateLimit limit(10, 2);
	EXPECT_TRUE(limit.IsFull(0));
	ASSERT_TRUE(limit.Take(0));
	// At 50 ms, half of the one missing token is back, so the bucket is not full. At 100 ms it is.
	EXPECT_FALSE(limit.IsFull(50));
	EXPECT_TRUE(limit.IsFull(100));
}
