// The clients' reports about peds, vehicles and pickups: checked against the element and its
// syncer, turned into events (seen here through C++ handlers), and relayed or announced.
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "Engine/Argument.h"
#include "Engine/RecordStream.h"
#include "Network/MessageIds.h"
#include "Scripting/EventHandlers.h"
#include "Server/Elements/GameMessageRecords.h"
#include "Server/GameMessages.h"
#include "Server/OrdexClient.h"
#include "Server/OrdexServer.h"
#include "unit/elements/ElementFixture.h"

using namespace ElementTest;
using namespace Vantor3D::EventHandlers;

namespace
{
	// One trigger as the handler saw it: the event's name and its arguments as text.
	struct tTrigger
	{
		std::string m_Name;
		std::vector<std::string> m_Arguments;
	};

	// Turns an event argument into comparable text: a null pointer or nil gives "nil"; strings are
	// kept as they are; byte blocks are prefixed with "bytes "; objects become "element <network
	// id>" or "client <index>". Anything else is read as a 32-bit integer, with "?" when that
	// fails.
	std::string Describe(const CArgument* pArgument)
	{
		if (!pArgument || pArgument->GetType() == ARGUMENT_NIL)
			return "nil";
		if (pArgument->GetType() == ARGUMENT_STRING)
			return static_cast<const CArgumentString*>(pArgument)->GetString();
		if (pArgument->GetType() == ARGUMENT_BYTES)
		{
			const auto* pBytes = static_cast<const CArgumentBytes*>(pArgument);
			return "bytes " + std::string(pBytes->m_Value.begin(), pBytes->m_Value.end());
		}
		if (auto* pObject = dynamic_cast<const CArgumentObject*>(pArgument))
		{
			if (auto* pElement = dynamic_cast<CNetObject*>(pObject->GetObject()))
				return "element " + std::to_string(pElement->GetNetworkId());
			if (auto* pClient = dynamic_cast<CNetMachine*>(pObject->GetObject()))
				return "client " + std::to_string(pClient->GetIndex());
			return "object";
		}
		int32_t number = 0;
		return pArgument->ToNumber(number) ? std::to_string(number) : "?";
	}

	// Records every trigger; prevents the default when asked to.
	class CRecordingHandler : public CEventHandler
	{
	public:
		// The base handler gets no further context, so this handler relies only on the event and
		// its arguments.
		CRecordingHandler(CEventHandlers* pOwner, std::vector<tTrigger>& triggers, bool prevent)
			: CEventHandler(pOwner, nullptr, nullptr), m_Triggers(triggers), m_bPrevent(prevent)
		{
		}

		// Records the event name and every argument before anything else, so a trigger is recorded
		// even when this handler then cancels the event.
		void Execute(CEvent* pEvent, const char*, const CArgumentArray& arguments) override
		{
			tTrigger trigger{pEvent->GetType()->GetName(), {}};
			for (size_t i = 0; i < arguments.GetCount(); ++i)
				trigger.m_Arguments.push_back(Describe(arguments.Get(i)));
			m_Triggers.push_back(trigger);
			// Only cancellable events can be prevented, and only by a handler made with prevent
			// set; other handlers never change the outcome.
			if (auto* pCancellable = dynamic_cast<CCancellableEvent*>(pEvent); pCancellable && m_bPrevent)
				pCancellable->PreventDefault();
		}

	private:
		// This refers to the fixture's vector, so the handler must not run after the fixture is
		// gone.
		std::vector<tTrigger>& m_Triggers;
		bool m_bPrevent;
	};

	// The fixture listens to each of these in SetUp, and the dispatch test checks that the full
	// server registers them all.
	const char* const kEvents[] = {"OnPedEnterVehicle", "OnPedExitVehicle", "OnPedWasted", "OnPedFall", "OnPedJump",
		"OnPedCrouch", "OnPedUncrouch", "OnPickupCollected", "OnAddDunNetworkEvent"};

	class GameMessages : public CElementTest
	{
	protected:
		CEventHandlers m_Events;
		COrdexGameMessages m_Messages{&m_Manager, &m_Events};
		std::vector<tTrigger> m_Triggers;
		COrdexClient* m_pSyncer = nullptr;
		COrdexClient* m_pOther = nullptr;
		Strong<CServerPed> m_pPed;
		Strong<CServerVehicle> m_pVehicle;
		Strong<CServerPickup> m_pPickup;

		// Client 0 syncs the ped, the vehicle and the pickup without forcing, and every element is
		// created for both clients so that relays have a receiver. Forget comes after all of this,
		// so each test's checks begin from it.
		void SetUp() override
		{
			m_pSyncer = AddGameClient(0);
			m_pOther = AddGameClient(1);
			m_pPed = Make<CServerPed>(ELEMENT_PED);
			m_pPed->SetSyncer(m_pSyncer, false);
			m_pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
			m_pVehicle->SetSyncer(m_pSyncer, false);
			m_pPickup = Make<CServerPickup>(ELEMENT_PICKUP);
			m_pPickup->SetSyncer(m_pSyncer, false);
			for (COrdexClient* pClient : {m_pSyncer, m_pOther})
				for (CNetObject* pElement : std::initializer_list<CNetObject*>{m_pPed, m_pVehicle, m_pPickup})
					CreateFor(pClient, pElement);
			for (const char* name : kEvents)
				Listen(name, false);
			Forget();
		}

		// Each client is joined and streaming and gets the peer that PeerOf gives for its index,
		// which lets SentAll map peers back to 0 and 1.
		COrdexClient* AddGameClient(int32_t index)
		{
			auto pClient = Strong<COrdexClient>::Adopt(new COrdexClient(&m_Net));
			pClient->SetIndex(index);
			pClient->SetPeer(PeerOf(index));
			pClient->SetManager(&m_Manager);
			pClient->SetJoined(true);
			pClient->SetElementStreaming(true);
			m_Machines.Place(pClient);
			return pClient;
		}

		// Each call adds another handler, so listening again to an event already listened to makes
		// it trigger twice; ACancelledEntryLeavesTheSyncerAndSendsNothing expects two triggers for
		// that reason.
		void Listen(const char* name, bool prevent)
		{
			CEventType* pType = m_Events.FindEventType(name);
			ASSERT_TRUE(pType) << name;
			pType->AddHandler(Strong<CEventHandler>::Adopt(new CRecordingHandler(&m_Events, m_Triggers, prevent)));
		}

		// The payload is read from a memory stream over the test's bytes, and Handle's result is
		// returned. The report-147 and network-event tests read it as whether the message was
		// taken.
		bool Send(COrdexClient* pClient, uint32_t id, const Bytes& payload)
		{
			CMemoryStream stream(payload.data(), payload.size());
			return m_Messages.Handle(pClient, id, &stream);
		}

		int32_t Ped() const { return m_pPed->GetNetworkId(); }
		int32_t Vehicle() const { return m_pVehicle->GetNetworkId(); }
		std::string Element(CNetObject* pElement) const { return "element " + std::to_string(pElement->GetNetworkId()); }

		// Every message sent, as (peer index, id, payload).
		std::vector<std::tuple<int32_t, uint32_t, Bytes>> SentAll() const
		{
			std::vector<std::tuple<int32_t, uint32_t, Bytes>> sent;
			for (const tSentMessage& message : m_Net.m_Sent)
				sent.emplace_back(message.m_pPeer == PeerOf(0) ? 0 : 1, message.m_uiId, message.m_Payload);
			return sent;
		}
	};

	using tSent = std::tuple<int32_t, uint32_t, Bytes>;
}

TEST_F(GameMessages, EnteringMakesTheDriverSyncTheVehicleEvenOverAForcedSyncer)
{
	// The other client is made the forced syncer to show that a driver's entry overrides even a
	// forced syncer.
	m_pVehicle->SetSyncer(m_pOther, true);
	Forget();
	Send(m_pSyncer, CLIENT_ENTER_EXIT_VEHICLE, RecordBytes().I32(Ped()).U8(2).I32(Vehicle()));
	ASSERT_EQ(m_Triggers.size(), 1u);
	EXPECT_EQ(m_Triggers[0].m_Name, "OnPedEnterVehicle");
	// Request byte 2 reaches scripts as the argument 1, and request byte 3, below, as 0.
	EXPECT_EQ(m_Triggers[0].m_Arguments, (std::vector<std::string>{Element(m_pPed), Element(m_pVehicle), "1"}));
	EXPECT_EQ(m_pVehicle->GetSyncer(), m_pSyncer);
	EXPECT_FALSE(m_pVehicle->HasFlag(NETOBJECT_FORCED_SYNCER));
	Bytes announced = RecordBytes().I32(Ped()).U8(2).I32(Vehicle());
	// The entry is announced to both clients, the sender included; the other client gets exactly
	// the request's bytes.
	EXPECT_EQ(Sent(SERVER_PED_ENTER_EXIT_VEHICLE, 0).size(), 1u);
	ASSERT_EQ(Sent(SERVER_PED_ENTER_EXIT_VEHICLE, 1).size(), 1u);
	EXPECT_EQ(Sent(SERVER_PED_ENTER_EXIT_VEHICLE, 1)[0].m_Payload, announced);

	// Request 3 reports 0 to scripts.
	m_Triggers.clear();
	Send(m_pSyncer, CLIENT_ENTER_EXIT_VEHICLE, RecordBytes().I32(Ped()).U8(3).I32(Vehicle()));
	ASSERT_EQ(m_Triggers.size(), 1u);
	EXPECT_EQ(m_Triggers[0].m_Arguments.back(), "0");
}

TEST_F(GameMessages, ACancelledEntryLeavesTheSyncerAndSendsNothing)
{
	Listen("OnPedEnterVehicle", true);
	m_pVehicle->SetSyncer(m_pOther, false);
	Forget();
	Send(m_pSyncer, CLIENT_ENTER_EXIT_VEHICLE, RecordBytes().I32(Ped()).U8(2).I32(Vehicle()));
	// Both handlers run, so two triggers are recorded. The second prevents the entry, so the
	// syncer stays the other client and nothing is sent.
	EXPECT_EQ(m_Triggers.size(), 2u);
	EXPECT_EQ(m_pVehicle->GetSyncer(), m_pOther);
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(GameMessages, ExitOnlyFromAVehicleAndOnlyUnlessCancelled)
{
	// In no vehicle: nothing.
	Send(m_pSyncer, CLIENT_ENTER_EXIT_VEHICLE, RecordBytes().I32(Ped()).U8(1));
	EXPECT_TRUE(m_Triggers.empty());
	EXPECT_TRUE(m_Net.m_Sent.empty());

	m_pPed->SetVehicleEnteringState(m_pVehicle, 0, VEHICLE_STATE_IN_VEHICLE);
	Forget();
	Send(m_pSyncer, CLIENT_ENTER_EXIT_VEHICLE, RecordBytes().I32(Ped()).U8(1));
	ASSERT_EQ(m_Triggers.size(), 1u);
	EXPECT_EQ(m_Triggers[0].m_Name, "OnPedExitVehicle");
	EXPECT_EQ(m_Triggers[0].m_Arguments, (std::vector<std::string>{Element(m_pPed), Element(m_pVehicle)}));
	ASSERT_EQ(Sent(SERVER_PED_ENTER_EXIT_VEHICLE, 1).size(), 1u);
	// The exit is relayed to the other client as just the ped id and the request byte.
	EXPECT_EQ(Sent(SERVER_PED_ENTER_EXIT_VEHICLE, 1)[0].m_Payload, RecordBytes().I32(Ped()).U8(1).Get());

	Listen("OnPedExitVehicle", true);
	Forget();
	Send(m_pSyncer, CLIENT_ENTER_EXIT_VEHICLE, RecordBytes().I32(Ped()).U8(1));
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(GameMessages, PedReportsAreEventsAndRelaysToTheOthers)
{
	struct tCase
	{
		uint32_t m_uiId;
		Bytes m_Tail;
		const char* m_Event; // null: relayed only
		std::vector<std::string> m_Extra;
	};
	// The fall report's last byte, 0xFE, reaches scripts as -2, so it is read as a signed byte. A
	// null event marks a report that is relayed and never raised.
	const tCase cases[] = {
		{CLIENT_PED_FALL, RecordBytes().I32(-7).I32(9).U8(0xFE), "OnPedFall", {"-7", "9", "-2"}},
		{CLIENT_PED_JUMP, {}, "OnPedJump", {}},
		{CLIENT_PED_CROUCH, {}, "OnPedCrouch", {}},
		{CLIENT_PED_UNCROUCH, {}, "OnPedUncrouch", {}},
		{CLIENT_PED_REPORT_128, RecordBytes().U8(4).I32(5).I32(6), nullptr, {}},
		{CLIENT_PED_REPORT_144, {7}, nullptr, {}},
		{CLIENT_PED_REPORT_145, {8}, nullptr, {}},
		{CLIENT_PED_REPORT_146, {1, 2, 3, 4}, nullptr, {}},
		{CLIENT_PED_REPORT_148, {}, nullptr, {}},
	};
	for (const tCase& test : cases)
	{
		m_Triggers.clear();
		Forget();
		Bytes payload = RecordBytes().I32(Ped()).Append(test.m_Tail);
		Send(m_pSyncer, test.m_uiId, payload);
		// Only the other client (1) gets the relay, with the sender's payload unchanged.
		EXPECT_EQ(SentAll(), (std::vector<tSent>{{1, test.m_uiId, payload}})) << test.m_uiId;
		if (test.m_Event)
		{
			std::vector<std::string> arguments{Element(m_pPed)};
			arguments.insert(arguments.end(), test.m_Extra.begin(), test.m_Extra.end());
			ASSERT_EQ(m_Triggers.size(), 1u) << test.m_uiId;
			EXPECT_EQ(m_Triggers[0].m_Name, test.m_Event);
			EXPECT_EQ(m_Triggers[0].m_Arguments, arguments);
		}
		else
			EXPECT_TRUE(m_Triggers.empty()) << test.m_uiId;

		// From a client that does not sync the ped: nothing at all.
		m_Triggers.clear();
		Forget();
		// The same bytes from a client that does not sync the ped are dropped completely.
		Send(m_pOther, test.m_uiId, payload);
		EXPECT_TRUE(m_Triggers.empty()) << test.m_uiId;
		EXPECT_TRUE(m_Net.m_Sent.empty()) << test.m_uiId;
	}
}

TEST_F(GameMessages, Report147NeedsAFactorAboveZeroUpToTwo)
{
	struct tCase
	{
		float m_fFactor;
		bool m_bRelayed;
	};
	// Only a factor above 0 and at most 2 is taken: 0.5 and 2 are relayed, while 0, -1, 2.5 and
	// NaN are refused. Send's result equals the relay flag.
	for (const tCase& test : {tCase{0.0f, false}, tCase{2.0f, true}, tCase{2.5f, false}, tCase{0.5f, true},
			 tCase{-1.0f, false}, tCase{std::numeric_limits<float>::quiet_NaN(), false}})
	{
		for (uint8_t kind : {uint8_t{1}, uint8_t{2}})
		{
			Forget();
			RecordBytes payload;
			payload.U8(kind).I32(Ped());
			// Kind 2 carries two position vectors between the ped id and the factor; kind 1
			// carries none.
			if (kind == 2)
				payload.Vec(1, 2, 3).Vec(4, 5, 6);
			payload.F32(test.m_fFactor);
			bool handedOn = Send(m_pSyncer, CLIENT_PED_REPORT_147, payload);
			EXPECT_EQ(handedOn, test.m_bRelayed) << test.m_fFactor;
			if (test.m_bRelayed)
				EXPECT_EQ(SentAll(), (std::vector<tSent>{{1, SERVER_PED_REPORT_147, payload.Get()}})) << test.m_fFactor;
			else
				EXPECT_TRUE(m_Net.m_Sent.empty()) << test.m_fFactor;
		}
	}
	// Kind 3 is no report.
	EXPECT_FALSE(Send(m_pSyncer, CLIENT_PED_REPORT_147, RecordBytes().U8(3).I32(Ped()).F32(1.0f)));
}

TEST_F(GameMessages, WastedMarksThePedDeadAndNamesTheAttacker)
{
	// The payload holds the ped, the attacker id (here the vehicle), then two bytes. Scripts also
	// get the sending client, and nothing is relayed.
	Send(m_pSyncer, CLIENT_PED_WASTED, RecordBytes().I32(Ped()).I32(Vehicle()).U8(3).U8(200));
	EXPECT_TRUE(m_pPed->IsDead());
	ASSERT_EQ(m_Triggers.size(), 1u);
	EXPECT_EQ(m_Triggers[0].m_Arguments,
		(std::vector<std::string>{Element(m_pPed), Element(m_pVehicle), "3", "200", "client 0"}));
	EXPECT_TRUE(m_Net.m_Sent.empty());

	// An attacker id that names nothing gives null.
	m_Triggers.clear();
	// Attacker 9999 names no element, so the second argument is the null value.
	Send(m_pSyncer, CLIENT_PED_WASTED, RecordBytes().I32(Ped()).I32(9999).U8(0).U8(0));
	ASSERT_EQ(m_Triggers.size(), 1u);
	EXPECT_EQ(m_Triggers[0].m_Arguments[1], "nil");
}

TEST_F(GameMessages, EngineAndSecondFlagFromTheVehiclesSyncer)
{
	// Any nonzero byte, here 5, turns the engine on; the change is relayed to client 1.
	Send(m_pSyncer, CLIENT_VEHICLE_ENGINE, RecordBytes().I32(Vehicle()).U8(5));
	EXPECT_TRUE(m_pVehicle->GetEngine());
	EXPECT_EQ(Sent(SERVER_VEHICLE_ENGINE, 1).size(), 1u);

	Forget();
	Send(m_pSyncer, CLIENT_VEHICLE_SECOND_FLAG, RecordBytes().I32(Vehicle()).U8(7));
	EXPECT_TRUE(m_pVehicle->GetSecondFlag());
	// Byte 7 is stored as true and announced to both clients as 1.
	Bytes announced = RecordBytes().I32(Vehicle()).U8(1);
	EXPECT_EQ(SentAll(),
		(std::vector<tSent>{{0, SERVER_VEHICLE_SECOND_FLAG, announced}, {1, SERVER_VEHICLE_SECOND_FLAG, announced}}));
	// Unchanged: nothing.
	Forget();
	Send(m_pSyncer, CLIENT_VEHICLE_SECOND_FLAG, RecordBytes().I32(Vehicle()).U8(1));
	EXPECT_TRUE(m_Net.m_Sent.empty());

	// Another client's word changes nothing.
	Send(m_pOther, CLIENT_VEHICLE_ENGINE, RecordBytes().I32(Vehicle()).U8(0));
	Send(m_pOther, CLIENT_VEHICLE_SECOND_FLAG, RecordBytes().I32(Vehicle()).U8(0));
	EXPECT_TRUE(m_pVehicle->GetEngine());
	EXPECT_TRUE(m_pVehicle->GetSecondFlag());
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(GameMessages, PickupCollectedByAPed)
{
	// The pickup id comes first, then the collecting ped. The event is raised and nothing is
	// relayed.
	Send(m_pSyncer, CLIENT_PICKUP_COLLECTED, RecordBytes().I32(m_pPickup->GetNetworkId()).I32(Ped()));
	ASSERT_EQ(m_Triggers.size(), 1u);
	EXPECT_EQ(m_Triggers[0].m_Arguments, (std::vector<std::string>{Element(m_pPickup), Element(m_pPed)}));
	EXPECT_TRUE(m_Net.m_Sent.empty());
	// The second id must name a ped; the sender must sync the pickup.
	m_Triggers.clear();
	// Both of these are refused: a vehicle is not a ped, and the other client does not sync the
	// pickup.
	Send(m_pSyncer, CLIENT_PICKUP_COLLECTED, RecordBytes().I32(m_pPickup->GetNetworkId()).I32(Vehicle()));
	Send(m_pOther, CLIENT_PICKUP_COLLECTED, RecordBytes().I32(m_pPickup->GetNetworkId()).I32(Ped()));
	EXPECT_TRUE(m_Triggers.empty());
}

TEST_F(GameMessages, CameraInteriorIsStored)
{
	// Client 1 syncs nothing, yet its camera interior is stored, so this report needs no synced
	// element.
	Send(m_pOther, CLIENT_CAMERA_INTERIOR, {9});
	EXPECT_EQ(m_pOther->GetCameraInterior(), 9);
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(GameMessages, DunNetworkEvents)
{
	// The event byte is followed by two blocks, each a U16 length and its bytes: here an empty
	// first block and "hi". An empty block reaches scripts as the null value.
	Bytes payload = RecordBytes().U8(3).U16(0).U16(2).U8('h').U8('i');
	EXPECT_TRUE(Send(m_pOther, CLIENT_DUN_NETWORK_EVENT, payload));
	ASSERT_EQ(m_Triggers.size(), 1u);
	EXPECT_EQ(m_Triggers[0].m_Name, "OnAddDunNetworkEvent");
	EXPECT_EQ(m_Triggers[0].m_Arguments,
		(std::vector<std::string>{"client 1", "3", "WEAPON_DAMAGE_EVENT", "nil", "bytes hi"}));
	EXPECT_TRUE(m_Net.m_Sent.empty());

	m_Triggers.clear();
	EXPECT_TRUE(Send(m_pOther, CLIENT_DUN_NETWORK_EVENT, RecordBytes().U8(26).U16(1).U8('a').U16(0)));
	ASSERT_EQ(m_Triggers.size(), 1u);
	EXPECT_EQ(m_Triggers[0].m_Arguments[2], "HOST_VARIABLES_VERIFY_EVENT");
	EXPECT_EQ(m_Triggers[0].m_Arguments[4], "nil");

	// Event 27 and blocks beyond 1024 bytes are dropped.
	m_Triggers.clear();
	// Event 27 is refused, as are a block length of 1025, above 1024, and a length of 0xFFFF with
	// no data behind it. Send returns false for each.
	EXPECT_FALSE(Send(m_pOther, CLIENT_DUN_NETWORK_EVENT, RecordBytes().U8(27).U16(0).U16(0)));
	EXPECT_FALSE(Send(m_pOther, CLIENT_DUN_NETWORK_EVENT, RecordBytes().U8(0).U16(1025).Fill(0, 1025).U16(0)));
	EXPECT_FALSE(Send(m_pOther, CLIENT_DUN_NETWORK_EVENT, RecordBytes().U8(0).U16(0xFFFF)));
	EXPECT_TRUE(m_Triggers.empty());
}

TEST_F(GameMessages, MessagesCutShortOrNamingTheWrongElementDoNothing)
{
	int32_t pickup = m_pPickup->GetNetworkId();
	struct tCase
	{
		uint32_t m_uiId;
		Bytes m_Payload;
	};
	const tCase whole[] = {
		{CLIENT_ENTER_EXIT_VEHICLE, RecordBytes().I32(Ped()).U8(2).I32(Vehicle())},
		{CLIENT_PED_WASTED, RecordBytes().I32(Ped()).I32(-1).U8(1).U8(2)},
		{CLIENT_VEHICLE_ENGINE, RecordBytes().I32(Vehicle()).U8(1)},
		{CLIENT_VEHICLE_SECOND_FLAG, RecordBytes().I32(Vehicle()).U8(1)},
		{CLIENT_PED_FALL, RecordBytes().I32(Ped()).I32(1).I32(2).U8(3)},
		{CLIENT_PED_JUMP, RecordBytes().I32(Ped())},
		{CLIENT_PED_CROUCH, RecordBytes().I32(Ped())},
		{CLIENT_PED_UNCROUCH, RecordBytes().I32(Ped())},
		{CLIENT_PED_REPORT_128, RecordBytes().I32(Ped()).U8(1).I32(2).I32(3)},
		{CLIENT_PICKUP_COLLECTED, RecordBytes().I32(pickup).I32(Ped())},
		{CLIENT_PED_REPORT_144, RecordBytes().I32(Ped()).U8(1)},
		{CLIENT_PED_REPORT_145, RecordBytes().I32(Ped()).U8(1)},
		{CLIENT_PED_REPORT_146, RecordBytes().I32(Ped()).U8(1).U8(2).U8(3).U8(4)},
		{CLIENT_PED_REPORT_147, RecordBytes().U8(2).I32(Ped()).Vec(1, 2, 3).Vec(4, 5, 6).F32(1.0f)},
		{CLIENT_PED_REPORT_148, RecordBytes().I32(Ped())},
		{CLIENT_CAMERA_INTERIOR, RecordBytes().U8(5)},
		{CLIENT_DUN_NETWORK_EVENT, RecordBytes().U8(1).U16(1).U8('x').U16(1).U8('y')},
	};
	for (const tCase& test : whole)
	{
		// Every proper prefix, from 0 bytes up to one short of the whole payload, must leave no
		// trigger, no message and no stored change.
		for (size_t length = 0; length < test.m_Payload.size(); ++length)
		{
			Send(m_pSyncer, test.m_uiId, Bytes(test.m_Payload.begin(), test.m_Payload.begin() + length));
			EXPECT_TRUE(m_Triggers.empty()) << test.m_uiId << " cut at " << length;
			EXPECT_TRUE(m_Net.m_Sent.empty()) << test.m_uiId << " cut at " << length;
		}
	}
	EXPECT_EQ(m_pSyncer->GetCameraInterior(), 0);
	EXPECT_FALSE(m_pPed->IsDead());
	EXPECT_FALSE(m_pVehicle->GetEngine());

	// Every id swapped for an element of another kind, or one that does not exist.
	for (int32_t wrong : {Vehicle(), pickup, 12345, -1})
	{
		for (uint32_t id : {CLIENT_PED_WASTED, CLIENT_PED_FALL, CLIENT_PED_JUMP, CLIENT_PED_REPORT_144})
		{
			// Nine zero bytes follow the id, enough for the longest tail here (the fall report's 4
			// + 4 + 1), so only the id's element kind decides the outcome.
			Bytes payload = RecordBytes().I32(wrong).Fill(0, 9);
			Send(m_pSyncer, id, payload);
		}
		// When the wrong id is the vehicle itself, the ped's id stands in its place, so each slot
		// names an element of the wrong kind.
		Send(m_pSyncer, CLIENT_ENTER_EXIT_VEHICLE, RecordBytes().I32(Ped()).U8(2).I32(wrong == Vehicle() ? Ped() : wrong));
		Send(m_pSyncer, CLIENT_VEHICLE_ENGINE, RecordBytes().I32(wrong == Vehicle() ? Ped() : wrong).U8(1));
		Send(m_pSyncer, CLIENT_PICKUP_COLLECTED, RecordBytes().I32(wrong == pickup ? Ped() : wrong).I32(Ped()));
	}
	// A request that is neither exit nor enter.
	Send(m_pSyncer, CLIENT_ENTER_EXIT_VEHICLE, RecordBytes().I32(Ped()).U8(4).I32(Vehicle()));
	EXPECT_TRUE(m_Triggers.empty());
	EXPECT_TRUE(m_Net.m_Sent.empty());
	EXPECT_FALSE(m_pVehicle->GetEngine());
}

TEST(GameMessageRecords, WrittenAsTheyAreRead)
{
	tPedReport147Record report;
	report.m_ucKind = tPedReport147Record::kWithVectors;
	report.m_iPed = 7;
	report.m_First = {1, 2, 3};
	report.m_Second = {4, 5, 6};
	report.m_fFactor = 1.5f;
	tDunNetworkEventRecord event;
	event.m_ucEvent = 4;
	event.m_Second = {'a', 'b'};
	tEnterExitRecord exit;
	exit.m_iPed = 3;
	CUnlimitedStream stream;
	CRecordWriter writer(&stream);
	// The three records are written back to back into one stream. The exit record writes request
	// byte 1 after its ped id, and an empty first block is written as length 0.
	ASSERT_TRUE(report.Write(writer) && event.Write(writer) && exit.Write(writer));
	EXPECT_EQ(StreamBytes(stream),
		RecordBytes()
			.U8(2)
			.I32(7)
			.Vec(1, 2, 3)
			.Vec(4, 5, 6)
			.F32(1.5f)
			.U8(4)
			.U16(0)
			.U16(2)
			.U8('a')
			.U8('b')
			.I32(3)
			.U8(1)
			.Get());
	stream.Seek(0, SEEK_ORIGIN_SET);
	CRecordReader reader(&stream);
	tPedReport147Record readReport;
	tDunNetworkEventRecord readEvent;
	tEnterExitRecord readExit;
	ASSERT_TRUE(readReport.Read(reader) && readEvent.Read(reader) && readExit.Read(reader));
	EXPECT_EQ(readReport.m_Second, report.m_Second);
	EXPECT_EQ(readEvent.m_Second, event.m_Second);
	// The exit record has no vehicle on the wire, so reading it leaves m_iVehicle at -1, and the
	// reader ends exactly at the last byte.
	EXPECT_EQ(readExit.m_iVehicle, -1);
	EXPECT_TRUE(reader.IsAtEnd());
}

namespace
{
	// Counts the triggers of one event.
	class CCountingHandler : public CEventHandler
	{
	public:
		CCountingHandler(CEventHandlers* pOwner, int& count) : CEventHandler(pOwner, nullptr, nullptr), m_Count(count) {}
		// Only counts; it never prevents the event.
		void Execute(CEvent*, const char*, const CArgumentArray&) override { ++m_Count; }

	private:
		int& m_Count;
	};
}

TEST(GameServerDispatch, ReportsPassTheAnticheatGateFirstAndReachTheServersEvents)
{
	COrdexServer server;
	// This is the whole server's dispatch path, ProcessPacket, not COrdexGameMessages alone, so
	// the anticheat gate is part of what is tested.
	auto pClient = Strong<COrdexClient>::Adopt(new COrdexClient(&server.GetNetSystem()));
	pClient->SetIndex(0);
	pClient->SetPeer(PeerOf(0));
	pClient->SetManager(&server.GetManager());
	pClient->SetJoined(true);
	server.GetClients().Place(pClient);
	Strong<CNetObject> pPed = server.GetManager().Create(ELEMENT_PED);
	pPed->SetSyncer(pClient, false);
	ASSERT_TRUE(server.GetManager().RegisterNetObject(pPed));
	int jumps = 0;
	CEventType* pJump = server.GetEvents().FindEventType("OnPedJump");
	ASSERT_TRUE(pJump);
	pJump->AddHandler(Strong<CEventHandler>::Adopt(new CCountingHandler(&server.GetEvents(), jumps)));

	Bytes payload = RecordBytes().I32(pPed->GetNetworkId());
	auto send = [&] {
		CMemoryStream stream(payload.data(), payload.size());
		tPeerInfo peerInfo;
		peerInfo.m_pPeer = PeerOf(0);
		server.ProcessPacket(peerInfo, CLIENT_PED_JUMP, &stream);
	};
	// The client has not passed the anticheat check, so the jump report is dropped.
	send();
	EXPECT_EQ(jumps, 0) << "before the anticheat answer only 149 is taken";
	pClient->SetAnticheatPassed();
	send();
	EXPECT_EQ(jumps, 1);
	// The server's registry holds every event of the game, bindable as declared.
	for (const char* name : kEvents)
		EXPECT_TRUE(server.GetEvents().FindEventType(name)) << name;
	// Both events take their source from argument 0. OnPedWasted cannot be bound, and
	// OnPedExitVehicle can be cancelled.
	EXPECT_EQ(server.GetEvents().FindEventType("OnAddDunNetworkEvent")->GetSourceIndex(), 0);
	EXPECT_EQ(server.GetEvents().FindEventType("OnRequestSession")->GetSourceIndex(), 0);
	EXPECT_FALSE(server.GetEvents().FindEventType("OnPedWasted")->IsBindable());
	EXPECT_TRUE(server.GetEvents().FindEventType("OnPedExitVehicle")->IsCancellable());
}
