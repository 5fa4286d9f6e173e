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

		// A value's type code and encoding.
		std::string Encoding(const CArgument* pArgument)
		{
			CUnlimitedStream stream;
			uint8_t type = pArgument->GetType();
			stream.Write(&type, 1);
			EXPECT_TRUE(pArgument->Write(&stream));
			return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetLength()));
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
}
