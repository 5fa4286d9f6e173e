// Network events: what clients send reaches the script handlers of its name, and scripts send
// events to clients.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/BinaryStream.h"
#include "Engine/NativeState.h"
#include "Network/MessageIds.h"
#include "Server/OrdexClient.h"
#include "Server/OrdexServer.h"
#include "support/RecordingNetSystem.h"
#include "unit/engine/EngineTestSupport.h"

using namespace Vantor3D;

namespace
{
	// Set as the client's peer in SetUp and in the peerInfo of each processed packet. The tests
	// only compare it and never dereference it.
	void* const kPeer = reinterpret_cast<void*>(0x4000);

	// test.record(...): every argument as text ("client" for a client, "nil" for null).
	bool Record(CNativeState* pState, int, void* pUser)
	{
		// pUser is the &m_Recorded passed at registration.
		auto* pTexts = static_cast<std::vector<std::string>*>(pUser);
		for (size_t i = 0; i < pState->GetArgumentCount(); ++i)
		{
			const CArgument* pArgument = pState->GetArgument(i);
			double number = 0;
			// The checks run in this order: string, boolean, object (printed as "client"), number
			// (truncated, so 1 gives "1"), and anything else gives "nil".
			if (pArgument->GetType() == ARGUMENT_STRING)
				pTexts->push_back(static_cast<const CArgumentString*>(pArgument)->GetString());
			else if (pArgument->GetType() == ARGUMENT_BOOLEAN)
				pTexts->push_back(static_cast<const CArgumentBoolean*>(pArgument)->m_Value ? "true" : "false");
			else if (pArgument->IsObject())
				pTexts->push_back("client");
			else if (pArgument->ToNumber(number))
				pTexts->push_back(std::to_string(static_cast<int64_t>(number)));
			else
				pTexts->push_back("nil");
		}
		return true;
	}

	// A game server whose scripts run in one Lua environment, with one client that passed the
	// anticheat check and sends through a recording transport.
	class NetworkEvents : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Registers test.record on the global namespace with m_Recorded as its user data.
			m_Server.GetScripting().GetGlobal().AddNamespace("test")->RegisterFunction("record", "*", Record, &m_Recorded);
			ASSERT_TRUE(m_Server.GetScripting().DefineClasses());
			m_pEnvironment = m_Server.GetScripting().GetVM(kLuaEngineId)->CreateEnvironment("test");
			ASSERT_TRUE(m_pEnvironment);
			// Index 0 is what getClient(0) finds. The reflected client class is what makes the
			// client reach Record as an object.
			auto pClient = Strong<COrdexClient>::Adopt(new COrdexClient(&m_Net));
			pClient->SetIndex(0);
			pClient->SetPeer(kPeer);
			pClient->SetAnticheatPassed();
			pClient->SetReflectedClass(m_Server.GetBindings().GetClientClass());
			// The raw pointer is kept before the move, so the tests can reach the client after
			// Place has taken the reference.
			m_pClient = pClient;
			m_Server.GetClients().Place(std::move(pClient));
		}
		void TearDown() override
		{
			// Clears the handlers filed under a null resource before the environment that holds
			// their functions is destroyed.
			m_Server.GetNetworkHandlers().RemoveHandlers(static_cast<CResource*>(nullptr));
			m_pEnvironment->Destroy();
		}

		bool Run(const std::string& code)
		{
			Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(code.data(), code.size()));
			return m_pEnvironment->DoFile(pStream, "test.lua");
		}

		// Message 10 from the client: the name, then the encoded argument bytes.
		void Send(const std::string& name, const EngineTest::Bytes& arguments)
		{
			// Builds message 10 in a growable stream; Process rewinds it before it is read.
			CUnlimitedStream stream;
			CBinaryWriter writer(&stream);
			writer.WriteString(name);
			writer.Write(arguments.data(), arguments.size());
			Process(stream);
		}

		// Message 10 from the client, exactly these bytes.
		void SendBytes(const EngineTest::Bytes& bytes)
		{
			CUnlimitedStream stream;
			CBinaryWriter writer(&stream);
			writer.Write(bytes.data(), bytes.size());
			Process(stream);
		}

		void Process(CUnlimitedStream& stream)
		{
			// The writer leaves the position at the end, so without this seek ProcessPacket would
			// find nothing to read.
			stream.Seek(0, SEEK_ORIGIN_SET);
			tPeerInfo peerInfo;
			peerInfo.m_pPeer = kPeer;
			// The server matches kPeer to the client placed in SetUp, and the handlers receive
			// that client as their first argument.
			m_Server.ProcessPacket(peerInfo, CLIENT_NETWORK_EVENT, &stream);
		}

		static EngineTest::Bytes Encode(const CArgumentArray& arguments) { return EngineTest::Encode(arguments); }

		// Tests search its text for the server's warnings.
		EngineTest::CCapturedLog m_Log;
		Testing::CRecordingNetSystem m_Net;
		COrdexServer m_Server;
		Strong<CScriptEnvironment> m_pEnvironment;
		// Non-owning; the server's client list holds the reference.
		COrdexClient* m_pClient = nullptr;
		std::vector<std::string> m_Recorded;
	};
}

TEST_F(NetworkEvents, HandlersOfAnyCaseRunNewestFirstWithTheClientFirst)
{
	// Both registrations match "ping" whatever their case. The later one, 'PING', runs first, and
	// each handler gets the client, then 1, then "x".
	ASSERT_TRUE(Run("addNetworkHandler('Ping', function(c, a, b) test.record('old', c, a, b) end)"
					"addNetworkHandler('PING', function(c, a, b) test.record('new', c, a, b) end)"));
	CArgumentArray arguments;
	arguments.AddNumber(1);
	arguments.AddString("x");
	Send("ping", Encode(arguments));
	EXPECT_EQ(m_Recorded, (std::vector<std::string>{"new", "client", "1", "x", "old", "client", "1", "x"}));
	EXPECT_FALSE(m_Log.Contains("not bound serverside")) << m_Log.GetText();
}

TEST_F(NetworkEvents, AHandlerThatRemovesItselfRunsToTheEndAndIsGoneAfterwards)
{
	// removeNetworkHandler returns true from inside the handler, and the handler still reaches
	// 'end'. Afterwards the name has no handlers left, so a second send runs nothing and logs the
	// unbound warning.
	ASSERT_TRUE(Run("addNetworkHandler('once', function(c) test.record(removeNetworkHandler('once'), 'end') end)"));
	CArgumentArray none;
	Send("once", Encode(none));
	EXPECT_EQ(m_Recorded, (std::vector<std::string>{"true", "end"}));
	EXPECT_EQ(m_Server.GetNetworkHandlers().GetHandlerCount("once"), 0u);
	Send("once", Encode(none));
	EXPECT_EQ(m_Recorded.size(), 2u);
	EXPECT_TRUE(m_Log.Contains("Network event once not bound serverside")) << m_Log.GetText();
}

TEST_F(NetworkEvents, UnboundNamesAndUnreadableArgumentsAreWarnedAboutAndRunNothing)
{
	ASSERT_TRUE(Run("addNetworkHandler('bad', function() test.record('ran') end)"));
	CArgumentArray none;
	Send("nobody", Encode(none));
	// Two values announced, one delivered.
	Send("bad", EngineTest::Hex("02 00"));
	EXPECT_TRUE(m_Recorded.empty());
	EXPECT_TRUE(m_Log.Contains("Network event nobody not bound serverside")) << m_Log.GetText();
	EXPECT_TRUE(m_Log.Contains("Failed to read network arguments for network event bad.")) << m_Log.GetText();
}

// A truncated name produces no log at all, unlike an unbound name or unreadable arguments.
TEST_F(NetworkEvents, ANameCutShortDropsTheMessageWithoutAWord)
{
	ASSERT_TRUE(Run("addNetworkHandler('bad', function() test.record('ran') end)"));
	// The name claims five bytes; three follow, and no arguments.
	SendBytes(EngineTest::Hex("05 62 61 64"));
	EXPECT_TRUE(m_Recorded.empty());
	EXPECT_FALSE(m_Log.Contains("Network event")) << m_Log.GetText();
	EXPECT_FALSE(m_Log.Contains("Failed to read network arguments")) << m_Log.GetText();
}

TEST_F(NetworkEvents, AnElementTheServerDoesNotKnowArrivesAsNull)
{
	// The unknown element arrives as nil, and reading goes on, so the integer after it still
	// arrives.
	ASSERT_TRUE(Run("addNetworkHandler('element', function(c, e, n) test.record(e, n) end)"));
	// One element with id 77, then the integer 5.
	Send("element", EngineTest::Hex("02 06 4D 00 00 00 04 05 00 00 00"));
	EXPECT_EQ(m_Recorded, (std::vector<std::string>{"nil", "5"}));
}

TEST_F(NetworkEvents, TriggerNetworkEventSendsTheNameAndTheValuesToTheClient)
{
	m_pClient->SetJoined(true);
	// triggerNetworkEvent returns true. getClient(0) only picks the target, so the client is not
	// part of the sent payload.
	ASSERT_TRUE(Run("test.record(triggerNetworkEvent('Hello', getClient(0), 7, 'seven'))"));
	ASSERT_EQ(m_Net.m_Sent.size(), 1u);
	const Testing::tSentMessage& message = m_Net.m_Sent[0];
	EXPECT_EQ(message.m_uiId, static_cast<uint32_t>(SERVER_NETWORK_EVENT));
	EXPECT_EQ(message.m_pPeer, kPeer);
	EXPECT_EQ(message.m_Priority, PACKETPRIORITY_LOW);
	EXPECT_EQ(message.m_Flags, PACKETFLAG_RELIABLE);
	CArgumentArray arguments;
	arguments.AddNumber(7);
	arguments.AddString("seven");
	// The payload is the name bytes followed by the same argument encoding that incoming events
	// use.
	EXPECT_EQ(message.m_Payload, EngineTest::Concat(EngineTest::Hex("05 48 65 6C 6C 6F"), Encode(arguments)));
	EXPECT_EQ(m_Recorded, std::vector<std::string>{"true"});
}

// The same name is registered once from an owned environment and once from the fixture's unowned
// one. Removing by resource takes only the first.
TEST_F(NetworkEvents, ARemovalTakesOnlyTheCallingResourcesHandlers)
{
	Strong<EngineTest::CTestObject> pResource = Strong<EngineTest::CTestObject>::Adopt(new EngineTest::CTestObject());
	Strong<CScriptEnvironment> pResourceEnvironment =
		m_Server.GetScripting().GetVM(kLuaEngineId)->CreateEnvironment("resource");
	// A counted object stands in for the resource: the registry only compares resource pointers.
	pResourceEnvironment->SetOwner(pResource, reinterpret_cast<CResource*>(pResource.Get()));
	std::string add = "addNetworkHandler('shared', function() test.record('ran') end)";
	Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(add.data(), add.size()));
	ASSERT_TRUE(pResourceEnvironment->DoFile(pStream, "resource.lua"));
	ASSERT_TRUE(Run(add));
	EXPECT_EQ(m_Server.GetNetworkHandlers().RemoveHandlers(reinterpret_cast<CResource*>(pResource.Get())), 1u);
	// The lookup with "SHARED" still finds the remaining handler, so names are matched regardless
	// of case.
	EXPECT_EQ(m_Server.GetNetworkHandlers().GetHandlerCount("SHARED"), 1u);
	ASSERT_TRUE(Run("test.record(removeNetworkHandler('shared'), removeNetworkHandler('shared'))"));
	// The first removal takes the fixture's handler, and the second finds none and returns false.
	EXPECT_EQ(m_Recorded, (std::vector<std::string>{"true", "false"}));
	// TearDown destroys only m_pEnvironment, so this environment is destroyed here.
	pResourceEnvironment->Destroy();
}
