#pragma once

#include <cstddef>

namespace Vantor3D
{
	// The ustar archive of the data folder, compiled into the server at build time.
	extern const unsigned char g_BuiltinArchive[];
	extern const size_t g_BuiltinArchiveSize;
}
