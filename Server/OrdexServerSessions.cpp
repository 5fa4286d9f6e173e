// The game server's part of every client's session: the anticheat gate and answer, its own
// client records and the world clock.
#include <cstdlib>
#include <cstring>

#include "OrdexClient.h"
#include "OrdexServer.h"
#include "ServerResourceMgr.h"
#include "Engine/BinaryStream.h"
#include "Engine/Context.h"
#include "Engine/RecordStream.h"
#include "Network/DisconnectReason.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	// Members are built in declaration order. The manager receives the vehicle colours and events
	// by pointer, and the game messages receive the manager.
	COrdexServer::COrdexServer()
		: m_pWorld(Strong<CWorld>::Adopt(new CWorld(GetClients(), m_Settings, m_GameSettings, Clock::GetMilliseconds()))),
		  m_pManager(std::make_unique<COrdexServerManager>(&GetNetSystem(), &GetClients(), &m_VehicleColours, &GetEvents())),
		  m_pGameMessages(std::make_unique<COrdexGameMessages>(m_pManager.get(), &GetEvents()))
	{
		SetNetObjectMgr(m_pManager.get());
		// Game functions are registered once the host can already reach the manager.
		RegisterGameFunctions();
	}

	// Resources stop while their elements still exist; the host must not reach the manager
	// while it goes.
	COrdexServer::~COrdexServer()
	{
		StopAllResources();
		SetNetObjectMgr(nullptr);
	}

	void COrdexServer::ProcessPacket(const tPeerInfo& peerInfo, uint32_t id, Stream* pStream)
	{
		// This is null for a peer that has no client yet.
		auto* pClient = static_cast<COrdexClient*>(GetClients().FindByPeer(peerInfo.m_pPeer));
		if (id == CLIENT_HANDSHAKE)
		{
			if (pClient)
				return;
		}
		else
		{
			if (!pClient)
				return;
			// Until the client passes, only its anticheat reply gets through; afterwards, a
			// further reply is dropped. For example, a chat message before passing gives false ==
			// false and is dropped.
			bool answer = id == CLIENT_ANTICHEAT_REPLY;
			if (answer == pClient->HasPassedAnticheat())
				return;
			// A bad reply has already disconnected the peer in HandleAnticheatReply, so it is not
			// forwarded.
			if (answer && !HandleAnticheatReply(pClient, peerInfo.m_pPeer, pStream))
				return;
			// The peer relay takes its turn here, before the game messages, once it exists.
			if (!m_pGameMessages->Handle(pClient, id, pStream))
				return;
		}
		CBaseServer::ProcessPacket(peerInfo, id, pStream);
	}

	bool COrdexServer::HandleAnticheatReply(COrdexClient* pClient, void* peer, Stream* pStream)
	{
		CIPAddress address;
		std::string text;
		// A peer whose address cannot be formatted is refused before its reply is read.
		if (!FormatAddress(peer, address, text))
		{
			DisconnectPeer(peer, DISCONNECT_REFUSED);
			return false;
		}
		const std::vector<tAnticheatFile>& files = m_GameSettings.m_AnticheatFiles;
		CRecordReader reader(pStream);
		uint32_t count;
		// The count must equal the number of configured files. For example, three files need a
		// count of 3 followed by three digests.
		if (!reader.UInt32(count) || count != files.size())
		{
			GetContext()->LogWarn("CONNECT: %s revoked connection [CRC CHECK FAILED]", text.c_str());
			DisconnectPeer(peer, DISCONNECT_ANTICHEAT);
			return false;
		}
		for (const tAnticheatFile& file : files)
		{
			CMD5Hash::Digest digest;
			// Digests are compared in the configured order, and the log names the first file that
			// fails.
			if (!reader.Bytes(digest.data(), digest.size()) || digest != file.m_Digest)
			{
				GetContext()->LogWarn("CONNECT: %s revoked connection [CRC CHECK FAILED - %s]", text.c_str(),
					file.m_GamePath.c_str());
				DisconnectPeer(peer, DISCONNECT_ANTICHEAT);
				return false;
			}
		}
		// The client passes only once every digest has matched. The reply itself then continues on
		// to the game messages and the host.
		pClient->SetAnticheatPassed();
		return true;
	}

	Strong<CNetMachine> COrdexServer::NewMachine()
	{
		auto pClient = Strong<COrdexClient>::Adopt(new COrdexClient(&GetNetSystem()));
		pClient->SetReflectedClass(GetClientClass());
		// Trainers are allowed unless the "trainers" variable says 0.
		const ConfigVariable* pTrainers = GetCVars().Find("trainers");
		// An unset variable allows trainers; strtol turns a non-numeric value into 0, which
		// disallows them.
		pClient->InitialiseTrainers(!pTrainers || std::strtol(pTrainers->GetValue().c_str(), nullptr, 10) != 0);
		return pClient;
	}

	void COrdexServer::OnPlayerJoin(CNetMachine* pClient)
	{
		const std::vector<tAnticheatFile>& files = m_GameSettings.m_AnticheatFiles;
		// The request lists the game paths in the order the reply's digests must follow.
		Packet packet(SERVER_ANTICHEAT_REQUEST);
		CBinaryWriter writer(&packet);
		writer.WriteUInt32(static_cast<uint32_t>(files.size()));
		for (const tAnticheatFile& file : files)
			writer.WriteString(file.m_GamePath);
		pClient->SendPacket(&packet);
	}

	void COrdexServer::OnPlayerJoined(CNetMachine* pClient)
	{
		m_pWorld->SyncJoinedClient(pClient);
	}

	void COrdexServer::ManageElements(CNetMachine* pClient)
	{
		CNetObjectMgr* pManager = GetNetObjectMgr();
		if (!pClient->IsJoined() || !pManager)
			return;
		pManager->CreateObjectsAsNeeded(pClient, ELEMENT_VEHICLE);
		// A stream-in handler may have sent the client away.
		if (pClient->IsJoined())
			pManager->CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
		pManager->DeleteFarAwayStuff(pClient);
	}

	void COrdexServer::OnProcess(const FrameTimeInfo& frameTime)
	{
		// The world clock advances before the host does its frame work.
		m_pWorld->Process(frameTime.m_dDelta, Clock::GetMilliseconds());
		CBaseServer::OnProcess(frameTime);
	}
}
