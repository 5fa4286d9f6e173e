#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	namespace
	{
		// A define list that names one constant twice, as a game's header may.
		class RepeatedDefine : public CScriptingFixture
		{
		protected:
			void RegisterNatives() override
			{
				m_Defines.Define("REPEATED", static_cast<int32_t>(1));
				m_Defines.Define("ONCE", static_cast<int32_t>(3));
				m_Defines.Define("REPEATED", static_cast<int32_t>(2));
			}
		};
	}

	// Every language sees the last value, and the environments are built all the same.
	TEST_F(RepeatedDefine, LastDefinitionWinsInEveryLanguage)
	{
		const std::vector<std::string> expected{"2", "3"};
		EXPECT_EQ(RecordJS("test.record(REPEATED, ONCE)"), expected);
		EXPECT_EQ(RecordLua("test.record(REPEATED, ONCE)"), expected);
	}
}
