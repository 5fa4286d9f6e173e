/*
 * Tests the engine's intrusive reference counting. Strong references own a count; Weak references
 * register their slot with the target and read null once it dies. Objects also carry four
 * attachment slots whose Destruct answer can keep a dead object alive until Obliterate. The helper
 * types record what happens during teardown: CTestAttachment logs its destruction, whether a
 * watched Weak was already null, and its Destruct calls. The tests cover self-assignment,
 * re-entrant release, duplicate weak registration, assertion reports, and counts under two
 * threads.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "Engine/Threading.h"
#include "Engine/VantorReference.h"

using namespace Vantor3D;
using namespace EngineTest;

namespace
{
	// What attachments saw while they were asked and destroyed.
	struct tAttachmentEvents
	{
		// Names of the attachments, in the order their destructors ran.
		std::vector<std::string> destroyed;
		// One entry per destroyed attachment that watches a Weak: whether that Weak already read
		// null.
		std::vector<bool> watchedWasNull;
		// How many times Destruct was called across all attachments sharing these events.
		int destructCalls = 0;
	};

	class CTestAttachment : public IUserData
	{
	public:
		// takesOver is what Destruct returns. pWatched is optional and is read only in the
		// destructor.
		CTestAttachment(tAttachmentEvents* pEvents, std::string name, bool takesOver = false,
			const Weak<CTestObject>* pWatched = nullptr)
			: m_pEvents(pEvents), m_Name(std::move(name)), m_bTakesOver(takesOver), m_pWatched(pWatched)
		{
		}
		~CTestAttachment() override
		{
			// Reading the Weak here shows whether the object's weak references were cleared before
			// its attachments were destroyed.
			m_pEvents->destroyed.push_back(m_Name);
			if (m_pWatched)
				m_pEvents->watchedWasNull.push_back(m_pWatched->Get() == nullptr);
		}
		bool Destruct() override
		{
			++m_pEvents->destructCalls;
			// LeaveToScriptWrapper shows that a true answer leaves the object alive at count 0.
			return m_bTakesOver;
		}

	private:
		tAttachmentEvents* m_pEvents;
		std::string m_Name;
		bool m_bTakesOver;
		const Weak<CTestObject>* m_pWatched;
	};

	// Takes and drops a reference to itself while being destroyed, as a script wrapper
	// torn down with its object may do.
	class CReentrantObject : public CBaseObject
	{
	public:
		CReentrantObject(int* pDestroyed, int32_t* pReleaseResult)
			: m_pDestroyed(pDestroyed), m_pReleaseResult(pReleaseResult)
		{
		}
		~CReentrantObject() override
		{
			// The object is already being destroyed. The test expects this Release to return 0
			// without starting a second destruction.
			AddRef();
			*m_pReleaseResult = Release();
			++*m_pDestroyed;
		}

	private:
		int* m_pDestroyed;
		int32_t* m_pReleaseResult;
	};

	// A bare counted value, with no weak registry and no attachments.
	class CCountedValue : public CRefCounted
	{
	public:
		explicit CCountedValue(int* pDestroyed) : m_pDestroyed(pDestroyed) {}
		~CCountedValue() override { ++*m_pDestroyed; }

	private:
		int* m_pDestroyed;
	};

	Strong<CTestObject> MakeObject(int* pDestroyed = nullptr)
	{
		// Adopt takes over the new object's initial reference instead of adding one, so the count
		// starts at 1.
		return Strong<CTestObject>::Adopt(new CTestObject(pDestroyed));
	}

	// An object whose last counted reference is gone while a JavaScript wrapper that takes
	// over its destruction is attached: it lives on at count 0 until the wrapper is finalised.
	CTestObject* LeaveToScriptWrapper(int* pDestroyed, tAttachmentEvents* pEvents)
	{
		Strong<CTestObject> pObject = MakeObject(pDestroyed);
		pObject->AddJSScriptReference(new CTestAttachment(pEvents, "js", true));
		// The raw pointer is taken before the last reference goes. It stays valid only because the
		// attachment's true answer keeps the object alive.
		CTestObject* pAlive = pObject.Get();
		pObject = nullptr;
		return pAlive;
	}
}

TEST(Reference, LastReleaseDestroysAtOnceAndEveryWeakReadsNull)
{
	int destroyed = 0;
	Strong<CTestObject> pObject = MakeObject(&destroyed);
	Weak<CTestObject> first(pObject);
	// Copying a Weak registers a second slot, and both slots are nulled on destruction.
	Weak<CTestObject> second = first;
	EXPECT_EQ(pObject->GetRefCount(), 1);

	pObject = nullptr;

	EXPECT_EQ(destroyed, 1);
	EXPECT_EQ(first.Get(), nullptr);
	EXPECT_EQ(second.Get(), nullptr);
}

TEST(Reference, PlainCountedValueDiesWhenItsCountReachesZero)
{
	int destroyed = 0;
	Strong<CCountedValue> pValue = Strong<CCountedValue>::Adopt(new CCountedValue(&destroyed));
	// AddRef and Release return the new count.
	EXPECT_EQ(pValue->AddRef(), 2);
	EXPECT_EQ(pValue->Release(), 1);
	EXPECT_EQ(destroyed, 0);
	// Detach gives up the Strong's reference without releasing it, so this explicit Release is the
	// last one and destroys the value.
	EXPECT_EQ(pValue.Detach()->Release(), 0);
	EXPECT_EQ(destroyed, 1);
}

TEST(Reference, SelfAssignmentKeepsTheCount)
{
	// Each form assigns a Strong to itself. Releasing the old target before taking the new one
	// would drop the count to 0 and destroy the object.
	const std::vector<std::pair<const char*, std::function<void(Strong<CTestObject>&)>>> cases = {
		{"own pointer", [](Strong<CTestObject>& p) { p = p.Get(); }},
		{"copy of itself",
			[](Strong<CTestObject>& p) {
				Strong<CTestObject>& alias = p;
				p = alias;
			}},
		{"move of itself",
			[](Strong<CTestObject>& p) {
				Strong<CTestObject>& alias = p;
				p = std::move(alias);
			}},
	};
	for (const auto& [name, assign] : cases)
	{
		int destroyed = 0;
		Strong<CTestObject> pObject = MakeObject(&destroyed);
		assign(pObject);
		// -1 stands for an emptied pointer, so a move that clears it fails visibly instead of
		// dereferencing null.
		EXPECT_EQ(pObject.Get() ? pObject->GetRefCount() : -1, 1) << name;
		EXPECT_EQ(destroyed, 0) << name;
	}
}

TEST(Reference, AssigningAnotherTargetMovesTheCountAndTheWeakRegistration)
{
	int destroyedFirst = 0;
	Strong<CTestObject> pFirst = MakeObject(&destroyedFirst);
	Strong<CTestObject> pSecond = MakeObject();
	Strong<CTestObject> holder = pFirst;
	Weak<CTestObject> watcher(pFirst);
	// The count is 2 (pFirst and holder); the Weak adds none.
	EXPECT_EQ(pFirst->GetRefCount(), 2);

	holder = pSecond;
	watcher = pSecond;
	EXPECT_EQ(pFirst->GetRefCount(), 1);
	// pFirst is left with its own reference only, and pSecond now has two.
	EXPECT_EQ(pSecond->GetRefCount(), 2);

	// The first target's registry no longer holds the watcher: its death leaves it alone.
	pFirst = nullptr;
	EXPECT_EQ(destroyedFirst, 1);
	// The watcher still points at the second object.
	EXPECT_EQ(watcher.Get(), pSecond.Get());
}

TEST(Reference, ReleaseWhileDestructionIsUnderWayDestroysNothingTwice)
{
	int destroyed = 0;
	int32_t releaseResult = -1;
	Strong<CReentrantObject> pObject = Strong<CReentrantObject>::Adopt(new CReentrantObject(&destroyed, &releaseResult));
	// This releases the only reference and runs the re-entrant destructor.
	pObject = nullptr;
	EXPECT_EQ(destroyed, 1);
	EXPECT_EQ(releaseResult, 0);
}

TEST(Reference, ObliterateDestroysWhateverTheCount)
{
	int destroyed = 0;
	Strong<CTestObject> pObject = MakeObject(&destroyed);
	Weak<CTestObject> watcher(pObject);
	// The count is 2 when Detach hands one reference to the raw call.
	pObject->AddRef();
	pObject.Detach()->Obliterate();
	EXPECT_EQ(destroyed, 1);
	EXPECT_EQ(watcher.Get(), nullptr);
}

TEST(Reference, ScriptWrapperThatTakesOverKeepsTheObjectAliveAtCountZero)
{
	int destroyed = 0;
	tAttachmentEvents events;
	CTestObject* pAlive = LeaveToScriptWrapper(&destroyed, &events);
	// Destruct was asked once and took over, so the object survives at count 0.
	EXPECT_EQ(events.destructCalls, 1);
	EXPECT_EQ(destroyed, 0);
	EXPECT_EQ(pAlive->GetRefCount(), 0);

	// The script object's finaliser ends it.
	pAlive->Obliterate();
	EXPECT_EQ(destroyed, 1);
	// Obliterate destroys the object and its attachment with it.
	EXPECT_EQ(events.destroyed, std::vector<std::string>{"js"});
}

TEST(Reference, NewReferenceBeforeFinalisationOnlyDetachesTheWrapper)
{
	int destroyed = 0;
	tAttachmentEvents events;
	CTestObject* pAlive = LeaveToScriptWrapper(&destroyed, &events);

	// Native code takes the object again; the finaliser then sees a live count and only
	// drops its wrapper record.
	Strong<CTestObject> pNative(pAlive);
	// TakeJSScriptReference empties the slot and returns the attachment, which is destroyed here.
	// The object stays alive, held by pNative.
	std::unique_ptr<IUserData>(pNative->TakeJSScriptReference()).reset();
	EXPECT_EQ(destroyed, 0);
	EXPECT_EQ(events.destroyed, std::vector<std::string>{"js"});

	pNative = nullptr;
	EXPECT_EQ(destroyed, 1);
	// With the slot emptied, the final release destroys the object without asking Destruct again.
	EXPECT_EQ(events.destructCalls, 1);
}

TEST(Reference, RegisteringTheSameWeakSlotTwiceKeepsOneRegistration)
{
	Strong<CTestObject> pObject = MakeObject();
	CBaseObject* slot = pObject;
	CBaseObject* otherSlot = pObject;
	// CreateReference returns how many slots are registered. Registering the same slot again adds
	// nothing, and removing an absent slot removes nothing.
	EXPECT_EQ(pObject->CreateReference(&slot), 1u);
	EXPECT_EQ(pObject->CreateReference(&slot), 1u);
	EXPECT_EQ(pObject->CreateReference(&otherSlot), 2u);
	EXPECT_EQ(pObject->RemoveReference(&slot), 1u);
	EXPECT_EQ(pObject->RemoveReference(&slot), 1u);
	EXPECT_EQ(pObject->RemoveReference(&otherSlot), 0u);

	Weak<CTestObject> watcher(pObject);
	// Reassigning the Weak to its current target must not register it twice, so adding slot brings
	// the count to 2, not 3.
	watcher = pObject.Get();
	EXPECT_EQ(pObject->CreateReference(&slot), 2u);
	EXPECT_EQ(pObject->RemoveReference(&slot), 1u);
}

TEST(Reference, TeardownClearsWeakReferencesBeforeDestroyingAttachmentsInSlotOrder)
{
	tAttachmentEvents events;
	Strong<CTestObject> pObject = MakeObject();
	Weak<CTestObject> watcher(pObject);
	pObject->AddSqScriptReference(new CTestAttachment(&events, "squirrel", false, &watcher));
	pObject->AddJSScriptReference(new CTestAttachment(&events, "javascript", false, &watcher));
	pObject->AddScriptReference(new CTestAttachment(&events, "lua", false, &watcher));
	// The slots are filled in the reverse of the order in which they are torn down.
	pObject->AddUserData(new CTestAttachment(&events, "user", false, &watcher));

	pObject = nullptr;

	EXPECT_EQ(events.destroyed, (std::vector<std::string>{"user", "lua", "javascript", "squirrel"}));
	// Every attachment saw the Weak already null, so weak references are cleared before any
	// attachment is destroyed.
	EXPECT_EQ(events.watchedWasNull, (std::vector<bool>{true, true, true, true}));
	// Destruct is called once in total across the four attachments. Because it returns false,
	// teardown goes on.
	EXPECT_EQ(events.destructCalls, 1);
}

TEST(Reference, AddingToAnOccupiedAttachmentSlotIsReportedAndKeepsTheFirst)
{
	struct tSlot
	{
		// Member-function pointers reach each slot's add and get. The expression is the assertion
		// text expected in the log.
		void (CBaseObject::*add)(IUserData*);
		IUserData* (CBaseObject::*get)() const;
		const char* expression;
	};
	const tSlot slots[] = {
		{&CBaseObject::AddUserData, &CBaseObject::GetUserData, "Expression: !m_pUser"},
		{&CBaseObject::AddScriptReference, &CBaseObject::GetScriptReference, "Expression: !m_pScriptReference"},
		{&CBaseObject::AddJSScriptReference, &CBaseObject::GetJSScriptReference, "Expression: !m_pJSScriptReference"},
		{&CBaseObject::AddSqScriptReference, &CBaseObject::GetSqScriptReference, "Expression: !m_pSqScriptReference"},
	};
	for (const tSlot& slot : slots)
	{
		// These capture the log and turn assertions on for this iteration only.
		CCapturedLog log;
		CAssertionsOn assertions;
		tAttachmentEvents events;
		Strong<CTestObject> pObject = MakeObject();
		(pObject.Get()->*slot.add)(new CTestAttachment(&events, "first"));
		IUserData* pFirst = (pObject.Get()->*slot.get)();
		// Refused, so it stays ours.
		auto pSecond = std::make_unique<CTestAttachment>(&events, "second");
		(pObject.Get()->*slot.add)(pSecond.get());

		// The slot still holds the first attachment. pSecond is freed by its unique_ptr when the
		// iteration ends.
		EXPECT_EQ((pObject.Get()->*slot.get)(), pFirst) << slot.expression;
		EXPECT_TRUE(log.Contains("Assertion failed!")) << slot.expression;
		EXPECT_TRUE(log.Contains(slot.expression)) << log.GetText();
	}
}

TEST(Reference, DereferencingAnEmptyReferenceIsReported)
{
	const std::vector<std::pair<const char*, std::function<void()>>> cases = {
		{"Strong", [] { Strong<CTestObject>().operator->(); }},
		{"Weak", [] { Weak<CTestObject>().operator->(); }},
	};
	for (const auto& [name, dereference] : cases)
	{
		CCapturedLog log;
		CAssertionsOn assertions;
		dereference();
		// The expected text names the null pointer inside the reference.
		EXPECT_TRUE(log.Contains("Expression: m_pRef")) << name << log.GetText();
	}
}

TEST(Reference, CountsStayExactUnderConcurrentUse)
{
	constexpr int kRounds = 100000;
	Strong<CTestObject> pObject = MakeObject();
	// Both threads share one object through the captured Strong. Each pair leaves the count as it
	// was, so only lost updates could change it.
	auto churn = [&pObject] {
		for (int i = 0; i < kRounds; ++i)
		{
			pObject->AddRef();
			pObject->Release();
		}
	};
	Thread first("first", churn);
	Thread second("second", churn);
	ASSERT_TRUE(first.Start());
	ASSERT_TRUE(second.Start());
	first.Join();
	second.Join();
	// Both threads have joined, so the count must be back at the Strong's single reference.
	EXPECT_EQ(pObject->GetRefCount(), 1);
}
