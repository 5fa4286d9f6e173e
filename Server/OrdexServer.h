#pragma once

#include <memory>
#include <string>

#include "Anticheat.h"
#include "BaseServer.h"
#include "DunSessions.h"
#include "GameClock.h"
#include "GameMessages.h"
#include "OrdexServerManager.h"
#include "OrdexSettings.h"
#include "Peer2PeerSystem.h"
#include "VehicleColours.h"

namespace Vantor3D
{
	// The server of the Ordex titles: the server host plus the game's own settings, data and
	// element manager, with the anticheat gate and the game messages as collaborators.
	class COrdexServer : public CBaseServer
	{
	public:
		COrdexServer();
		~COrdexServer() override;

		// The server host's keys first; the game's keys only when those succeeded.
		bool ParseConfig(const CServerConfiguration& configuration) override;
		// Vehicles and pickups of a resource's server map become elements it owns.
		bool LoadMap(CElementChunk* pMap, CResource* pResource) override;

		const COrdexSettings& GetGameSettings() const { return m_GameSettings; }
		// Scripts change some of them (the pickup stream distances).
		COrdexSettings& GetGameSettings() { return m_GameSettings; }
		const CVehicleColours& GetVehicleColours() const { return m_VehicleColours; }
		CWorld& GetWorld() { return *m_pWorld; }
		// The elements of the game: the object manager with the element kinds' factory.
		COrdexServerManager& GetManager() { return *m_pManager; }
		// The clients' reports about peds, vehicles and pickups, and the game's events.
		COrdexGameMessages& GetGameMessages() { return *m_pGameMessages; }
		// The fourth title's session layer.
		CDunSessions& GetDunSessions() { return *m_pDunSessions; }

		Strong<CNetMachine> NewMachine() override;
		// Asks the new client for the digests of the anticheat files.
		void OnPlayerJoin(CNetMachine* pClient) override;
		// Brings the joined client's world clock and weather in step.
		void OnPlayerJoined(CNetMachine* pClient) override;

	protected:
		// Every message passes the anticheat gate first, then local entity adoption, the
		// session layer and the game messages take theirs; the rest goes to the client sessions.
		void ProcessClientMessage(void* peer, CNetMachine* pClient, uint32_t id, Stream* pStream) override;
		void OnProcess(const FrameTimeInfo& frameTime) override;
		// Vehicles and trains first, so that they exist before the peds inside them.
		void ManageElements(CNetMachine* pClient) override;

	private:
		// New elements follow the configured game and pickup stream distances.
		void ConfigureManager();
		void ParseGameOptions(const CServerConfiguration& configuration);

		COrdexSettings m_GameSettings;
		CAnticheat m_Anticheat{GetSessions(), m_GameSettings.m_AnticheatFiles};
		CVehicleColours m_VehicleColours;
		Strong<CWorld> m_pWorld;
		// Destroyed before the host's client slots and transport, which its elements use.
		std::unique_ptr<COrdexServerManager> m_pManager;
		// Reports name the manager's elements, so they go first.
		std::unique_ptr<COrdexGameMessages> m_pGameMessages;
		std::unique_ptr<CPeer2PeerSystem> m_pPeer2Peer;
		// Requests trigger the game messages' "OnRequestSession".
		std::unique_ptr<CDunSessions> m_pDunSessions;
	};
}
