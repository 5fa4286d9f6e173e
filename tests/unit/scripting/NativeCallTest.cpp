#include <string>
#include <vector>

#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	namespace
	{
		// Appends every argument value itself, not a copy: what a native that keeps its
		// arguments beyond the call holds.
		bool Keep(CNativeState* pState, int, void* pUser)
		{
			for (size_t i = 0; i < pState->GetArgumentCount(); ++i)
				static_cast<CArgumentArray*>(pUser)->Append(pState->GetArgument(i));
			return true;
		}

		// Appends a copy of every argument, as natives that pass their arguments on do.
		bool Copy(CNativeState* pState, int, void* pUser)
		{
			for (size_t i = 0; i < pState->GetArgumentCount(); ++i)
				pState->CopyArgument(i, *static_cast<CArgumentArray*>(pUser));
			return true;
		}

		// "calls.result(kind, asValue)": one result of the kind, added to the results' own
		// slots or, with asValue, handed over as an argument value: scripts must see the same.
		bool Result(CNativeState* pState, int, void*)
		{
			size_t length = 0;
			const char* text = pState->CheckString(0, &length);
			bool asValue = false;
			if (!text || !pState->CheckBoolean(1, asValue))
				return false;
			const std::string kind(text, length);
			auto add = [&](auto& to) {
				if (kind == "nil")
					to.AddNull();
				else if (kind == "undefined")
					to.AddUndefined();
				else if (kind == "boolean")
					to.AddBoolean(true);
				else if (kind == "integer")
					to.AddNumber(int32_t{-7});
				else if (kind == "long")
					to.AddNumber(int64_t{-3000000000});
				else if (kind == "float")
					to.AddNumber(0.1f);
				else if (kind == "double")
					to.AddNumber(2.5);
				else if (kind == "string")
					to.AddString("a\0b", 3);
				else if (kind == "long string")
					to.AddString(std::string(CNativeArguments::kMaximumShortString + 1, 'l').c_str());
			};
			if (!asValue)
			{
				add(pState->m_RVal);
				return true;
			}
			CArgumentArray values;
			add(values);
			if (values.GetCount() > 0)
				pState->m_RVal.Append(values.Get(0));
			return true;
		}

		std::vector<std::string> Encodings(const CArgumentArray& array)
		{
			std::vector<std::string> encodings;
			for (size_t i = 0; i < array.GetCount(); ++i)
				encodings.push_back(Encoding(array.Get(i)));
			return encodings;
		}

		std::string Repeat(const std::string& text, size_t count)
		{
			std::string repeated;
			for (size_t i = 0; i < count; ++i)
				repeated += text;
			return repeated;
		}

		class CNativeCallTest : public CScriptingFixture
		{
		protected:
			void RegisterNatives() override
			{
				ReflectedNamespace* pCalls = m_pScripting->GetGlobal().AddNamespace("calls");
				pCalls->RegisterFunction("keep", "*", Keep, m_pKept.Get());
				pCalls->RegisterFunction("copy", "*", Copy, m_pCopied.Get());
				pCalls->RegisterFunction("result", "sb", Result);
			}

			Strong<CArgumentArray> m_pKept = Strong<CArgumentArray>::Adopt(new CArgumentArray());
			Strong<CArgumentArray> m_pCopied = Strong<CArgumentArray>::Adopt(new CArgumentArray());
		};
	}

	// Scalars travel to natives without argument values of their own; a native that keeps
	// one, or copies it, must still see exactly what the script passed, after later calls
	// have reused the places the first call's values were held in.
	TEST_F(CNativeCallTest, ScalarArgumentsKeptOrCopiedKeepTheirValuesAcrossCalls)
	{
		struct tValue
		{
			std::string literal;      // the same in both languages; "nil" stands for null in JavaScript
			std::string otherLiteral; // what the second call passes in its place
			Strong<CArgument> pExpected;
		};
		auto string = [](const std::string& bytes) { return Strong<CArgument>::Adopt(new CArgumentString(bytes)); };
		const std::string longest(CNativeArguments::kMaximumShortString, 's');
		const std::string tooLong(CNativeArguments::kMaximumShortString + 1, 'l');
		const std::string accented = Repeat("\xC3\xA9", 128);
		const std::vector<tValue> values = {
			{"5", "6", Strong<CArgument>::Adopt(new CArgumentInteger(5))},
			{"-7", "8", Strong<CArgument>::Adopt(new CArgumentInteger(-7))},
			{"2.5", "0.5", Strong<CArgument>::Adopt(new CArgumentDouble(2.5))},
			{"true", "false", Strong<CArgument>::Adopt(new CArgumentBoolean(true))},
			{"false", "true", Strong<CArgument>::Adopt(new CArgumentBoolean(false))},
			{"nil", "1", CArgument::Create(ARGUMENT_NIL)},
			{"'onPlayerJoin'", "'other'", string("onPlayerJoin")},
			{"''", "'x'", string("")},
			{"'" + longest + "'", "'y'", string(longest)},
			{"'" + tooLong + "'", "'z'", string(tooLong)},
			{"'a\\0b'", "'c'", string(std::string("a\0b", 3))},
			// Two-byte characters: 256 bytes in UTF-8, then one character more.
			{"'" + Repeat("\\u{E9}", 128) + "'", "'d'", string(accented)},
			{"'" + Repeat("\\u{E9}", 129) + "'", "'e'", string(accented + "\xC3\xA9")},
		};
		std::string first;
		std::string second;
		std::vector<std::string> expected;
		for (const tValue& value : values)
		{
			first += (first.empty() ? "" : ", ") + value.literal;
			second += (second.empty() ? "" : ", ") + value.otherLiteral;
			expected.push_back(Encoding(value.pExpected));
		}
		for (bool lua : {true, false})
		{
			SCOPED_TRACE(lua ? "Lua" : "JavaScript");
			m_pKept->Clear();
			m_pCopied->Clear();
			std::string code = "calls.keep(" + first + "); calls.copy(" + first + "); calls.keep(" + second +
				"); calls.copy(" + second + ")";
			if (!lua)
			{
				for (size_t at = code.find("nil"); at != std::string::npos; at = code.find("nil", at))
					code.replace(at, 3, "null");
			}
			ASSERT_TRUE(lua ? RunLua(code) : RunJS(code)) << GetLog();
			ASSERT_EQ(m_pKept->GetCount(), 2 * values.size());
			ASSERT_EQ(m_pCopied->GetCount(), 2 * values.size());
			std::vector<std::string> kept = Encodings(*m_pKept);
			std::vector<std::string> copied = Encodings(*m_pCopied);
			EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.begin() + values.size()), expected);
			EXPECT_EQ(std::vector<std::string>(copied.begin(), copied.begin() + values.size()), expected);
		}
	}

	// Scalar results reach scripts straight from the places a native added them in: every
	// kind must come out exactly as the same result handed over as an argument value does
	// (an integer stays an integer, a float is narrowed alike, a string keeps its NULs, a
	// native that returns nothing still gives what it gave).
	TEST_F(CNativeCallTest, ScalarResultsReachScriptsAsTheirArgumentValuesDo)
	{
		const std::vector<std::string> kinds = {"nil", "undefined", "boolean", "integer", "long", "float", "double",
			"string", "long string", "none"};
		struct tLanguage
		{
			const char* name;
			// Records what the script sees of calls.result(kind, asValue) as text.
			const char* describe;
			std::vector<std::string> (CScriptingFixture::*record)(const std::string&);
			// What the script sees of the slot results of the kinds above, in order.
			std::vector<std::string> expected;
		};
		const std::vector<tLanguage> languages = {
			{"Lua",
				"local function describe(...) local n, v = select('#', ...), ... "
				"test.record(n .. ' ' .. (math.type(v) or type(v)) .. ' ' .. string.format('%%q', v)) end "
				"describe(calls.result('%s', %s))",
				&CScriptingFixture::RecordLua,
				{"1 nil nil", "1 nil nil", "1 boolean true", "1 integer -7", "1 integer -3000000000",
					"1 float 0x1.99999ap-4", "1 float 0x1.4p+1", "1 string \"a\\0b\"",
					"1 string \"" + std::string(64, 'l') + "\"", "0 nil nil"}},
			{"JavaScript", "{ const v = calls.result('%s', %s); test.record(typeof v + ' ' + JSON.stringify(v)); }",
				&CScriptingFixture::RecordJS,
				{"object null", "undefined undefined", "boolean true", "number -7", "number -3000000000",
					"number 0.10000000149011612", "number 2.5", "string \"a\\u0000b\"",
					"string \"" + std::string(64, 'l') + "\"", "undefined undefined"}},
			{"Squirrel",
				"local v = calls.result(\"%s\", %s); "
				"test.record(typeof v + \" \" + (typeof v == \"string\" ? v.len() + \" \" + v.slice(2) : v));",
				&CScriptingFixture::RecordSq,
				{"null null", "null null", "bool true", "integer -7", "integer -3000000000", "float 0.1", "float 2.5",
					"string 3 b", "string 64 " + std::string(62, 'l'), "null null"}},
		};
		for (const tLanguage& language : languages)
		{
			SCOPED_TRACE(language.name);
			std::vector<std::string> inSlots;
			for (const std::string& kind : kinds)
			{
				SCOPED_TRACE(kind);
				char code[512];
				snprintf(code, sizeof(code), language.describe, kind.c_str(), "false");
				std::vector<std::string> slot = (this->*language.record)(code);
				snprintf(code, sizeof(code), language.describe, kind.c_str(), "true");
				EXPECT_EQ(slot, (this->*language.record)(code));
				inSlots.insert(inSlots.end(), slot.begin(), slot.end());
			}
			EXPECT_EQ(inSlots, language.expected);
		}
	}
}
