#pragma once

#include <cstdint>
#include <string_view>

namespace Vantor3D
{
	// The 32-bit key of one path component (a mount name, an archive entry name): CRC-32 of
	// the bytes as they are, since file paths are case-sensitive.
	uint32_t GetPathComponentKey(std::string_view name);
}
