/*
 * Keeps an element's transform, model, interior and creation kind on the server and moves them
 * over the network. Rotation and position share one 4x4 matrix: rows 0 to 2 hold the rotation and
 * row 3 the position, so each setter writes only its own rows and leaves the other's alone. Model
 * and interior changes go out as messages to the clients holding the element, but only once it is
 * registered. Create packets add the model, interior and kind record after the base object's data,
 * and sync packets add the whole matrix after it; each reader takes the fields in the same order
 * and changes nothing unless every read succeeds.
 */
#include "Entity.h"

#include <cmath>
#include <numbers>

#include "ElementWorld.h"
#include "Engine/BinaryStream.h"
#include "Engine/RecordStream.h"
#include "Multiplayer/GameId.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		// Index of the translation row; SetRotation's loop copies every row below it, so this must
		// stay the last row.
		constexpr int kPositionRow = 3;

		struct tQuaternion
		{
			float w, x, y, z;
		};

		// The rotation of the rows as a unit quaternion. The rows are the transposed form of a
		// column-vector rotation, so element (i, j) of that rotation is m[j][i].
		tQuaternion RowsToQuaternion(const CMatrix4x4& transform)
		{
			auto r = [&](int i, int j) { return transform.m[j][i]; };
			float trace = r(0, 0) + r(1, 1) + r(2, 2);
			tQuaternion q;
			// Take the largest of the four candidates so the division stays well away from 0.
			if (trace > 0.0f)
			{
				// With a positive trace, w is the largest part. For the identity the trace is 3, s
				// = sqrt(4) * 2 = 4, w = 0.25 * 4 = 1, and the three differences are 0, giving (1,
				// 0, 0, 0).
				float s = std::sqrt(trace + 1.0f) * 2.0f;
				q = {0.25f * s, (r(2, 1) - r(1, 2)) / s, (r(0, 2) - r(2, 0)) / s, (r(1, 0) - r(0, 1)) / s};
			}
			else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2))
			{
				// Here x is the largest part. For a half turn about x, the diagonal is (1, -1, -1)
				// and the trace is -1, so s = sqrt(4) * 2 = 4, x = 1 and w = 0.
				float s = std::sqrt(1.0f + r(0, 0) - r(1, 1) - r(2, 2)) * 2.0f;
				q = {(r(2, 1) - r(1, 2)) / s, 0.25f * s, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s};
			}
			else if (r(1, 1) > r(2, 2))
			{
				float s = std::sqrt(1.0f + r(1, 1) - r(0, 0) - r(2, 2)) * 2.0f;
				q = {(r(0, 2) - r(2, 0)) / s, (r(0, 1) + r(1, 0)) / s, 0.25f * s, (r(1, 2) + r(2, 1)) / s};
			}
			else
			{
				float s = std::sqrt(1.0f + r(2, 2) - r(0, 0) - r(1, 1)) * 2.0f;
				q = {(r(1, 0) - r(0, 1)) / s, (r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, 0.25f * s};
			}
			// The result has unit length only when the three rotation rows are orthonormal.
			return q;
		}
	}

	CServerEntity::CServerEntity(CNetObjectMgr* pManager, IElementWorld* pWorld, int32_t type)
		: CNetObject(pManager, type), m_pWorld(pWorld)
	{
		// Every entity kind starts with this flag set; subclasses adjust other flags in their own
		// constructors.
		SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
	}

	int32_t CServerEntity::GetGame() const
	{
		// Without a world, the game is GAME_UNKNOWN.
		return m_pWorld ? m_pWorld->GetGame() : GAME_UNKNOWN;
	}

	void CServerEntity::SetRotationAboutUp(float angle)
	{
		// Writes only the 3x3 rotation block. Column 3 of rows 0 to 2 and the whole position row
		// keep their values. For angle pi/2, row 0 becomes (0, 1, 0) and row 1 becomes (-1, 0, 0).
		float c = std::cos(angle);
		float s = std::sin(angle);
		m_Transform.m[0][0] = c;
		m_Transform.m[0][1] = s;
		m_Transform.m[0][2] = 0.0f;
		m_Transform.m[1][0] = -s;
		m_Transform.m[1][1] = c;
		m_Transform.m[1][2] = 0.0f;
		m_Transform.m[2][0] = 0.0f;
		m_Transform.m[2][1] = 0.0f;
		m_Transform.m[2][2] = 1.0f;
	}

	void CServerEntity::SetHeading(float heading)
	{
		SetRotationAboutUp(heading);
	}

	float CServerEntity::GetHeading()
	{
		// Inverts SetRotationAboutUp: for angle a this is atan2(sin a, cos a), which is a wrapped
		// into (-pi, pi]. So 3pi/2 reads back as -pi/2.
		return std::atan2(m_Transform.m[0][1], m_Transform.m[0][0]);
	}

	void CServerEntity::SetModelIndex(int32_t model)
	{
		m_iModel = model;
		// Before registration only the field changes; clients get the model later through the
		// create record.
		if (!IsRegistered())
			return;
		Packet packet(SERVER_MODEL_CHANGED);
		CBinaryWriter writer(&packet);
		writer.WriteInt32(GetNetworkId());
		writer.WriteInt32(model);
		SendToHolders(&packet);
	}

	void CServerEntity::SetInterior(uint8_t interior)
	{
		m_ucInterior = interior;
		if (!IsRegistered())
			return;
		Packet packet(SERVER_INTERIOR_CHANGED);
		CBinaryWriter writer(&packet);
		writer.WriteInt32(GetNetworkId());
		writer.WriteUInt8(interior);
		SendToHolders(&packet);
	}

	bool CServerEntity::SetPosition(const CVector3D& position)
	{
		// Only row 3 changes, so the rotation is untouched. The fourth component is set to 1 so
		// the row stays a homogeneous point.
		m_Transform.m[kPositionRow][0] = position.x;
		m_Transform.m[kPositionRow][1] = position.y;
		m_Transform.m[kPositionRow][2] = position.z;
		m_Transform.m[kPositionRow][3] = 1.0f;
		return true;
	}

	bool CServerEntity::GetPosition(CVector3D& position)
	{
		position = m_Transform.GetRow3(kPositionRow);
		return true;
	}

	bool CServerEntity::SetRotation(const CVector3D& rotation)
	{
		CMatrix4x4 rotated;
		rotated.SetRotate(rotation);
		// Copies all four columns of rows 0 to 2 only, so the position row of the rotated matrix
		// is dropped and the old position stays.
		for (int row = 0; row < kPositionRow; ++row)
		{
			for (int column = 0; column < 4; ++column)
				m_Transform.m[row][column] = rotated.m[row][column];
		}
		return true;
	}

	bool CServerEntity::GetRotation(CVector3D& rotation)
	{
		tQuaternion q = RowsToQuaternion(m_Transform);
		// Converts the quaternion to Euler angles, x about the x axis, y about y, z about z; the
		// identity gives (0, 0, 0).
		rotation.x = std::atan2(2.0f * (q.w * q.x + q.y * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
		float sine = 2.0f * (q.w * q.y - q.z * q.x);
		// At the poles the argument may stray past ±1 by rounding.
		rotation.y = std::fabs(sine) >= 1.0f ? std::copysign(std::numbers::pi_v<float> / 2.0f, sine) : std::asin(sine);
		// Uses the same quaternion as the x angle, so all three angles come from one
		// decomposition.
		rotation.z = std::atan2(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
		return true;
	}

	void CServerEntity::SetEntityCreateRecord(const tEntityCreateRecord& record)
	{
		// Only these three fields change; the transform and the local id keep their values.
		m_iModel = record.m_iModel;
		m_ucInterior = record.m_ucInterior;
		m_ucCreationKind = record.m_ucCreationKind;
	}

	bool CServerEntity::WriteCreatePacket(Stream* pStream)
	{
		// The base object's data comes first and the record second, the order ReadCreatePacket
		// reads them in. If the base write fails, no record is written.
		return CNetObject::WriteCreatePacket(pStream) && WriteRecord(pStream, GetEntityCreateRecord());
	}

	bool CServerEntity::ReadCreatePacket(Stream* pStream)
	{
		tEntityCreateRecord record;
		// The record goes into a local and is applied only after both reads succeed, so a failed
		// read leaves the element unchanged.
		if (!CNetObject::ReadCreatePacket(pStream) || !ReadRecord(pStream, record))
			return false;
		SetEntityCreateRecord(record);
		return true;
	}

	bool CServerEntity::WriteSyncPacket(Stream* pStream)
	{
		return CNetObject::WriteSyncPacket(pStream) && CRecordWriter(pStream).Matrix(m_Transform);
	}

	bool CServerEntity::ReadSyncPacket(Stream* pStream)
	{
		CMatrix4x4 transform;
		// The matrix is read into a local and assigned only on success, so a message cut short
		// never leaves a half-written transform.
		if (!CNetObject::ReadSyncPacket(pStream) || !CRecordReader(pStream).Matrix(transform))
			return false;
		m_Transform = transform;
		return true;
	}
}
