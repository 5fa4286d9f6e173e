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

		// The event name is ignored, and the body gets the event and its arguments.
		void Execute(CEvent* pEvent, const char*, const CArgumentArray& arguments) override { m_Body(pEvent, arguments); }

	private:
		Body m_Body;
	};

	void Prevent(CEvent* pEvent, const CArgumentArray&)
	{
		// The cast holds because all three events are declared cancellable, as the first test
		// checks.
		static_cast<CCancellableEvent*>(pEvent)->PreventDefault();
	}

	class ElementEventsTest : public ::testing::Test
	{
	protected:
		CRecordingNetSystem m_Net;
		CNetMachines m_Machines;
		CEventHandlers m_Events;
		// The manager is declared after the net system, machines and handlers, so it is built
		// after them and destroyed before them. Being held by unique_ptr lets a test destroy it
		// early.
		std::unique_ptr<CTestManager> m_pManager = std::make_unique<CTestManager>(&m_Net, &m_Machines, &m_Events);
		CNetMachine* m_pClient = nullptr;
		CTestElement* m_pElement = nullptr;

		void SetUp() override
		{
			m_pClient = AddClient(0);
			Strong<CNetObject> pElement = m_pManager->Create(ELEMENT_OBJECT);
			ASSERT_TRUE(m_pManager->RegisterNetObject(pElement));
			m_pElement = static_cast<CTestElement*>(pElement.Get());
			// The element streams in on every dimension, so any joined client is due to receive
			// it.
			m_pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
		}

		// A joined, element-streaming client in the slot.
		CNetMachine* AddClient(int32_t index)
		{
			Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&m_Net));
			pClient->SetIndex(index);
			pClient->SetPeer(PeerOf(index));
			pClient->SetManager(m_pManager.get());
			pClient->SetJoined(true);
			pClient->SetElementStreaming(true);
			// The client is placed in m_Machines, which the manager was given, so streaming calls
			// see it.
			m_Machines.Place(pClient);
			return pClient;
		}

		// A registered element streamed by distance, at the position.
		CTestElement* AddStreamed(const CVector3D& position)
		{
			Strong<CNetObject> pElement = m_pManager->Create(ELEMENT_OBJECT);
			auto* pTest = static_cast<CTestElement*>(pElement.Get());
			pTest->m_Position = position;
			pTest->SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
			// Distance streaming makes whether the element is created depend on how far it is from
			// the client's player.
			EXPECT_TRUE(m_pManager->RegisterNetObject(pTest));
			return pTest;
		}

		// Adds a handler (bound to pSource when given) to the named event.
		void Handle(const char* event, CTestHandler::Body body, CBaseObject* pSource = nullptr)
		{
			CEventType* pType = m_Events.FindEventType(event);
			ASSERT_NE(pType, nullptr) << event;
			// A null pSource binds the handler to no element.
			pType->AddHandler(Strong<CEventHandler>::Adopt(new CTestHandler(&m_Events, pSource, std::move(body))));
		}

		// This assumes the event type exists; the name is not checked here.
		size_t HandlerCount(const char* event) { return m_Events.FindEventType(event)->GetHandlerCount(); }
	};
}

TEST_F(ElementEventsTest, TheEventsAreDeclaredCancellableWithTheElementAsSource)
{
	const char* const names[] = {"OnElementStreamIn", "OnElementStreamOut", "OnElementDestroy"};
	const char* const descriptions[] = {"Called when an element is about to stream in",
		"Called when an element is about to stream out", "Called when an element is about to be destroyed"};
	// The stream events take the element and the client; the destroy event takes only the element.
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
	// A prevented stream-in is not remembered, so the second pass asks again.
	m_pManager->CreateObjectsAsNeeded(m_pClient, ELEMENT_ELEMENT);
	EXPECT_EQ(asked, 2);
	EXPECT_FALSE(m_pElement->IsCreatedFor(0));
	// A prevented element also gets no syncer, and no create message leaves.
	EXPECT_EQ(m_pElement->GetSyncer(), nullptr);
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(ElementEventsTest, APreventedStreamInKeepsEvenASpawnedPlayerFromItsClient)
{
	m_pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, false);
	m_pElement->SetDimension(2);
	// The element is confined to dimension 2 and its syncer is the client, which marks it as the
	// client's spawned player.
	m_pElement->SetSyncer(m_pClient, true);
	int asked = 0;
	Handle("OnElementStreamIn", [&](CEvent* pEvent, const CArgumentArray& args) {
		++asked;
		Prevent(pEvent, args);
	});
	m_Net.m_Sent.clear();
	// Even the spawned-player path asks OnElementStreamIn first, and prevention stops the create
	// packet.
	m_pManager->SendSpawnedPlayerCreatePacket(m_pClient, m_pElement);
	EXPECT_EQ(asked, 1);
	EXPECT_FALSE(m_pElement->IsCreatedFor(0));
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(ElementEventsTest, APreventedStreamOutKeepsTheElement)
{
	m_pManager->CreateObjectsAsNeeded(m_pClient, ELEMENT_ELEMENT);
	// Marking the element as no longer existing for client 0 makes the next DeleteFarAwayStuff
	// stream it out.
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
	// The element has an id, so its destruction goes ahead even though the handler cancels it.
	EXPECT_TRUE(m_pManager->DestroyObject(m_pElement, true, false));
	EXPECT_EQ(asked, 1);
	EXPECT_FALSE(pKeep->HasFlag(NETOBJECT_REGISTERED));

	// An element without an id is saved, unless the destruction is forced.
	CTestManager offline(nullptr, &m_Machines, &m_Events);
	Strong<CNetObject> pLocal = offline.Create(ELEMENT_OBJECT);
	ASSERT_TRUE(offline.RegisterNetObject(pLocal));
	// The offline manager has no net system. Its element is spared by a cancelled destroy event,
	// and the third argument true forces the destruction through.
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
	// One of the two stream-in handlers is bound to the element and the other to nothing.
	ASSERT_EQ(HandlerCount("OnElementStreamIn"), 2u);
	ASSERT_TRUE(m_pManager->DestroyObject(m_pElement, true, false));
	EXPECT_EQ(HandlerCount("OnElementStreamIn"), 1u);
	// Destroying the element removes the handlers bound to it and leaves the unbound one.
	EXPECT_EQ(HandlerCount("OnElementStreamOut"), 0u);
}

TEST_F(ElementEventsTest, AHandlerThatDestroysTheElementDuringAPassEndsItsTurnSafely)
{
	Handle("OnElementStreamIn", [&](CEvent*, const CArgumentArray& args) {
		auto* pElement = static_cast<CNetObject*>(static_cast<CArgumentNetObject*>(args.Get(0))->GetNetObject());
		// The handler destroys the element in the middle of the stream-in pass.
		m_pManager->DestroyObject(pElement, true, false);
	});
	m_pManager->CreateObjectsAsNeeded(m_pClient, ELEMENT_ELEMENT);
	EXPECT_EQ(m_pManager->GetCount(), 0u);
	// The pass sends no create for it, only the destruction's delete message.
	ASSERT_EQ(m_Net.Ids(), (std::vector<uint32_t>{SERVER_DELETE_ELEMENTS}));

	Strong<CNetObject> pSecond = m_pManager->Create(ELEMENT_OBJECT);
	ASSERT_TRUE(m_pManager->RegisterNetObject(pSecond));
	pSecond->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	// The destroying handler is removed before the second element is streamed in.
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
	// The one message sent goes to no specific peer.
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
		// Each child's last reference is the manager's table once the local Strong goes out of
		// scope.
		ASSERT_TRUE(pChild->SetParent(pParent));
		children.push_back(pChild->GetNetworkId());
	}
	std::vector<int32_t> destroyed;
	bool busy = false;
	Handle("OnElementDestroy", [&](CEvent*, const CArgumentArray& args) {
		auto* pElement = static_cast<CNetObject*>(static_cast<CArgumentNetObject*>(args.Get(0))->GetNetObject());
		destroyed.push_back(pElement->GetNetworkId());
		// busy makes only the first child's event destroy its siblings. Later events, including
		// the siblings' own, only record their id.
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
	// The parent is reported first, then each child once, in order, although two of them were
	// destroyed from inside the first child's event.
	EXPECT_EQ(destroyed, (std::vector<int32_t>{parentId, children[0], children[1], children[2]}));
	EXPECT_EQ(m_pManager->GetCount(), 0u);
	EXPECT_EQ(pParent->GetChildCount(), 0u);
}

TEST_F(ElementEventsTest, NoScriptSeesTheElementsDestroyedAtShutdown)
{
	int asked = 0;
	Handle("OnElementDestroy", [&](CEvent*, const CArgumentArray&) { ++asked; });
	Strong<CNetObject> pKeep = m_pElement;
	// Destroying the manager clears every element without raising OnElementDestroy. The handler
	// count checked afterwards is zero.
	m_pManager.reset();
	EXPECT_EQ(asked, 0);
	EXPECT_FALSE(pKeep->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_EQ(HandlerCount("OnElementDestroy"), 0u);
}

TEST_F(ElementEventsTest, WhatAHandlerChangesDuringAPassCountsForTheRestOfIt)
{
	// Elements are appended to the table in the order made: the SetUp element, then player, near,
	// far and leaving.
	CTestElement* pPlayer = AddStreamed({});
	m_pClient->SetPlayer(pPlayer);
	CTestElement* pNear = AddStreamed({0.0f, 10.0f, 0.0f});
	CTestElement* pFar = AddStreamed({0.0f, 500.0f, 0.0f});
	CTestElement* pLeaving = AddStreamed({0.0f, 20.0f, 0.0f});
	CTestElement* pMade = nullptr;
	// When the near element streams in, its handler brings the far one close and sends
	// another away; when the far one does, its handler makes a new one close by: all of them
	// later in the table.
	Handle(
		"OnElementStreamIn",
		[&](CEvent*, const CArgumentArray&) {
			pFar->m_Position = {0.0f, 30.0f, 0.0f};
			pLeaving->m_Position = {0.0f, 900.0f, 0.0f};
		},
		pNear);
	Handle(
		"OnElementStreamIn",
		[&](CEvent*, const CArgumentArray&) {
			pMade = AddStreamed({0.0f, 40.0f, 0.0f});
		},
		pFar);
	m_Net.m_Sent.clear();
	{
		// The pass object spans the call, so what the handlers change applies to entries later in
		// the same pass.
		CNetObjectMgr::CStreamingPass pass(*m_pManager);
		m_pManager->CreateObjectsAsNeeded(m_pClient, ELEMENT_ELEMENT);
	}
	ASSERT_NE(pMade, nullptr);
	std::vector<tSentMessage> created;
	std::copy_if(m_Net.m_Sent.begin(), m_Net.m_Sent.end(), std::back_inserter(created),
		[](const tSentMessage& sent) { return sent.m_uiId == SERVER_CREATE_ELEMENTS; });
	ASSERT_EQ(created.size(), 1u);
	// Leaving was moved to 900 before its turn and is left out. Far, moved from 500 to 30, is
	// included. The element made by far's handler at 40 is included too, all in one create
	// message.
	EXPECT_EQ(CreatedIds(created[0].m_Payload),
		(std::vector<int32_t>{m_pElement->GetNetworkId(), pPlayer->GetNetworkId(), pNear->GetNetworkId(),
			pFar->GetNetworkId(), pMade->GetNetworkId()}));

	// When the near element streams out, its handler sends the one after it away too.
	Handle(
		"OnElementStreamOut",
		[&](CEvent*, const CArgumentArray&) {
			pFar->m_Position = {0.0f, 1000.0f, 0.0f};
		},
		pNear);
	// Moving near to 600 makes it stream out, and its handler then sends far to 1000 before far's
	// turn.
	pNear->m_Position = {0.0f, 600.0f, 0.0f};
	m_Net.m_Sent.clear();
	{
		CNetObjectMgr::CStreamingPass pass(*m_pManager);
		m_pManager->DeleteFarAwayStuff(m_pClient);
	}
	ASSERT_EQ(m_Net.m_Sent.size(), 1u);
	// Both go out in a single removal message, near first.
	EXPECT_EQ(RemovedIds(m_Net.m_Sent[0].m_Payload), (std::vector<int32_t>{pNear->GetNetworkId(), pFar->GetNetworkId()}));
}

TEST_F(ElementEventsTest, AStreamingCallFromAHandlerSeesWhatTheHandlerChangedBeforeIt)
{
	CNetMachine* pOther = AddClient(1);
	m_pClient->SetPlayer(AddStreamed({}));
	// The other client's player is 1000 units away along x, so near and moved start out of its
	// reach.
	pOther->SetPlayer(AddStreamed({1000.0f, 0.0f, 0.0f}));
	CTestElement* pNear = AddStreamed({0.0f, 10.0f, 0.0f});
	CTestElement* pMoved = AddStreamed({0.0f, 500.0f, 0.0f});
	// While the first client's pass runs, a handler brings an element to the other client
	// and has the other client's creates made at once.
	Handle(
		"OnElementStreamIn",
		[&](CEvent*, const CArgumentArray&) {
			pMoved->m_Position = {1000.0f, 10.0f, 0.0f};
			// The handler's own streaming call for client 1 already sees the new position and
			// creates the element for client 1.
			m_pManager->CreateObjectsAsNeeded(pOther, ELEMENT_ELEMENT);
			EXPECT_TRUE(pMoved->IsCreatedFor(1));
		},
		pNear);
	CNetObjectMgr::CStreamingPass pass(*m_pManager);
	m_pManager->CreateObjectsAsNeeded(m_pClient, ELEMENT_ELEMENT);
	EXPECT_TRUE(pNear->IsCreatedFor(0));
	EXPECT_TRUE(pMoved->IsCreatedFor(1));
	// Moved is at 500 when client 0's turn for it comes and stays uncreated there, while client 1
	// keeps its copy.
	EXPECT_FALSE(pMoved->IsCreatedFor(0));
}
