#include "Engine/PathKey.h"

#include <zlib.h>

namespace Vantor3D
{
	uint32_t GetPathComponentKey(std::string_view name)
	{
		return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(name.data()), name.size()));
	}
}
