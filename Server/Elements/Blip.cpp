#include "Blip.h"

#include "RecordStream.h"

namespace Vantor3D
{
	CServerBlip::CServerBlip(CNetObjectMgr* pManager) : CNetObject(pManager, ELEMENT_BLIP)
	{
		SetFlag(NETOBJECT_FIND_SYNCER, false);
		SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
		SetFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED, true);
	}

	bool CServerBlip::SetPosition(const CVector3D& position)
	{
		m_Record.m_Position = position;
		return true;
	}

	bool CServerBlip::GetPosition(CVector3D& position)
	{
		CNetObject* pParent = GetParent();
		if (pParent && pParent->IsType(ELEMENT_TRANSFORMABLE))
			return pParent->GetPosition(position);
		position = m_Record.m_Position;
		return true;
	}

	bool CServerBlip::WriteCreatePacket(Stream* pStream)
	{
		CRecordWriter writer(pStream);
		tBlipCreateRecord record = m_Record;
		GetPosition(record.m_Position);
		return CNetObject::WriteCreatePacket(pStream) && record.Write(writer);
	}

	bool CServerBlip::ReadCreatePacket(Stream* pStream)
	{
		if (!CNetObject::ReadCreatePacket(pStream))
			return false;
		CRecordReader reader(pStream);
		tBlipCreateRecord record;
		if (!record.Read(reader))
			return false;
		m_Record = record;
		return true;
	}

	bool CServerBlip::WriteSyncPacket(Stream* pStream)
	{
		CRecordWriter writer(pStream);
		CVector3D position;
		GetPosition(position);
		return CNetObject::WriteSyncPacket(pStream) && writer.Vector(position);
	}

	bool CServerBlip::ReadSyncPacket(Stream* pStream)
	{
		if (!CNetObject::ReadSyncPacket(pStream))
			return false;
		CRecordReader reader(pStream);
		CVector3D position;
		if (!reader.Vector(position))
			return false;
		if (!GetParent())
			m_Record.m_Position = position;
		return true;
	}
}
