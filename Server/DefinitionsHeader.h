#pragma once

#include <cstdint>

namespace Vantor3D
{
	class CDefineHandlers;
	class CFileSystem;

	// Turns the enumerators of the served game's header of named constants into script
	// defines; a game without a header, or a header that cannot be opened, adds nothing.
	void ReadDefinitionsHeader(CFileSystem* pFileSystem, int32_t game, CDefineHandlers& defines);
}
