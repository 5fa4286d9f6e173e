// The watchdog: a script entry marked as stopped ends in every engine it reaches, whatever the
// script does to go on, says so once, and the next entry runs as usual.
#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;

	namespace
	{
		// "watchdog.stop()" asks for the stop of the entry that calls it, as a stop request of
		// the server does from its own thread.
		class CWatchdogFixture : public CScriptingFixture
		{
		protected:
			// Puts watchdog.stop into the global scripting namespace as a native; the fixture's
			// CScripting travels as the user pointer, so the lambda needs no capture to reach the
			// fixture's watchdog.
			void RegisterNatives() override
			{
				m_pScripting->GetGlobal()
					.AddNamespace("watchdog")
					->RegisterFunction(
						"stop", "",
						[](CNativeState*, int, void* pUser) {
							// Called on the script's own thread while the entry runs, so the
							// request lands on the entry that made the call.
							static_cast<CScripting*>(pUser)->GetWatchdog().StopRunningEntry();
							return true;
						},
						m_pScripting.get());
			}

			// Counts every match rather than checking presence, because the log grows across cases
			// and each case compares with the count taken before it; the search restarts one
			// character past each hit, so overlapping matches count too ("aa" in "aaa" gives 2).
			size_t CountLogged(const std::string& text) const
			{
				size_t count = 0;
				for (size_t at = GetLog().find(text); at != std::string::npos; at = GetLog().find(text, at + 1))
					++count;
				return count;
			}
		};
	}

	// Each case asks for the stop first and then tries to go on, by looping, catching the stop,
	// queuing a promise job or crossing into the other engine. The run must fail with exactly one
	// stop message and no script error, record nothing, and leave both engines able to take the
	// next entry.
	TEST_F(CWatchdogFixture, AStoppedEntryEndsInEveryEngineItReaches)
	{
		struct
		{
			const char* name;
			bool lua;
			const char* stored; // a function handed to test.store first, in the other language
			const char* code;
		} cases[] = {
			{"Lua loop", true, nullptr, "watchdog.stop() while true do end"},
			{"Lua loop that catches the stop", true, nullptr,
				"watchdog.stop() local ok, e = pcall(function() while true do end end) test.record(e)"},
			{"Lua loop of catches", true, nullptr,
				"watchdog.stop() while true do pcall(function() while true do end end) end"},
			{"Lua coroutine", true, nullptr, "watchdog.stop() coroutine.wrap(function() while true do end end)()"},
			{"JavaScript loop", false, nullptr, "watchdog.stop(); for (;;) {}"},
			{"JavaScript loop that catches the stop", false, nullptr,
				"watchdog.stop(); try { for (;;) {} } catch (e) { test.record('caught'); }"},
			{"JavaScript promise job", false, nullptr,
				"watchdog.stop(); Promise.resolve().then(() => test.record('job')); for (;;) {}"},
			{"Lua calling JavaScript that stops", true, "() => { watchdog.stop(); for (;;) {} }",
				"test.callStored() while true do end"},
			{"JavaScript calling Lua that stops", false, "function() watchdog.stop() while true do end end",
				"test.callStored(); for (;;) {}"},
			{"a stopped entry calls no more script functions", false, "function() test.record('called') end",
				"watchdog.stop(); test.callStored(); for (;;) {}"},
		};
		for (const auto& test : cases)
		{
			SCOPED_TRACE(test.name);
			// The stored function is written in the other language from the case and stored by an
			// entry of its own, which must succeed, so the case's call crosses from one engine
			// into the other.
			if (test.stored)
			{
				ASSERT_TRUE(test.lua ? RunJS(std::string("test.store(") + test.stored + ")")
									 : RunLua(std::string("test.store(") + test.stored + ")"));
			}
			// Taken before the run, because earlier cases left their own messages in the log.
			size_t stops = CountLogged("Script stopped: the server is stopping");
			size_t errors = CountLogged("SCRIPT ERROR") + CountLogged("Script terminated");
			m_pRecorded->Clear();
			EXPECT_FALSE(test.lua ? RunLua(test.code) : RunJS(test.code));
			EXPECT_EQ(CountLogged("Script stopped: the server is stopping"), stops + 1) << GetLog();
			EXPECT_EQ(CountLogged("SCRIPT ERROR") + CountLogged("Script terminated"), errors) << GetLog();
			// Empty means no catch handler, pcall result, promise job or stored function got to
			// run after the stop.
			EXPECT_EQ(Recorded(), Texts{});
			// The stop ends with its entry: fresh entries in both engines record normally.
			EXPECT_EQ(RecordLua("test.record('next')"), Texts{"next"});
			EXPECT_EQ(RecordJS("test.record('next')"), Texts{"next"});
		}
	}

	TEST_F(CWatchdogFixture, AStoppedSquirrelEntryEnds)
	{
		struct
		{
			const char* name;
			const char* code;
		} cases[] = {
			{"loop", "watchdog.stop(); while (true) {}"},
			{"loop that catches the stop",
				"watchdog.stop(); try { while (true) {} } catch (e) { test.record(e) } while (true) {}"},
			{"loop of catches", "watchdog.stop(); while (true) { try { while (true) {} } catch (e) {} }"},
			{"recursion", "watchdog.stop(); function f() { return f() + 1 } while (true) { try { f() } catch (e) {} }"},
			{"generator", "watchdog.stop(); function g() { while (true) yield 1 } foreach (v in g()) {}"},
		};
		for (const auto& test : cases)
		{
			SCOPED_TRACE(test.name);
			size_t stops = CountLogged("Script stopped: the server is stopping");
			size_t errors = CountLogged("sqvm:");
			m_pRecorded->Clear();
			EXPECT_FALSE(RunSq(test.code));
			EXPECT_EQ(CountLogged("Script stopped: the server is stopping"), stops + 1) << GetLog();
			EXPECT_EQ(CountLogged("sqvm:"), errors) << GetLog();
			EXPECT_EQ(RecordSq("test.record(\"next\")"), Texts{"next"});
		}
		// The loop below never calls watchdog.stop, so only the watchdog's own timer can end it;
		// the limit is in seconds, matching the "1 s" in the expected message.
		m_pScripting->GetWatchdog().SetTimeout(1);
		EXPECT_FALSE(RunSq("while (true) {}"));
		EXPECT_EQ(CountLogged("Script stopped: it ran for more than 1 s"), 1u) << GetLog();
		EXPECT_EQ(RecordSq("test.record(\"after\")"), Texts{"after"});
	}

	// A stop request when no script runs stops nothing that comes later.
	TEST_F(CWatchdogFixture, AStopRequestBetweenEntriesStopsNothing)
	{
		m_pScripting->GetWatchdog().StopRunningEntry();
		EXPECT_EQ(RecordLua("for i = 1, 100000 do end test.record('lua')"), Texts{"lua"});
		EXPECT_EQ(RecordJS("for (let i = 0; i < 100000; ++i) {} test.record('js')"), Texts{"js"});
		EXPECT_FALSE(Logged("Script stopped"));
	}

	// With a time limit, the watchdog's own thread stops an entry that outruns it.
	TEST_F(CWatchdogFixture, AnEntryThatOutrunsTheTimeLimitIsStopped)
	{
		m_pScripting->GetWatchdog().SetTimeout(1);
		EXPECT_FALSE(RunLua("while true do end"));
		EXPECT_FALSE(RunJS("for (;;) {}"));
		EXPECT_EQ(CountLogged("Script stopped: it ran for more than 1 s"), 2u) << GetLog();
		EXPECT_EQ(RecordLua("test.record('next')"), Texts{"next"});
	}
}
