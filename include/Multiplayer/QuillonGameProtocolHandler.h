#pragma once

#include <mutex>

#include "Engine/Threading.h"
#include "Multiplayer/QueryProtocol.h"

namespace Vantor3D
{
	class CNetSocket;
	class CTrafficCounters;

	// Answers server-browser queries. Datagrams may arrive on the network thread, so answers
	// come from a snapshot that the main thread refreshes once per frame.
	class CQuillonGameProtocolHandler
	{
	public:
		// True when the datagram was a query (whether or not it got an answer), so the
		// transport keeps it from ENet.
		bool HandleDatagram(CNetSocket* pSocket);
		// Every answer sent is counted there (not owned; null counts nothing). Set before the
		// transport starts.
		void SetTrafficCounters(CTrafficCounters* pCounters) { m_pTraffic = pCounters; }

		// Calls fill with the snapshot under the snapshot lock.
		template<class Fill>
		void RefreshSnapshot(Fill&& fill)
		{
			std::lock_guard lock(m_SnapshotLock);
			fill(m_Snapshot);
		}

	private:
		CLockable m_SnapshotLock; // guards m_Snapshot
		tQuerySnapshot m_Snapshot;
		CTrafficCounters* m_pTraffic = nullptr;
	};
}
