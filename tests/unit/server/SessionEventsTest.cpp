// The events of a client's life, seen by handlers registered on the real game server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Server/OrdexClient.h"
#include "Server/OrdexServer.h"
#include "support/RecordingNetSystem.h"
#include "unit/engine/EngineTestSupport.h"

using namespace Vantor3D;
using namespace Vantor3D::EventHandlers;

namespace
{
	// Used only as the peer key in packets and disconnects for the one client.
	void* const kPeer = reinterpret_cast<void*>(0x4000);

	// Describes each trigger's arguments ("client" for the test's client) and can prevent the
	// default action.
	class CRecordingEventHandler : public CEventHandler
	{
	public:
		// m_Calls is a reference, so the fixture's vector must outlive every handler added to it.
		CRecordingEventHandler(CEventHandlers* pOwner, CNetMachine* pClient, bool prevent, std::vector<std::string>& calls)
			: CEventHandler(pOwner, nullptr, nullptr), m_pClient(pClient), m_bPrevent(prevent), m_Calls(calls)
		{
		}

		// Builds one line per call: the event name, then each argument. Objects show as "client"
		// or "object", strings are quoted and numbers are printed; any other argument is left out.
		void Execute(CEvent* pEvent, const char*, const CArgumentArray& arguments) override
		{
			std::string call = pEvent->GetType()->GetName();
			for (size_t i = 0; i < arguments.GetCount(); ++i)
			{
				const CArgument* pArgument = arguments.Get(i);
				int32_t number = 0;
				if (pArgument->IsObject())
					call += pArgument->ToObject(nullptr) == m_pClient ? " client" : " object";
				else if (pArgument->GetType() == ARGUMENT_STRING)
					call += " '" + std::string(static_cast<const CArgumentString*>(pArgument)->GetString()) + "'";
				else if (pArgument->ToNumber(number))
					call += " " + std::to_string(number);
			}
			m_Calls.push_back(call);
			// Prevents the default only when the event can be cancelled and this handler was asked
			// to.
			if (auto* pCancellable = dynamic_cast<CCancellableEvent*>(pEvent); pCancellable && m_bPrevent)
				pCancellable->PreventDefault();
		}

	private:
		CNetMachine* m_pClient;
		bool m_bPrevent;
		std::vector<std::string>& m_Calls;
	};

	class CCountingHandler : public CCommandHandler
	{
	public:
		explicit CCountingHandler(std::vector<std::string>& calls) : CCommandHandler(false), m_Calls(calls) {}
		void Execute(const char* command, const char* parameters, CNetMachine*) override
		{
			// Records "run command|parameters", so the tests can see whether the command actually
			// ran.
			m_Calls.push_back(std::string("run ") + command + "|" + parameters);
		}

	private:
		std::vector<std::string>& m_Calls;
	};

	// A server that never opened its port, with one client that passed the anticheat check on a
	// transport that keeps what the client is sent.
	class SessionEvents : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The raw pointer is kept before the strong reference is moved into slot 0. The "open"
			// handler is registered so command packets have something to run.
			auto pClient = Strong<COrdexClient>::Adopt(new COrdexClient(&m_Net));
			pClient->SetIndex(0);
			pClient->SetPeer(kPeer);
			pClient->SetName("Alice");
			pClient->SetAnticheatPassed();
			m_pClient = pClient;
			m_Server.GetClients().Place(std::move(pClient));
			m_Server.GetCommands().AddCommandHandler(std::make_unique<CCountingHandler>(m_Calls), "open");
		}

		void Handle(const char* event, bool prevent)
		{
			// The second test finds "onplayercommand" here, so event lookup ignores case; each
			// call adds one more handler.
			CEventType* pType = m_Server.GetEvents().FindEventType(event);
			ASSERT_TRUE(pType) << event;
			pType->AddHandler(Strong<CEventHandler>::Adopt(
				new CRecordingEventHandler(&m_Server.GetEvents(), m_pClient, prevent, m_Calls)));
		}

		void Send(uint32_t id, const std::vector<std::string>& texts)
		{
			// Each text is written as a uint32 length followed by its bytes. The stream is rewound
			// because writing left its position at the end.
			CUnlimitedStream stream;
			CBinaryWriter writer(&stream);
			for (const std::string& text : texts)
			{
				writer.WriteUInt32(static_cast<uint32_t>(text.size()));
				writer.Write(text.data(), text.size());
			}
			stream.Seek(0, SEEK_ORIGIN_SET);
			tPeerInfo peerInfo;
			peerInfo.m_pPeer = kPeer;
			m_Server.ProcessPacket(peerInfo, id, &stream);
		}

		EngineTest::CCapturedLog m_Log;
		Vantor3D::Testing::CRecordingNetSystem m_Net;
		COrdexServer m_Server;
		COrdexClient* m_pClient = nullptr;
		std::vector<std::string> m_Calls;
	};
}

TEST_F(SessionEvents, ThePlayerCommandEventSeesEveryCommandAndCancellingItRunsNothing)
{
	Handle("OnPlayerCommand", false);
	Send(CLIENT_COMMAND, {"open", "a b"});
	// The 256-character parameter still reaches the handler, but the command does not run.
	Send(CLIENT_COMMAND, {"open", std::string(256, 'p')});
	EXPECT_EQ(m_Calls,
		(std::vector<std::string>{"OnPlayerCommand client 'open' 'a b'", "run open|a b",
			"OnPlayerCommand client 'open' '" + std::string(256, 'p') + "'"}));

	m_Calls.clear();
	// With a second, preventing handler both handlers are called, and the command does not run.
	Handle("onplayercommand", true);
	Send(CLIENT_COMMAND, {"open", "a b"});
	EXPECT_EQ(m_Calls,
		(std::vector<std::string>{"OnPlayerCommand client 'open' 'a b'", "OnPlayerCommand client 'open' 'a b'"}));
}

TEST_F(SessionEvents, ACancelledChatLineIsNeitherLoggedNorSent)
{
	Handle("OnPlayerChat", false);
	Send(CLIENT_CHAT, {"hello"});
	// An allowed line is logged as "Alice: hello" and sent once as SERVER_CHAT; a prevented one is
	// neither logged nor sent.
	EXPECT_EQ(m_Calls, std::vector<std::string>{"OnPlayerChat client 'hello'"});
	EXPECT_TRUE(m_Log.Contains("Alice: hello")) << m_Log.GetText();
	EXPECT_EQ(m_Net.Ids(), std::vector<uint32_t>{SERVER_CHAT});

	m_Net.m_Sent.clear();
	Handle("OnPlayerChat", true);
	Send(CLIENT_CHAT, {"secret"});
	EXPECT_FALSE(m_Log.Contains("secret")) << m_Log.GetText();
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(SessionEvents, QuitTellsHandlersTheClientAndTheReasonBeforeItsSlotIsEmptied)
{
	Handle("OnPlayerQuit", false);
	// The quit event gets the client and reason 6 before the slot is emptied. A second disconnect
	// for the same peer fires nothing.
	m_Server.OnPlayerDisconnect(kPeer, 6);
	EXPECT_EQ(m_Calls, std::vector<std::string>{"OnPlayerQuit client 6"});
	EXPECT_EQ(m_Server.GetClients().Get(0), nullptr);
	m_Server.OnPlayerDisconnect(kPeer, 6);
	EXPECT_EQ(m_Calls.size(), 1u);
}

TEST_F(SessionEvents, TheServerDeclaresItsEventsWithTheirRules)
{
	struct tExpected
	{
		const char* name;
		const char* description;
		int32_t arguments;
		bool cancellable;
	};
	const tExpected expected[] = {
		{"OnProcess", "Called every process", 1, false},
		{"OnPlayerConnect", "Called when a player is attempting to connect", 1, true},
		{"OnPlayerJoin", "Called when a player has connected and is joining", 1, false},
		{"OnPlayerJoined", "Called when the player has joined the game", 1, false},
		{"OnPlayerQuit", "Called when a player disconnects", 2, false},
		{"OnPlayerChat", "Called when a player chats", 2, true},
		{"OnPlayerCommand", "Called when a player types a command", 3, true},
	};
	// For every event, the name, description, required argument count and cancellable flag must
	// match the table.
	for (const tExpected& event : expected)
	{
		CEventType* pType = m_Server.GetEvents().FindEventType(event.name);
		ASSERT_TRUE(pType) << event.name;
		EXPECT_EQ(pType->GetName(), event.name);
		EXPECT_EQ(pType->GetDescription(), event.description);
		EXPECT_EQ(pType->GetRequiredArguments(), event.arguments) << event.name;
		EXPECT_EQ(pType->IsCancellable(), event.cancellable) << event.name;
	}
}
