#include "BotMeasure.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace Vantor3D
{
	size_t CDurationHistogram::GetBucket(uint64_t value)
	{
		if (value < kSubBuckets)
			return static_cast<size_t>(value);
		int exponent = 63 - std::countl_zero(value); // at least 6
		return static_cast<size_t>(exponent - 5) * kSubBuckets + ((value >> (exponent - 6)) & (kSubBuckets - 1));
	}

	uint64_t CDurationHistogram::GetBucketValue(size_t bucket)
	{
		if (bucket < kSubBuckets)
			return bucket;
		int exponent = static_cast<int>(bucket / kSubBuckets) + 5;
		uint64_t mantissa = kSubBuckets + bucket % kSubBuckets;
		// The top of the bucket: a percentile never reads lower than the samples it stands for.
		return ((mantissa + 1) << (exponent - 6)) - 1;
	}

	void CDurationHistogram::Add(uint64_t microseconds)
	{
		++m_Counts[GetBucket(microseconds)];
		++m_ulCount;
		if (microseconds > m_ulMaximum)
			m_ulMaximum = microseconds;
	}

	uint64_t CDurationHistogram::GetPercentile(double fraction) const
	{
		if (m_ulCount == 0)
			return 0;
		auto rank = static_cast<uint64_t>(fraction * static_cast<double>(m_ulCount));
		if (rank < 1)
			rank = 1;
		uint64_t seen = 0;
		for (size_t bucket = 0; bucket < kBucketCount; ++bucket)
		{
			seen += m_Counts[bucket];
			if (seen >= rank)
				return std::min(GetBucketValue(bucket), m_ulMaximum);
		}
		return m_ulMaximum;
	}

	bool SampleProcess(pid_t pid, tProcessSample& sample)
	{
		std::string folder = "/proc/" + std::to_string(pid);
		std::ifstream stat(folder + "/stat");
		std::string line;
		if (!std::getline(stat, line))
			return false;
		// The command name may hold spaces and parentheses: the fields start after the last ')'.
		size_t close = line.rfind(')');
		if (close == std::string::npos)
			return false;
		std::istringstream fields(line.substr(close + 1));
		std::string field;
		unsigned long long userTicks = 0, systemTicks = 0;
		// State is the first field after the name; user and system time are the 12th and 13th.
		for (int i = 0; i < 11 && fields >> field; ++i)
			;
		if (!(fields >> userTicks >> systemTicks))
			return false;
		sample.m_dCpuSeconds = static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
		std::ifstream status(folder + "/status");
		while (std::getline(status, line))
		{
			std::istringstream words(line);
			std::string key;
			uint64_t kib = 0;
			if (!(words >> key >> kib))
				continue;
			if (key == "VmRSS:")
				sample.m_ulResidentKiB = kib;
			else if (key == "VmHWM:")
				sample.m_ulPeakResidentKiB = kib;
		}
		return true;
	}

	double GetOwnCpuSeconds()
	{
		rusage usage{};
		getrusage(RUSAGE_SELF, &usage);
		auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
		return seconds(usage.ru_utime) + seconds(usage.ru_stime);
	}

	void PrintFigures(const std::vector<tFigure>& figures, bool json)
	{
		if (json)
			fputs("{", stdout);
		for (size_t i = 0; i < figures.size(); ++i)
		{
			if (json)
				printf("%s\"%s\": %.6g", i == 0 ? "" : ", ", figures[i].m_Name, figures[i].m_dValue);
			else
				printf("%s: %.6g\n", figures[i].m_Name, figures[i].m_dValue);
		}
		if (json)
			fputs("}\n", stdout);
		fflush(stdout);
	}
}
