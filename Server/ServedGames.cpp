/*
 * Maps between the configuration keys of the served games and their ids using one constant table,
 * searched linearly in both directions.
 */
#include "ServedGames.h"

#include <strings.h>

#include "ServerSettings.h"

namespace Vantor3D::ServedGames
{
	namespace
	{
		struct tServedGame
		{
			const char* m_Key;
			int32_t m_iId;
		};

		constexpr tServedGame kGames[] = {
			{"ordex:alb", GAME_ORDEX_ALB},
			{"ordex:bex", GAME_ORDEX_BEX},
			{"ordex:cor", GAME_ORDEX_COR},
			{"ordex:dun", GAME_ORDEX_DUN},
			{"paxter", GAME_PAXTER},
		};
	}

	int32_t Find(const char* key)
	{
		for (const tServedGame& game : kGames)
		{
			// A null key never matches, so it yields GAME_INVALID. strcasecmp makes "PAXTER" match
			// "paxter".
			if (key && strcasecmp(game.m_Key, key) == 0)
				return game.m_iId;
		}
		return GAME_INVALID;
	}

	const char* GetKey(int32_t id)
	{
		for (const tServedGame& game : kGames)
		{
			if (game.m_iId == id)
				return game.m_Key;
		}
		// This is a static empty string, never null.
		return "";
	}
}
