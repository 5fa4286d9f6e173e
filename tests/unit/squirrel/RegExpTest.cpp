// The regular expressions of the string library: matching, captures and hostile patterns.

#include <gtest/gtest.h>

#include "Squirrel/StdLib/RegExp.h"

namespace
{
	using Squirrel::CRegExp;

	struct SSearchCase
	{
		const char* pattern;
		const char* text;
		// "begin-end" of the whole match and of each group ("x" for a group that took no
		// part), or "none".
		const char* expected;
	};

	std::string Describe(const CRegExp& regexp, const std::string& text)
	{
		std::vector<CRegExp::SRange> groups;
		CRegExp::EResult result = regexp.Search(text, 0, groups);
		if (result != CRegExp::kMatch)
			return result == CRegExp::kNoMatch ? "none" : "too complex";
		std::string out;
		for (const CRegExp::SRange& range : groups)
		{
			if (!out.empty())
				out += ' ';
			out += range.begin < 0 ? "x" : std::to_string(range.begin) + "-" + std::to_string(range.end);
		}
		return out;
	}

	class RegExpSearchTest : public testing::TestWithParam<SSearchCase>
	{
	};

	TEST_P(RegExpSearchTest, FindsTheLeftmostPreferredMatch)
	{
		CRegExp regexp(GetParam().pattern);
		ASSERT_TRUE(regexp.Valid()) << regexp.Error();
		EXPECT_EQ(Describe(regexp, GetParam().text), GetParam().expected) << GetParam().pattern;
	}

	const SSearchCase kSearches[] = {
		{"b+", "abbbc", "1-4"},
		{"a*", "bbb", "0-0"},
		{"(a|ab)(c|bcd)", "abcd", "0-4 0-1 1-4"},
		{"(a)(b)?(c)", "ac", "0-2 0-1 x 1-2"},
		{"x*?", "y", "0-0"},
		{"^b", "abc", "none"},
		{"c$", "abc", "2-3"},
		{"\\bfoo\\b", "a foo b", "2-5"},
		{"\\Bo", "foo", "1-2"},
		{"[^a-c]+", "abcdef", "3-6"},
		{"[\\d.]+", "v1.25", "1-5"},
		{"a{2,3}", "aaaa", "0-3"},
		{"a{2}", "a aa", "2-4"},
		{"(?:ab)+", "ababx", "0-4"},
		{"(a+)+b", "aaab", "0-4 0-3"},
		{"\\w+@\\w+", "mail bob@host!", "5-13"},
	};
	INSTANTIATE_TEST_SUITE_P(Patterns, RegExpSearchTest, testing::ValuesIn(kSearches));

	TEST(RegExp, InvalidPatternsAreRefusedWithAReason)
	{
		const std::pair<const char*, const char*> kInvalid[] = {
			{"(", "letter expected"},
			{"a)", "unexpected character"},
			{"[a-", "invalid range"},
			{"[z-a]", "invalid range"},
			{"a{2", ", or } expected"},
			{"(unclosed", "expected paren"},
			{"[abc", "expected ']'"},
			{"a\\", "letter expected"},
		};
		for (const auto& [pattern, error] : kInvalid)
		{
			CRegExp regexp(pattern);
			EXPECT_FALSE(regexp.Valid()) << pattern;
			EXPECT_EQ(regexp.Error(), error) << pattern;
		}
	}

	TEST(RegExp, HostilePatternsStayBounded)
	{
		// Nesting, stacked quantifiers and huge repetitions are refused, not recursed into.
		EXPECT_FALSE(CRegExp(std::string(100000, '(') + "a" + std::string(100000, ')')).Valid());
		EXPECT_FALSE(CRegExp("a" + std::string(100000, '*')).Valid());
		EXPECT_FALSE(CRegExp("((a{1000}){1000}){1000}").Valid());
		// A long alternation is flat, so it compiles and matches.
		std::string alternation = "x";
		for (int i = 0; i < 2000; ++i)
			alternation += "|y" + std::to_string(i) + ";";
		CRegExp wide(alternation);
		ASSERT_TRUE(wide.Valid());
		EXPECT_EQ(Describe(wide, "zz y1999;"), "3-9");
		// The classic exponential pattern runs in linear time.
		CRegExp catastrophic("(a*)*b");
		ASSERT_TRUE(catastrophic.Valid());
		EXPECT_EQ(Describe(catastrophic, std::string(5000, 'a')), "none");
		EXPECT_EQ(catastrophic.Match(std::string(5000, 'a') + "b"), CRegExp::kMatch);
	}
}
