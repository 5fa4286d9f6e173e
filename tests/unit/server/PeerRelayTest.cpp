// Local entity adoption and the fourth title's session layer, through the real game server's
// dispatch: what each client message changes and sends, and a table of hostile messages that
// must change and send nothing.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Engine/BinaryStream.h"
#include "Multiplayer/GameId.h"
#include "Network/MessageIds.h"
#include "Scripting/EventHandlers.h"
#include "Server/Elements/Entity.h"
#include "Server/OrdexClient.h"
#include "Server/OrdexServer.h"
#include "Server/Peer2PeerSystem.h"
#include "support/RecordingNetSystem.h"
#include "unit/elements/ElementTestSupport.h"
#include "unit/engine/EngineTestSupport.h"
#include "unit/server/ServerFixture.h"

using namespace Vantor3D;
using namespace Vantor3D::EventHandlers;
using namespace Vantor3D::Testing;
using ElementTest::Bytes;
using ElementTest::RecordBytes;

namespace
{
	// Gives each client index its own fake peer pointer; index 2 gets the value 0x5002. The
	// pointer only serves as the key that Send passes to the server and that SentTo compares
	// against.
	void* PeerOf(int32_t index)
	{
		return reinterpret_cast<void*>(static_cast<uintptr_t>(0x5000 + index));
	}

	RecordBytes Token(uint64_t token)
	{
		// Writes the 64-bit token as two 32-bit words, low half first, so 0x1122334455667788
		// becomes 0x55667788 followed by 0x11223344. The creation answer echoes the token back in
		// this same order.
		return RecordBytes().U32(static_cast<uint32_t>(token)).U32(static_cast<uint32_t>(token >> 32));
	}

	// Lets every session request through, or prevents each, and counts them.
	class CRequestHandler : public CEventHandler
	{
	public:
		// Holds the call log by reference, so the test's vector must outlive the handler; prevent
		// decides whether Execute cancels the event.
		CRequestHandler(CEventHandlers* pOwner, bool prevent, std::vector<std::string>& calls)
			: CEventHandler(pOwner, nullptr, nullptr), m_bPrevent(prevent), m_Calls(calls)
		{
		}

		void Execute(CEvent* pEvent, const char*, const CArgumentArray& arguments) override
		{
			// Takes the client from the first argument only when exactly two arguments arrive, and
			// logs a missing client as -1. The episode comes from the second argument. Cancelling
			// needs both the prevent flag and a cancellable event, so a plain event is only
			// counted.
			int32_t episode = 0;
			auto* pClient =
				arguments.GetCount() == 2 ? dynamic_cast<CNetMachine*>(arguments.Get(0)->ToObject(nullptr)) : nullptr;
			arguments.Get(1)->ToNumber(episode);
			m_Calls.push_back(
				"client " + std::to_string(pClient ? pClient->GetIndex() : -1) + " episode " + std::to_string(episode));
			if (auto* pCancellable = dynamic_cast<CCancellableEvent*>(pEvent); pCancellable && m_bPrevent)
				pCancellable->PreventDefault();
		}

	private:
		bool m_bPrevent;
		std::vector<std::string>& m_Calls;
	};

	// A game server of the fourth title that never opened its port, with local entities and
	// native multiplayer on, three clients that passed the anticheat check (indices 0 to 2)
	// and the console.
	class PeerRelay : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The game is set on both the settings and the element manager. Both switches below
			// must stay on, because the hostile table shows that turning either one off makes
			// adoptions or relays do nothing.
			m_Server.GetSettings().m_iGame = GAME_ORDEX_DUN;
			m_Server.GetManager().SetGame(GAME_ORDEX_DUN);
			Settings().m_bSyncLocalEntities = true;
			Settings().m_bNativeMultiplayer = true;
			for (int32_t index = 0; index < 3; ++index)
				m_Clients.push_back(AddClient(index));
			// The console client is added after the three players; the hostile cases address it as
			// index 255.
			m_Server.GetConsole().CreateConsoleClient();
		}

		COrdexSettings& Settings() { return m_Server.GetGameSettings(); }

		// Each client is joined, bound to the server's manager and past the anticheat check.
		// PlayerCommandTest shows that a client without the anticheat pass gets nothing through.
		COrdexClient* AddClient(int32_t index)
		{
			auto pClient = Strong<COrdexClient>::Adopt(new COrdexClient(&m_Net));
			pClient->SetIndex(index);
			pClient->SetPeer(PeerOf(index));
			pClient->SetManager(&m_Server.GetManager());
			pClient->SetJoined(true);
			pClient->SetAnticheatPassed();
			m_Server.GetClients().Place(pClient);
			return pClient;
		}

		void Send(int32_t from, uint32_t id, const Bytes& payload)
		{
			// Only the peer pointer is filled in, so the server has to find the sender by its
			// peer. The stream reads straight from the payload bytes.
			CMemoryStream stream(payload.data(), payload.size());
			tPeerInfo peerInfo;
			peerInfo.m_pPeer = PeerOf(from);
			m_Server.ProcessPacket(peerInfo, id, &stream);
		}

		// The messages sent to the client of that index, in order.
		std::vector<tSentMessage> SentTo(int32_t index) const
		{
			std::vector<tSentMessage> sent;
			for (const tSentMessage& message : m_Net.m_Sent)
			{
				if (message.m_pPeer == PeerOf(index))
					sent.push_back(message);
			}
			return sent;
		}

		// The create and sync records of a new vehicle or ped as its kind writes them.
		Bytes Records(int32_t type, const CVector3D& position, uint8_t creationKind, int32_t syncer = -1)
		{
			// The element is created but never registered, and it is released when this returns.
			// It exists only to write the create record and then the sync record, in the same form
			// the server's entity code uses.
			Strong<CNetObject> pElement = m_Server.GetManager().Create(type);
			auto* pEntity = dynamic_cast<CServerEntity*>(pElement.Get());
			EXPECT_TRUE(pEntity);
			pEntity->SetCreationKind(creationKind);
			pEntity->SetPosition(position);
			pEntity->SetSyncerId(syncer);
			CUnlimitedStream stream;
			EXPECT_TRUE(pEntity->WriteCreatePacket(&stream));
			EXPECT_TRUE(pEntity->WriteSyncPacket(&stream));
			return ElementTest::StreamBytes(stream);
		}

		// A whole 111 (vehicle) or 116 (ped) message.
		Bytes Adoption(int32_t type, uint32_t localId, uint64_t token, const CVector3D& position = {},
			uint8_t creationKind = 0, int32_t syncer = -1)
		{
			// Layout: local id (4 bytes), token (8 bytes), then the records. The hostile table
			// shows that a ped's records under the vehicle message, or the reverse, are refused.
			return RecordBytes().U32(localId).Append(Token(token)).Append(Records(type, position, creationKind, syncer));
		}

		// The registered element of the type added last, or null.
		CNetObject* LastOfType(int32_t type)
		{
			// Keeps the match found in the highest slot, so it finds the newest element only while
			// new elements land above earlier ones.
			CNetObject* pFound = nullptr;
			for (size_t slot = 0; slot < CNetObjectMgr::kCapacity; ++slot)
			{
				CNetObject* pElement = m_Server.GetManager().GetAt(slot);
				if (pElement && pElement->GetType() == type)
					pFound = pElement;
			}
			return pFound;
		}

		EngineTest::CCapturedLog m_Log;
		CRecordingNetSystem m_Net;
		COrdexServer m_Server;
		std::vector<COrdexClient*> m_Clients;
	};

	// Compares every field the session messages can change, so the hostile table can check that no
	// client's session moved.
	bool operator==(const tDunSession& a, const tDunSession& b)
	{
		return a.m_bInSession == b.m_bInSession && a.m_iGameMode == b.m_iGameMode && a.m_iEpisode == b.m_iEpisode &&
			a.m_bDataPresent == b.m_bDataPresent && a.m_Data == b.m_Data;
	}
}

TEST_F(PeerRelay, AnAdoptedPedIsRegisteredSyncedByItsCreatorAndAnswered)
{
	// {5, 6, 7} is the position written into the create record, and the test expects the ped to
	// keep it.
	Send(0, CLIENT_PED_CREATION_REQUEST, Adoption(ELEMENT_PED, 77, 0x1122334455667788ull, {5, 6, 7}));
	CNetObject* pPed = LastOfType(ELEMENT_PED);
	ASSERT_TRUE(pPed);
	// The answer, then the syncer change the creator's client now has the element for.
	std::vector<tSentMessage> sent = SentTo(0);
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(sent[1].m_uiId, SERVER_SYNCER_CHANGED);
	EXPECT_EQ(sent[0].m_uiId, SERVER_CREATION_ANSWER);
	// The answer echoes the type, local id and token and appends the new network id, so the client
	// can pair its local entity with the server's id.
	EXPECT_EQ(sent[0].m_Payload,
		RecordBytes().U32(ELEMENT_PED).U32(77).Append(Token(0x1122334455667788ull)).I32(pPed->GetNetworkId()).Get());
	EXPECT_EQ(sent[0].m_Flags, PACKETFLAG_RELIABLE);
	EXPECT_EQ(sent[0].m_ucChannel, kReliableChannel);
	EXPECT_EQ(pPed->GetSyncer(), m_Clients[0]);
	EXPECT_FALSE(pPed->HasFlag(NETOBJECT_FORCED_SYNCER));
	EXPECT_TRUE(pPed->IsCreatedFor(0)) << "the creator is never sent a create for it";
	EXPECT_FALSE(pPed->IsCreatedFor(1));
	// Only the creator has the element, so the lowest created index is 0.
	EXPECT_EQ(pPed->GetLowestCreatedIndex(), 0);
	EXPECT_TRUE(pPed->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER));
	EXPECT_TRUE(pPed->HasFlag(NETOBJECT_TRANSIENT));
	EXPECT_EQ(dynamic_cast<CServerEntity*>(pPed)->GetLocalId(), 77);
	CVector3D position;
	ASSERT_TRUE(pPed->GetPosition(position));
	EXPECT_EQ(position, CVector3D(5, 6, 7));
	EXPECT_TRUE(SentTo(1).empty());
}

TEST_F(PeerRelay, AnAdoptedElementKeepsItsFlagsWhenTheRecordNamedAnotherSyncer)
{
	// The record names client 1; the element still ends with its creator as syncer and stays
	// with it wherever the creator's player is.
	Send(0, CLIENT_VEHICLE_CREATION_REQUEST, Adoption(ELEMENT_VEHICLE, 1, 2, {}, 0, 1));
	CNetObject* pVehicle = LastOfType(ELEMENT_VEHICLE);
	ASSERT_TRUE(pVehicle);
	EXPECT_EQ(pVehicle->GetSyncer(), m_Clients[0]);
	EXPECT_TRUE(pVehicle->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER));
	EXPECT_TRUE(pVehicle->HasFlag(NETOBJECT_TRANSIENT));
}

TEST_F(PeerRelay, VehiclesTheGamePlacedItselfNeedTenUnitsOfRoom)
{
	// A building at the origin: any registered entity counts.
	Strong<CNetObject> pBuilding = m_Server.GetManager().Create(ELEMENT_BUILDING);
	ASSERT_TRUE(pBuilding && pBuilding->SetPosition({0, 0, 0}));
	ASSERT_TRUE(m_Server.GetManager().RegisterNetObject(pBuilding));
	// Kinds 1 and 3 must be at least ten units from any registered entity, counting all three
	// axes: (0, 6, 8) lies exactly 10 away and is adopted. Kinds 0 and 2 are adopted only one unit
	// away.
	struct tCase
	{
		uint8_t m_ucKind;
		CVector3D m_Position;
		bool m_bAdopted;
	} cases[] = {
		{1, {9.5f, 0, 0}, false},
		{3, {0, 0, 9.99f}, false},
		{1, {10, 0, 0}, true}, // exactly ten units is room enough
		{3, {0, 6, 8}, true},
		{0, {1, 0, 0}, true},
		{2, {0, 1, 0}, true},
	};
	uint32_t localId = 0;
	for (const tCase& c : cases)
	{
		// Clearing before each case keeps sent[0] the answer to this case's message.
		m_Net.m_Sent.clear();
		size_t before = m_Server.GetManager().GetCount();
		Send(0, CLIENT_VEHICLE_CREATION_REQUEST, Adoption(ELEMENT_VEHICLE, ++localId, 9, c.m_Position, c.m_ucKind));
		std::vector<tSentMessage> sent = SentTo(0);
		ASSERT_FALSE(sent.empty()) << localId;
		EXPECT_EQ(sent[0].m_uiId, SERVER_CREATION_ANSWER);
		if (!c.m_bAdopted)
		{
			// A refused adoption is still answered, with network id -1, and registers nothing.
			EXPECT_EQ(sent[0].m_Payload, RecordBytes().U32(ELEMENT_VEHICLE).U32(localId).Append(Token(9)).I32(-1).Get());
			EXPECT_EQ(m_Server.GetManager().GetCount(), before) << localId;
			continue;
		}
		EXPECT_EQ(m_Server.GetManager().GetCount(), before + 1) << localId;
		// Adopted vehicles stand in the way of the next ones: move the building's neighbours off.
		CNetObject* pVehicle = LastOfType(ELEMENT_VEHICLE);
		ASSERT_TRUE(pVehicle);
		EXPECT_EQ(sent[0].m_Payload,
			RecordBytes().U32(ELEMENT_VEHICLE).U32(localId).Append(Token(9)).I32(pVehicle->GetNetworkId()).Get());
		m_Server.GetManager().DestroyObject(pVehicle, true, true);
	}
}

TEST_F(PeerRelay, OneClientCannotAdoptMoreThanItsShareOfTheElementTable)
{
	// The bound counts everything one client adopted. The last step shows that a vehicle takes a
	// place freed by a ped, so peds and vehicles share one count.
	const size_t limit = CPeer2PeerSystem::kMaximumAdoptedPerClient;
	uint32_t localId = 0;
	for (size_t adopted = 0; adopted < limit; ++adopted)
		Send(0, CLIENT_PED_CREATION_REQUEST, Adoption(ELEMENT_PED, ++localId, 3));
	ASSERT_EQ(m_Server.GetManager().GetCount(), limit);
	CNetObject* pLast = LastOfType(ELEMENT_PED);
	ASSERT_TRUE(pLast);

	// One more is refused like a vehicle without room, and creates nothing.
	m_Net.m_Sent.clear();
	Send(0, CLIENT_PED_CREATION_REQUEST, Adoption(ELEMENT_PED, ++localId, 3));
	std::vector<tSentMessage> sent = SentTo(0);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].m_Payload, RecordBytes().U32(ELEMENT_PED).U32(localId).Append(Token(3)).I32(-1).Get());
	EXPECT_EQ(m_Server.GetManager().GetCount(), limit);

	// The bound is the client's own: another client still adopts.
	Send(1, CLIENT_PED_CREATION_REQUEST, Adoption(ELEMENT_PED, 1, 4));
	EXPECT_EQ(m_Server.GetManager().GetCount(), limit + 1);

	// An adopted element destroyed frees its place.
	m_Server.GetManager().DestroyObject(pLast, true, true);
	m_Net.m_Sent.clear();
	Send(0, CLIENT_VEHICLE_CREATION_REQUEST, Adoption(ELEMENT_VEHICLE, ++localId, 3));
	CNetObject* pVehicle = LastOfType(ELEMENT_VEHICLE);
	ASSERT_TRUE(pVehicle);
	sent = SentTo(0);
	ASSERT_FALSE(sent.empty());
	EXPECT_EQ(sent[0].m_Payload,
		RecordBytes().U32(ELEMENT_VEHICLE).U32(localId).Append(Token(3)).I32(pVehicle->GetNetworkId()).Get());
}

TEST_F(PeerRelay, RelaysReachOnlyTheirTargetWithTheSendersIndexAndEveryByte)
{
	Bytes data = {1, 2, 3};
	// The declared length is checked but never limits the copy.
	Send(2, CLIENT_SESSION_RELAY, RecordBytes().U16(1).U16(4096).Append(data));
	Send(2, CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(0xBEEF).U16(0).U16(1).Append(data));
	std::vector<tSentMessage> toFirst = SentTo(1);
	ASSERT_EQ(toFirst.size(), 1u);
	EXPECT_EQ(toFirst[0].m_uiId, SERVER_SESSION_RELAY);
	// The target field is replaced by the sender's index (1 becomes 2), and the declared length is
	// passed on exactly as sent.
	EXPECT_EQ(toFirst[0].m_Payload, RecordBytes().U16(2).U16(4096).Append(data).Get());
	EXPECT_EQ(toFirst[0].m_Flags, PACKETFLAG_UNSEQUENCED);
	EXPECT_EQ(toFirst[0].m_ucChannel, kSessionRelayChannel);
	EXPECT_EQ(toFirst[0].m_Priority, PACKETPRIORITY_LOW);
	std::vector<tSentMessage> toZero = SentTo(0);
	ASSERT_EQ(toZero.size(), 1u);
	EXPECT_EQ(toZero[0].m_uiId, SERVER_SESSION_TAGGED_RELAY);
	// The tag is kept and the target field becomes the sender's index; the sender gets no copy of
	// either relay.
	EXPECT_EQ(toZero[0].m_Payload, RecordBytes().U16(0xBEEF).U16(2).U16(1).Append(data).Get());
	EXPECT_EQ(toZero[0].m_Flags, PACKETFLAG_UNSEQUENCED);
	EXPECT_EQ(toZero[0].m_ucChannel, kSessionRelayChannel);
	EXPECT_TRUE(SentTo(2).empty());

	// More bytes than declared go along too.
	m_Net.m_Sent.clear();
	Bytes many(5000, 0x5A);
	Send(0, CLIENT_SESSION_RELAY, RecordBytes().U16(1).U16(1).Append(many));
	ASSERT_EQ(SentTo(1).size(), 1u);
	// The sender is 0 this time, so the forwarded target field reads 0.
	EXPECT_EQ(SentTo(1)[0].m_Payload, RecordBytes().U16(0).U16(1).Append(many).Get());
}

TEST_F(PeerRelay, EpisodesKeepSessionsApart)
{
	// Only the first case is blocked. A relay is dropped when both clients are in a session and
	// their episodes differ; the same episode, or either side outside a session, lets it through.
	struct tCase
	{
		bool m_bSenderIn;
		int8_t m_cSenderEpisode;
		bool m_bTargetIn;
		int8_t m_cTargetEpisode;
		bool m_bRelayed;
	} cases[] = {
		{true, 1, true, 2, false},
		{true, 3, true, 3, true},
		{true, 1, false, 2, true},
		{false, 1, true, 2, true},
		{false, 1, false, 2, true},
	};
	for (const tCase& c : cases)
	{
		// Both sessions are reset so that a case cannot inherit a session from the one before.
		m_Clients[0]->GetDunSession() = tDunSession();
		m_Clients[1]->GetDunSession() = tDunSession();
		// 152 enters a session; 138 alone sets the episode without it.
		Send(0, c.m_bSenderIn ? CLIENT_SESSION_ENTER : CLIENT_SESSION_STATE,
			c.m_bSenderIn ? RecordBytes().U8(static_cast<uint8_t>(c.m_cSenderEpisode)).Get()
						  : RecordBytes().U8(0).U8(static_cast<uint8_t>(c.m_cSenderEpisode)).U8(4).Get());
		Send(1, c.m_bTargetIn ? CLIENT_SESSION_ENTER : CLIENT_SESSION_STATE,
			c.m_bTargetIn ? RecordBytes().U8(static_cast<uint8_t>(c.m_cTargetEpisode)).Get()
						  : RecordBytes().U8(0).U8(static_cast<uint8_t>(c.m_cTargetEpisode)).U8(4).Get());
		EXPECT_EQ(m_Clients[0]->GetDunSession().m_bInSession, c.m_bSenderIn);
		EXPECT_EQ(m_Clients[0]->GetDunSession().m_iEpisode, c.m_cSenderEpisode);
		m_Net.m_Sent.clear();
		// Client 0 relays one byte to client 1.
		Send(0, CLIENT_SESSION_RELAY, RecordBytes().U16(1).U16(1).U8(9));
		EXPECT_EQ(SentTo(1).size(), c.m_bRelayed ? 1u : 0u) << int{c.m_cSenderEpisode} << " to " << int{c.m_cTargetEpisode};
	}
}

TEST_F(PeerRelay, SessionRequestsFollowTheSettings)
{
	// With native multiplayer on and game mode 8 set, the answer is a quick match carrying the
	// mode and the episode; otherwise it is a session assignment carrying only the episode. A
	// settings episode of -1 defers to the request's byte (2 here), while episode 1 overrides it.
	// The session records the game mode only for a quick match, and -1 otherwise.
	struct tCase
	{
		int32_t m_iGameMode;
		int32_t m_iEpisode;
		bool m_bNative;
		uint32_t m_uiAnswer;
		Bytes m_Payload;
		int32_t m_iSessionMode;
	} cases[] = {
		{8, -1, true, SERVER_QUICK_MATCH, RecordBytes().U32(8).U32(2), 8},
		{-1, -1, true, SERVER_SESSION_ASSIGNMENT, RecordBytes().U32(2), -1},
		{8, 1, true, SERVER_QUICK_MATCH, RecordBytes().U32(8).U32(1), 8},
		{-1, 1, true, SERVER_SESSION_ASSIGNMENT, RecordBytes().U32(1), -1},
		{8, -1, false, SERVER_SESSION_ASSIGNMENT, RecordBytes().U32(2), -1},
	};
	for (const tCase& c : cases)
	{
		Settings().m_iDunGameMode = c.m_iGameMode;
		Settings().m_iDunEpisode = c.m_iEpisode;
		Settings().m_bNativeMultiplayer = c.m_bNative;
		m_Net.m_Sent.clear();
		Send(0, CLIENT_SESSION_REQUEST, RecordBytes().U8(2));
		std::vector<tSentMessage> sent = SentTo(0);
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(sent[0].m_uiId, c.m_uiAnswer);
		EXPECT_EQ(sent[0].m_Payload, c.m_Payload);
		EXPECT_EQ(m_Clients[0]->GetDunSession().m_iGameMode, c.m_iSessionMode);
	}
	// A negative episode is the signed byte.
	Settings().m_iDunEpisode = -1;
	m_Net.m_Sent.clear();
	Send(0, CLIENT_SESSION_REQUEST, RecordBytes().U8(0xFE));
	ASSERT_EQ(SentTo(0).size(), 1u);
	// 0xFE sign-extends to -2, so it is sent as 0xFFFFFFFE and stored as -2.
	EXPECT_EQ(SentTo(0)[0].m_Payload, RecordBytes().U32(0xFFFFFFFE).Get());
	EXPECT_EQ(m_Clients[0]->GetDunSession().m_iEpisode, -2);
}

TEST_F(PeerRelay, AHandlerSeesEachRequestAndCanCancelIt)
{
	std::vector<std::string> calls;
	CEventType* pType = m_Server.GetEvents().FindEventType("OnRequestSession");
	ASSERT_TRUE(pType);
	// The first handler only counts and lets the request through, so the client is answered.
	Strong<CEventHandler> pHandler = Strong<CEventHandler>::Adopt(new CRequestHandler(&m_Server.GetEvents(), false, calls));
	pType->AddHandler(pHandler);
	Send(1, CLIENT_SESSION_REQUEST, RecordBytes().U8(3));
	EXPECT_EQ(calls, (std::vector<std::string>{"client 1 episode 3"}));
	EXPECT_EQ(SentTo(1).size(), 1u);

	// A second, cancelling handler. Both handlers run on the next request, so the log grows by two
	// entries to three.
	pType->AddHandler(Strong<CEventHandler>::Adopt(new CRequestHandler(&m_Server.GetEvents(), true, calls)));
	m_Net.m_Sent.clear();
	Send(1, CLIENT_SESSION_REQUEST, RecordBytes().U8(4));
	EXPECT_EQ(calls.size(), 3u);
	EXPECT_TRUE(m_Net.m_Sent.empty()) << "a cancelled request is answered with nothing";
	// The episode stays at 3 from the first request: a cancelled request leaves the session as it
	// was and sends nothing.
	EXPECT_EQ(m_Clients[1]->GetDunSession().m_iEpisode, 3);
}

TEST_F(PeerRelay, PublishedBlocksAreAnsweredToQueries)
{
	// Client 0 publishes a block: a flag byte of 1, a length byte of 3, then the three bytes.
	Send(0, CLIENT_SESSION_DATA, RecordBytes().U8(1).U8(3).U8('a').U8('b').U8('c'));
	Send(1, CLIENT_SESSION_DATA_QUERY, RecordBytes().U16(0));
	// Another flag bit does not hide the block; the console has none.
	Send(1, CLIENT_SESSION_DATA_QUERY, RecordBytes().U16(255));
	// A single 0 withdraws the block, so the next query is answered with an absent block.
	Send(0, CLIENT_SESSION_DATA, RecordBytes().U8(0));
	Send(1, CLIENT_SESSION_DATA_QUERY, RecordBytes().U16(0));
	// A non-zero flag with length 0; sent[3] shows the flag answered as 1.
	Send(2, CLIENT_SESSION_DATA, RecordBytes().U8(3).U8(0));
	Send(1, CLIENT_SESSION_DATA_QUERY, RecordBytes().U16(2));
	// Each answer echoes the queried index before the block, and a publisher is sent nothing of
	// its own.
	std::vector<tSentMessage> sent = SentTo(1);
	ASSERT_EQ(sent.size(), 4u);
	for (const tSentMessage& message : sent)
	{
		EXPECT_EQ(message.m_uiId, SERVER_SESSION_DATA_ANSWER);
		EXPECT_EQ(message.m_Flags, PACKETFLAG_RELIABLE);
	}
	EXPECT_EQ(sent[0].m_Payload, RecordBytes().U16(0).U8(1).U8(3).U8('a').U8('b').U8('c').Get());
	EXPECT_EQ(sent[1].m_Payload, RecordBytes().U16(255).U8(0).Get());
	EXPECT_EQ(sent[2].m_Payload, RecordBytes().U16(0).U8(0).Get());
	EXPECT_EQ(sent[3].m_Payload, RecordBytes().U16(2).U8(1).U8(0).Get());
	EXPECT_TRUE(SentTo(0).empty());
}

TEST_F(PeerRelay, HostileMessagesChangeAndSendNothing)
{
	// Returns the first size bytes of a message.
	auto cut = [](const Bytes& bytes, size_t size) {
		return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size));
	};
	struct tCase
	{
		std::string m_Name;
		uint32_t m_uiId;
		Bytes m_Payload;
		// Both switches default to on, and every case sets both before it is sent, so no case
		// leaves its settings to the next.
		bool m_bLocalEntities = true;
		bool m_bNative = true;
	};
	Bytes data = {7, 7, 7, 7};
	// Every case comes from client 0. The relay cases show that lengths 0 and 4097 are refused, as
	// are targets of 256 and above, a free slot, the console and the sender itself.
	std::vector<tCase> cases = {
		{"133 empty", CLIENT_SESSION_RELAY, {}},
		{"133 cut in the target", CLIENT_SESSION_RELAY, {1}},
		{"133 without a length", CLIENT_SESSION_RELAY, RecordBytes().U16(1)},
		{"133 cut in the length", CLIENT_SESSION_RELAY, RecordBytes().U16(1).U8(4)},
		{"133 of length 0", CLIENT_SESSION_RELAY, RecordBytes().U16(1).U16(0).Append(data)},
		{"133 of length 4097", CLIENT_SESSION_RELAY, RecordBytes().U16(1).U16(4097).Append(data)},
		{"133 to 256", CLIENT_SESSION_RELAY, RecordBytes().U16(256).U16(4).Append(data)},
		{"133 to 65535", CLIENT_SESSION_RELAY, RecordBytes().U16(65535).U16(4).Append(data)},
		{"133 to a free slot", CLIENT_SESSION_RELAY, RecordBytes().U16(7).U16(4).Append(data)},
		{"133 to the console", CLIENT_SESSION_RELAY, RecordBytes().U16(255).U16(4).Append(data)},
		{"133 to the sender", CLIENT_SESSION_RELAY, RecordBytes().U16(0).U16(4).Append(data)},
		{"133 without native multiplayer", CLIENT_SESSION_RELAY, RecordBytes().U16(1).U16(4).Append(data), true, false},
		{"143 empty", CLIENT_SESSION_TAGGED_RELAY, {}},
		{"143 cut in the tag", CLIENT_SESSION_TAGGED_RELAY, {1}},
		{"143 without a target", CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(9)},
		{"143 cut in the target", CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(9).U8(1)},
		{"143 without a length", CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(9).U16(1)},
		{"143 cut in the length", CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(9).U16(1).U8(4)},
		{"143 of length 0", CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(9).U16(1).U16(0).Append(data)},
		{"143 of length 4097", CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(9).U16(1).U16(4097).Append(data)},
		{"143 to 256", CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(9).U16(256).U16(4).Append(data)},
		{"143 to a free slot", CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(9).U16(7).U16(4).Append(data)},
		{"143 to the console", CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(9).U16(255).U16(4).Append(data)},
		{"143 to the sender", CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(9).U16(0).U16(4).Append(data)},
		{"143 without native multiplayer", CLIENT_SESSION_TAGGED_RELAY, RecordBytes().U16(9).U16(1).U16(4).Append(data),
			true, false},
		{"138 empty", CLIENT_SESSION_STATE, {}},
		{"138 cut in the game mode", CLIENT_SESSION_STATE, {0, 5}},
		{"139 empty", CLIENT_SESSION_REQUEST, {}},
		{"140 empty", CLIENT_SESSION_DATA, {}},
		{"140 without its length", CLIENT_SESSION_DATA, {1}},
		{"140 shorter than its length", CLIENT_SESSION_DATA, {1, 5, 1, 2, 3}},
		{"140 without native multiplayer", CLIENT_SESSION_DATA, {1, 1, 1}, true, false},
		{"141 empty", CLIENT_SESSION_DATA_QUERY, {}},
		{"141 cut in the index", CLIENT_SESSION_DATA_QUERY, {1}},
		{"141 for 256", CLIENT_SESSION_DATA_QUERY, RecordBytes().U16(256)},
		{"141 for a free slot", CLIENT_SESSION_DATA_QUERY, RecordBytes().U16(7)},
		{"141 without native multiplayer", CLIENT_SESSION_DATA_QUERY, RecordBytes().U16(1), true, false},
		{"152 empty", CLIENT_SESSION_ENTER, {}},
		{"111 with a ped's records", CLIENT_VEHICLE_CREATION_REQUEST, Adoption(ELEMENT_PED, 1, 1)},
		{"116 with a vehicle's records", CLIENT_PED_CREATION_REQUEST, Adoption(ELEMENT_VEHICLE, 1, 1)},
		{"111 with a byte over", CLIENT_VEHICLE_CREATION_REQUEST,
			RecordBytes().Append(Adoption(ELEMENT_VEHICLE, 1, 1)).U8(0)},
		{"111 without local entities", CLIENT_VEHICLE_CREATION_REQUEST, Adoption(ELEMENT_VEHICLE, 1, 1), false},
		{"116 without local entities", CLIENT_PED_CREATION_REQUEST, Adoption(ELEMENT_PED, 1, 1), false},
	};
	// Adoptions cut at every byte.
	for (uint32_t id : {CLIENT_VEHICLE_CREATION_REQUEST, CLIENT_PED_CREATION_REQUEST})
	{
		// Each length from 0 up to one byte short of the whole message becomes a case, so every
		// field is tried with its bytes cut off.
		Bytes whole = Adoption(id == CLIENT_PED_CREATION_REQUEST ? ELEMENT_PED : ELEMENT_VEHICLE, 1, 1);
		for (size_t size = 0; size < whole.size(); ++size)
			cases.push_back({std::to_string(id) + " cut to " + std::to_string(size), id, cut(whole, size)});
	}
	// Taken once, because no case may add an element and the count must therefore be the same
	// before each case.
	size_t elements = m_Server.GetManager().GetCount();
	for (const tCase& c : cases)
	{
		Settings().m_bSyncLocalEntities = c.m_bLocalEntities;
		Settings().m_bNativeMultiplayer = c.m_bNative;
		std::vector<tDunSession> before;
		for (COrdexClient* pClient : m_Clients)
			before.push_back(pClient->GetDunSession());
		m_Net.m_Sent.clear();
		Send(0, c.m_uiId, c.m_Payload);
		// Nothing may be sent to any client, not only to the sender.
		EXPECT_TRUE(m_Net.m_Sent.empty()) << c.m_Name;
		EXPECT_EQ(m_Server.GetManager().GetCount(), elements) << c.m_Name;
		for (size_t i = 0; i < m_Clients.size(); ++i)
			EXPECT_TRUE(m_Clients[i]->GetDunSession() == before[i]) << c.m_Name;
	}
}

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;

	TEST_F(CServerFixture, SessionFunctionsSteerClientsOfTheFourthTitleOnly)
	{
		// The fixture starts the server on another title, so each of these calls fails.
		const char* calls[] = {"game.quickMatch(getClient(0), 8, 2)", "game.hostSession(getClient(0), 8, 2)",
			"game.joinSession(getClient(1), getClient(0))"};
		for (const char* call : calls)
		{
			// Both engines raise the same text, and nothing is sent.
			EXPECT_EQ(RecordJS(Catch(call)), Texts{"Ordex Dun specific function."}) << call;
			EXPECT_EQ(RecordLua(Protected(call)), Texts{"Ordex Dun specific function."}) << call;
		}
		EXPECT_TRUE(TakeIds().empty());

		// Only the server's game changes while the clients stay on the other title, and the calls
		// now pass, so the check follows the server's setting.
		m_pServer->GetSettings().m_iGame = GAME_ORDEX_DUN;
		EXPECT_EQ(RecordJS(Catch("game.quickMatch(getClient(0), 8, 2)")), Texts{"no error"});
		EXPECT_EQ(RecordLua(Protected("game.hostSession(getClient(0), 4, 3)")), Texts{"no error"});
		EXPECT_EQ(RecordJS(Catch("game.joinSession(getClient(1), getClient(0))")), Texts{"no error"});
		// A number where a client is expected fails the argument check and sends nothing; the
		// expected list holds only three messages.
		EXPECT_EQ(RecordLua(Protected("game.joinSession(getClient(1), 5)")), Texts{"Expected Client for argument 2"});
		std::vector<std::tuple<void*, uint32_t, Bytes>> sent;
		for (const Testing::tSentMessage& message : m_Net.m_Sent)
			sent.emplace_back(message.m_pPeer, message.m_uiId, message.m_Payload);
		// The join sends bob the mode 4 and episode 3 that alice's hostSession stored, followed by
		// alice's index 0, and bob's own session takes those values.
		std::vector<std::tuple<void*, uint32_t, Bytes>> expected = {
			{kAlicePeer, SERVER_QUICK_MATCH, RecordBytes().U32(8).U32(2)},
			{kAlicePeer, SERVER_HOST_SESSION, RecordBytes().U32(4).U32(3)},
			{kBobPeer, SERVER_JOIN_SESSION, RecordBytes().U32(4).U32(3).U32(0)},
		};
		EXPECT_EQ(sent, expected);
		EXPECT_EQ(m_pBob->GetDunSession().m_iGameMode, 4);
		EXPECT_EQ(m_pBob->GetDunSession().m_iEpisode, 3);
	}
}
