/*
 * Sends a client its camera interior and trainers setting as one-field packets. SendCameraInterior
 * always records and sends the value; SetTrainers sends only when the value changes.
 */
#include "OrdexClient.h"

#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	void COrdexClient::SendCameraInterior(uint8_t interior)
	{
		m_ucCameraInterior = interior;
		Packet packet(SERVER_CAMERA_INTERIOR);
		CBinaryWriter(&packet).WriteUInt8(interior);
		SendPacket(&packet);
	}

	void COrdexClient::SetTrainers(bool trainers)
	{
		if (trainers == m_bTrainers)
			return;
		m_bTrainers = trainers;
		Packet packet(SERVER_TRAINERS);
		CBinaryWriter(&packet).WriteBoolean(trainers);
		SendPacket(&packet);
	}
}
