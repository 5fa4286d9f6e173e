#include "Multiplayer/QuillonGameProtocolHandler.h"

#include "Network/NetEvents.h"
#include "Network/Packet.h"
#include "Network/TrafficCounters.h"

namespace Vantor3D
{
	bool CQuillonGameProtocolHandler::HandleDatagram(CNetSocket* pSocket)
	{
		size_t length = 0;
		const uint8_t* data = pSocket->GetData(length);
		if (length < 2 || data[0] != kQueryMarkerByte || data[1] != kQueryMarkerByte)
			return false;
		tQueryRequest request;
		if (!ParseQueryRequest(data, length, request))
			return true;
		Packet answer;
		{
			std::lock_guard lock(m_SnapshotLock);
			if (!WriteQueryAnswer(&answer, request, m_Snapshot))
				return true;
		}
		pSocket->Send(&answer);
		if (m_pTraffic)
			m_pTraffic->CountQueryAnswer();
		return true;
	}
}
