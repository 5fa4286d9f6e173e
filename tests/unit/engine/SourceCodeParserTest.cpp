/*
 * Tests CSourceCodeParser, which reads enumerations from header text into a CDefineHandlers table,
 * and the table's own Process entry point. Parse registers a fixed set of type names, assembles
 * the text, and copies each define out as a name and a 32-bit value. It also checks that no define
 * is unsigned and that Assemble's result agrees with an empty error. Table-driven cases list the
 * defines expected in file order. Failure cases check the message, its line, and the defines read
 * before reading stopped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "Engine/DefineHandlers.h"
#include "Engine/SourceCodeParser.h"
#include "support/StreamHelpers.h"

using namespace Vantor3D;

namespace
{
	struct tDefine
	{
		std::string name;
		int32_t value;

		// operator== and PrintTo let EXPECT_EQ compare vectors of tDefine and print them readably
		// on failure.
		bool operator==(const tDefine& other) const { return name == other.name && value == other.value; }
	};

	void PrintTo(const tDefine& define, std::ostream* out)
	{
		*out << define.name << "=" << define.value;
	}

	using Defines = std::vector<tDefine>;

	// What a header defines, and the message and line it stopped at ("" and 0 when it was
	// read whole).
	struct tResult
	{
		Defines defines;
		std::string error;
		int32_t line = 0;
	};

	// Only registered names are accepted as underlying types. The failure case "enum E : unsigned
	// {" shows that "signed" and "unsigned" must be followed by another type name.
	tResult Parse(const std::string& text)
	{
		CDefineHandlers table;
		CSourceCodeParser parser;
		for (const char* name : {"signed", "unsigned"})
			parser.RegisterType(name, 0);
		for (const char* name : {"char", "short", "int", "long", "uint32_t"})
			parser.RegisterType(name, 4);
		bool complete = parser.Assemble(TestSupport::StreamOver(text).Get(), "test.h", table);
		tResult result;
		for (const CDefineHandlers::IntDefine& define : table.GetDefines())
		{
			EXPECT_FALSE(define.isUnsigned) << define.name;
			// The value is cast to int32_t, so 0xFFFFFFFF and 4294967295 both read back as -1.
			result.defines.push_back({define.name, static_cast<int32_t>(define.value)});
		}
		// Assemble's return value must be true exactly when no error text was recorded.
		EXPECT_EQ(complete, parser.GetError().empty()) << text;
		result.error = parser.GetError();
		result.line = parser.GetErrorLine();
		return result;
	}
}

TEST(SourceCodeParser, EnumerationsBecomeDefinesInFileOrder)
{
	struct tCase
	{
		const char* text;
		Defines defines;
	};
	// Traced example: "C = 0x10, D" gives 16 then 17, and "E = 010" is octal, giving 8. 0x7FFFFFFF
	// followed by an unvalued enumerator wraps to INT32_MIN.
	const tCase cases[] = {
		{"", {}},
		{"enum E { A, B, C, };", {{"A", 0}, {"B", 1}, {"C", 2}}},
		{"enum E { A = 5, B, C = 0x10, D, E = 010, };", {{"A", 5}, {"B", 6}, {"C", 16}, {"D", 17}, {"E", 8}}},
		// An earlier enumerator's name gives its value, in any enumeration of the file.
		{"enum E { A = 7, }; enum F { B = A, C, D = B, };", {{"A", 7}, {"B", 7}, {"C", 8}, {"D", 7}}},
		// Every enumeration counts from 0 again.
		{"enum E { A = 3, }; enum F { B, };", {{"A", 3}, {"B", 0}}},
		{"enum Forward; enum E {};", {}},
		{"enum E { /* nothing yet */ };", {}},
		{"#define MACRO 12\n#include <x.h>\nenum E { A, };", {{"A", 0}}},
		{"enum E : int { A, }; enum F : unsigned int { B, }; enum G : signed char { C, };", {{"A", 0}, {"B", 0}, {"C", 0}}},
		{"enum E : long long { A, }; enum F : uint32_t { B, };", {{"A", 0}, {"B", 0}}},
		// The underlying type does not limit the values.
		{"enum E : char { A = 0xFFFFFFFF, B, C = 4294967295, };", {{"A", -1}, {"B", 0}, {"C", -1}}},
		{"enum E { A = 0x7FFFFFFF, B, };", {{"A", INT32_MAX}, {"B", INT32_MIN}}},
		{"enum E { A = 'a', };", {{"A", 97}}},
		// A name defined twice is defined twice.
		{"enum E { A = 1, }; enum F { A = 2, B = A, };", {{"A", 1}, {"A", 2}, {"B", 2}}},
		// The last enumerator, unvalued and without its ",", is not defined.
		{"enum E { A, B };", {{"A", 0}}},
	};
	for (const tCase& test : cases)
	{
		tResult result = Parse(test.text);
		// Defines are compared in order, so a duplicate name appears once for each time it is
		// defined.
		EXPECT_EQ(result.defines, test.defines) << test.text;
		EXPECT_EQ(result.error, "") << test.text;
	}
}

// Reading stops at the first error and keeps the defines read before it. An unvalued enumerator is
// only defined once its "," is read, so "enum E { A B };" keeps nothing.
TEST(SourceCodeParser, FailuresStopTheReadingAndKeepWhatCameBefore)
{
	struct tCase
	{
		std::string text;
		const char* error;
		int32_t line;
		Defines defines;
	};
	const tCase cases[] = {
		{"struct S {};", "unexpected identifier 'struct'", 1, {}},
		{"enum E { A, };\nclass C", "unexpected 'class'", 2, {{"A", 0}}},
		{"enum E { A, }\n;;", "unexpected ';'", 2, {{"A", 0}}},
		{"enum { A, };", "got '{' expected 'identifier'", 1, {}},
		{"enum 5", "got '5' expected 'identifier'", 1, {}},
		{"enum E", "unexpected 'end of file'", 1, {}},
		{"enum E = 4;", "unexpected '='", 1, {}},
		{"enum E : { A, };", "unexpected '{'", 1, {}},
		{"enum E : float { A, };", "unexpected identifier 'float'", 1, {}},
		{"enum E : unsigned { A, };", "unexpected '{'", 1, {}},
		{"enum E : int : int {", "unexpected ':'", 1, {}},
		{"enum E { A, B = -1, C, };", "unexpected '-'", 1, {{"A", 0}}},
		{"enum E {\n A = 1,\n B = Z,\n};", "unexpected identifier 'Z'", 3, {{"A", 1}}},
		{"enum E { A = 1.5, };", "unexpected '1.5'", 1, {}},
		{"enum E { A = \"x\", };", "unexpected 'x'", 1, {}},
		// A valued enumerator is defined as soon as its value is read.
		{"enum E { A = 1 };", "got '}' expected ','", 1, {{"A", 1}}},
		{"enum E { A = 1 B, };", "got 'B' expected ','", 1, {{"A", 1}}},
		{"enum E { A B };", "unexpected identifier 'B'", 1, {}},
		{"enum E { 5, };", "unexpected '5'", 1, {}},
		{"enum E { A, }", "got 'end of file' expected ';'", 1, {{"A", 0}}},
		{"enum E { A, } B;", "got 'B' expected ';'", 1, {{"A", 0}}},
		{"enum E { A, enum F { B, }; };", "unexpected 'enum'", 1, {{"A", 0}}},
		{"enum E { A, { B, } };", "unexpected '{'", 1, {{"A", 0}}},
		{"enum E { A, };\n/* /* */ */", "unexpected '*'", 2, {{"A", 0}}},
		{"enum E { A = 0x100000000, };", "too many digits for an Hex number", 1, {}},
		{"enum E { A, B = 5000000000, };", "constant too long", 1, {{"A", 0}}},
		{"enum E { A, };\nenum F { B, /* open", "missing \"*/\" in comment", 2, {{"A", 0}, {"B", 0}}},
		{"enum E { A = \"open, };", "unfinished string", 1, {}},
		// Control bytes of the text reach the log as '?'.
		{"enum E { A = \"\x1b[2J\", };", "unexpected '?[2J'", 1, {}},
	};
	for (const tCase& test : cases)
	{
		// Each failure is checked for message, line and the defines kept, all in one pass.
		tResult result = Parse(test.text);
		EXPECT_EQ(result.error, test.error) << test.text;
		EXPECT_EQ(result.line, test.line) << test.text;
		EXPECT_EQ(result.defines, test.defines) << test.text;
	}
}

TEST(SourceCodeParser, FailureIsLoggedWithFileAndLine)
{
	// Process logs a failure as "file(line): message" and still keeps the defines read before it.
	EngineTest::CCapturedLog log;
	CDefineHandlers table;
	table.Process(TestSupport::StreamOver("enum E : uint32_t {\n\tA = 1,\n\tB = -2,\n};\n").Get(), "Header.h");
	EXPECT_TRUE(log.Contains("Header.h(3): unexpected '-'")) << log.GetText();
	ASSERT_EQ(table.GetDefines().size(), 1u);
	EXPECT_EQ(table.GetDefines()[0].name, "A");
}

TEST(SourceCodeParser, OverlongNamesAreCutInTheMessage)
{
	// A 1 MiB identifier: the message must start with the name yet stay under 512 characters.
	std::string name(1u << 20, 'n');
	tResult result = Parse("enum E { A = " + name + ", };");
	EXPECT_EQ(result.error.substr(0, 24), "unexpected identifier 'n");
	EXPECT_LT(result.error.size(), 512u);
}

TEST(SourceCodeParser, KnownTypeNamesOfTheDefineTable)
{
	// The table's parser accepts these names as underlying types, including two-word ones, so each
	// header yields one define.
	const char* types[] = {"signed int", "unsigned int", "char", "int8_t", "uint8_t", "Sint8", "Uint8", "short", "int16_t",
		"uint16_t", "Sint16", "Uint16", "int", "int32_t", "uint32_t", "Sint32", "Uint32", "long", "int64_t", "uint64_t",
		"Sint64", "Uint64", "unsigned long long"};
	for (const char* type : types)
	{
		CDefineHandlers table;
		table.Process(TestSupport::StreamOver(std::string("enum E : ") + type + " { A, };").Get(), "t.h");
		EXPECT_EQ(table.GetDefines().size(), 1u) << type;
	}
	EngineTest::CCapturedLog log;
	CDefineHandlers table;
	// A type name outside that set stops reading, and the failure is logged with the file name and
	// line.
	table.Process(TestSupport::StreamOver("enum E : double { A, };").Get(), "t.h");
	EXPECT_TRUE(log.Contains("t.h(1): unexpected identifier 'double'")) << log.GetText();
}

TEST(SourceCodeParser, HugeHeaderIsReadWhole)
{
	// 16 MiB of enumerators, each with a comment.
	const std::string comment = " // " + std::string(64, '-') + "\n";
	// Enumerators are appended until the text reaches 16 MiB (16u << 20), with count tracking how
	// many were written.
	std::string text = "enum Big {\n";
	size_t count = 0;
	while (text.size() < (16u << 20))
		text += "\tNAME_" + std::to_string(count++) + "," + comment;
	text += "};\n";
	tResult result = Parse(text);
	EXPECT_EQ(result.error, "");
	ASSERT_EQ(result.defines.size(), count);
	// The last value equals count - 1, so numbering carried on unbroken through every comment
	// line.
	EXPECT_EQ(result.defines.back(), (tDefine{"NAME_" + std::to_string(count - 1), static_cast<int32_t>(count - 1)}));
}
