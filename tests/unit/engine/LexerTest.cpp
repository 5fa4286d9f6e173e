/*
 * Tests CLexer over in-memory text and over a CTextReader. Each Lex call returns the next token
 * kind, TOKEN_END at the end or TOKEN_ERROR. After a call, GetTokenText, GetInteger, GetFloat,
 * GetIdentifier, GetLine and GetError describe the last token or the error. The tests cover every
 * token kind with its value, skipped comments and '#' lines, and line counting through multi-line
 * tokens. They also cover each error message with its line, errors that stay once hit, the 32- or
 * 64-bit integer width setting, and inputs of many megabytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Lexer.h"
#include "Engine/Text.h"
#include "support/StreamHelpers.h"

using namespace Vantor3D;

namespace
{
	// One token as the lexer reports it: its kind, its text as a message shows it and, for
	// constants, its value.
	struct tLexed
	{
		int32_t token;
		std::string text;
		uint64_t integer = 0;
		double number = 0.0;

		// Compares all four fields, so expected entries for tokens other than constants rely on
		// the zero defaults, which LexAll also leaves unset.
		bool operator==(const tLexed& other) const
		{
			return token == other.token && text == other.text && integer == other.integer && number == other.number;
		}
	};

	// Lets gtest print a token readably when a comparison fails.
	void PrintTo(const tLexed& lexed, std::ostream* out)
	{
		*out << "{" << lexed.token << " '" << lexed.text << "' " << lexed.integer << " " << lexed.number << "}";
	}

	// Integers are 32 bits wide unless a case asks for more.
	std::vector<tLexed> LexAll(const std::string& text, uint32_t integerBits = 32)
	{
		CLexer lexer(text.data(), text.size(), integerBits);
		std::vector<tLexed> tokens;
		while (true)
		{
			int32_t token = lexer.Lex();
			// Neither the end nor the error is stored, so a case that hits an error simply yields
			// the tokens before it.
			if (token == TOKEN_END || token == TOKEN_ERROR)
				return tokens;
			// Strings come without their quotes, and control characters in them show as '?'.
			// Character constants keep their quotes.
			tLexed lexed{token, lexer.GetTokenText()};
			// Only constants carry a value; other tokens keep the zero defaults.
			if (token == TOKEN_INTEGER)
				lexed.integer = lexer.GetInteger();
			if (token == TOKEN_FLOAT)
				lexed.number = lexer.GetFloat();
			tokens.push_back(lexed);
		}
	}

	// Lexes up to the first error; its message and line, or "" and 0 without one.
	std::pair<std::string, int32_t> FirstError(const std::string& text, uint32_t integerBits = 32)
	{
		CLexer lexer(text.data(), text.size(), integerBits);
		while (true)
		{
			int32_t token = lexer.Lex();
			if (token == TOKEN_ERROR)
				return {lexer.GetError(), lexer.GetLine()};
			if (token == TOKEN_END)
				return {"", 0};
		}
	}
}

TEST(Lexer, EveryKindOfTokenWithItsValue)
{
	struct tCase
	{
		const char* text;
		std::vector<tLexed> tokens;
	};
	// The cases show several value rules. A character constant is an integer token holding its
	// character code. A leading 0 means octal, so "017" is 15. A verbatim @"..." string may span
	// lines, with a doubled quote standing for one. 4294967295 is the largest value that fits in
	// 32 bits.
	const tCase cases[] = {
		{"", {}},
		{"name _under9 x1", {{TOKEN_IDENTIFIER, "name"}, {TOKEN_IDENTIFIER, "_under9"}, {TOKEN_IDENTIFIER, "x1"}}},
		{"enum if class const static",
			{{TOKEN_ENUM, "enum"}, {TOKEN_IF, "if"}, {TOKEN_CLASS, "class"}, {TOKEN_CONST, "const"},
				{TOKEN_STATIC, "static"}}},
		{"enumerate Enum", {{TOKEN_IDENTIFIER, "enumerate"}, {TOKEN_IDENTIFIER, "Enum"}}},
		{"0 7 123 4294967295",
			{{TOKEN_INTEGER, "0", 0}, {TOKEN_INTEGER, "7", 7}, {TOKEN_INTEGER, "123", 123},
				{TOKEN_INTEGER, "4294967295", 4294967295u}}},
		{"0x16 0XfF 0xFFFFFFFF 0x00000001",
			{{TOKEN_INTEGER, "0x16", 0x16}, {TOKEN_INTEGER, "0XfF", 0xFF}, {TOKEN_INTEGER, "0xFFFFFFFF", 0xFFFFFFFFu},
				{TOKEN_INTEGER, "0x00000001", 1}}},
		{"017 00 0777", {{TOKEN_INTEGER, "017", 15}, {TOKEN_INTEGER, "00", 0}, {TOKEN_INTEGER, "0777", 511}}},
		{"'a' '\\n' '\\x41'", {{TOKEN_INTEGER, "'a'", 'a'}, {TOKEN_INTEGER, "'?'", '\n'}, {TOKEN_INTEGER, "'A'", 'A'}}},
		{"1.5 2. 1e3 1.e-2 3E+1",
			{{TOKEN_FLOAT, "1.5", 0, 1.5}, {TOKEN_FLOAT, "2.", 0, 2.0}, {TOKEN_FLOAT, "1e3", 0, 1000.0},
				{TOKEN_FLOAT, "1.e-2", 0, 0.01}, {TOKEN_FLOAT, "3E+1", 0, 30.0}}},
		{"\"a\\tb\" \"\" \"q\\\"\\\\\"", {{TOKEN_STRING, "a?b"}, {TOKEN_STRING, ""}, {TOKEN_STRING, "q\"\\"}}},
		{"@\"two\nlines \"\"quoted\"\"\"", {{TOKEN_STRING, "two?lines \"quoted\""}}},
		{"{}();,:=-",
			{{'{', "{"}, {'}', "}"}, {'(', "("}, {')', ")"}, {';', ";"}, {',', ","}, {':', ":"}, {'=', "="}, {'-', "-"}}},
		{"== != <= >= <=> && || += -= *= /= %= ++ --",
			{{TOKEN_EQUAL, "=="}, {TOKEN_NOT_EQUAL, "!="}, {TOKEN_LESS_EQUAL, "<="}, {TOKEN_GREATER_EQUAL, ">="},
				{TOKEN_THREE_WAY_COMPARE, "<=>"}, {TOKEN_AND, "&&"}, {TOKEN_OR, "||"}, {TOKEN_PLUS_EQUAL, "+="},
				{TOKEN_MINUS_EQUAL, "-="}, {TOKEN_MULTIPLY_EQUAL, "*="}, {TOKEN_DIVIDE_EQUAL, "/="},
				{TOKEN_MODULO_EQUAL, "%="}, {TOKEN_PLUS_PLUS, "++"}, {TOKEN_MINUS_MINUS, "--"}}},
		{"<- << >> >>> :: -> ... . </ />",
			{{TOKEN_NEW_SLOT, "<-"}, {TOKEN_SHIFT_LEFT, "<<"}, {TOKEN_SHIFT_RIGHT, ">>"},
				{TOKEN_UNSIGNED_SHIFT_RIGHT, ">>>"}, {TOKEN_DOUBLE_COLON, "::"}, {TOKEN_ARROW, "->"},
				{TOKEN_VARIABLE_ARGUMENTS, "..."}, {'.', "."}, {TOKEN_ATTRIBUTE_OPEN, "</"},
				{TOKEN_ATTRIBUTE_CLOSE, "/>"}}},
		// Numbers end where their digits do.
		{"12abc 0x1g",
			{{TOKEN_INTEGER, "12", 12}, {TOKEN_IDENTIFIER, "abc"}, {TOKEN_INTEGER, "0x1", 1}, {TOKEN_IDENTIFIER, "g"}}},
	};
	for (const tCase& test : cases)
		EXPECT_EQ(LexAll(test.text), test.tokens) << test.text;
}

TEST(Lexer, CommentsAndPreprocessorLinesAreSkipped)
{
	// A '#' line is dropped to its end whether or not a space follows the '#'.
	const char* text = "a // to the end\n"
					   "# define B 1\n"
					   "#pragma once\n"
					   "/* block\n over lines */ b /**/ c // last";
	EXPECT_EQ(LexAll(text),
		(std::vector<tLexed>{{TOKEN_IDENTIFIER, "a"}, {TOKEN_IDENTIFIER, "b"}, {TOKEN_IDENTIFIER, "c"}}));
}

TEST(Lexer, LinesAreCountedThroughCommentsAndStrings)
{
	std::string text = "a\n/*\n\n*/ b\r\n@\"x\ny\" c # d\n\n e";
	CLexer lexer(text.data(), text.size());
	std::vector<std::pair<std::string, int32_t>> seen;
	// Only kinds above TOKEN_END are recorded, so the loop stops at the end of the text.
	while (lexer.Lex() > TOKEN_END)
		seen.emplace_back(lexer.GetTokenText(), lexer.GetLine());
	EXPECT_EQ(seen, (std::vector<std::pair<std::string, int32_t>>{{"a", 1}, {"b", 4}, {"x?y", 6}, {"c", 6}, {"e", 8}}));
}

TEST(Lexer, EveryErrorWithItsLine)
{
	struct tCase
	{
		std::string text;
		const char* message;
		int32_t line;
	};
	const tCase cases[] = {
		{"a\n/* never closed\n", "missing \"*/\" in comment", 3},
		{"/*/", "missing \"*/\" in comment", 1},
		{"x = \"no end\nof line\"", "newline in a constant", 1},
		{"\n'\n'", "newline in a constant", 2},
		{"\"runs off the end", "unfinished string", 1},
		{"\"ends in an escape\\", "unfinished string", 1},
		{"@\"verbatim\nto the end", "unfinished string", 2},
		{"\"\\q\"", "unrecognised escaper char", 1},
		{"\"\\xg\"", "unrecognised escaper char", 1},
		{"'ab'", "error parsing the string", 1},
		{"4294967296", "constant too long", 1},
		{"99999999999999999999999", "constant too long", 1},
		{"\n\n040000000000", "constant too long", 3},
		{"''", "empty constant", 1},
		{"0x", "empty constant", 1},
		{"0xg", "empty constant", 1},
		{"1e", "exponent expected", 1},
		{"2.5E+x", "exponent expected", 1},
		{"08", "invalid octal number", 1},
		{"0779", "invalid octal number", 1},
		{"0x123456789", "too many digits for an Hex number", 1},
		{"0x0000000001", "too many digits for an Hex number", 1},
		{"a..b", "invalid token '..'", 1},
		{"a\n\x01", "unexpected character(control)", 2},
		{std::string("a\0b", 3), "unexpected character(control)", 1},
		{"\x7F", "unexpected character(control)", 1},
	};
	for (const tCase& test : cases)
		EXPECT_EQ(FirstError(test.text), std::make_pair(std::string(test.message), test.line)) << test.text;
}

TEST(Lexer, AnErrorIsWhereTheLexerStays)
{
	std::string text = "a 08 b";
	// After the error the lexer never moves on to "b"; every later call repeats TOKEN_ERROR with
	// the same message.
	CLexer lexer(text.data(), text.size());
	EXPECT_EQ(lexer.Lex(), TOKEN_IDENTIFIER);
	EXPECT_EQ(lexer.Lex(), TOKEN_ERROR);
	EXPECT_EQ(lexer.Lex(), TOKEN_ERROR);
	EXPECT_STREQ(lexer.GetError(), "invalid octal number");
}

TEST(Lexer, IntegerWidthIsASetting)
{
	struct tCase
	{
		const char* text;
		uint32_t bits;
		uint64_t value; // when no error
		const char* error;
	};
	// With 64 bits, sixteen hex digits are the most allowed, so seventeen fail. Decimal and octal
	// fail only once the value passes UINT64_MAX: a leading 1 and twenty-one sevens in octal is
	// exactly 64 bits of ones, and 02 followed by zeros is 2 to the 64th.
	const tCase cases[] = {
		{"0xFFFFFFFF", 32, 0xFFFFFFFFu, ""},
		{"0x123456789", 32, 0, "too many digits for an Hex number"},
		{"0x123456789", 64, 0x123456789u, ""},
		{"0xFFFFFFFFFFFFFFFF", 64, UINT64_MAX, ""},
		{"0x1FFFFFFFFFFFFFFFF", 64, 0, "too many digits for an Hex number"},
		{"4294967296", 64, 4294967296u, ""},
		{"18446744073709551615", 64, UINT64_MAX, ""},
		{"18446744073709551616", 64, 0, "constant too long"},
		{"01777777777777777777777", 64, UINT64_MAX, ""},
		{"02000000000000000000000", 64, 0, "constant too long"},
	};
	for (const tCase& test : cases)
	{
		std::string text = test.text;
		CLexer lexer(text.data(), text.size(), test.bits);
		int32_t token = lexer.Lex();
		// An empty error marks a case that must lex as an integer.
		if (test.error[0] == '\0')
		{
			EXPECT_EQ(token, TOKEN_INTEGER) << test.text;
			EXPECT_EQ(lexer.GetInteger(), test.value) << test.text;
		}
		else
		{
			EXPECT_EQ(token, TOKEN_ERROR) << test.text;
			EXPECT_STREQ(lexer.GetError(), test.error) << test.text;
		}
	}
}

TEST(Lexer, ReadsTheTextOfAReader)
{
	// A UTF-8 byte-order mark is not part of the text.
	CTextReader reader(TestSupport::StreamOver("\xEF\xBB\xBF"
											   "enum E"));
	CLexer lexer(reader);
	EXPECT_EQ(lexer.Lex(), TOKEN_ENUM);
	EXPECT_EQ(lexer.Lex(), TOKEN_IDENTIFIER);
	EXPECT_EQ(lexer.GetIdentifier(), "E");
	EXPECT_EQ(lexer.Lex(), TOKEN_END);
	// Once the text is used up, each further call keeps returning TOKEN_END.
	EXPECT_EQ(lexer.Lex(), TOKEN_END);
}

TEST(Lexer, HugeInputsEndWithTheirErrorOrTheirLastToken)
{
	// 16 MiB inputs, to show that lengths this large neither overflow nor stop early.
	const size_t huge = 16u << 20;
	EXPECT_EQ(FirstError("/*" + std::string(huge, '*')), std::make_pair(std::string("missing \"*/\" in comment"), 1));
	EXPECT_EQ(FirstError("\"" + std::string(huge, 'x')), std::make_pair(std::string("unfinished string"), 1));
	EXPECT_EQ(FirstError(std::string(huge, '1')), std::make_pair(std::string("constant too long"), 1));
	// Every newline counts, so the empty constant after 16 Mi of them is on line huge + 1.
	EXPECT_EQ(FirstError(std::string(huge, '\n') + "''"), std::make_pair(std::string("empty constant"), int32_t(huge + 1)));

	std::string name(huge, 'n');
	// The long run of leading zeros does not count against the integer width: the number still
	// lexes as octal 017, which is 15. The 16 MiB identifier is kept whole.
	std::vector<tLexed> tokens = LexAll(name + " 0" + std::string(huge, '0') + "17");
	ASSERT_EQ(tokens.size(), 2u);
	EXPECT_EQ(tokens[0].text.size(), huge);
	EXPECT_EQ(tokens[1].integer, 15u);
}
