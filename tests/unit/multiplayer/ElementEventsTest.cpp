// The manager's three events: scripts may keep an element from streaming in or out, learn of
// its destruction, and lose their handlers bound to it when it goes.
#include "ReplicationTestSupport.h"
#include "Scripting/EventHandlers.h"

using namespace ReplicationTest;
using namespace Vantor3D::EventHandlers;

namespace
{
	// Runs a function for every trigger it matches.
	class CTestHandler : public CEventHandler
	{
	public:
		using Body = std::function<void(CEvent*, const CArgumentArray&)>;

		CTestHandler(CEventHandlers* pOwner, CBaseObject* pSource, Body body)
			: CEventHandler(pOwner, pSource, nullptr), m_Body(std::move(body))
		{
		}

		void Execute(CEvent* pEvent, const char*, const CArgumentArray& arguments) override { m_Body(pEvent, arguments); }

	private:
		Body m_Body;
	};

	void Prevent(CEvent* pEvent, const CArgumentArray&)
	{
		static_cast<CCancellableEvent*>(pEvent)->PreventDefault();
	}

	class ElementEventsTest : public ::testing::Test
	{
	protected:
		CRecordingNetSystem m_Net;
		CNetMachines m_Machines;
		CEventHandlers m_Events;
		std::unique_ptr<CTestManager> m_pManager = std::make_unique<CTestManager>(&m_Net, &m_Machines, &m_Events);
		CNetMachine* m_pClient = nullptr;
		CTestElement* m_pElement = nullptr;

		void SetUp() override
		{
			Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&m_Net));
			pClient->SetIndex(0);
			pClient->SetPeer(PeerOf(0));
			pClient->SetManager(m_pManager.get());
			pClient->SetJoined(true);
			pClient->SetElementStreaming(true);
			m_Machines.Place(pClient);
			m_pClient = pClient;
			Strong<CNetObject> pElement = m_pManager->Create(ELEMENT_OBJECT);
			ASSERT_TRUE(m_pManager->RegisterNetObject(pElement));
			m_pElement = static_cast<CTestElement*>(pElement.Get());
			m_pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
		}

		// Adds a handler (bound to pSource when given) to the named event.
		void Handle(const char* event, CTestHandler::Body body, CBaseObject* pSource = nullptr)
		{
			CEventType* pType = m_Events.FindEventType(event);
			ASSERT_NE(pType, nullptr) << event;
			pType->AddHandler(Strong<CEventHandler>::Adopt(new CTestHandler(&m_Events, pSource, std::move(body))));
		}

		size_t HandlerCount(const char* event) { return m_Events.FindEventType(event)->GetHandlerCount(); }
	};
}

TEST_F(ElementEventsTest, TheEventsAreDeclaredCancellableWithTheElementAsSource)
{
	const char* const names[] = {"OnElementStreamIn", "OnElementStreamOut", "OnElementDestroy"};
	const char* const descriptions[] = {"Called when an element is about to stream in",
		"Called when an element is about to stream out", "Called when an element is about to be destroyed"};
	const int32_t arguments[] = {2, 2, 1};
	for (size_t i = 0; i < 3; ++i)
	{
		CEventType* pType = m_Events.FindEventType(names[i]);
		ASSERT_NE(pType, nullptr) << names[i];
		EXPECT_EQ(pType->GetDescription(), descriptions[i]);
		EXPECT_EQ(pType->GetRequiredArguments(), arguments[i]);
		EXPECT_TRUE(pType->IsCancellable());
		EXPECT_EQ(pType->GetSourceIndex(), 0);
	}
}

TEST_F(ElementEventsTest, APreventedStreamInKeepsTheElementAwayAndIsAskedAgain)
{
	int asked = 0;
	Handle("OnElementStreamIn", [&](CEvent* pEvent, const CArgumentArray& args) {
		++asked;
		ASSERT_EQ(args.GetCount(), 2u);
		EXPECT_EQ(static_cast<CArgumentNetObject*>(args.Get(0))->GetNetObject(), m_pElement);
		EXPECT_EQ(args.Get(1)->ToObject(nullptr), m_pClient);
		Prevent(pEvent, args);
	});
	m_pManager->CreateObjectsAsNeeded(m_pClient, ELEMENT_ELEMENT);
	m_pManager->CreateObjectsAsNeeded(m_pClient, ELEMENT_ELEMENT);
	EXPECT_EQ(asked, 2);
	EXPECT_FALSE(m_pElement->IsCreatedFor(0));
	EXPECT_EQ(m_pElement->GetSyncer(), nullptr);
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(ElementEventsTest, APreventedStreamInKeepsEvenASpawnedPlayerFromItsClient)
{
	m_pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, false);
	m_pElement->SetDimension(2);
	m_pElement->SetSyncer(m_pClient, true);
	int asked = 0;
	Handle("OnElementStreamIn", [&](CEvent* pEvent, const CArgumentArray& args) {
		++asked;
		Prevent(pEvent, args);
	});
	m_Net.m_Sent.clear();
	m_pManager->SendSpawnedPlayerCreatePacket(m_pClient, m_pElement);
	EXPECT_EQ(asked, 1);
	EXPECT_FALSE(m_pElement->IsCreatedFor(0));
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(ElementEventsTest, APreventedStreamOutKeepsTheElement)
{
	m_pManager->CreateObjectsAsNeeded(m_pClient, ELEMENT_ELEMENT);
	m_pElement->SetExistsFor(0, false);
	Handle("OnElementStreamOut", Prevent);
	m_Net.m_Sent.clear();
	m_pManager->DeleteFarAwayStuff(m_pClient);
	EXPECT_TRUE(m_pElement->IsCreatedFor(0));
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(ElementEventsTest, CancellingTheDestructionCannotSaveAnElementWithAnId)
{
	int asked = 0;
	Handle("OnElementDestroy", [&](CEvent* pEvent, const CArgumentArray& args) {
		++asked;
		Prevent(pEvent, args);
	});
	Strong<CNetObject> pKeep = m_pElement;
	EXPECT_TRUE(m_pManager->DestroyObject(m_pElement, true, false));
	EXPECT_EQ(asked, 1);
	EXPECT_FALSE(pKeep->HasFlag(NETOBJECT_REGISTERED));

	// An element without an id is saved, unless the destruction is forced.
	CTestManager offline(nullptr, &m_Machines, &m_Events);
	Strong<CNetObject> pLocal = offline.Create(ELEMENT_OBJECT);
	ASSERT_TRUE(offline.RegisterNetObject(pLocal));
	EXPECT_FALSE(offline.DestroyObject(pLocal, true, false));
	EXPECT_FALSE(pLocal->HasFlag(NETOBJECT_DELETING));
	EXPECT_TRUE(pLocal->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_TRUE(offline.DestroyObject(pLocal, true, true));
	EXPECT_FALSE(pLocal->HasFlag(NETOBJECT_REGISTERED));
}

TEST_F(ElementEventsTest, HandlersBoundToAnElementGoWithIt)
{
	int other = 0;
	Handle(
		"OnElementStreamIn", [](CEvent*, const CArgumentArray&) {}, m_pElement);
	Handle(
		"OnElementStreamOut", [](CEvent*, const CArgumentArray&) {}, m_pElement);
	Handle("OnElementStreamIn", [&](CEvent*, const CArgumentArray&) { ++other; });
	ASSERT_EQ(HandlerCount("OnElementStreamIn"), 2u);
	ASSERT_TRUE(m_pManager->DestroyObject(m_pElement, true, false));
	EXPECT_EQ(HandlerCount("OnElementStreamIn"), 1u);
	EXPECT_EQ(HandlerCount("OnElementStreamOut"), 0u);
}

TEST_F(ElementEventsTest, AHandlerThatDestroysTheElementDuringAPassEndsItsTurnSafely)
{
	Handle("OnElementStreamIn", [&](CEvent*, const CArgumentArray& args) {
		auto* pElement = static_cast<CNetObject*>(static_cast<CArgumentNetObject*>(args.Get(0))->GetNetObject());
		m_pManager->DestroyObject(pElement, true, false);
	});
	m_pManager->CreateObjectsAsNeeded(m_pClient, ELEMENT_ELEMENT);
	EXPECT_EQ(m_pManager->GetCount(), 0u);
	ASSERT_EQ(m_Net.Ids(), (std::vector<uint32_t>{SERVER_DELETE_ELEMENTS}));

	Strong<CNetObject> pSecond = m_pManager->Create(ELEMENT_OBJECT);
	ASSERT_TRUE(m_pManager->RegisterNetObject(pSecond));
	pSecond->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	m_Events.FindEventType("OnElementStreamIn")->RemoveHandlers(nullptr);
	m_pManager->CreateObjectsAsNeeded(m_pClient, ELEMENT_ELEMENT);
	ASSERT_TRUE(pSecond->IsCreatedFor(0));
	Handle("OnElementStreamOut", [&](CEvent*, const CArgumentArray&) { m_pManager->DestroyObject(pSecond, true, false); });
	pSecond->SetExistsFor(0, false);
	m_Net.m_Sent.clear();
	m_pManager->DeleteFarAwayStuff(m_pClient);
	EXPECT_FALSE(pSecond->HasFlag(NETOBJECT_REGISTERED));
	// Only the destruction's own message 12: the pass does not name the element again.
	ASSERT_EQ(m_Net.m_Sent.size(), 1u);
	EXPECT_EQ(m_Net.m_Sent[0].m_pPeer, nullptr);
}

// A child's destroy handler may destroy the other children, whose last reference is the
// table's: the parent's walk over its children must not reach them once they are gone.
TEST_F(ElementEventsTest, AHandlerThatDestroysTheSiblingsDuringAParentsDestructionEndsTheWalkSafely)
{
	Strong<CNetObject> pParent = m_pElement;
	std::vector<int32_t> children;
	for (int i = 0; i < 3; ++i)
	{
		Strong<CNetObject> pChild = m_pManager->Create(ELEMENT_OBJECT);
		ASSERT_TRUE(m_pManager->RegisterNetObject(pChild));
		ASSERT_TRUE(pChild->SetParent(pParent));
		children.push_back(pChild->GetNetworkId());
	}
	std::vector<int32_t> destroyed;
	bool busy = false;
	Handle("OnElementDestroy", [&](CEvent*, const CArgumentArray& args) {
		auto* pElement = static_cast<CNetObject*>(static_cast<CArgumentNetObject*>(args.Get(0))->GetNetObject());
		destroyed.push_back(pElement->GetNetworkId());
		if (busy || pElement->GetParent() != pParent)
			return;
		busy = true;
		for (int32_t id : children)
		{
			if (CNetObject* pSibling = m_pManager->FindNetObject(id); pSibling && pSibling != pElement)
				m_pManager->DestroyObject(pSibling, true, false);
		}
	});
	int32_t parentId = pParent->GetNetworkId();
	ASSERT_TRUE(m_pManager->DestroyObject(pParent, true, false));
	EXPECT_EQ(destroyed, (std::vector<int32_t>{parentId, children[0], children[1], children[2]}));
	EXPECT_EQ(m_pManager->GetCount(), 0u);
	EXPECT_EQ(pParent->GetChildCount(), 0u);
}

TEST_F(ElementEventsTest, NoScriptSeesTheElementsDestroyedAtShutdown)
{
	int asked = 0;
	Handle("OnElementDestroy", [&](CEvent*, const CArgumentArray&) { ++asked; });
	Strong<CNetObject> pKeep = m_pElement;
	m_pManager.reset();
	EXPECT_EQ(asked, 0);
	EXPECT_FALSE(pKeep->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_EQ(HandlerCount("OnElementDestroy"), 0u);
}
