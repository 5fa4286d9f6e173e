#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/VantorStream.h"

namespace Vantor3D
{
	// Every message starts with this magic (bytes 02 34 52 54 on the wire) and its id.
	constexpr uint32_t kMessageMagic = 0x54523402;
	constexpr size_t kMessageHeaderSize = 8;
	// Most messages fit here, so building one needs no heap allocation.
	constexpr size_t kPacketInlineSize = 256;

	// An outgoing message: the frame header followed by the payload, written with the
	// binary writer. The whole buffer becomes one datagram.
	class Packet : public CInlineUnlimitedStream<kPacketInlineSize>
	{
	public:
		// A framed message with this id.
		explicit Packet(uint32_t messageId);
		// An unframed buffer, for raw datagrams such as query answers.
		Packet() = default;

		size_t GetSize() { return static_cast<size_t>(GetLength()); }
	};
}
