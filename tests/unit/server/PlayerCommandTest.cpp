// Commands players send: dispatched with their own rights, and only with parameters a handler
// may receive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Server/OrdexClient.h"
#include "Server/OrdexServer.h"

using namespace Vantor3D;

namespace
{
	// One fixed fake peer; the server finds the client by it.
	void* const kPeer = reinterpret_cast<void*>(0x4000);

	class CCountingHandler : public CCommandHandler
	{
	public:
		CCountingHandler(std::vector<std::string>& calls, bool restricted) : CCommandHandler(restricted), m_Calls(calls) {}
		void Execute(const char* command, const char* parameters, CNetMachine*) override
		{
			// Records each dispatch as "command|parameters", so a test sees both the name as sent
			// and the exact parameters.
			m_Calls.push_back(std::string(command) + "|" + parameters);
		}

	private:
		std::vector<std::string>& m_Calls;
	};

	// A server that never opened its port, with one client that passed the anticheat check.
	class PlayerCommands : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The client is given an index, a peer and the anticheat pass. "open" is registered as
			// unrestricted and "closed" as restricted.
			auto pClient = Strong<COrdexClient>::Adopt(new COrdexClient(&m_Server.GetNetSystem()));
			pClient->SetIndex(0);
			pClient->SetPeer(kPeer);
			pClient->SetAnticheatPassed();
			m_pClient = pClient;
			m_Server.GetClients().Place(std::move(pClient));
			m_Server.GetCommands().AddCommandHandler(std::make_unique<CCountingHandler>(m_Calls, false), "open");
			m_Server.GetCommands().AddCommandHandler(std::make_unique<CCountingHandler>(m_Calls, true), "closed");
		}

		void Send(const std::string& name, const std::string& parameters, void* peer = kPeer)
		{
			CUnlimitedStream stream;
			CBinaryWriter writer(&stream);
			// Name and parameters each carry a 32-bit length prefix.
			writer.WriteUInt32(static_cast<uint32_t>(name.size()));
			writer.Write(name.data(), name.size());
			writer.WriteUInt32(static_cast<uint32_t>(parameters.size()));
			writer.Write(parameters.data(), parameters.size());
			// The writer leaves the position at the end, so the stream is rewound before the
			// server reads it.
			stream.Seek(0, SEEK_ORIGIN_SET);
			tPeerInfo peerInfo;
			peerInfo.m_pPeer = peer;
			m_Server.ProcessPacket(peerInfo, CLIENT_COMMAND, &stream);
		}

		COrdexServer m_Server;
		COrdexClient* m_pClient = nullptr;
		std::vector<std::string> m_Calls;
	};
}

TEST_F(PlayerCommands, ParametersOf256CharactersDispatchNothing)
{
	Send("open", std::string(255, 'p'));
	Send("open", std::string(256, 'p'));
	Send("OPEN", "");
	// 255 characters dispatch, while 256 are dropped whole. "OPEN" reaches the handler registered
	// as "open", so names match without regard to case, but the handler sees the name as sent.
	EXPECT_EQ(m_Calls, (std::vector<std::string>{"open|" + std::string(255, 'p'), "OPEN|"}));
}

TEST_F(PlayerCommands, RestrictedCommandsNeedAnAdministrator)
{
	Send("closed", "x");
	EXPECT_TRUE(m_Calls.empty());
	// The same message that was dropped passes once the client is an administrator.
	m_pClient->SetAdministrator(true);
	Send("closed", "x");
	EXPECT_EQ(m_Calls, (std::vector<std::string>{"closed|x"}));
}

TEST_F(PlayerCommands, NothingPassesBeforeTheAnticheatAnswer)
{
	auto pLate = Strong<COrdexClient>::Adopt(new COrdexClient(&m_Server.GetNetSystem()));
	pLate->SetIndex(1);
	void* latePeer = reinterpret_cast<void*>(0x5000);
	pLate->SetPeer(latePeer);
	// This client is placed without the anticheat pass, so even an unrestricted command is
	// ignored.
	m_Server.GetClients().Place(std::move(pLate));
	Send("open", "", latePeer);
	EXPECT_TRUE(m_Calls.empty());
}
