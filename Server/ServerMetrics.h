#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Network/MetricsEndpoint.h"
#include "Network/TrafficCounters.h"

namespace Vantor3D
{
	class CBaseServer;

	// The operator's metrics, served at "/metrics" of the HTTP server in the Prometheus text
	// format when the configuration turns them on. The hot paths only count: the transport
	// and the query handler into the traffic counters, script entries into the scripting
	// host's script time, the main loop into the frame histogram here. The text is written on
	// the main thread when a request asks for it, so no other thread reads server state.
	class CServerMetrics
	{
	public:
		// Upper bounds of the frame time histogram's buckets, in seconds, around the pause of
		// 5 ms a busy frame ends with.
		static constexpr std::array<double, 10> kFrameBuckets = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.25,
			1.0};

		explicit CServerMetrics(CBaseServer& server) : m_Server(server) {}
		CServerMetrics(const CServerMetrics&) = delete;
		CServerMetrics& operator=(const CServerMetrics&) = delete;

		// Starts counting and serves the metrics from the server's HTTP server, to requests
		// carrying token when it is not empty. Before the network and the HTTP server start.
		void Enable(const std::string& token);
		bool IsEnabled() const { return m_pEndpoint != nullptr; }
		CMetricsEndpoint* GetEndpoint() const { return m_pEndpoint.get(); }
		CTrafficCounters& GetTraffic() { return m_Traffic; }

		// Main thread, after each frame: the frame's busy time in counter ticks; answers the
		// requests that wait.
		void EndFrame(uint64_t ticks);
		// The main loop is over; requests are no longer answered.
		void Close();

		// The whole exposition text, from the server's state as it is now.
		std::string Write() const;

	private:
		void WriteGauges(std::string& text) const;
		void WriteFrames(std::string& text) const;
		void WriteTraffic(std::string& text) const;
		void WriteScriptTime(std::string& text) const;

		CBaseServer& m_Server;
		std::unique_ptr<CMetricsEndpoint> m_pEndpoint;
		CTrafficCounters m_Traffic;
		// Main thread only: frames per bucket (the last one past every bound), their total.
		std::array<uint64_t, kFrameBuckets.size() + 1> m_FrameBuckets{};
		uint64_t m_uiFrameTicks = 0;
	};
}
