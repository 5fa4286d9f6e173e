#include <gtest/gtest.h>

#include "Server/ServedGames.h"

using namespace Vantor3D;

TEST(ServedGames, KeysAreFoundWithoutRegardToCase)
{
	// The ids clients send in their handshake, written out so that a changed constant fails.
	struct
	{
		const char* m_Key;
		int32_t m_iGame;
	} cases[] = {
		{"ordex:alb", 1},
		{"ORDEX:BEX", 2},
		{"Ordex:Cor", 3},
		{"ordex:dun", 5},
		{"paxter", 7},
		{"ordex", -1},
		{"", -1},
		{nullptr, -1},
	};
	for (const auto& entry : cases)
		EXPECT_EQ(ServedGames::Find(entry.m_Key), entry.m_iGame) << (entry.m_Key ? entry.m_Key : "(null)");
}
