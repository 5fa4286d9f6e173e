#pragma once

#include <cstdint>
#include <string>

namespace Vantor3D
{
	class CBinaryReader;
	class CBinaryWriter;

	// Argument values kept in their encoded form. Element attributes are held this way, so a
	// chunk file's attributes of any encodable type survive loading without being rebuilt as
	// values.

	// The type code of a string value.
	constexpr uint8_t kEncodedStringType = 2;

	// Reads the payload of one value of the given type. Strings and byte values give their
	// bytes without the length; every other type gives its payload bytes as encoded (containers
	// whole, elements included). False for a type that has no encoding and for a payload that
	// is cut short or malformed.
	bool ReadEncodedPayload(CBinaryReader& reader, uint8_t type, std::string& payload);
	// Writes a payload ReadEncodedPayload gave.
	bool WriteEncodedPayload(CBinaryWriter& writer, uint8_t type, const std::string& payload);
}
