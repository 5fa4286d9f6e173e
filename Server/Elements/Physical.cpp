/*
 * Syncs a moving entity by appending a physical sync record (transform, velocity, turn velocity)
 * after the base net object's sync data. Reading applies the record only when both parts have been
 * read, so a short packet changes nothing here.
 */
#include "Physical.h"

#include "Engine/RecordStream.h"

namespace Vantor3D
{
	void CServerPhysical::SetPhysicalSyncRecord(const tPhysicalSyncRecord& record)
	{
		m_Transform = record.m_Transform;
		m_Velocity = record.m_Velocity;
		m_TurnVelocity = record.m_TurnVelocity;
	}

	bool CServerPhysical::WriteSyncPacket(Stream* pStream)
	{
		return CNetObject::WriteSyncPacket(pStream) && WriteRecord(pStream, GetPhysicalSyncRecord());
	}

	bool CServerPhysical::ReadSyncPacket(Stream* pStream)
	{
		tPhysicalSyncRecord record;
		if (!CNetObject::ReadSyncPacket(pStream) || !ReadRecord(pStream, record))
			return false;
		SetPhysicalSyncRecord(record);
		return true;
	}
}
