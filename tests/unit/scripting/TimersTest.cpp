/*
 * Tests of the timer natives, with frames run by hand through Process so that each frame's
 * recorded values can be compared. Scripts set intervals, timeouts and immediates from Lua or
 * JavaScript. The tests check firing times, clearing, the slot limit, timers made during a frame,
 * and removal of one resource's timers. TearDown removes all timers before the base fixture tears
 * the engines down.
 */
#include "Scripting/TimerHandlers.h"
#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	using namespace Vantor3D::TimerHandlers;
	using Texts = std::vector<std::string>;

	// The timer natives in the script interface; frames are run by hand.
	class CTimersFixture : public CScriptingFixture
	{
	protected:
		void RegisterNatives() override { m_Timers.RegisterFunctions(m_pScripting.get()); }
		void TearDown() override
		{
			m_Timers.RemoveTimers();
			CScriptingFixture::TearDown();
		}

		// Runs frames of the given length and records, per frame, what the timers recorded.
		std::vector<Texts> Frames(int count, double seconds)
		{
			std::vector<Texts> frames;
			for (int i = 0; i < count; ++i)
			{
				// Cleared each frame, so each entry holds only that frame's firings.
				m_pRecorded->Clear();
				m_Timers.Process(seconds);
				frames.push_back(Recorded());
			}
			return frames;
		}

		CTimerHandlers m_Timers;
	};

	TEST_F(CTimersFixture, AnIntervalFiresWhenItsTimeHasAccumulatedAndDropsTheRemainder)
	{
		EXPECT_TRUE(RunJS("setInterval(function() { test.record('tick'); }, 1000);"));
		std::vector<Texts> frames = Frames(8, 0.3);
		const Texts none;
		const Texts tick{"tick"};
		// Time adds up per frame: 0.3, 0.6, 0.9 and 1.2 s reach 1000 ms on the fourth frame. The
		// 0.2 s left over is dropped, so the next firing is again four frames later.
		EXPECT_EQ(frames, (std::vector<Texts>{none, none, none, tick, none, none, none, tick}));
		// A repeating timer never catches up: one long frame fires it once.
		EXPECT_EQ(Frames(1, 5.0), std::vector<Texts>{tick});
	}

	TEST_F(CTimersFixture, ADelayOfZeroFiresOnceAtTheNextFrameWithItsValues)
	{
		EXPECT_EQ(RecordLua("setTimeout(function(a, b) test.record(a, b) end, 0, 'one', 2)"), Texts{});
		// A zero delay fires on the first frame even with no time elapsed, passes the extra
		// values, and does not fire again.
		EXPECT_EQ(Frames(3, 0.0), (std::vector<Texts>{{"one", "2"}, {}, {}}));
		EXPECT_EQ(RecordJS("setImmediate(function(a) { test.record(a); }, 'now');"), Texts{});
		EXPECT_EQ(Frames(2, 0.016), (std::vector<Texts>{{"now"}, {}}));
		EXPECT_EQ(m_Timers.GetTimerCount(), 0u);
	}

	TEST_F(CTimersFixture, ATimerClearedFromItsOwnCallbackStopsAndStaysUsable)
	{
		EXPECT_TRUE(RunJS(R"(
			let t = setInterval(function() {
				test.record(clearInterval(t), clearInterval(t), t instanceof Timer);
			}, 10);)"));
		// The first clearInterval inside the callback succeeds, the second finds the timer already
		// cleared, and the handle is still a Timer.
		EXPECT_EQ(Frames(3, 0.02), (std::vector<Texts>{{"true", "false", "true"}, {}, {}}));
		EXPECT_EQ(RecordLua("local t = setTimeout(function() end, 0) test.record(clearTimeout(t))"), Texts{"true"});
		EXPECT_EQ(RecordLua("local t = setImmediate(function() end) test.record(clearImmediate(t))"), Texts{"true"});
	}

	TEST_F(CTimersFixture, ClearingATimerThatHasFiredReturnsFalse)
	{
		EXPECT_TRUE(RunLua("fired = setTimeout(function() end, 0)"));
		Frames(1, 0.0);
		// A fired timeout is already gone, so clearing it returns false.
		EXPECT_EQ(RecordLua("test.record(clearTimeout(fired))"), Texts{"false"});
		EXPECT_EQ(RecordLua(Protected("clearTimeout(test.sameThing())")), Texts{"Expected Timer for argument 1"});
		EXPECT_EQ(RecordJS(Catch("clearInterval(5)")), Texts{"Expected Timer for argument 1"});
		EXPECT_EQ(RecordJS(Catch("setTimeout(5, 5)")), Texts{"Expected Function for argument 1"});
	}

	TEST_F(CTimersFixture, TheTimerBeyondTheLastSlotIsNull)
	{
		// The 4096 timeouts fill the slots, as the count check below confirms. Any further timer
		// of any kind is null until one is cleared, after which a new one fits.
		EXPECT_EQ(RecordJS(R"(
			let timers = [];
			for (let i = 0; i < 4096; ++i)
				timers.push(setTimeout(function() {}, 1000));
			test.record(timers.every(t => t instanceof Timer), setTimeout(function() {}, 1000) === null,
				setInterval(function() {}, 1) === null, setImmediate(function() {}) === null);
			clearTimeout(timers[100]);
			test.record(setImmediate(function() {}) instanceof Timer);)"),
			(Texts{"true", "true", "true", "true", "true"}));
		EXPECT_EQ(m_Timers.GetTimerCount(), CTimerHandlers::kDefaultSlotCount);
	}

	TEST_F(CTimersFixture, TimersCreatedDuringAFrameRunInItOnlyFromALaterSlot)
	{
		EXPECT_TRUE(RunJS(R"(
			let first = setInterval(function() {}, 60000);
			setImmediate(function() {
				test.record("second");
				setImmediate(function() { test.record("later slot"); });
				clearInterval(first);
				setImmediate(function() { test.record("earlier slot"); });
			});)"));
		// first holds an earlier slot than the outer immediate. The first new immediate lands
		// after that slot and runs in this frame. The one made after clearing first reuses first's
		// earlier slot and waits for the next frame.
		EXPECT_EQ(Frames(2, 0.0), (std::vector<Texts>{{"second", "later slot"}, {"earlier slot"}}));
	}

	TEST_F(CTimersFixture, StoppingAResourceRemovesOnlyItsTimers)
	{
		Strong<CThing> pResourceA = NewThing();
		Strong<CThing> pResourceB = NewThing();
		EXPECT_TRUE(Run(ResourceEnvironment(m_pLua.get(), pResourceA),
			"setInterval(function() test.record('A') end, 0) setInterval(function() test.record('A2') end, 0)", "a.lua"));
		EXPECT_TRUE(Run(ResourceEnvironment(m_pJS.get(), pResourceB), "setInterval(() => test.record('B'), 0);", "b.js"));
		EXPECT_EQ(Frames(1, 0.0), (std::vector<Texts>{{"A", "A2", "B"}}));
		// Only resource A's two intervals are removed; B's interval keeps firing.
		EXPECT_EQ(m_Timers.RemoveTimers(AsResource(pResourceA)), 2u);
		EXPECT_EQ(Frames(1, 0.0), (std::vector<Texts>{{"B"}}));
		EXPECT_EQ(m_Timers.GetTimerCount(), 1u);
	}
}
