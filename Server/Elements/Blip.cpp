/*
 * Keeps a blip's create record, takes its position from a transformable parent while attached, and
 * writes and reads the record and position in create and sync packets after the base net object's
 * part.
 */
#include "Blip.h"

#include "Engine/RecordStream.h"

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
		// Stored even while attached; it shows only once the blip has no transformable parent.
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
		// A copy, so the stored position stays the blip's own while the packet carries the current
		// one.
		tBlipCreateRecord record = m_Record;
		GetPosition(record.m_Position);
		return CNetObject::WriteCreatePacket(pStream) && WriteRecord(pStream, record);
	}

	bool CServerBlip::ReadCreatePacket(Stream* pStream)
	{
		tBlipCreateRecord record;
		if (!CNetObject::ReadCreatePacket(pStream) || !ReadRecord(pStream, record))
			return false;
		m_Record = record;
		return true;
	}

	bool CServerBlip::WriteSyncPacket(Stream* pStream)
	{
		CVector3D position;
		GetPosition(position);
		return CNetObject::WriteSyncPacket(pStream) && CRecordWriter(pStream).Vector(position);
	}

	bool CServerBlip::ReadSyncPacket(Stream* pStream)
	{
		CVector3D position;
		if (!CNetObject::ReadSyncPacket(pStream) || !CRecordReader(pStream).Vector(position))
			return false;
		// The position is always read to keep the stream in step, but any parent, transformable or
		// not, makes the blip discard it.
		if (!GetParent())
			m_Record.m_Position = position;
		return true;
	}
}
