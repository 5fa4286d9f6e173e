#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "Engine/RateLimit.h"
#include "Engine/Threading.h"
#include "Multiplayer/QueryProtocol.h"

namespace Vantor3D
{
	class CNetSocket;
	class CTrafficCounters;

	// Answers server-browser queries. Datagrams may arrive on the network thread, so answers
	// come from a snapshot that the main thread refreshes once per frame.
	//
	// A query's source address is not verified, so the server must not become an amplifier
	// aimed at someone else: answers are rate-limited per source address and in total, and an
	// answer to a source that has not shown it receives what is sent to it is at most a fixed
	// multiple of its request. A source has shown that when it is a connected client (its
	// transport handshake needed our replies) or a loopback address (only this host can send
	// from one, and only to itself).
	class CQuillonGameProtocolHandler
	{
	public:
		// True when the datagram was a query (whether or not it got an answer), so the
		// transport keeps it from ENet.
		bool HandleDatagram(CNetSocket* pSocket);
		// Every answer sent is counted there (not owned; null counts nothing). Set before the
		// transport starts.
		void SetTrafficCounters(CTrafficCounters* pCounters) { m_pTraffic = pCounters; }
		// A browser asks once per refresh and retries a few times when an answer is lost.
		static constexpr uint32_t kAnswersPerSourcePerSecond = 2;
		static constexpr uint32_t kAnswerBurstPerSource = 8;
		// All answers together, in bytes a second: whatever the number of spoofed sources, the
		// server reflects no more than this at anyone.
		static constexpr uint32_t kAnswerBytesPerSecond = 256 * 1024;
		static constexpr uint32_t kAnswerBurstBytes = 256 * 1024;
		// Sources remembered at once; when all are busy, new sources get no answer until one
		// has been quiet long enough to be forgotten.
		static constexpr size_t kMaximumTrackedSources = 4096;
		// An unverified source's answer is at most this many times its request: the 12 bytes a
		// browser sends for everything still get 384, the information and the first players.
		static constexpr size_t kUnverifiedAnswerFactor = 32;

		// True when the datagram was a query (whether or not it got an answer), so the
		// transport keeps it from ENet. nowMilliseconds is any monotonic clock's time.
		bool HandleDatagram(CNetSocket* pSocket, uint64_t nowMilliseconds);

		// Calls fill with the snapshot under the lock.
		template<class Fill>
		void RefreshSnapshot(Fill&& fill)
		{
			std::lock_guard lock(m_Lock);
			fill(m_Snapshot);
		}

	private:
		// Whether the source may have one more answer now (under the lock).
		bool AdmitSource(uint32_t address, uint64_t nowMilliseconds);
		bool IsClientAddress(uint32_t address) const;

		CLockable m_Lock; // guards m_Snapshot, m_Sources and m_AnswerBytes
		tQuerySnapshot m_Snapshot;
		CTrafficCounters* m_pTraffic = nullptr;
		std::unordered_map<uint32_t, CRateLimit> m_Sources;
		CRateLimit m_AnswerBytes{kAnswerBytesPerSecond, kAnswerBurstBytes};
	};
}
