#include "Physical.h"

#include "RecordStream.h"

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
		CRecordWriter writer(pStream);
		return CNetObject::WriteSyncPacket(pStream) && GetPhysicalSyncRecord().Write(writer);
	}

	bool CServerPhysical::ReadSyncPacket(Stream* pStream)
	{
		if (!CNetObject::ReadSyncPacket(pStream))
			return false;
		CRecordReader reader(pStream);
		tPhysicalSyncRecord record;
		if (!record.Read(reader))
			return false;
		SetPhysicalSyncRecord(record);
		return true;
	}
}
