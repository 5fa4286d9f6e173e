/*
 * Finds the served game's entry in a fixed table of headers of named constants, opens that file
 * through the file system and feeds its stream to the define handlers, passing the short file name
 * along.
 */
#include "DefinitionsHeader.h"

#include "Engine/DefineHandlers.h"
#include "Engine/FileSystem.h"
#include "Multiplayer/GameId.h"

namespace Vantor3D
{
	namespace
	{
		struct tDefinitionsHeader
		{
			int32_t game;
			const char* path; // where the file system finds it
			const char* name; // the name its failures are logged under
		};

		constexpr tDefinitionsHeader kHeaders[] = {
			{GAME_ORDEX_ALB, "/OrdexInterface/OrdexAlbEnums.h", "OrdexAlbEnums.h"},
			{GAME_ORDEX_BEX, "/OrdexInterface/OrdexBexEnums.h", "OrdexBexEnums.h"},
			{GAME_ORDEX_COR, "/OrdexInterface/OrdexCorEnums.h", "OrdexCorEnums.h"},
			{GAME_ORDEX_DUN, "/OrdexInterface/OrdexDunEnums.h", "OrdexDunEnums.h"},
		};
	}

	void ReadDefinitionsHeader(CFileSystem* pFileSystem, int32_t game, CDefineHandlers& defines)
	{
		if (!pFileSystem)
			return;
		for (const tDefinitionsHeader& header : kHeaders)
		{
			if (header.game != game)
				continue;
			if (Strong<Stream> pStream = pFileSystem->Open(header.path, false))
				defines.Process(pStream.Get(), header.name);
			// The first entry for the game ends the search whether or not its file opened, so a
			// game never falls through to a later entry.
			return;
		}
	}
}
