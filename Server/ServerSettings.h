#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Multiplayer/GameId.h"
#include "Network/HTTPMgr.h"
#include "Network/NetSystem.h"

namespace Vantor3D
{
	// How the server sends element sync.
	enum eSyncMethod : uint8_t
	{
		SYNCMETHOD_NONE = 0,
		SYNCMETHOD_INTERVAL = 1,
		SYNCMETHOD_REPLAY = 2,
	};

	// A resource named in the configuration's start list.
	struct tConfiguredResource
	{
		std::string m_Name;
		bool m_bHasPrivileged = false; // whether the entry said anything about privileges
		bool m_bPrivileged = false;
	};

	// The lowest client version accepted at the handshake.
	struct tClientVersion
	{
		uint32_t m_auiParts[4] = {1, 0, 0, 0};
	};

	// Host of the server-listing service when the configuration names none.
	constexpr const char* kDefaultServerListingURL = "listing.zelkor.invalid";

	// The server object's settings, as the configuration file and the command line leave them.
	struct CServerSettings
	{
		// Texts of these settings are cut to this length.
		static constexpr size_t kMaximumText = 63;

		std::string m_LogPath;
		std::string m_LogTimestamp = "%d/%m/%Y - %X";
		std::string m_BindIP;
		std::string m_ServerName;
		std::string m_GameMode;
		std::string m_MapName;
		std::string m_ServerListingURL = kDefaultServerListingURL;
		bool m_bServerBrowser = false;
		int32_t m_iMaxPlayers = 32;
		uint16_t m_usPort = 22000;
		uint16_t m_usHttpPort = 22000;
		std::string m_HttpURL;
		// Seconds a script's outgoing HTTP request may take in all ("httptimeout").
		uint16_t m_usHttpTimeout = CHTTPMgr::kDefaultTotalTimeoutSeconds;
		uint16_t m_usRConPort = 23000;
		bool m_bHttpServer = true;
		// The HTTP server answers "/metrics" ("metrics"), to requests carrying the token as a
		// bearer token when it is not empty ("metricstoken"; cleared once the endpoint keeps
		// its digest).
		bool m_bMetrics = false;
		std::string m_MetricsToken;
		bool m_bRCon = false;
		std::string m_RConPassword; // stored password form only; empty: none
		uint16_t m_usSyncInterval = 30;
		eSyncMethod m_SyncMethod = SYNCMETHOD_INTERVAL;
		ePacketPriority m_SyncPacketPriority = PACKETPRIORITY_LOW;
		uint8_t m_ucSyncPacketFlags = 0;
		bool m_bDuplicateNames = false;
		bool m_bMultithreaded = false;
		// Seconds a script entry may run before it is stopped; 0: as long as it likes.
		uint32_t m_uiScriptTimeout = 5;
		tClientVersion m_MinClientVersion;
		std::string m_Password; // stored password form only; empty: none
		std::vector<std::string> m_Modules;
		std::vector<tConfiguredResource> m_Resources;
		int32_t m_iGame = GAME_ORDEX_ALB;
		float m_fStreamInDistance = 100.0f;
		float m_fStreamOutDistance = 200.0f;
		uint16_t m_usStreamInterval = 1000;
	};
}
