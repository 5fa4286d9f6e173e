/*
 * Answers query-protocol datagrams that arrive on the game socket. HandleDatagram recognises them
 * by the marker pair and parses the request. Under m_Lock it then admits the source, writes the
 * answer from m_Snapshot within a size limit and charges its bytes to m_AnswerBytes. It sends only
 * after the lock is released.
 */
#include "Multiplayer/QuillonGameProtocolHandler.h"

#include <arpa/inet.h>

#include <algorithm>

#include "Network/NetEvents.h"
#include "Network/Packet.h"
#include "Network/TrafficCounters.h"

namespace Vantor3D
{
	namespace
	{
		bool IsLoopback(uint32_t address)
		{
			constexpr uint32_t kLoopbackNetwork = 127;
			return ntohl(address) >> 24 == kLoopbackNetwork;
		}
	}

	bool CQuillonGameProtocolHandler::HandleDatagram(CNetSocket* pSocket, uint64_t nowMilliseconds)
	{
		size_t length = 0;
		const uint8_t* data = pSocket->GetData(length);
		// Only a datagram without the marker pair is reported as not handled; every outcome below
		// returns true.
		if (length < 2 || data[0] != kQueryMarkerByte || data[1] != kQueryMarkerByte)
			return false;
		tQueryRequest request;
		if (!ParseQueryRequest(data, length, request))
			return true;
		uint32_t source = pSocket->GetSourceAddress();
		bool loopback = IsLoopback(source);
		Packet answer;
		{
			std::lock_guard lock(m_Lock);
			// Loopback sources skip the per-source allowance, the shared byte allowance and the
			// size cap.
			if (!loopback && !AdmitSource(source, nowMilliseconds))
				return true;
			// Senders that are neither loopback nor known clients get at most
			// kUnverifiedAnswerFactor times the request's own length.
			size_t limit = loopback || IsClientAddress(source) ? kMaximumQueryAnswer : kUnverifiedAnswerFactor * length;
			if (!WriteQueryAnswer(&answer, request, m_Snapshot, limit) ||
				(!loopback && !m_AnswerBytes.Take(nowMilliseconds, answer.GetSize())))
				return true;
		}
		pSocket->Send(&answer);
		if (m_pTraffic)
			m_pTraffic->CountQueryAnswer();
		return true;
	}

	bool CQuillonGameProtocolHandler::AdmitSource(uint32_t address, uint64_t nowMilliseconds)
	{
		auto found = m_Sources.find(address);
		if (found == m_Sources.end())
		{
			// A source whose allowance has refilled is remembered no longer: it would start
			// afresh anyway.
			if (m_Sources.size() >= kMaximumTrackedSources)
				std::erase_if(m_Sources, [nowMilliseconds](auto& entry) { return entry.second.IsFull(nowMilliseconds); });
			if (m_Sources.size() >= kMaximumTrackedSources)
				return false;
			// HandleDatagram calls this with m_Lock held; each new source starts with its own
			// allowance.
			found = m_Sources.emplace(address, CRateLimit(kAnswersPerSourcePerSecond, kAnswerBurstPerSource)).first;
		}
		return found->second.Take(nowMilliseconds);
	}

	bool CQuillonGameProtocolHandler::IsClientAddress(uint32_t address) const
	{
		const std::vector<uint32_t>& clients = m_Snapshot.m_ClientAddresses;
		// A linear search over the snapshot's client addresses.
		return std::find(clients.begin(), clients.end(), address) != clients.end();
	}
}
