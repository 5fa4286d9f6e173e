#pragma once

#include <cstdint>
#include <string>

#include "BanList.h"
#include "ServerRules.h"
#include "ServerSettings.h"
#include "Engine/Config.h"
#include "Engine/FrameTime.h"
#include "Engine/Threading.h"
#include "Multiplayer/QuillonGameProtocolHandler.h"
#include "Network/ENetSystem.h"
#include "Network/HttpServer.h"
#include "Network/NetEvents.h"

namespace Vantor3D
{
	class CServerConfiguration;
	struct CCommandLine;

	// The server host: its settings, the tables every client session consults, the network
	// services and the main loop. The game-specific server derives from it.
	class CBaseServer : public CNetCompatibilityShim
	{
	public:
		CBaseServer();
		~CBaseServer() override;
		CBaseServer(const CBaseServer&) = delete;
		CBaseServer& operator=(const CBaseServer&) = delete;

		// Applies the configuration file; false when start-up must stop (the reason is logged).
		virtual bool ParseConfig(const CServerConfiguration& configuration);
		// The command line has the last word over the configuration file.
		void ApplyCommandLine(const CCommandLine& commandLine);

		// Serves documentRoot over HTTP when the configuration asks for it; false when the
		// server was asked for and could not start.
		bool StartHttpServer(const std::string& documentRoot);

		// Opens the game port (with the query protocol on it); false when start-up must stop
		// (the reason is logged).
		bool StartNetwork();

		// Starts the frame clock; the first frame is measured from here.
		void InitialiseFrameTiming();
		// Runs frames until a stop is requested.
		void MainLoop();
		// Asks the main loop to stop at its next check (SIGINT, SIGTERM).
		void SignalStop() { m_StopSignal.Signal(); }
		// Stops the server for good (the quit and exit commands, the shutdown native).
		void Shutdown();

		bool IsBanned(const std::string& address);
		CBanList& GetBanList() { return m_BanList; }
		void SetRule(const std::string& name, const std::string& value) { m_Rules.SetRule(name, value); }
		const CServerRules& GetRules() const { return m_Rules; }

		const CServerSettings& GetSettings() const { return m_Settings; }
		const CVarSystem& GetCVars() const { return m_CVars; }
		const CConfig& GetNamedEntries() const { return m_NamedEntries; }
		// Keep only the stored form of the password; an empty text clears it. False when the
		// password could not be hashed (and is then cleared).
		bool SetPassword(const char* password);
		bool SetRConPassword(const char* password);
		uint64_t GetPlayerCount() const { return m_uiPlayerCount; }

		CENetSystem& GetNetSystem() { return m_NetSystem; }

		bool OnPlayerConnect(void* peer) override;
		// Query datagrams; runs where ENet receives, so it touches only the query snapshot.
		bool ReceiveDatagram(CNetSocket* pSocket) override;

	protected:
		// Once per frame, under the main lock, after the network traffic was taken in.
		virtual void OnProcess(const FrameTimeInfo& frameTime);

		CServerSettings m_Settings;

	private:
		void RegisterNamedEntries();
		// The steps of ParseConfig, in the order the keys are applied.
		void ParseLogSettings(const CServerConfiguration& configuration);
		void ParseIdentity(const CServerConfiguration& configuration);
		bool ParseMaxPlayers(const CServerConfiguration& configuration);
		bool ParseServices(const CServerConfiguration& configuration);
		void ParseSyncSettings(const CServerConfiguration& configuration);
		bool ParseAccess(const CServerConfiguration& configuration);
		void ParseLists(const CServerConfiguration& configuration);
		bool ParseStreaming(const CServerConfiguration& configuration);

		// The pause after each frame bounds the busy time: about 200 frames a second while
		// players are connected, about 20 while the server is empty.
		static constexpr uint32_t kBusyFrameSleepMilliseconds = 5;
		static constexpr uint32_t kIdleFrameSleepMilliseconds = 50;

		// One pass of the main loop; false when the loop must end.
		bool RunFrame();
		// Copies what query answers show from the server's state, under the snapshot lock.
		void RefreshQuerySnapshot();

		// Destroyed in reverse order: the HTTP server is stopped first, the tables follow; the
		// transport goes last but for the query handler its network thread may still call.
		CQuillonGameProtocolHandler m_QueryHandler;
		CENetSystem m_NetSystem{this};
		CBanList m_BanList;
		CVarSystem m_CVars;
		CServerRules m_Rules;
		CConfig m_NamedEntries;
		CHttpServer m_HttpServer;

		CFrameClock m_FrameClock;
		CLockable m_MainLock; // held by the main thread for most of each frame; guards all server state
		Signalable m_StopSignal{true};
		bool m_bShutdown = false;
		// Clients that completed the handshake, the console not counted.
		uint64_t m_uiPlayerCount = 0;
	};
}
