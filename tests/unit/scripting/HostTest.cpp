/*
 * Checks the scripting host against its engines and script objects. Test engines register with the
 * host when built, can be found by join position or by id, and leave when destroyed. The host
 * stops asking engines to define classes at the first one that fails, and it sends garbage
 * collection to every engine. An engine past the host's limit is refused with an assertion, and
 * functions or environments kept after their engines are gone fail when used instead of running.
 */
#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	namespace
	{
		// An engine that records what the host asks of it.
		class CTestVM : public CScriptingVM
		{
		public:
			CTestVM(CScripting* pScripting, uint32_t id, bool defines) : CScriptingVM(pScripting, id), m_bDefines(defines)
			{
			}

			// Counts the calls and returns the result chosen at construction, so a test can see
			// which engines the host asked.
			bool DefineClasses() override
			{
				++m_iDefineCalls;
				return m_bDefines;
			}
			void CollectGarbage() override { ++m_iCollections; }
			Strong<CScriptEnvironment> CreateEnvironment(const char*) override { return nullptr; }

			bool m_bDefines;
			int m_iDefineCalls = 0;
			int m_iCollections = 0;
		};
	}

	TEST(Host, EnginesJoinInOrderAndLeaveWhenDestroyed)
	{
		EngineTest::CCapturedLog log;
		CDefineHandlers defines;
		CScripting scripting(&defines);
		{
			CTestVM first(&scripting, 1, true);
			CTestVM second(&scripting, 2, false);
			CTestVM third(&scripting, 3, true);
			EXPECT_EQ(scripting.GetVMCount(), 3u);
			// GetVMAt counts from zero in join order, so index 1 is the second engine built; GetVM
			// looks up by id instead.
			EXPECT_EQ(scripting.GetVMAt(1), &second);
			EXPECT_EQ(scripting.GetVM(3), &third);
			EXPECT_EQ(scripting.GetVM(4), nullptr);
			// The second engine returns false, so the first is asked once and the third is never
			// asked.
			EXPECT_FALSE(scripting.DefineClasses());
			EXPECT_TRUE(log.Contains("[ERROR]   Unable to define all classes\r\n"));
			EXPECT_EQ(first.m_iDefineCalls, 1);
			EXPECT_EQ(third.m_iDefineCalls, 0);
			scripting.CollectGarbage();
			EXPECT_EQ(first.m_iCollections + second.m_iCollections + third.m_iCollections, 3);
		}
		EXPECT_EQ(scripting.GetVMCount(), 0u);
	}

	TEST(Host, ASeventeenthEngineIsRefused)
	{
		EngineTest::CCapturedLog log;
		EngineTest::CAssertionsOn assertions;
		CDefineHandlers defines;
		CScripting scripting(&defines);
		std::vector<std::unique_ptr<CTestVM>> engines;
		// The host keeps sixteen engines; the limit is written out so that a changed constant fails.
		constexpr uint32_t kEngines = 16;
		// The loop runs for ids 0 to 16, which makes seventeen engines; only the first sixteen
		// join.
		for (uint32_t id = 0; id <= kEngines; ++id)
			engines.push_back(std::make_unique<CTestVM>(&scripting, id, true));
		EXPECT_EQ(scripting.GetVMCount(), kEngines);
		EXPECT_NE(scripting.GetVM(kEngines - 1), nullptr);
		EXPECT_EQ(scripting.GetVM(kEngines), nullptr);
		EXPECT_TRUE(log.Contains("Assertion failed!"));
	}

	TEST_F(CScriptingFixture, WhatOutlivesItsEngineDoesNothing)
	{
		EXPECT_TRUE(RunJS("test.store(() => 1)"));
		Strong<CFunction> pJSFunction = m_pStoredFunction;
		EXPECT_TRUE(RunLua("test.store(function() return 1 end) kept = test.echo(coroutine.create(print))"));
		Strong<CFunction> pLuaFunction = m_pStoredFunction;
		Strong<CScriptEnvironment> pLuaEnvironment = m_pLuaEnvironment;
		Strong<CScriptEnvironment> pJSEnvironment = m_pJSEnvironment;
		// Once the fixture's own references are cleared and both engines are reset, only these
		// local copies keep the objects alive.
		m_pLuaEnvironment = nullptr;
		m_pJSEnvironment = nullptr;
		m_pStoredFunction = nullptr;
		m_pJS.reset();
		m_pLua.reset();
		CReturnValue results;
		EXPECT_FALSE(pJSFunction->Call(CArgumentArray(), &results));
		EXPECT_FALSE(pLuaFunction->Call(CArgumentArray(), &results));
		EXPECT_FALSE(Run(pLuaEnvironment, "print(1)", "late.lua"));
		EXPECT_FALSE(Run(pJSEnvironment, "1", "late.js"));
		pLuaEnvironment->Destroy();
		pJSEnvironment->Destroy();
	}
}
