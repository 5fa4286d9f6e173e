/*
 * Pins the rules of the text parsers. Integers are decimal with an optional sign and surrounding
 * spaces and must fit in 64 bits. Decimals must be finite and fully consumed. Booleans accept
 * exactly true, false, 1 and 0, and CutText truncates or maps null to an empty string.
 */
#include <gtest/gtest.h>

#include "Server/TextValues.h"

using namespace Vantor3D;

TEST(TextValues, Integers)
{
	struct
	{
		const char* m_Text;
		bool m_bValid;
		int64_t m_iValue;
	} cases[] = {
		{"22000", true, 22000},
		{"  -1 ", true, -1},
		{"+7", true, 7},
		{"0x10", false, 0},
		{"12abc", false, 0},
		{"", false, 0},
		{"   ", false, 0},
		{"99999999999999999999", false, 0},
		{"9223372036854775807", true, INT64_MAX},
	};
	for (const auto& entry : cases)
	{
		int64_t value = 0;
		EXPECT_EQ(ParseInteger(entry.m_Text, value), entry.m_bValid) << entry.m_Text;
		if (entry.m_bValid)
		{
			EXPECT_EQ(value, entry.m_iValue) << entry.m_Text;
		}
	}
	// A failed parse, here of null, leaves the output at its old value 5.
	int64_t untouched = 5;
	EXPECT_FALSE(ParseInteger(nullptr, untouched));
	EXPECT_EQ(untouched, 5);
}

TEST(TextValues, Decimals)
{
	double value = 0.0;
	EXPECT_TRUE(ParseDecimal(" 2.5 ", value));
	EXPECT_DOUBLE_EQ(value, 2.5);
	EXPECT_TRUE(ParseDecimal("1e2", value));
	EXPECT_DOUBLE_EQ(value, 100.0);
	for (const char* text : {"nan", "inf", "-infinity", "1e999", "abc", "2.5m", ""})
		EXPECT_FALSE(ParseDecimal(text, value)) << text;
}

TEST(TextValues, BooleansAreExactAndCaseSensitive)
{
	struct
	{
		const char* m_Text;
		bool m_bValid;
		bool m_bValue;
	} cases[] = {
		{"true", true, true},
		{"1", true, true},
		{"false", true, false},
		{"0", true, false},
		{"TRUE", false, false},
		{"yes", false, false},
		{" true", false, false},
		{"", false, false},
	};
	for (const auto& entry : cases)
	{
		// Each output starts at the opposite of the expected value, so a parser that never writes
		// fails the check.
		bool value = !entry.m_bValue;
		EXPECT_EQ(ParseBoolean(entry.m_Text, value), entry.m_bValid) << entry.m_Text;
		if (entry.m_bValid)
		{
			EXPECT_EQ(value, entry.m_bValue) << entry.m_Text;
		}
	}
}

TEST(TextValues, CutText)
{
	EXPECT_EQ(CutText("abcdef", 3), "abc");
	EXPECT_EQ(CutText("ab", 63), "ab");
	EXPECT_EQ(CutText(nullptr, 3), "");
}
