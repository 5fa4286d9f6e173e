/*
 * Computes a path component's 32-bit key as a CRC-32 of its bytes.
 */
#include "Engine/PathKey.h"

#include "Engine/Hash.h"

namespace Vantor3D
{
	uint32_t GetPathComponentKey(std::string_view name)
	{
		return CRC32Hash::Key(name.data(), name.size(), false);
	}
}
