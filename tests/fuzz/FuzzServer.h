#pragma once

// A game server that never opened its port, driven the way the transport drives it: in each
// input one peer completes the handshake and sends ready (its client is on a transport that
// records what it is sent), another only connects, and the input's messages come from
// either, so the handshake is reached as well as every handler of a joined client. The
// server lives for the whole run; both peers leave at the end of every input through the
// server's own departure path.

#include <enet/enet.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BotMessages.h"
#include "Engine/Context.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "Server/OrdexClient.h"
#include "Server/OrdexServer.h"
#include "fuzz/ServerInput.h"
#include "support/RecordingNetSystem.h"

namespace ZelkorFuzz
{
	// The game server whose clients are on the recording transport.
	class CRecordedServer : public Vantor3D::COrdexServer
	{
	public:
		Vantor3D::Strong<Vantor3D::CNetMachine> NewMachine() override
		{
			auto pClient = Vantor3D::Strong<Vantor3D::COrdexClient>::Adopt(new Vantor3D::COrdexClient(&m_Net));
			pClient->SetReflectedClass(GetBindings().GetClientClass());
			pClient->InitialiseTrainers(true);
			return pClient;
		}

		Vantor3D::Testing::CRecordingNetSystem m_Net;
	};

	class CFuzzServer
	{
	public:
		// Messages of one input beyond this are not sent: each costs a pass through the
		// dispatch, and longer sequences find nothing shorter ones do not.
		static constexpr size_t kMaximumMessages = 32;

		CFuzzServer()
		{
			m_Context.MakeCurrent();
			m_Server.GetConsole().CreateConsoleClient();
			// The server reads its peers' addresses from the transport's peers.
			for (size_t i = 0; i < std::size(m_Peers); ++i)
			{
				m_Peers[i].address.host = 0x0100007F + static_cast<uint32_t>(i << 24);
				m_Peers[i].address.port = static_cast<uint16_t>(50000 + i);
			}
		}

		// One input as ServerInput.h lays it out; the message ids are indices into ids when
		// ids is not empty.
		void Run(CFuzzInput& input, const std::vector<uint32_t>& ids)
		{
			using namespace Vantor3D;
			uint8_t options = input.Byte();
			int32_t game = ChosenGame(options);
			m_Server.GetSettings().m_iGame = game;
			m_Server.GetManager().SetGame(game);
			m_Server.GetGameSettings().m_bSyncLocalEntities = (options & OPTION_SYNC_LOCAL_ENTITIES) != 0;
			m_Server.GetGameSettings().m_bNativeMultiplayer = (options & OPTION_NATIVE_MULTIPLAYER) != 0;
			Join(game, (options & OPTION_ANTICHEAT_PASSED) != 0);
			m_Server.OnPlayerConnect(ConnectedPeer());
			for (size_t count = 0; count < kMaximumMessages && !input.IsEmpty(); ++count)
			{
				tServerMessage message = ReadServerMessage(input);
				Packet packet(ids.empty() ? message.m_ucId : ids[message.m_ucId % ids.size()]);
				packet.Write(message.m_Payload.data(), message.m_Payload.size());
				Deliver(message.m_bFromConnectedPeer ? ConnectedPeer() : JoinedPeer(), packet);
			}
			m_Server.OnPlayerDisconnect(ConnectedPeer(), 0);
			m_Server.OnPlayerDisconnect(JoinedPeer(), 0);
			DestroyElements();
			m_Server.m_Net.m_Sent.clear();
			m_Server.m_Net.m_Disconnects.clear();
		}

	private:
		void* JoinedPeer() { return &m_Peers[0]; }
		void* ConnectedPeer() { return &m_Peers[1]; }

		void Deliver(void* peer, Vantor3D::Packet& packet)
		{
			m_Server.PacketEvent(peer, packet.GetSize(), packet.GetData());
		}

		// The world starts empty in every input: what clients made (the elements they created
		// and adopted) goes with them.
		void DestroyElements()
		{
			Vantor3D::CNetObjectMgr& manager = m_Server.GetManager();
			for (size_t slot = 0; slot < Vantor3D::CNetObjectMgr::kCapacity && manager.GetCount() > 0; ++slot)
			{
				if (Vantor3D::CNetObject* pElement = manager.GetAt(slot))
					manager.DestroyObject(pElement, false, true);
			}
		}

		// The joined peer's handshake and ready, as a client of the game sends them.
		void Join(int32_t game, bool anticheatPassed)
		{
			using namespace Vantor3D;
			m_Server.OnPlayerConnect(JoinedPeer());
			tHandshake handshake;
			handshake.m_Name = "fuzz";
			handshake.m_ucGame = static_cast<uint8_t>(game);
			Packet hello(CLIENT_HANDSHAKE);
			WriteHandshake(&hello, handshake);
			Deliver(JoinedPeer(), hello);
			auto* pClient = dynamic_cast<COrdexClient*>(m_Server.GetClients().FindByPeer(JoinedPeer()));
			// The only way this client is refused is a fault of the harness.
			if (!pClient)
				abort();
			if (anticheatPassed)
				pClient->SetAnticheatPassed();
			Packet ready(CLIENT_READY);
			Deliver(JoinedPeer(), ready);
		}

		Vantor3D::Context m_Context;
		ENetPeer m_Peers[2]{};
		CRecordedServer m_Server;
	};
}
