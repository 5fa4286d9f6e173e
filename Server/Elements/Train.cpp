/*
 * Extends the vehicle create record with a flags byte and a track number, and replaces the vehicle
 * sync with a train sync record of flags, physical state, track position and speed. Both sync
 * methods call CNetObject directly, so the vehicle layer's sync record is neither written nor read
 * for a train. GetFlagsByte packs the four flag booleans into a single byte for both packets.
 */
#include "Train.h"

#include "Engine/RecordStream.h"

namespace Vantor3D
{
	CServerTrain::CServerTrain(CNetObjectMgr* pManager, IElementWorld* pWorld)
		: CServerVehicle(pManager, pWorld, ELEMENT_TRAIN)
	{
		SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
		SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
	}

	uint8_t CServerTrain::GetFlagsByte() const
	{
		uint8_t flags = 0;
		// Example: a derailed train with headlights on and the other flags off packs to
		// FLAG_DERAILED | FLAG_HEADLIGHTS.
		flags |= m_bTrainFlag ? tTrainCreateRecord::FLAG_TRAIN : 0;
		flags |= m_bDerailed ? tTrainCreateRecord::FLAG_DERAILED : 0;
		flags |= m_bHeadlights ? tTrainCreateRecord::FLAG_HEADLIGHTS : 0;
		flags |= m_bTaillights ? tTrainCreateRecord::FLAG_TAILLIGHTS : 0;
		return flags;
	}

	bool CServerTrain::WriteCreatePacket(Stream* pStream)
	{
		return CNetObject::WriteCreatePacket(pStream) &&
			WriteRecord(pStream, tTrainCreateRecord{GetVehicleCreateRecord(), GetFlagsByte(), m_ucTrack});
	}

	bool CServerTrain::ReadCreatePacket(Stream* pStream)
	{
		tTrainCreateRecord record;
		if (!CNetObject::ReadCreatePacket(pStream) || !ReadRecord(pStream, record))
			return false;
		SetVehicleCreateRecord(record.m_Vehicle);
		// Each flag bit is read on its own, so bits outside the four known ones are dropped.
		m_bTrainFlag = (record.m_ucFlags & tTrainCreateRecord::FLAG_TRAIN) != 0;
		m_bDerailed = (record.m_ucFlags & tTrainCreateRecord::FLAG_DERAILED) != 0;
		m_bHeadlights = (record.m_ucFlags & tTrainCreateRecord::FLAG_HEADLIGHTS) != 0;
		m_bTaillights = (record.m_ucFlags & tTrainCreateRecord::FLAG_TAILLIGHTS) != 0;
		m_ucTrack = record.m_ucTrack;
		return true;
	}

	bool CServerTrain::WriteSyncPacket(Stream* pStream)
	{
		return CNetObject::WriteSyncPacket(pStream) &&
			WriteRecord(pStream, tTrainSyncRecord{GetFlagsByte(), GetPhysicalSyncRecord(), m_fTrackPosition, m_fSpeed});
	}

	bool CServerTrain::ReadSyncPacket(Stream* pStream)
	{
		// Prefilled with the current values; nothing is applied unless both reads succeed.
		tTrainSyncRecord record{0, GetPhysicalSyncRecord(), m_fTrackPosition, m_fSpeed};
		if (!CNetObject::ReadSyncPacket(pStream) || !ReadRecord(pStream, record))
			return false;
		// Of the flags, a syncer reports only whether the train left its track.
		m_bDerailed = record.IsDerailed();
		// The derailed flag, the physical state, the track position and speed are taken together,
		// and the track number and other flags stay as set.
		SetPhysicalSyncRecord(record.m_Physical);
		m_fTrackPosition = record.m_fTrackPosition;
		m_fSpeed = record.m_fSpeed;
		return true;
	}
}
