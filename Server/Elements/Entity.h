#pragma once

#include <cstdint>

#include "ElementRecords.h"
#include "Engine/Mathematics/Matrix4x4.h"
#include "Multiplayer/NetObject.h"

namespace Vantor3D
{
	class IElementWorld;

	// An element with a transform and a model: the base of buildings, objects, vehicles,
	// trains, peds and players. Transform rows are right, forward, up and position; the up
	// axis is z and angles are radians, counter-clockwise about it.
	class CServerEntity : public CNetObject
	{
	public:
		// pWorld may be null: the records are then those of the titles other than the fourth,
		// and vehicles have no colour tables.
		CServerEntity(CNetObjectMgr* pManager, IElementWorld* pWorld, int32_t type = ELEMENT_ENTITY);

		virtual void SetHeading(float heading);
		// The angle of the right row in the ground plane.
		virtual float GetHeading();
		// Message 105 to the clients that have the element, once it is registered.
		virtual void SetModelIndex(int32_t model);

		// Sets the position row; clients learn it from the next record.
		bool SetPosition(const CVector3D& position) override;
		bool GetPosition(CVector3D& position) override;
		// Rebuilds the rotation rows from Euler angles (x, y, z), keeping the position.
		bool SetRotation(const CVector3D& rotation) override;
		bool GetRotation(CVector3D& rotation) override;

		bool WriteCreatePacket(Stream* pStream) override;
		bool ReadCreatePacket(Stream* pStream) override;
		bool WriteSyncPacket(Stream* pStream) override;
		bool ReadSyncPacket(Stream* pStream) override;

		int32_t GetModelIndex() const { return m_iModel; }
		// Message 150 to the clients that have the element, once it is registered.
		void SetInterior(uint8_t interior);
		uint8_t GetInterior() const { return m_ucInterior; }
		const CMatrix4x4& GetMatrix() const { return m_Transform; }
		void SetMatrix(const CMatrix4x4& transform) { m_Transform = transform; }
		uint8_t GetCreationKind() const { return m_ucCreationKind; }
		void SetCreationKind(uint8_t kind) { m_ucCreationKind = kind; }
		// The client's own id of an element it reported itself; never sent.
		int32_t GetLocalId() const { return m_iLocalId; }
		void SetLocalId(int32_t id) { m_iLocalId = id; }
		int32_t GetGame() const;

	protected:
		// The rotation rows of a turn by angle about the up axis; the position stays.
		void SetRotationAboutUp(float angle);
		tEntityCreateRecord GetEntityCreateRecord() const { return {m_iModel, m_ucInterior, m_ucCreationKind}; }
		void SetEntityCreateRecord(const tEntityCreateRecord& record);
		bool IsRegistered() const { return HasFlag(NETOBJECT_REGISTERED); }

		IElementWorld* m_pWorld;
		CMatrix4x4 m_Transform;
		int32_t m_iModel = -1;
		uint8_t m_ucInterior = 0;
		uint8_t m_ucCreationKind = 0;
		int32_t m_iLocalId = -1;
	};
}
