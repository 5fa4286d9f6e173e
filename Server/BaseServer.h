#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "BanList.h"
#include "ClientSessions.h"
#include "ConfigurationReader.h"
#include "NativeModules.h"
#include "RConServer.h"
#include "ServerConsole.h"
#include "ServerListing.h"
#include "ServerMetrics.h"
#include "ServerRules.h"
#include "ServerScripting.h"
#include "ServerSettings.h"
#include "Bindings/HostBindings.h"
#include "Engine/Config.h"
#include "Engine/FrameTime.h"
#include "Engine/Threading.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/NetworkHandlers.h"
#include "Multiplayer/QuillonGameProtocolHandler.h"
#include "Network/ENetSystem.h"
#include "Network/HTTPMgr.h"
#include "Network/HttpServer.h"
#include "Network/NetCompatibilityShim.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/TimerHandlers.h"

namespace Vantor3D
{
	class CServerConfiguration;
	class CServerResourceMgr;
	class CElementChunk;
	class CResource;
	namespace EventHandlers
	{
		class CEventType;
	}
	struct CCommandLine;

	// The server host: the main loop, the order of start-up and shutdown, the tables every
	// part of the server consults and the virtual hooks the game-specific server fills in.
	// Its collaborators do the rest: the client sessions, the console, the script interface
	// and the configuration reader.
	class CBaseServer : public CNetCompatibilityShim
	{
	public:
		CBaseServer();
		~CBaseServer() override;
		CBaseServer(const CBaseServer&) = delete;
		CBaseServer& operator=(const CBaseServer&) = delete;

		// Start-up, in the order the process runs it.
		// Applies the configuration file; false when start-up must stop (the reason is logged).
		virtual bool ParseConfig(const CServerConfiguration& configuration);
		// The command line has the last word over the configuration file.
		void ApplyCommandLine(const CCommandLine& commandLine);
		// Starts the frame clock; the first frame is measured from here.
		void InitialiseFrameTiming();
		// Opens the game port (with the query protocol on it); false when start-up must stop
		// (the reason is logged).
		bool StartNetwork();
		// Opens the remote console when the configuration asks for it, serving documentRoot to
		// plain HTTP requests on its port; false when it was asked for and could not start.
		bool StartRConServer(const std::string& documentRoot);
		// Serves documentRoot over HTTP when the configuration asks for it; false when the
		// server was asked for and could not start.
		bool StartHttpServer(const std::string& documentRoot);
		// Starts the resources the configuration lists, in its order, then tells scripts that
		// the server has started.
		void StartResources();

		// Runs frames until a stop is requested.
		void MainLoop();
		// Asks the main loop to stop at its next check (SIGINT, SIGTERM), and stops the script
		// that runs now, which could otherwise keep the loop from ever checking. Any thread.
		void SignalStop();
		// Stops the server for good (the quit and exit commands, the shutdown native).
		void Shutdown();
		// Stops every resource and forgets them all, then ends the script engines (at
		// shutdown, before the elements go).
		void StopAllResources();

		// The settings as the configuration, the command line and scripts leave them.
		const CServerSettings& GetSettings() const { return m_Settings; }
		CServerSettings& GetSettings() { return m_Settings; }
		// Keep only the stored form of the password; an empty text clears it. False when the
		// password could not be hashed (and is then cleared).
		bool SetPassword(const char* password);
		bool SetRConPassword(const char* password);
		bool IsBanned(const std::string& address);
		CBanList& GetBanList() { return m_BanList; }
		void SetRule(const std::string& name, const std::string& value) { m_Rules.SetRule(name, value); }
		const CServerRules& GetRules() const { return m_Rules; }
		CVarSystem& GetCVars() { return m_CVars; }
		const CVarSystem& GetCVars() const { return m_CVars; }

		CENetSystem& GetNetSystem() { return m_NetSystem; }
		// The client slots; the console holds the last one from start-up on.
		CNetMachines& GetClients() { return m_Clients; }
		// The owner of every element; null until the game server has made it.
		CNetObjectMgr* GetNetObjectMgr() const { return m_pNetObjectMgr; }
		CCommandHandlers& GetCommands() { return m_Commands; }
		// The registries belong to the resource manager.
		EventHandlers::CEventHandlers& GetEvents();
		TimerHandlers::CTimerHandlers& GetTimers();
		// The handlers of the network events clients send.
		CNetworkHandlers& GetNetworkHandlers() { return m_NetworkHandlers; }
		// The scripting host: resources make their script environments in its engines, and
		// every subsystem registers its natives in its reflected tree before the configuration
		// is read (the engines build their classes from it then).
		CScripting& GetScripting() { return m_Scripting.GetHost(); }
		// The named integer constants every new script environment receives.
		CDefineHandlers& GetDefines() { return m_Scripting.GetDefines(); }
		// Every known resource, the event and timer registries.
		CServerResourceMgr& GetResourceMgr() { return *m_pResourceMgr; }

		// The collaborators.
		CClientSessions& GetSessions() { return m_Sessions; }
		CServerConsole& GetConsole() { return m_Console; }
		CHTTPMgr& GetHttpMgr() { return m_HttpMgr; }
		CHostBindings& GetBindings() { return m_Bindings; }
		CConfigurationReader& GetConfigurationReader() { return m_ConfigurationReader; }
		CNativeModules& GetModules() { return m_Modules; }
		CMasterlistAnnouncer& GetListing() { return m_Listing; }
		const CServerMetrics& GetMetrics() const { return m_Metrics; }

		// The transport reports here. Messages of peers the server has told to go are dropped
		// unread; every other message finds its client once and goes to ProcessClientMessage.
		void PacketEvent(void* peer, size_t size, const void* data) override;
		using CNetCompatibilityShim::ProcessPacket;
		void ProcessPacket(const tPeerInfo& peerInfo, uint32_t id, Stream* pStream) override;
		bool OnPlayerConnect(void* peer) override;
		void OnPlayerDisconnect(void* peer, uint32_t reason) override;
		// Query datagrams; runs where ENet receives, so it touches only the query snapshot.
		bool ReceiveDatagram(CNetSocket* pSocket) override;

		// The hooks the game-specific server fills in.
		// The client record of a new client (the game server makes its own kind).
		virtual Strong<CNetMachine> NewMachine();
		// A client was accepted and is about to hear the join messages.
		virtual void OnPlayerJoin(CNetMachine* pClient);
		// A client reported ready and has heard the resource list.
		virtual void OnPlayerJoined(CNetMachine* pClient);
		// Puts a resource's server map into the world; the game server knows its elements.
		virtual bool LoadMap(CElementChunk* pMap, CResource* pResource);

		// The client's element sync with the configured priority and flags.
		void SendSync(CNetMachine* pClient);

	protected:
		// One message of a peer with its client record (null for a peer that has none); the
		// game server sees every message here first.
		virtual void ProcessClientMessage(void* peer, CNetMachine* pClient, uint32_t id, Stream* pStream);
		// Once per frame, under the main lock, after the network traffic was taken in:
		// triggers OnProcess with the frame's delta.
		virtual void OnProcess(const FrameTimeInfo& frameTime);
		// One joined client's streaming pass: create what came into range, then remove what
		// went out of it.
		virtual void ManageElements(CNetMachine* pClient);
		// The game server hands over the element manager it owns (null before it goes).
		void SetNetObjectMgr(CNetObjectMgr* pManager) { m_pNetObjectMgr = pManager; }

		CServerSettings m_Settings;

	private:
		// The pause after each frame bounds the busy time: about 200 frames a second while
		// players are connected, about 20 while the server is empty.
		static constexpr uint32_t kBusyFrameSleepMilliseconds = 5;
		static constexpr uint32_t kIdleFrameSleepMilliseconds = 50;

		// One pass of the main loop; false when the loop must end.
		bool RunFrame();
		// Streaming with syncer repair, then interval sync, each when its time has come.
		void ProcessElements(uint32_t now);
		// Copies what query answers show from the server's state, under the snapshot lock.
		void RefreshQuerySnapshot();
		// Lets the transport, the query handler, the scripting host and the main loop count,
		// and the HTTP server answer "/metrics".
		void EnableMetrics();

		// Destroyed in reverse order: the HTTP server is stopped first, the tables follow; the
		// transport goes last but for the query handler its network thread may still call.
		CQuillonGameProtocolHandler m_QueryHandler;
		// The transport and the query handler count into it until they go.
		CServerMetrics m_Metrics{*this};
		CENetSystem m_NetSystem{this};
		// Unmapped after the scripting host has gone: nothing a module registered can be
		// called from then on.
		CNativeModules m_Modules;
		// Outlives every other table. Its engines end earlier, right after the resources stop
		// at shutdown (StopAllResources), so what scripts hold goes while the tables exist.
		CServerScripting m_Scripting;
		CHostBindings m_Bindings{*this};
		CBanList m_BanList;
		CVarSystem m_CVars;
		CServerRules m_Rules;
		CConfigurationReader m_ConfigurationReader{*this};
		CHttpServer m_HttpServer;
		// Scripts' outgoing requests; they hold script functions, so they go before the engines.
		CHTTPMgr m_HttpMgr;
		// Stopped first at shutdown, the listing connection before the remote console.
		CRConServer m_RConServer{*this};
		CMasterlistAnnouncer m_Listing{*this};

		CFrameClock m_FrameClock;
		CLockable m_MainLock; // held by the main thread for most of each frame; guards all server state
		Signalable m_StopSignal{true};
		bool m_bShutdown = false;
		// Milliseconds since process start at which streaming and interval sync run next.
		uint32_t m_uiNextStreamTime = 0;
		uint32_t m_uiNextSyncTime = 0;
		// Owned by the game server, which outlives every use of it here.
		CNetObjectMgr* m_pNetObjectMgr = nullptr;
		// Released before the transport: a client record sends through it.
		CNetMachines m_Clients;
		CCommandHandlers m_Commands;
		CNetworkHandlers m_NetworkHandlers;
		// The main loop's own events, triggered directly.
		EventHandlers::CEventType* m_pServerStartEvent = nullptr;
		EventHandlers::CEventType* m_pProcessEvent = nullptr;
		CClientSessions m_Sessions{*this};
		CServerConsole m_Console{*this};
		// Last: its resources stop before anything they use goes.
		std::unique_ptr<CServerResourceMgr> m_pResourceMgr;
	};
}
