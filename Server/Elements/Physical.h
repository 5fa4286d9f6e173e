#pragma once

#include "Entity.h"

namespace Vantor3D
{
	// An entity that moves: objects, vehicles, trains, peds and players.
	class CServerPhysical : public CServerEntity
	{
	public:
		CServerPhysical(CNetObjectMgr* pManager, IElementWorld* pWorld, int32_t type = ELEMENT_PHYSICAL)
			: CServerEntity(pManager, pWorld, type)
		{
		}

		// The transform, the velocity and the turn velocity.
		bool WriteSyncPacket(Stream* pStream) override;
		bool ReadSyncPacket(Stream* pStream) override;

		const CVector3D& GetVelocity() const { return m_Velocity; }
		void SetVelocity(const CVector3D& velocity) { m_Velocity = velocity; }
		const CVector3D& GetTurnVelocity() const { return m_TurnVelocity; }
		void SetTurnVelocity(const CVector3D& velocity) { m_TurnVelocity = velocity; }

	protected:
		tPhysicalSyncRecord GetPhysicalSyncRecord() const { return {m_Transform, m_Velocity, m_TurnVelocity}; }
		void SetPhysicalSyncRecord(const tPhysicalSyncRecord& record);

		CVector3D m_Velocity;
		CVector3D m_TurnVelocity;
	};
}
