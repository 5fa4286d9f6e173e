#pragma once

#include "Vehicle.h"

namespace Vantor3D
{
	// A vehicle on a track. It is not streamed by distance and always exists for its syncer;
	// on its track it travels as its place on the track, derailed as a physical.
	class CServerTrain : public CServerVehicle
	{
	public:
		CServerTrain(CNetObjectMgr* pManager, IElementWorld* pWorld);

		bool WriteCreatePacket(Stream* pStream) override;
		bool ReadCreatePacket(Stream* pStream) override;
		bool WriteSyncPacket(Stream* pStream) override;
		bool ReadSyncPacket(Stream* pStream) override;

		uint8_t GetTrack() const { return m_ucTrack; }
		void SetTrack(uint8_t track) { m_ucTrack = track; }
		bool GetTrainFlag() const { return m_bTrainFlag; }
		void SetTrainFlag(bool flag) { m_bTrainFlag = flag; }
		bool IsDerailed() const { return m_bDerailed; }
		void SetDerailed(bool derailed) { m_bDerailed = derailed; }
		bool GetHeadlights() const { return m_bHeadlights; }
		void SetHeadlights(bool on) { m_bHeadlights = on; }
		bool GetTaillights() const { return m_bTaillights; }
		void SetTaillights(bool on) { m_bTaillights = on; }
		float GetTrackPosition() const { return m_fTrackPosition; }
		void SetTrackPosition(float position) { m_fTrackPosition = position; }
		float GetSpeed() const { return m_fSpeed; }
		void SetSpeed(float speed) { m_fSpeed = speed; }

	private:
		uint8_t GetFlagsByte() const;

		uint8_t m_ucTrack = 0;
		bool m_bTrainFlag = false;
		bool m_bDerailed = false;
		bool m_bHeadlights = true;
		bool m_bTaillights = true;
		float m_fTrackPosition = 0.0f;
		float m_fSpeed = 0.0f;
	};
}
