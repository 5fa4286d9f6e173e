/*
 * Checks CBanList, which keys bans by the exact address text and judges them against a time in
 * milliseconds that the caller passes in, and CServerRules, an ordered list of name and value
 * pairs.
 */
#include <gtest/gtest.h>

#include "Server/BanList.h"
#include "Server/ServerRules.h"

using namespace Vantor3D;

TEST(BanList, UnknownAddressIsNotBanned)
{
	CBanList bans;
	EXPECT_FALSE(bans.IsBanned("10.0.0.1", 0));
}

TEST(BanList, PermanentBanNeverEnds)
{
	CBanList bans;
	bans.Ban("10.0.0.1", 0, 1000);
	EXPECT_TRUE(bans.IsBanned("10.0.0.1", UINT64_MAX));
}

TEST(BanList, TimedBanEndsAndIsRemovedByTheLookup)
{
	CBanList bans;
	// Banned at 5000 for 60000 ms: still banned at 64999, free from 65000 on, and the lookup that
	// finds the ban over also removes it.
	bans.Ban("10.0.0.1", 60000, 5000);
	EXPECT_TRUE(bans.IsBanned("10.0.0.1", 5000));
	EXPECT_TRUE(bans.IsBanned("10.0.0.1", 64999));
	EXPECT_FALSE(bans.IsBanned("10.0.0.1", 65000));
	EXPECT_FALSE(bans.Unban("10.0.0.1"));
	EXPECT_EQ(bans.GetCount(), 0u);
}

TEST(BanList, TimedBanOutlastsThirtyTwoBitsOfMilliseconds)
{
	CBanList bans;
	// 4,320,000,000 ms, more than 2^32 = 4,294,967,296, so neither the start nor the end of this
	// ban fits in a 32-bit count of milliseconds.
	const uint64_t afterFiftyDays = 50ull * 24 * 60 * 60 * 1000;
	bans.Ban("10.0.0.1", 60000, afterFiftyDays);
	EXPECT_TRUE(bans.IsBanned("10.0.0.1", afterFiftyDays + 1));
	EXPECT_FALSE(bans.IsBanned("10.0.0.1", afterFiftyDays + 60000));
}

TEST(BanList, SecondBanReplacesTheFirst)
{
	CBanList bans;
	bans.Ban("10.0.0.1", 0, 0);
	// The second ban, from 0 for 100 ms, replaces the permanent one, so it is over at 100.
	bans.Ban("10.0.0.1", 100, 0);
	EXPECT_EQ(bans.GetCount(), 1u);
	EXPECT_FALSE(bans.IsBanned("10.0.0.1", 100));
}

TEST(BanList, AddressesAreComparedAsText)
{
	CBanList bans;
	bans.Ban("10.0.0.01", 0, 0);
	EXPECT_FALSE(bans.IsBanned("10.0.0.1", 0));
}

TEST(BanList, UnbanAndUnbanAll)
{
	CBanList bans;
	bans.Ban("10.0.0.1", 0, 0);
	bans.Ban("10.0.0.2", 0, 0);
	EXPECT_TRUE(bans.Unban("10.0.0.1"));
	EXPECT_FALSE(bans.Unban("10.0.0.1"));
	bans.UnbanAll();
	EXPECT_FALSE(bans.IsBanned("10.0.0.2", 0));
}

TEST(ServerRules, SettingAgainReplacesInPlace)
{
	CServerRules rules;
	rules.SetRule("Version", "1.7.0");
	rules.SetRule("Owner", "someone");
	// The replaced rule keeps its first place rather than moving after Owner.
	rules.SetRule("Version", "2.0");
	ASSERT_EQ(rules.GetRules().size(), 2u);
	EXPECT_EQ(rules.GetRules()[0], CServerRules::tRule("Version", "2.0"));
	EXPECT_EQ(rules.GetRules()[1], CServerRules::tRule("Owner", "someone"));
}

TEST(ServerRules, NamesAreCaseSensitive)
{
	CServerRules rules;
	rules.SetRule("Version", "1.7.0");
	ASSERT_NE(rules.GetRule("Version"), nullptr);
	EXPECT_EQ(*rules.GetRule("Version"), "1.7.0");
	EXPECT_EQ(rules.GetRule("version"), nullptr);
}
