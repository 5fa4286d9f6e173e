// The server host's side of replication: the client messages it hands to the manager, the
// replay answer, a client's streaming pass and the clean-up when a client leaves.
#include <algorithm>

#include "Server/BaseServer.h"
#include "Server/OrdexServer.h"
#include "unit/multiplayer/ReplicationTestSupport.h"

using namespace ReplicationTest;

namespace
{
	// A server host that never opened its port, with an element manager over a recording
	// transport, as the game server will own one.
	class CHostServer : public CBaseServer
	{
	public:
		// The manager is built over the recording transport and this server's own client table,
		// then installed at once. The destructor clears it again, so the base class holds no
		// pointer to m_Manager when that member is destroyed right after the destructor body.
		explicit CHostServer(CRecordingNetSystem& net) : m_Manager(&net, &GetClients()) { SetNetObjectMgr(&m_Manager); }
		~CHostServer() override { SetNetObjectMgr(nullptr); }

		// Writes the setting directly, so a test can switch between interval and replay sync
		// without applying a configuration.
		void SetSyncMethod(eSyncMethod method) { m_Settings.m_SyncMethod = method; }
		using CBaseServer::ManageElements;

		CTestManager m_Manager;
	};

	class ServerHooksTest : public ::testing::Test
	{
	protected:
		// m_Net is declared before m_Server, so it is constructed first; m_Server's manager is
		// given its address while being built.
		CRecordingNetSystem m_Net;
		CHostServer m_Server{m_Net};
		CNetMachine* m_pFirst = nullptr;
		CNetMachine* m_pSecond = nullptr;
		CTestElement* m_pElement = nullptr;

		// Two joined, streaming clients and one element on all dimensions; both streaming passes
		// create it for each client. The sent list is emptied so each test sees only the messages
		// it causes.
		void SetUp() override
		{
			m_pFirst = AddClient(0);
			m_pSecond = AddClient(1);
			m_pElement = Add({});
			m_pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
			m_Server.ManageElements(m_pFirst);
			m_Server.ManageElements(m_pSecond);
			m_Net.m_Sent.clear();
		}

		CNetMachine* AddClient(int32_t index)
		{
			Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&m_Net));
			pClient->SetIndex(index);
			pClient->SetPeer(PeerOf(index));
			pClient->SetManager(&m_Server.m_Manager);
			pClient->SetJoined(true);
			pClient->SetElementStreaming(true);
			m_Server.GetClients().Place(pClient);
			return pClient;
		}

		// The static_cast relies on the test manager making CTestElement objects for every type;
		// registration is expected to succeed.
		CTestElement* Add(const CVector3D& position, int32_t type = ELEMENT_OBJECT)
		{
			Strong<CNetObject> pElement = m_Server.m_Manager.Create(type);
			auto* pTest = static_cast<CTestElement*>(pElement.Get());
			pTest->m_Position = position;
			EXPECT_TRUE(m_Server.m_Manager.RegisterNetObject(pTest));
			return pTest;
		}

		// Feeds the payload to the server as though it came from the peer of the client with this
		// index, under the given message id.
		void Send(int32_t index, uint32_t id, const Bytes& payload)
		{
			CMemoryStream stream(payload.data(), payload.size());
			tPeerInfo peerInfo;
			peerInfo.m_pPeer = PeerOf(index);
			m_Server.ProcessPacket(peerInfo, id, &stream);
		}

		// The layout is an entry count of 1, then an entry length of 20: 4 bytes for the type, 4
		// for the network id, and the rest for the position.
		Bytes SyncOf(CTestElement* pElement, const CVector3D& position)
		{
			return Join(
				{UInt16(1), UInt16(20), Int32(pElement->GetType()), Int32(pElement->GetNetworkId()), Position(position)});
		}
	};
}

// With interval sync the reported position is written into the element, and nothing is sent back.
TEST_F(ServerHooksTest, SyncFromTheSyncerReachesTheElement)
{
	m_Server.SetSyncMethod(SYNCMETHOD_INTERVAL);
	Send(0, CLIENT_ELEMENT_SYNC, SyncOf(m_pElement, {4.0f, 5.0f, 6.0f}));
	EXPECT_EQ(m_pElement->m_Position, CVector3D(4.0f, 5.0f, 6.0f));
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

// With replay sync, a single sync from client 0 is answered with one SERVER_ELEMENT_SYNC to peer
// 0. It holds only pOthers, in the layout SyncOf builds, and leaves out the element client 0
// reported.
TEST_F(ServerHooksTest, WithReplaySyncTheSenderHearsEverythingElseAtOnce)
{
	m_Server.SetSyncMethod(SYNCMETHOD_REPLAY);
	CTestElement* pOthers = Add({1.0f, 1.0f, 1.0f});
	pOthers->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	m_Server.ManageElements(m_pSecond);
	m_Server.ManageElements(m_pFirst);
	m_Net.m_Sent.clear();
	Send(0, CLIENT_ELEMENT_SYNC, SyncOf(m_pElement, {4.0f, 5.0f, 6.0f}));
	ASSERT_EQ(m_Net.m_Sent.size(), 1u);
	EXPECT_EQ(m_Net.m_Sent[0].m_uiId, SERVER_ELEMENT_SYNC);
	EXPECT_EQ(m_Net.m_Sent[0].m_pPeer, PeerOf(0));
	EXPECT_EQ(m_Net.m_Sent[0].m_Payload, SyncOf(pOthers, {1.0f, 1.0f, 1.0f}));

	// A message cut off by a short entry gets no answer.
	m_Net.m_Sent.clear();
	// The entry claims only 4 bytes, fewer than the 20 a full entry needs, so the message is
	// dropped without a reply.
	Send(0, CLIENT_ELEMENT_SYNC, Join({UInt16(1), UInt16(4), Int32(0)}));
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(ServerHooksTest, RemovalsAndSyncerRequestsReachTheManager)
{
	// A syncer request from client 1 makes it the syncer. A removal list (count 1, then the id)
	// clears only client 1's created mark; client 0 keeps the element.
	Send(1, CLIENT_SYNCER_REQUEST, Int32(m_pElement->GetNetworkId()));
	EXPECT_EQ(m_pElement->GetSyncer(), m_pSecond);
	Send(1, CLIENT_ELEMENTS_REMOVED, Join({UInt16(1), Int32(m_pElement->GetNetworkId())}));
	EXPECT_FALSE(m_pElement->IsCreatedFor(1));
	EXPECT_TRUE(m_pElement->IsCreatedFor(0));
}

TEST_F(ServerHooksTest, ALeavingClientLosesItsPlayerAndWhatItSynced)
{
	CTestElement* pPlayer = Add({});
	// The extra strong reference keeps the player alive, so its flags can still be read after the
	// disconnect unregisters it.
	Strong<CNetObject> pKeepPlayer = pPlayer;
	m_pFirst->SetPlayer(pPlayer);
	m_Server.ManageElements(m_pFirst);
	m_pElement->SetExistsFor(0, false);
	ASSERT_EQ(m_pElement->GetSyncer(), m_pFirst);
	m_Net.m_Sent.clear();

	// Disconnect with reason 6: client 0's syncing is dropped, its state goes back to may-exist
	// and the lowest created index moves to 1. Its player is unregistered, its slot is emptied, a
	// delete is sent, and the client-removed message is the last one sent.
	m_Server.OnPlayerDisconnect(PeerOf(0), 6);
	EXPECT_EQ(m_pElement->GetSyncer(), nullptr);
	EXPECT_EQ(m_pElement->GetClientState(0), CLIENTSTATE_MAY_EXIST);
	EXPECT_EQ(m_pElement->GetLowestCreatedIndex(), 1);
	EXPECT_FALSE(pKeepPlayer->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_EQ(m_Server.GetClients().Get(0), nullptr);
	std::vector<uint32_t> ids = m_Net.Ids();
	EXPECT_NE(std::find(ids.begin(), ids.end(), SERVER_DELETE_ELEMENTS), ids.end());
	EXPECT_EQ(ids.back(), SERVER_CLIENT_REMOVED);

	// The next streaming pass gives the element a new syncer.
	m_Server.m_Manager.RepairSyncers();
	EXPECT_EQ(m_pElement->GetSyncer(), m_pSecond);
}

// pFar, on all dimensions, gets created for client 0, while m_pElement, marked as not existing for
// client 0, gets removed. Messages to peer 0 show the create before the delete.
TEST_F(ServerHooksTest, TheHostsStreamingPassCreatesThenRemoves)
{
	CTestElement* pFar = Add({});
	pFar->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
	m_pElement->SetExistsFor(0, false);
	m_Server.ManageElements(m_pFirst);
	EXPECT_TRUE(pFar->IsCreatedFor(0));
	EXPECT_FALSE(m_pElement->IsCreatedFor(0));
	std::vector<uint32_t> toFirst;
	for (const tSentMessage& sent : m_Net.m_Sent)
	{
		if (sent.m_pPeer == PeerOf(0))
			toFirst.push_back(sent.m_uiId);
	}
	EXPECT_EQ(toFirst, (std::vector<uint32_t>{SERVER_CREATE_ELEMENTS, SERVER_DELETE_ELEMENTS}));
}

namespace
{
	// The game server with a test manager in place of its own.
	class CGameServer : public COrdexServer
	{
	public:
		// Same wiring as CHostServer, but over the game server so its own ManageElements ordering
		// is tested.
		explicit CGameServer(CRecordingNetSystem& net) : m_Manager(&net, &GetClients()) { SetNetObjectMgr(&m_Manager); }
		~CGameServer() override { SetNetObjectMgr(nullptr); }

		using COrdexServer::ManageElements;

		CTestManager m_Manager;
	};
}

TEST(GameServerStreaming, VehiclesAreCreatedBeforeEverythingElse)
{
	CRecordingNetSystem net;
	CGameServer server(net);
	Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&net));
	pClient->SetIndex(0);
	pClient->SetPeer(PeerOf(0));
	pClient->SetManager(&server.m_Manager);
	pClient->SetJoined(true);
	pClient->SetElementStreaming(true);
	server.GetClients().Place(pClient);
	// The ped comes first in the table; the vehicle it sits in must still reach the client first.
	std::vector<int32_t> types = {ELEMENT_PLAYER, ELEMENT_VEHICLE, ELEMENT_OBJECT};
	for (int32_t type : types)
	{
		Strong<CNetObject> pElement = server.m_Manager.Create(type);
		pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
		ASSERT_TRUE(server.m_Manager.RegisterNetObject(pElement));
	}
	server.ManageElements(pClient);
	// The pass sends two create messages. The first holds a single entry whose length is the whole
	// payload minus the 4 header bytes (2 for the count, 2 for the length), and its type is
	// vehicle. The second starts with a count of 2, for the ped and the object.
	ASSERT_EQ(net.Ids(), (std::vector<uint32_t>{SERVER_CREATE_ELEMENTS, SERVER_CREATE_ELEMENTS}));
	const Bytes& first = net.m_Sent[0].m_Payload;
	const Bytes& second = net.m_Sent[1].m_Payload;
	// Eight bytes cover the count (2), the entry length (2) and the type (4).
	EXPECT_EQ(Bytes(first.begin(), first.begin() + 8),
		Join({UInt16(1), UInt16(static_cast<uint16_t>(first.size() - 4)), Int32(ELEMENT_VEHICLE)}));
	EXPECT_EQ(Bytes(second.begin(), second.begin() + 2), UInt16(2));
}
