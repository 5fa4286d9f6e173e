/*
 * Tests the event registry both through its script natives in JavaScript and Lua and through
 * direct CEventType calls. The fixture registers the natives, and its TearDown removes handlers
 * before the base fixture tears down. CreateBindable makes an event whose first argument is the
 * source object, With wraps one object as an argument list, and TriggerRecorded fires an event
 * natively and returns what the handlers recorded. The tests cover case-insensitive names, binding
 * to a source object, cancellation, per-resource removal, objects that have gone away, and handler
 * changes made during a trigger.
 */
#include "Scripting/EventHandlers.h"
#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	using namespace Vantor3D::EventHandlers;
	using Texts = std::vector<std::string>;

	// The registry's natives and classes in the script interface.
	class CEventsFixture : public CScriptingFixture
	{
	protected:
		// Gives the scripts addEvent, addEventHandler, triggerEvent, bindEventHandler and the
		// removal natives.
		void RegisterNatives() override { m_Events.RegisterFunctions(m_pScripting.get()); }
		void TearDown() override
		{
			// Runs before the base TearDown, so handler removal happens while the fixture's script
			// environments still exist.
			m_Events.RemoveHandlers(nullptr);
			CScriptingFixture::TearDown();
		}

		// An event with the thing as its source argument, as the built-in bindable events have.
		CEventType* CreateBindable(const char* name)
		{
			// Declares one required argument and a false final flag, so the event is not
			// cancellable. The warning test shows preventDefault is then reported as misuse.
			CEventType* pType = m_Events.CreateEventType(name, "", 1, false);
			// Index 0 makes the first argument the source that bound handlers are matched against,
			// which is what makes the event bindable.
			pType->SetSourceIndex(0);
			return pType;
		}

		static Strong<CArgumentArray> With(CBaseObject* pObject)
		{
			Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
			pArguments->AddObject(pObject);
			return pArguments;
		}

		std::vector<std::string> TriggerRecorded(CEventType* pType, const CArgumentArray& arguments)
		{
			// Clearing first means only this trigger's records are returned.
			m_pRecorded->Clear();
			pType->Trigger(arguments);
			return Recorded();
		}

		CEventHandlers m_Events;
	};

	// Records the event class it sees and prevents the default action.
	class CPreventingHandler : public CEventHandler
	{
	public:
		using CEventHandler::CEventHandler;

		void Execute(CEvent* pEvent, const char*, const CArgumentArray&) override
		{
			++m_iCalls;
			// Calls PreventDefault only when it is handed the cancellable event class.
			if (auto* pCancellable = dynamic_cast<CCancellableEvent*>(pEvent))
				pCancellable->PreventDefault();
		}

		int m_iCalls = 0;
	};

	TEST_F(CEventsFixture, TriggerEventCallsHandlersWithTheArgumentsAfterTheSourceAndReturnsPrevented)
	{
		// triggerEvent finds the event under any case, takes the source as its second argument,
		// and passes the remaining arguments after the event object. It returns whether the
		// default was prevented. On the second trigger the recording handler runs before the
		// preventing one, so it still sees false, while the call returns true.
		const Texts expected{"1", "2", "false", "false", "3", "4", "false", "true"};
		EXPECT_EQ(RecordJS(R"(
			addEvent("OnTestJS");
			addEventHandler("OnTestJS", function(e, a, b) { test.record(a, b, e.isDefaultPrevented()); });
			test.record(triggerEvent("ontestjs", null, 1, 2));
			addEventHandler("ONTESTJS", function(e) { e.preventDefault(); });
			test.record(triggerEvent("OnTestJS", undefined, 3, 4));)"),
			expected);
		EXPECT_EQ(RecordLua(R"(
			addEvent("OnTestLua")
			addEventHandler("OnTestLua", function(e, a, b) test.record(a, b, e:isDefaultPrevented()) end)
			test.record(triggerEvent("ontestlua", nil, 1, 2))
			addEventHandler("ONTESTLUA", function(e) e:preventDefault() end)
			test.record(triggerEvent("OnTestLua", nil, 3, 4)))"),
			expected);
	}

	TEST_F(CEventsFixture, AddEventKeepsTheFirstDeclarationUnderAnyCase)
	{
		// addEvent returns true even for a name already declared under another case, but the first
		// declaration is kept, with 2 required arguments. Without a count, the event takes any
		// count, is cancellable and is not bindable.
		EXPECT_EQ(RecordJS("test.record(addEvent('Twice', 2), addEvent('TWICE', 5), addEvent('Any'))"),
			(Texts{"true", "true", "true"}));
		ASSERT_TRUE(m_Events.FindEventType("twice"));
		EXPECT_EQ(m_Events.FindEventType("twice")->GetRequiredArguments(), 2);
		EXPECT_EQ(m_Events.FindEventType("Twice")->GetName(), "Twice");
		EXPECT_EQ(m_Events.FindEventType("Any")->GetRequiredArguments(), CEventType::kAnyArgumentCount);
		EXPECT_TRUE(m_Events.FindEventType("Any")->IsCancellable());
		EXPECT_FALSE(m_Events.FindEventType("Any")->IsBindable());

		CEventType* pStart = m_Events.CreateEventType("OnResourceStart", "Called when a resource starts", 1, false);
		ASSERT_TRUE(pStart);
		// The native call refuses a duplicate name by returning null, and the original keeps its
		// argument count.
		EXPECT_EQ(m_Events.CreateEventType("ONRESOURCESTART", nullptr, 3, true), nullptr);
		EXPECT_EQ(pStart->GetRequiredArguments(), 1);
		EXPECT_EQ(RecordLua("test.record(addEventHandler('onresourcestart', function(e, r) test.record('ran') end))"),
			Texts{"true"});
		EXPECT_EQ(TriggerRecorded(pStart, *With(m_pSameThing)), Texts{"ran"});
	}

	TEST_F(CEventsFixture, TheSameFunctionAddedTwiceRunsTwice)
	{
		EXPECT_EQ(RecordJS(R"(
			addEvent("Double");
			let f = function(e, n) { test.record(n); };
			addEventHandler("Double", f);
			addEventHandler("Double", f);
			triggerEvent("Double", null, 7);)"),
			(Texts{"7", "7"}));
		// The same function is not de-duplicated; each add becomes its own handler.
		EXPECT_EQ(m_Events.FindEventType("Double")->GetHandlerCount(), 2u);
	}

	TEST_F(CEventsFixture, BoundHandlersRunOnlyForTheirOwnSource)
	{
		CEventType* pHit = CreateBindable("OnThingHit");
		EXPECT_TRUE(RunJS(R"(
			bindEventHandler("OnThingHit", test.sameThing(), function(e, t) { test.record("bound"); });
			addEventHandler("OnThingHit", function(e) { test.record("global"); });)"));
		Strong<CThing> pOther = NewThing();
		Strong<CArgumentArray> pNumber = Strong<CArgumentArray>::Adopt(new CArgumentArray());
		pNumber->AddNumber(5);
		Strong<CArgumentArray> pNull = Strong<CArgumentArray>::Adopt(new CArgumentArray());
		pNull->AddNull();

		// A bound handler runs only when the argument at the source index is that same object.
		// Another thing, a number or a null argument do not match, while the global handler runs
		// every time.
		EXPECT_EQ(TriggerRecorded(pHit, *With(m_pSameThing)), (Texts{"bound", "global"}));
		EXPECT_EQ(TriggerRecorded(pHit, *With(pOther)), Texts{"global"});
		EXPECT_EQ(TriggerRecorded(pHit, *pNumber), Texts{"global"});
		EXPECT_EQ(TriggerRecorded(pHit, *pNull), Texts{"global"});

		// The source is taken from the built argument list, so a script may trigger a built-in event.
		EXPECT_EQ(RecordLua("test.record(triggerEvent('OnThingHit', nil, test.sameThing()))"),
			(Texts{"bound", "global", "false"}));

		// What the object manager does before an element goes away.
		EXPECT_EQ(m_Events.RemoveHandlersWithSource(m_pSameThing, nullptr), 1u);
		EXPECT_EQ(m_Events.RemoveHandlersWithSource(nullptr, nullptr), 0u);
		EXPECT_EQ(TriggerRecorded(pHit, *With(m_pSameThing)), Texts{"global"});
	}

	TEST_F(CEventsFixture, AHandlerBoundToAnObjectThatIsGoneNeverRuns)
	{
		CEventType* pHit = CreateBindable("OnThingHit");
		Strong<CThing> pGone = NewThing();
		Strong<CPreventingHandler> pHandler =
			Strong<CPreventingHandler>::Adopt(new CPreventingHandler(&m_Events, pGone, nullptr));
		pHit->AddHandler(pHandler);
		// Drops the test's reference to the bound object. The handler never runs afterwards, with
		// or without a source argument, and Trigger returns false.
		pGone = nullptr;
		Strong<CArgumentArray> pNoArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
		EXPECT_FALSE(pHit->Trigger(*pNoArguments));
		EXPECT_FALSE(pHit->Trigger(*With(NewThing())));
		EXPECT_EQ(pHandler->m_iCalls, 0);
	}

	TEST_F(CEventsFixture, ScriptErrorsCarryTheRegistrysMessages)
	{
		EXPECT_TRUE(RunJS("addEvent('Plain')"));
		// In triggerEvent, the source counts as argument 2.
		EXPECT_EQ(RecordJS(Catch("bindEventHandler('Missing', test.sameThing(), function() {})")),
			Texts{"Event 'Missing' doesn't exist"});
		EXPECT_EQ(RecordJS(Catch("bindEventHandler('Plain', test.sameThing(), function() {})")),
			Texts{"Event 'Plain' is not bindable"});
		EXPECT_EQ(RecordJS(Catch("triggerEvent('Missing')")), Texts{"Event 'Missing' doesn't exist"});
		EXPECT_EQ(RecordJS(Catch("triggerEvent('Plain', 5)")), Texts{"Expected Object for argument 2"});
		EXPECT_EQ(RecordLua(Protected("triggerEvent('missing', nil)")), Texts{"Event 'missing' doesn't exist"});
		EXPECT_EQ(RecordLua(Protected("addEventHandler('Plain')")), Texts{"Expected Function for argument 2"});

		// For a missing event these Lua calls return false instead of raising. addEventHandler
		// also logs the registry's message.
		EXPECT_EQ(RecordLua("test.record(addEventHandler('Missing', function() end), removeEventHandler('Missing'),"
							"unbindEventHandler('Missing', test.sameThing()))"),
			(Texts{"false", "false", "false"}));
		EXPECT_TRUE(Logged("AddEventHandler: Event 'Missing' doesn't exist")) << GetLog();
	}

	TEST_F(CEventsFixture, TriggerWarnsAboutMissingArgumentsAndUncancellableTypesYetRunsHandlers)
	{
		CEventType* pHit = CreateBindable("OnThingHit");
		Strong<CPreventingHandler> pHandler =
			Strong<CPreventingHandler>::Adopt(new CPreventingHandler(&m_Events, nullptr, nullptr));
		pHit->AddHandler(pHandler);
		Strong<CArgumentArray> pNoArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());

		// Too few arguments only log a warning; the handler still runs. In these cases Trigger
		// returns true when a handler ran and false when none did.
		EXPECT_TRUE(pHit->Trigger(*pNoArguments));
		EXPECT_TRUE(Logged("TriggerWithEvent: Event 'OnThingHit' triggered with 0 arguments but requires 1 arguments"))
			<< GetLog();
		bool prevented = false;
		// The overload with a prevented flag hands handlers the cancellable class even for an
		// uncancellable type. It logs a warning and still reports the prevention.
		EXPECT_TRUE(pHit->Trigger(*With(m_pSameThing), prevented));
		EXPECT_TRUE(prevented);
		EXPECT_TRUE(Logged("Trigger: Event 'OnThingHit' used with 'preventDefault' but not registered that way"))
			<< GetLog();
		EXPECT_EQ(pHandler->m_iCalls, 2);

		CEventType* pQuiet = m_Events.CreateEventType("Quiet", nullptr, CEventType::kAnyArgumentCount, true);
		prevented = true;
		// With no handlers, the flag is reset to false even though it came in true.
		EXPECT_FALSE(pQuiet->Trigger(*pNoArguments, prevented));
		EXPECT_FALSE(prevented);
	}

	TEST_F(CEventsFixture, HandlersSeeThePlainOrTheCancellableEventClass)
	{
		CEventType* pHit = CreateBindable("OnThingHit");
		pHit->SetCancellable(true);
		EXPECT_TRUE(RunJS("addEventHandler('OnThingHit', function(e) { test.record(typeof e.preventDefault,"
						  "e instanceof Event, e instanceof CancellableEvent); });"));
		// Even for a cancellable type, the plain Trigger hands handlers the plain Event class,
		// which has no preventDefault.
		EXPECT_EQ(TriggerRecorded(pHit, *With(m_pSameThing)), (Texts{"undefined", "true", "false"}));
		m_pRecorded->Clear();
		bool prevented = true;
		pHit->Trigger(*With(m_pSameThing), prevented);
		EXPECT_EQ(Recorded(), (Texts{"function", "true", "true"}));
		EXPECT_FALSE(prevented);
	}

	TEST_F(CEventsFixture, RemovalTakesOnlyTheCallingResourcesHandlers)
	{
		CEventType* pShared = CreateBindable("OnShared");
		Strong<CThing> pResourceA = NewThing();
		Strong<CThing> pResourceB = NewThing();
		Strong<CScriptEnvironment> pA = ResourceEnvironment(m_pJS.get(), pResourceA);
		Strong<CScriptEnvironment> pB = ResourceEnvironment(m_pLua.get(), pResourceB);
		// Each environment belongs to its own resource, so its handlers are removed with that
		// resource.
		EXPECT_TRUE(Run(pA, R"(
			addEventHandler("OnShared", function() { test.record("A global"); });
			bindEventHandler("OnShared", test.sameThing(), function() { test.record("A bound"); });)",
			"a.js"));
		EXPECT_TRUE(Run(pB, R"(
			addEventHandler("OnShared", function() test.record("B global") end)
			bindEventHandler("OnShared", test.sameThing(), function() test.record("B bound") end))",
			"b.lua"));
		EXPECT_EQ(TriggerRecorded(pShared, *With(m_pSameThing)), (Texts{"A global", "A bound", "B global", "B bound"}));

		m_pRecorded->Clear();
		EXPECT_TRUE(Run(pB, "test.record(unbindEventHandler('OnShared', test.sameThing()))", "b.lua"));
		EXPECT_TRUE(Run(pA, "test.record(removeEventHandler('OnShared'), removeEventHandler('OnShared'))", "a.js"));
		// The unbind succeeds. The first removeEventHandler from A takes both of A's handlers,
		// bound and global, so the second finds none and returns false.
		EXPECT_EQ(Recorded(), (Texts{"true", "true", "false"}));
		EXPECT_EQ(TriggerRecorded(pShared, *With(m_pSameThing)), Texts{"B global"});

		// What a stopping resource does; the fixture's own environments belong to no resource.
		EXPECT_EQ(m_Events.RemoveHandlers(AsResource(pResourceB)), 1u);
		EXPECT_TRUE(RunJS("addEventHandler('OnShared', function() {}); bindEventHandler('OnShared', test.sameThing(),"
						  "function() {});"));
		EXPECT_TRUE(Run(pA, "addEventHandler('OnShared', function() {});", "a.js"));
		// From an environment with no resource, removeEventHandler leaves no handler on the event,
		// A's included.
		EXPECT_EQ(RecordLua("test.record(removeEventHandler('OnShared'))"), Texts{"true"});
		EXPECT_EQ(pShared->GetHandlerCount(), 0u);
	}

	TEST_F(CEventsFixture, AResourceThatIsGoneOwnsNothingAnyMore)
	{
		Strong<CThing> pResource = NewThing();
		Strong<CScriptEnvironment> pEnvironment = ResourceEnvironment(m_pLua.get(), pResource);
		EXPECT_EQ(pEnvironment->GetResource(), AsResource(pResource));
		// The environment's link to its resource does not keep the resource alive. Once the last
		// reference is dropped, both lookups return null.
		pResource = nullptr;
		EXPECT_EQ(pEnvironment->GetResource(), nullptr);
		EXPECT_EQ(pEnvironment->GetOwner(), nullptr);
	}

	TEST_F(CEventsFixture, HandlersChangedDuringATriggerTakeEffectSafely)
	{
		// A removal made by a running handler takes effect at once, so "second" never runs. A
		// handler added during a trigger is skipped in that trigger and runs in the next.
		EXPECT_EQ(RecordJS(R"(
			addEvent("OnWalk");
			addEventHandler("OnWalk", function() { test.record("first"); removeEventHandler("OnWalk"); });
			addEventHandler("OnWalk", function() { test.record("second"); });
			triggerEvent("OnWalk");
			addEvent("OnGrow");
			addEventHandler("OnGrow", function() {
				test.record("grow");
				addEventHandler("OnGrow", function() { test.record("added"); });
			});
			triggerEvent("OnGrow");
			test.record("|");
			triggerEvent("OnGrow");)"),
			(Texts{"first", "grow", "|", "grow", "added"}));
	}

	TEST_F(CEventsFixture, AFailingHandlerDoesNotStopTheOthers)
	{
		// The error is logged, the next handler still runs, and triggerEvent returns false because
		// nothing prevented the default.
		EXPECT_EQ(RecordLua(R"(
			addEvent("OnFail")
			addEventHandler("OnFail", function() error("handler broke") end)
			addEventHandler("OnFail", function() test.record("still ran") end)
			test.record(triggerEvent("OnFail")))"),
			(Texts{"still ran", "false"}));
		EXPECT_TRUE(Logged("handler broke")) << GetLog();
	}
}
