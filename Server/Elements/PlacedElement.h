#pragma once

#include "Engine/RecordStream.h"
#include "Multiplayer/NetObject.h"

namespace Vantor3D
{
	// A light element at a position of its own, sent once in its create record and never
	// synced: markers and pickups. Record holds the position and the kind's fields.
	template<class Record>
	class CPlacedElement : public CNetObject
	{
	public:
		CPlacedElement(CNetObjectMgr* pManager, int32_t type) : CNetObject(pManager, type)
		{
			SetFlag(NETOBJECT_FIND_SYNCER, false);
			SetFlag(NETOBJECT_SEND_SYNC, false);
			SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
		}

		bool SetPosition(const CVector3D& position) override
		{
			m_Record.m_Position = position;
			return true;
		}

		bool GetPosition(CVector3D& position) override
		{
			position = m_Record.m_Position;
			return true;
		}

		bool WriteCreatePacket(Stream* pStream) override
		{
			return CNetObject::WriteCreatePacket(pStream) && WriteRecord(pStream, m_Record);
		}

		bool ReadCreatePacket(Stream* pStream) override
		{
			Record record;
			if (!CNetObject::ReadCreatePacket(pStream) || !ReadRecord(pStream, record))
				return false;
			m_Record = record;
			return true;
		}

	protected:
		Record m_Record;
	};
}
