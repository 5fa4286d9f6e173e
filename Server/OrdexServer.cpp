/*
 * Implements the Ordex game server on top of the server host. The constructor builds the world,
 * element manager, game messages, peer relay and session layer, then hands the manager to the
 * host. ParseConfig reads the host's keys first, then the game's keys, definitions and vehicle
 * colours, and pushes the results into the world clock and the manager. Each client message passes
 * the anticheat, the ped report allowance, the peer relay, the sessions and the game messages
 * before the host sees it. Each frame advances the world clock before the host's own processing.
 */
#include "OrdexServer.h"

#include <cstdlib>

#include "DefinitionsHeader.h"
#include "MapLoader.h"
#include "OrdexClient.h"
#include "ServerConfiguration.h"
#include "Bindings/GameBindings.h"
#include "Elements/GameMessageRecords.h"
#include "Engine/Context.h"
#include "Network/MessageIds.h"

namespace Vantor3D
{
	namespace
	{
		// The default minute length for the fourth title; the other titles default to 1.0.
		constexpr double kDunMinuteDuration = 2.0;
	}

	// Members are built in declaration order, so the settings, anticheat and vehicle colours
	// already exist when the world and manager take them. The game messages exist before the
	// session layer takes their request event.
	COrdexServer::COrdexServer()
		: m_pWorld(Strong<CWorld>::Adopt(new CWorld(GetClients(), m_Settings, m_GameSettings, Clock::GetMilliseconds()))),
		  m_pManager(
			  std::make_unique<COrdexServerManager>(&GetNetSystem(), &GetClients(), &m_VehicleColours, &GetEvents())),
		  m_pGameMessages(std::make_unique<COrdexGameMessages>(m_pManager.get(), &GetEvents())),
		  m_pPeer2Peer(std::make_unique<CPeer2PeerSystem>(*m_pManager, m_GameSettings)),
		  m_pDunSessions(
			  std::make_unique<CDunSessions>(GetClients(), m_GameSettings, m_pGameMessages->GetRequestSessionEvent()))
	{
		SetNetObjectMgr(m_pManager.get());
		RegisterGameBindings(*this);
	}

	// Resources stop while their elements still exist; the host must not reach the manager
	// while it goes.
	COrdexServer::~COrdexServer()
	{
		StopAllResources();
		SetNetObjectMgr(nullptr);
	}

	bool COrdexServer::ParseConfig(const CServerConfiguration& configuration)
	{
		if (!CBaseServer::ParseConfig(configuration))
			return false;
		Context* pContext = GetContext();
		m_GameSettings.m_bSyncLocalEntities = configuration.GetBoolValue("synclocalentities", false);
		m_Anticheat.ParseConfiguration(configuration);
		// With no context, the definitions reader and the colour loader both receive a null file
		// system.
		ReadDefinitionsHeader(pContext ? pContext->GetFileSystem() : nullptr, m_Settings.m_iGame, GetDefines());
		ParseGameOptions(configuration);
		if (!m_VehicleColours.Load(pContext ? pContext->GetFileSystem() : nullptr, m_Settings.m_iGame))
		{
			if (pContext)
				pContext->LogError("Failed to load vehicle colours!");
			return false;
		}
		// For example, with minuteduration set to 0 or -1, the fourth title keeps 2.0 and the
		// others keep 1.0.
		double defaultMinute = m_Settings.m_iGame == GAME_ORDEX_DUN ? kDunMinuteDuration : 1.0;
		double minute = configuration.GetDecimal("minuteduration", defaultMinute);
		// The world clock divides by the length of a minute.
		m_GameSettings.m_dMinuteDuration = minute > 0.0 ? minute : defaultMinute;
		m_pWorld->SetMinuteDuration(m_GameSettings.m_dMinuteDuration);
		// This runs after ParseGameOptions, so the configured pickup distances reach the manager.
		// Elements made before this point have the manager's constructor defaults.
		ConfigureManager();
		return true;
	}

	void COrdexServer::ConfigureManager()
	{
		m_pManager->SetGame(m_Settings.m_iGame);
		m_pManager->SetDefaultPickupStreamDistances(m_GameSettings.m_fPickupStreamInDistance,
			m_GameSettings.m_fPickupStreamOutDistance);
	}

	void COrdexServer::ParseGameOptions(const CServerConfiguration& configuration)
	{
		COrdexSettings& settings = m_GameSettings;
		settings.m_fPickupStreamInDistance =
			static_cast<float>(configuration.GetDecimal("pickupstreamindistance", settings.m_fPickupStreamInDistance));
		settings.m_fPickupStreamOutDistance =
			static_cast<float>(configuration.GetDecimal("pickupstreamoutdistance", settings.m_fPickupStreamOutDistance));
		settings.m_bTimeSync = configuration.GetBoolValue("timesync", settings.m_bTimeSync);
		settings.m_bWeatherSync = configuration.GetBoolValue("weathersync", settings.m_bWeatherSync);
		// Only clients of the fourth title can relay their own session data.
		bool dun = m_Settings.m_iGame == GAME_ORDEX_DUN;
		// For other titles this stays false, whatever dun_nativemultiplayer says.
		settings.m_bNativeMultiplayer = dun && configuration.GetBoolValue("dun_nativemultiplayer", true);
		settings.m_iDunGameMode = configuration.GetInt32("dun_gamemode", settings.m_iDunGameMode);
		settings.m_iDunEpisode = configuration.GetInt32("dun_episode", settings.m_iDunEpisode);
	}

	bool COrdexServer::LoadMap(CElementChunk* pMap, CResource* pResource)
	{
		return LoadMapElements(GetManager(), *pMap, pResource);
	}

	void COrdexServer::ProcessClientMessage(void* peer, CNetMachine* pClient, uint32_t id, Stream* pStream)
	{
		// A handshake from a peer that already has a client is dropped. A first handshake goes
		// straight to the host.
		if (id == CLIENT_HANDSHAKE)
		{
			if (pClient)
				return;
		}
		else
		{
			if (!pClient)
				return;
			auto* pGameClient = static_cast<COrdexClient*>(pClient);
			// A message the anticheat rejects goes no further.
			if (!m_Anticheat.Admits(pGameClient, peer, id, pStream))
				return;
			// Ped reports go to every other client: each client sends them at a bounded rate.
			size_t reportTail = 0;
			// Only ids that GetTailSize recognises as ped reports draw on the allowance.
			if (tPedReportRecord::GetTailSize(id, reportTail) && !GetSessions().Allows(pClient, ALLOWANCE_PED_REPORT))
				return;
			// The relay's handling never stops the message.
			m_pPeer2Peer->Handle(pGameClient, id, pStream);
			// Either handler can consume the message by returning false, and then the host never
			// sees it.
			if (!m_pDunSessions->Handle(pGameClient, id, pStream) || !m_pGameMessages->Handle(pGameClient, id, pStream))
				return;
		}
		CBaseServer::ProcessClientMessage(peer, pClient, id, pStream);
	}

	Strong<CNetMachine> COrdexServer::NewMachine()
	{
		auto pClient = Strong<COrdexClient>::Adopt(new COrdexClient(&GetNetSystem()));
		pClient->SetReflectedClass(GetBindings().GetClientClass());
		// Trainers are allowed unless the "trainers" variable says 0.
		const ConfigVariable* pTrainers = GetCVars().Find("trainers");
		// For example, "0" disallows trainers, and so does a non-numeric value, since strtol
		// returns 0 for it; "2" allows them.
		pClient->InitialiseTrainers(!pTrainers || std::strtol(pTrainers->GetValue().c_str(), nullptr, 10) != 0);
		return pClient;
	}

	void COrdexServer::OnPlayerJoin(CNetMachine* pClient)
	{
		m_Anticheat.SendRequest(pClient);
	}

	void COrdexServer::OnPlayerJoined(CNetMachine* pClient)
	{
		m_pWorld->SyncJoinedClient(pClient);
	}

	void COrdexServer::ManageElements(CNetMachine* pClient)
	{
		CNetObjectMgr* pManager = GetNetObjectMgr();
		// A client that has not joined is streamed nothing.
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
