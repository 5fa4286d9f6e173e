#pragma once

#include <cstdint>

namespace Vantor3D
{
	// The games a server can be configured for, by key ("ordex:alb") and id; a
	// server accepts clients of exactly the one game it serves.
	namespace ServedGames
	{
		// The id of the key, compared without regard to case; GAME_INVALID when unknown.
		int32_t Find(const char* key);
		// The key of the id; empty for an unknown id.
		const char* GetKey(int32_t id);
	}
}
