/*
 * Starts each packet with the magic word and message id that receivers check.
 */
#include "Network/Packet.h"

#include "Engine/BinaryStream.h"

namespace Vantor3D
{
	Packet::Packet(uint32_t messageId)
	{
		CBinaryWriter writer(this);
		writer.WriteUInt32(kMessageMagic);
		writer.WriteUInt32(messageId);
	}
}
