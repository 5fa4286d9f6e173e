#pragma once

#include <cstdint>

namespace Vantor3D
{
	// Game ids of the served titles: a client names its game in the handshake, and the element
	// kinds write some records differently for the fourth title.
	enum eGameId : int32_t
	{
		GAME_INVALID = -1,
		GAME_UNKNOWN = 0,
		GAME_ORDEX_ALB = 1,
		GAME_ORDEX_BEX = 2,
		GAME_ORDEX_COR = 3,
		GAME_ORDEX_DUN = 5,
		GAME_PAXTER = 7,
	};
}
