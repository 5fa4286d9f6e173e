#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>

#include "BotLoad.h"
#include "BotMeasure.h"

using namespace Vantor3D;

namespace
{
	constexpr int32_t kGame = 1;
}

TEST(BotLoad, TheGridGivesEachInnerBotTheAskedNeighbours)
{
	// A bot in the middle of the grid sees exactly the asked number; bots at the edges fewer.
	struct tCase
	{
		size_t bots;
		unsigned long neighbours;
		size_t middle;
		size_t expected;
	} cases[] = {{25, 8, 12, 8}, {49, 4, 24, 4}, {81, 12, 40, 12}, {9, 0, 4, 0}};
	for (const tCase& test : cases)
	{
		CLoadGrid grid(test.bots, test.neighbours);
		std::vector<bool> present(test.bots, true);
		EXPECT_EQ(grid.CountNeighbours(test.middle, present), test.expected) << test.bots << " bots, " << test.neighbours;
		EXPECT_LT(grid.CountNeighbours(0, present), test.expected + 1);
		present[test.middle + 1] = false;
		if (test.expected > 0)
			EXPECT_EQ(grid.CountNeighbours(test.middle, present), test.expected - 1);
	}
}

TEST(BotLoad, TheStampTravelsInThePlayerRecord)
{
	tLoadStamp sent{123456789012345ull, 77};
	std::vector<uint8_t> record = WriteLoadRecord({12.5f, -3.0f, 0.0f}, sent, kGame);
	ASSERT_FALSE(record.empty());
	tLoadStamp read;
	ASSERT_TRUE(ReadLoadRecord(record, kGame, read));
	EXPECT_EQ(read.m_ulSentMicroseconds, sent.m_ulSentMicroseconds);
	EXPECT_EQ(read.m_uiSequence, sent.m_uiSequence);

	// A record cut short, one with a byte too many, and a player's record that is not the
	// tool's are not stamps.
	std::vector<uint8_t> shorter(record.begin(), record.end() - 1);
	std::vector<uint8_t> longer = record;
	longer.push_back(0);
	std::vector<uint8_t> foreign = record;
	for (size_t i = 0; i + sizeof(kLoadRecordMarker) <= foreign.size(); ++i)
	{
		if (memcmp(foreign.data() + i, &kLoadRecordMarker, sizeof(kLoadRecordMarker)) == 0)
			foreign[i] ^= 0xFF;
	}
	for (const auto& bad : {shorter, longer, foreign})
		EXPECT_FALSE(ReadLoadRecord(bad, kGame, read));
}

TEST(BotMeasure, PercentilesReadTheSamplesTheyStandFor)
{
	CDurationHistogram histogram;
	EXPECT_EQ(histogram.GetPercentile(0.99), 0u);
	for (uint64_t value = 1; value <= 1000; ++value)
		histogram.Add(value);
	EXPECT_EQ(histogram.GetCount(), 1000u);
	EXPECT_EQ(histogram.GetMaximum(), 1000u);
	// Exact below 64; within the bucket width (1/64 of the power of two) above, never lower.
	struct tCase
	{
		double fraction;
		uint64_t exact;
	} cases[] = {{0.01, 10}, {0.05, 50}, {0.5, 500}, {0.9, 900}, {0.99, 990}, {1.0, 1000}};
	for (const tCase& test : cases)
	{
		uint64_t value = histogram.GetPercentile(test.fraction);
		EXPECT_GE(value, test.exact) << test.fraction;
		EXPECT_LE(static_cast<double>(value), std::ceil(static_cast<double>(test.exact) * (1.0 + 1.0 / 64.0)))
			<< test.fraction;
	}
	// Very long durations land in the last buckets without overflowing.
	histogram.Add(uint64_t{1} << 62);
	EXPECT_EQ(histogram.GetPercentile(1.0), uint64_t{1} << 62);
}

TEST(BotMeasure, SamplesTheCallingProcess)
{
	tProcessSample sample;
	ASSERT_TRUE(SampleProcess(getpid(), sample));
	EXPECT_GT(sample.m_ulResidentKiB, 0u);
	EXPECT_GE(sample.m_ulPeakResidentKiB, sample.m_ulResidentKiB);
	EXPECT_FALSE(SampleProcess(0, sample));
}
