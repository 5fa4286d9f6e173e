/*
 * Holds the measuring tools of the load run, with no state shared between them. A duration
 * histogram keeps log-spaced buckets with a fixed number of steps per power of two. /proc and
 * getrusage give CPU seconds and resident memory for the server and this process. A plain HTTP
 * request reads the server's cumulative frame-time buckets, and the difference between two such
 * reads gives the frame count and percentile bounds over a window. The figures print either one
 * per line or as a single JSON object.
 */
#include "BotMeasure.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace Vantor3D
{
	size_t CDurationHistogram::GetBucket(uint64_t value)
	{
		// Values below kSubBuckets map to themselves, so small durations are exact.
		if (value < kSubBuckets)
			return static_cast<size_t>(value);
		int exponent = 63 - std::countl_zero(value); // at least 6
		// The leading bit picks a group and the next six bits pick the bucket within it. Taking
		// kSubBuckets as 64, as the shift by exponent - 6 assumes, 1000 has exponent 9 and lands
		// in bucket 4 * 64 + (125 & 63) = 317.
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
		// The rank is rounded down but kept at 1 or more. For example, 10 samples at 0.9 look for
		// the 9th, while 0.01 still looks for the 1st.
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
		// The tick counts are in clock ticks, turned into seconds by the system's ticks per
		// second.
		sample.m_dCpuSeconds = static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
		std::ifstream status(folder + "/status");
		// A status file that cannot be read, or lacks these keys, leaves the memory fields as they
		// were and still returns true.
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
		// User plus system time of the whole process, every thread included.
		auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
		return seconds(usage.ru_utime) + seconds(usage.ru_stime);
	}

	namespace
	{
		// How long the metrics request may take: the server answers at the end of a frame.
		constexpr time_t kMetricsTimeoutSeconds = 3;
		constexpr const char* kFrameBucketPrefix = "zelkor_frame_seconds_bucket{le=\"";
	}

	bool FetchFrameHistogram(const std::string& host, uint16_t port, tFrameHistogram& histogram)
	{
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_port = htons(port);
		// Only a numeric IPv4 address is accepted, since inet_pton does no name lookup.
		if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
			return false;
		int socketHandle = socket(AF_INET, SOCK_STREAM, 0);
		if (socketHandle < 0)
			return false;
		timeval timeout{kMetricsTimeoutSeconds, 0};
		setsockopt(socketHandle, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
		setsockopt(socketHandle, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
		std::string request = "GET /metrics HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
		std::string page;
		if (connect(socketHandle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
			send(socketHandle, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
		{
			char buffer[16384];
			// The request asks for the connection to close, so reading stops when the server
			// closes it, on an error, or after three seconds of silence.
			for (ssize_t received; (received = recv(socketHandle, buffer, sizeof(buffer), 0)) > 0;)
				page.append(buffer, static_cast<size_t>(received));
		}
		close(socketHandle);
		// The buckets are cleared even when nothing was received, so a failed fetch never leaves
		// an older histogram behind.
		histogram.m_Buckets.clear();
		std::istringstream lines(page);
		std::string line;
		while (std::getline(lines, line))
		{
			if (line.rfind(kFrameBucketPrefix, 0) != 0)
				continue;
			const char* bound = line.c_str() + strlen(kFrameBucketPrefix);
			const char* labelsEnd = strchr(bound, '}');
			if (!labelsEnd)
				return false;
			// Each line has the form bound, closing brace, count. strtoull skips the space after
			// the brace, and "+Inf" becomes an infinite bound.
			double seconds = strncmp(bound, "+Inf", 4) == 0 ? INFINITY : strtod(bound, nullptr);
			histogram.m_Buckets.emplace_back(seconds, strtoull(labelsEnd + 1, nullptr, 10));
		}
		return !histogram.m_Buckets.empty();
	}

	double GetFramePercentile(const tFrameHistogram& before, const tFrameHistogram& after, double fraction,
		uint64_t& frames)
	{
		frames = 0;
		const auto& from = before.m_Buckets;
		const auto& to = after.m_Buckets;
		// Differing bucket layouts, or a total that went down between the reads, give 0 with
		// frames at 0.
		if (from.size() != to.size() || to.empty() || to.back().second < from.back().second)
			return 0.0;
		// The buckets are cumulative, so the last one, the +Inf bucket, holds the total frame
		// count.
		frames = to.back().second - from.back().second;
		if (frames == 0)
			return 0.0;
		// For example, 1000 frames at 0.99 look for the 990th.
		auto rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(frames))));
		for (size_t bucket = 0; bucket < to.size(); ++bucket)
		{
			if (to[bucket].second - from[bucket].second >= rank)
				return to[bucket].first * 1000.0;
		}
		return INFINITY;
	}

	void PrintFigures(const std::vector<tFigure>& figures, bool json)
	{
		if (json)
			fputs("{", stdout);
		for (size_t i = 0; i < figures.size(); ++i)
		{
			// JSON has no infinity: a figure past every bound is null there.
			if (json && !std::isfinite(figures[i].m_dValue))
				printf("%s\"%s\": null", i == 0 ? "" : ", ", figures[i].m_Name);
			else if (json)
				printf("%s\"%s\": %.6g", i == 0 ? "" : ", ", figures[i].m_Name, figures[i].m_dValue);
			else
				printf("%s: %.6g\n", figures[i].m_Name, figures[i].m_dValue);
		}
		if (json)
			fputs("}\n", stdout);
		// Flushing makes the report appear at once even when stdout is a pipe.
		fflush(stdout);
	}
}
