#pragma once

#include "Engine/Argument.h"

namespace Vantor3D
{
	// The shared data of clients and elements on the wire: uint16 entry count, then per entry
	// a compact-string key, the value's type code and its payload. False when a value has no
	// encoding or there are more entries than the count can carry.
	bool WriteDataMap(Stream* pStream, const CArgumentMap& data);
	// Decodes into data (emptied first); false when the bytes end early or a value cannot be
	// decoded. Every entry must be backed by bytes, so the count cannot make it allocate more
	// than the message holds. Element values are looked up through pResolver (none: they hold
	// no element).
	bool ReadDataMap(Stream* pStream, CArgumentMap& data, INetObjectResolver* pResolver = nullptr);
}
