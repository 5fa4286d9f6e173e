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

	// One change of a client's or an element's shared data: a clone of the new value, or the
	// removal of the key for null or nil. Built first, so nothing is stored or sent for a
	// value that cannot be kept.
	class CDataChange
	{
	public:
		// False when the value cannot be cloned.
		bool Prepare(const CArgument* pValue);
		// The type code the change travels with (nil for a removal).
		uint8_t GetType() const;
		// The value's payload after its type code (nothing for a removal); false when the
		// value has no encoding.
		bool WriteValue(Stream* pStream) const;
		// Stores the clone under key, or removes the key.
		void Apply(CArgumentMap& data, const char* key);

	private:
		Strong<CArgument> m_pValue;
	};
}
