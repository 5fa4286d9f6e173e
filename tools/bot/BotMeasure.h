#pragma once

// What the load, soak and flood runs measure: a histogram of durations and samples of a
// process's CPU time and memory as the kernel reports them.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vantor3D
{
	// Durations in microseconds, 64 buckets per power of two (exact below 64 µs, within about
	// 1.6 % above), so a run of any length keeps a fixed size.
	class CDurationHistogram
	{
	public:
		void Add(uint64_t microseconds);
		uint64_t GetCount() const { return m_ulCount; }
		uint64_t GetMaximum() const { return m_ulMaximum; }
		// The smallest bucket value at or above the fraction (0..1) of the samples; 0 when empty.
		uint64_t GetPercentile(double fraction) const;

	private:
		static constexpr size_t kSubBuckets = 64;
		static constexpr size_t kBucketCount = kSubBuckets * 59;

		static size_t GetBucket(uint64_t value);
		static uint64_t GetBucketValue(size_t bucket);

		std::array<uint64_t, kBucketCount> m_Counts{};
		uint64_t m_ulCount = 0;
		uint64_t m_ulMaximum = 0;
	};

	struct tProcessSample
	{
		double m_dCpuSeconds = 0.0;       // user and system time
		uint64_t m_ulResidentKiB = 0;     // VmRSS
		uint64_t m_ulPeakResidentKiB = 0; // VmHWM, since the process started
	};

	// Reads /proc for the process; false when it is gone or unreadable.
	bool SampleProcess(pid_t pid, tProcessSample& sample);
	// The calling process's own CPU time, to show that a tool is not the bottleneck.
	double GetOwnCpuSeconds();

	// The frame time histogram of a server's /metrics page: each bucket's upper bound in
	// seconds (infinity for the last) with its cumulative count of frames.
	struct tFrameHistogram
	{
		std::vector<std::pair<double, uint64_t>> m_Buckets;
	};
	// Asks http://host:port/metrics (a blocking request of at most a few seconds) and reads its
	// frame time histogram; false when the page cannot be had or holds none.
	bool FetchFrameHistogram(const std::string& host, uint16_t port, tFrameHistogram& histogram);
	// Of the frames counted between two readings of one server: how many, and the upper bound
	// in milliseconds of the bucket holding the fraction (0..1) of them; infinity past every
	// bound, 0 without frames or when the readings do not match.
	double GetFramePercentile(const tFrameHistogram& before, const tFrameHistogram& after, double fraction,
		uint64_t& frames);

	// One figure of a run's report.
	struct tFigure
	{
		const char* m_Name;
		double m_dValue;
	};
	// Prints the figures as "name: value" lines, or as one JSON object on one line.
	void PrintFigures(const std::vector<tFigure>& figures, bool json);
}
