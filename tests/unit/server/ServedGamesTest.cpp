#include <gtest/gtest.h>

#include "Server/ServedGames.h"
#include "Server/ServerSettings.h"

using namespace Vantor3D;

TEST(ServedGames, KeysAreFoundWithoutRegardToCase)
{
	struct
	{
		const char* m_Key;
		int32_t m_iGame;
	} cases[] = {
		{"ordex:alb", GAME_ORDEX_ALB},
		{"ORDEX:BEX", GAME_ORDEX_BEX},
		{"Ordex:Cor", GAME_ORDEX_COR},
		{"ordex:dun", GAME_ORDEX_DUN},
		{"paxter", GAME_PAXTER},
		{"ordex", GAME_INVALID},
		{"", GAME_INVALID},
		{nullptr, GAME_INVALID},
	};
	for (const auto& entry : cases)
		EXPECT_EQ(ServedGames::Find(entry.m_Key), entry.m_iGame) << (entry.m_Key ? entry.m_Key : "(null)");
}
