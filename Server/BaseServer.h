#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "BanList.h"
#include "ConsoleInput.h"
#include "ServerRules.h"
#include "ServerScripting.h"
#include "ServerSettings.h"
#include "Engine/Config.h"
#include "Engine/FrameTime.h"
#include "Engine/Threading.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/NetworkHandlers.h"
#include "Multiplayer/QuillonGameProtocolHandler.h"
#include "Network/ENetSystem.h"
#include "Network/HttpServer.h"
#include "Network/NetEvents.h"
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
	struct tHandshakeMessage;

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
		// Asks the main loop to stop at its next check (SIGINT, SIGTERM), and stops the script
		// that runs now, which could otherwise keep the loop from ever checking. Any thread.
		void SignalStop();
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
		// Starts the resources the configuration lists, in its order, then tells scripts that
		// the server has started.
		void StartResources();
		// Stops every resource and forgets them all, then ends the script engines (at
		// shutdown, before the elements go).
		void StopAllResources();
		// Puts a resource's server map into the world; the game server knows its elements.
		virtual bool LoadMap(CElementChunk* pMap, CResource* pResource);

		// Client sessions: the transport reports messages and departures here.
		using CNetCompatibilityShim::ProcessPacket;
		// Messages of peers the server has told to go are dropped unread.
		void PacketEvent(void* peer, size_t size, const void* data) override;
		void ProcessPacket(const tPeerInfo& peerInfo, uint32_t id, Stream* pStream) override;
		void OnPlayerDisconnect(void* peer, uint32_t reason) override;

		// The client chats: "name: text" to every client, and to the log.
		void UserChat(CNetMachine* pClient, const char* text, size_t length);
		// Message 6 to the client, or to every client when there is none.
		void SendChat(CNetMachine* pClient, const char* text, size_t length, uint32_t colour);
		// Message 6 to every client but the given one.
		void SendChatExcept(CNetMachine* pClient, const char* text, size_t length, uint32_t colour);
		// Message 17 to the client, or to every client when there is none.
		void SendGameMode(CNetMachine* pClient);
		// To the client, or to every client in the slots when there is none.
		void SendToClients(CNetMachine* pClient, Packet& packet);
		// Message 29 to the client, or to every client when there is none.
		void SendServerName(CNetMachine* pClient);

		// The console client in slot 255: the issuer of every command typed on the console.
		void CreateConsoleClient();
		// Runs the lines of /commandline.txt as commands of no client.
		void RunCommandLineFile();
		// Reads standard input on its own thread; without it the server has no console input.
		void StartConsoleInput();
		void StopConsoleInput() { m_pConsoleInput.reset(); }

		// Tells the client to go; whatever it still sends is dropped.
		void DisconnectClient(CNetMachine* pClient, uint32_t reason);
		// The script class of clients; every client record has it.
		ReflectedClass* GetClientClass() const { return m_pClientClass; }
		// The script class every kind of element derives its own class from.
		ReflectedClass* GetElementClass() const { return m_pElementClass; }

	protected:
		// The client record of a new client (the game server makes its own kind).
		virtual Strong<CNetMachine> NewMachine();
		// A client was accepted and is about to hear the join messages.
		virtual void OnPlayerJoin(CNetMachine* pClient);
		// A client reported ready and has heard the resource list.
		virtual void OnPlayerJoined(CNetMachine* pClient);
		// Tells the peer to go; whatever it still sends is dropped.
		void DisconnectPeer(void* peer, uint32_t reason);
		// The peer's address alone as text; false when it cannot be formatted.
		bool FormatAddress(void* peer, CIPAddress& address, std::string& text);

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
		void RegisterNamedEntries();
		// The natives and classes of events, timers, commands and network events.
		void RegisterScriptServices();
		void RegisterNetworkEventFunctions();
		// The events of the main loop and of client sessions.
		void CreateServerEvents();
		// The host's script interface: the "server" namespace, chat, clients and defines.
		void RegisterScriptFunctions();
		void RegisterServerNamespace(ReflectedNamespace& server);
		void RegisterChatFunctions(ReflectedNamespace& global);
		void RegisterClientClass(ReflectedNamespace& global);
		void RegisterElementClasses(ReflectedNamespace& global);
		// Finding, registering and destroying elements, and the player members of Client.
		void RegisterElementFunctions(ReflectedNamespace& global);
		// The steps of ParseConfig, in the order the keys are applied.
		void ParseLogSettings(const CServerConfiguration& configuration);
		void ParseIdentity(const CServerConfiguration& configuration);
		bool ParseMaxPlayers(const CServerConfiguration& configuration);
		bool ParseServices(const CServerConfiguration& configuration);
		void ParseSyncSettings(const CServerConfiguration& configuration);
		bool ParseAccess(const CServerConfiguration& configuration);
		void ParseModules(const CServerConfiguration& configuration);
		void ParseScriptTimeout(const CServerConfiguration& configuration);
		void ParseLists(const CServerConfiguration& configuration);
		bool ParseStreaming(const CServerConfiguration& configuration);

		// The pause after each frame bounds the busy time: about 200 frames a second while
		// players are connected, about 20 while the server is empty.
		static constexpr uint32_t kBusyFrameSleepMilliseconds = 5;
		static constexpr uint32_t kIdleFrameSleepMilliseconds = 50;

		// One pass of the main loop; false when the loop must end.
		bool RunFrame();
		// Streaming with syncer repair, then interval sync, each when its time has come.
		void ProcessElements(uint32_t now);
		// The configured priority and flags of sync messages.
		void SendSync(CNetMachine* pClient);
		// Message 4 from a client, with the replay answer when sync is relayed as it arrives.
		void HandleSync(CNetMachine* pClient, Stream* pStream);
		// Copies what query answers show from the server's state, under the snapshot lock.
		void RefreshQuerySnapshot();
		// Runs the lines typed on the console, outside the main lock.
		void ProcessConsoleInput();

		// The steps of a client's life.
		void HandleHandshake(void* peer, Stream* pStream);
		// False, with the warning logged and the reason set, when the handshake is refused.
		bool CheckHandshake(const tHandshakeMessage& handshake, const std::string& address, uint32_t& reason);
		void AcceptClient(void* peer, const CIPAddress& address, const std::string& text, const tHandshakeMessage& handshake);
		void HandleReady(CNetMachine* pClient);
		void HandleChat(CNetMachine* pClient, Stream* pStream);
		void HandleCommand(CNetMachine* pClient, Stream* pStream);
		// Message 10: a script network event from the client.
		void HandleNetworkEvent(CNetMachine* pClient, Stream* pStream);
		// Triggers an event whose one argument is the client.
		void TriggerClientEvent(EventHandlers::CEventType* pType, CNetMachine* pClient);
		void SendConfigurationVariables(CNetMachine* pClient);
		void SendWelcome(CNetMachine* pClient);
		void SendClientList(CNetMachine* pClient);
		void SendClientAdded(CNetMachine* pNewClient);

		// Destroyed in reverse order: the HTTP server is stopped first, the tables follow; the
		// transport goes last but for the query handler its network thread may still call.
		CQuillonGameProtocolHandler m_QueryHandler;
		CENetSystem m_NetSystem{this};
		// Outlives every other table. Its engines end earlier, right after the resources stop
		// at shutdown (StopAllResources), so what scripts hold goes while the tables exist.
		CServerScripting m_Scripting;
		// Owned by the scripting host.
		ReflectedClass* m_pClientClass = nullptr;
		ReflectedClass* m_pElementClass = nullptr;
		ReflectedClass* m_pNetObjectFlagsClass = nullptr;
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
		// Milliseconds since process start at which streaming and interval sync run next.
		uint32_t m_uiNextStreamTime = 0;
		uint32_t m_uiNextSyncTime = 0;
		// Owned by the game server, which outlives every use of it here.
		CNetObjectMgr* m_pNetObjectMgr = nullptr;
		// Released before the transport: a client record sends through it.
		CNetMachines m_Clients;
		CCommandHandlers m_Commands;
		CNetworkHandlers m_NetworkHandlers;
		// The server's own events, triggered directly.
		EventHandlers::CEventType* m_pProcessEvent = nullptr;
		EventHandlers::CEventType* m_pPlayerConnectEvent = nullptr;
		EventHandlers::CEventType* m_pPlayerJoinEvent = nullptr;
		EventHandlers::CEventType* m_pPlayerJoinedEvent = nullptr;
		EventHandlers::CEventType* m_pPlayerQuitEvent = nullptr;
		EventHandlers::CEventType* m_pPlayerChatEvent = nullptr;
		EventHandlers::CEventType* m_pPlayerCommandEvent = nullptr;
		// Peers told to go, until the transport reports them gone: each gets one handshake.
		std::unordered_set<void*> m_LeavingPeers;
		std::unique_ptr<CConsoleInput> m_pConsoleInput;
		// Last: its resources stop before anything they use goes.
		std::unique_ptr<CServerResourceMgr> m_pResourceMgr;
		EventHandlers::CEventType* m_pServerStartEvent = nullptr;
	};
}
