#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BaseServer.h"
#include "GameClock.h"
#include "OrdexServerManager.h"
#include "VehicleColours.h"
#include "Engine/Hash.h"

namespace Vantor3D
{
	// A game file whose digest each client must match.
	struct tAnticheatFile
	{
		std::string m_GamePath;   // where the client looks the file up inside the game
		std::string m_SourcePath; // the file in the server's virtual file system
		CMD5Hash::Digest m_Digest;
	};

	// The settings of the game-specific server.
	struct COrdexSettings
	{
		bool m_bSyncLocalEntities = false;
		std::vector<tAnticheatFile> m_AnticheatFiles;
		float m_fPickupStreamInDistance = 50.0f;
		float m_fPickupStreamOutDistance = 100.0f;
		bool m_bTimeSync = true;
		bool m_bWeatherSync = true;
		bool m_bNativeMultiplayer = false;
		int32_t m_iDunGameMode = 8;  // -1: no quick matching
		int32_t m_iDunEpisode = -1;  // -1: the episode the client asked for
		double m_dMinuteDuration = 1.0;
	};

	// The server of the Ordex titles: the server host plus the game's own settings and data.
	class COrdexClient;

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
		const CVehicleColours& GetVehicleColours() const { return m_VehicleColours; }
		CWorld& GetWorld() { return *m_pWorld; }
		// The elements of the game: the object manager with the element kinds' factory.
		COrdexServerManager& GetManager() { return *m_pManager; }

		// Every message passes the anticheat gate first: until a client's answer matched,
		// its answer (149) is all it may send, and afterwards never again.
		using CBaseServer::ProcessPacket;
		void ProcessPacket(const tPeerInfo& peerInfo, uint32_t id, Stream* pStream) override;

	protected:
		Strong<CNetMachine> NewMachine() override;
		// Asks the new client for the digests of the anticheat files.
		void OnPlayerJoin(CNetMachine* pClient) override;
		// Brings the joined client's world clock and weather in step.
		void OnPlayerJoined(CNetMachine* pClient) override;
		void OnProcess(const FrameTimeInfo& frameTime) override;
		// Vehicles and trains first, so that they exist before the peds inside them.
		void ManageElements(CNetMachine* pClient) override;

	private:
		// The game namespace ("ordex", also "game") with the world's clock and weather, the
		// game's settings in the "server" namespace and the element type defines.
		void RegisterGameFunctions();
		void RegisterWorldFunctions(ReflectedNamespace& game);
		void RegisterGameSettings(ReflectedNamespace& server);
		// New elements follow the configured game and pickup stream distances.
		void ConfigureManager();
		void ParseAnticheat(const CServerConfiguration& configuration);
		void ParseGameOptions(const CServerConfiguration& configuration);
		// False, with the client told to go, when the answer does not match the list.
		bool HandleAnticheatReply(COrdexClient* pClient, void* peer, Stream* pStream);

		COrdexSettings m_GameSettings;
		CVehicleColours m_VehicleColours;
		Strong<CWorld> m_pWorld;
		// Destroyed before the host's client slots and transport, which its elements use.
		std::unique_ptr<COrdexServerManager> m_pManager;
	};
}
