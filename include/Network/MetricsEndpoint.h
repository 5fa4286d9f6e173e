#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Engine/Hash.h"

namespace Vantor3D
{
	// Where the HTTP server's threads and the main thread meet for "/metrics": a request asks,
	// and the main thread, which alone may read server state, writes the answer at the end of
	// its next frame. Requests that wait together share one answer, so a flood of requests
	// costs the main loop at most one answer per frame.
	class CMetricsEndpoint
	{
	public:
		// A request whose answer has not come by then (a main loop stuck in a script, or
		// stopping) is answered 503 instead.
		static constexpr std::chrono::milliseconds kAnswerWait{2000};

		// An empty token lets every request read the metrics; otherwise only a request that
		// carries it as a bearer token may.
		explicit CMetricsEndpoint(const std::string& token);
		CMetricsEndpoint(const CMetricsEndpoint&) = delete;
		CMetricsEndpoint& operator=(const CMetricsEndpoint&) = delete;

		// The value of a request's Authorization header (null without one) carries the token.
		// Only digests of the two are compared, in constant time, so neither the time taken
		// nor the token's length tells a guesser anything.
		bool IsAuthorised(const char* authorization) const;

		// HTTP threads: waits for the main thread's next answer; false when none came in time
		// or the endpoint is closed.
		bool Request(std::string& text);

		// Main thread, once a frame: whether a request waits (one relaxed load)...
		bool IsRequested() const { return m_bRequested.load(std::memory_order_relaxed); }
		// ...and, when one does, answers every request that waits now with the text write
		// builds.
		void Answer(const std::function<std::string()>& write);
		// The main loop is over: waiting and later requests give up at once.
		void Close();

	private:
		bool m_bHasToken;
		CSHA256::Digest m_TokenDigest{};
		std::atomic<bool> m_bRequested{false};
		std::mutex m_Lock; // guards everything below
		std::condition_variable m_Answered;
		uint64_t m_uiAsked = 0;    // requests made so far
		uint64_t m_uiAnswered = 0; // requests made before the latest answer was begun
		std::string m_Text;
		bool m_bClosed = false;
	};
}
