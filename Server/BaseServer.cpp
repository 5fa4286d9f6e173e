/*
 * Runs the server host. The constructor registers commands, bindings and the two main-loop events.
 * Start-up reads the configuration, applies the command line, opens the game, HTTP and
 * remote-console ports, and starts the resources. MainLoop then calls RunFrame under the main lock
 * until a stop, pausing between frames. Client traffic and connections are handed to the session
 * collaborator, and the game-specific hooks here do nothing by default.
 */
#include "BaseServer.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "BuiltinCommands.h"
#include "CommandLine.h"
#include "ServerResourceMgr.h"
#include "Engine/Context.h"
#include "Engine/Password.h"
#include "Engine/Version.h"
#include "Scripting/DocumentationDump.h"
#include "Scripting/ResourceCommands.h"

namespace Vantor3D
{
	CBaseServer::CBaseServer()
	{
		RegisterServerCommands(m_Commands, *this);
		// The resource manager must exist before the resource and documentation commands are
		// registered and before GetEvents, which forwards to it, is called below.
		m_pResourceMgr = std::make_unique<CServerResourceMgr>(*this);
		RegisterResourceCommands(m_Commands, *m_pResourceMgr);
		RegisterDocumentationCommands(m_Commands, *m_pResourceMgr);
		m_Bindings.Register();
		m_pServerStartEvent =
			GetEvents().CreateEventType("OnServerStart", "Called when the server finished the start sequence", 0, false);
		// Declared with one argument because OnProcess passes exactly one number, the frame delta.
		m_pProcessEvent = GetEvents().CreateEventType("OnProcess", "Called every process", 1, false);
		m_Sessions.CreateEvents();
	}

	// The listing and the remote console stop before the resource manager is destroyed, and the
	// engines end before the modules unregister. After this body the members are destroyed in
	// reverse declaration order.
	CBaseServer::~CBaseServer()
	{
		m_Listing.Release();
		m_RConServer.Stop();
		m_pResourceMgr.reset();
		// Modules hear that they are unregistered once no script can call them any more.
		m_Scripting.ShutDownEngines();
		m_Modules.Unregister();
		m_HttpServer.StopServer();
	}

	EventHandlers::CEventHandlers& CBaseServer::GetEvents()
	{
		return m_pResourceMgr->GetEvents();
	}

	TimerHandlers::CTimerHandlers& CBaseServer::GetTimers()
	{
		return m_pResourceMgr->GetTimers();
	}

	bool CBaseServer::ParseConfig(const CServerConfiguration& configuration)
	{
		bool parsed = m_ConfigurationReader.Parse(configuration);
		// The HTTP timeout is applied even when parsing failed; metrics are enabled only when
		// parsing succeeded and the settings ask for them.
		m_HttpMgr.SetTotalTimeout(m_Settings.m_usHttpTimeout);
		if (parsed && m_Settings.m_bMetrics)
			EnableMetrics();
		// The endpoint keeps only a digest of the token; the text itself is kept nowhere.
		m_Settings.m_MetricsToken.clear();
		return parsed;
	}

	// Called from ParseConfig before the token is cleared, so the endpoint receives it here. The
	// same traffic counters go to both the transport and the query handler.
	void CBaseServer::EnableMetrics()
	{
		m_Metrics.Enable(m_Settings.m_MetricsToken);
		m_NetSystem.SetTrafficCounters(&m_Metrics.GetTraffic());
		m_QueryHandler.SetTrafficCounters(&m_Metrics.GetTraffic());
		GetScripting().GetScriptTime().SetEnabled(true);
		m_HttpServer.SetMetrics(m_Metrics.GetEndpoint());
	}

	void CBaseServer::ApplyCommandLine(const CCommandLine& commandLine)
	{
		// Each option overrides the configuration only when it was given on the command line.
		if (commandLine.m_Multithreaded)
			m_Settings.m_bMultithreaded = *commandLine.m_Multithreaded;
		if (commandLine.m_Port)
			m_Settings.m_usPort = *commandLine.m_Port;
		if (commandLine.m_HttpPort)
			m_Settings.m_usHttpPort = *commandLine.m_HttpPort;
		if (commandLine.m_RConPort)
			m_Settings.m_usRConPort = *commandLine.m_RConPort;
		if (commandLine.m_MaxPlayers)
			m_Settings.m_iMaxPlayers = *commandLine.m_MaxPlayers;
		if (commandLine.m_BindIP)
			m_Settings.m_BindIP = *commandLine.m_BindIP;
	}

	void CBaseServer::InitialiseFrameTiming()
	{
		m_FrameClock.Initialise(Clock::GetCounter(), Clock::GetFrequency());
	}

	bool CBaseServer::StartNetwork()
	{
		m_NetSystem.SetMultithreaded(m_Settings.m_bMultithreaded);
		// Queries may arrive before the first frame refreshes the snapshot.
		RefreshQuerySnapshot();
		if (!m_NetSystem.Listen(m_Settings.m_BindIP.c_str(), m_Settings.m_usPort))
		{
			GetContext()->LogError("Failed to start the server!");
			return false;
		}
		GetContext()->Log("Server is now listening on port %hu max players %d...", m_Settings.m_usPort,
			m_Settings.m_iMaxPlayers);
		return true;
	}

	bool CBaseServer::StartHttpServer(const std::string& documentRoot)
	{
		// A server the settings leave off counts as success, so start-up goes on.
		if (!m_Settings.m_bHttpServer)
			return true;
		return m_HttpServer.StartServer(m_Settings.m_BindIP.c_str(), m_Settings.m_usHttpPort, documentRoot);
	}

	bool CBaseServer::StartRConServer(const std::string& documentRoot)
	{
		if (!m_Settings.m_bRCon)
			return true;
		return m_RConServer.Start(m_Settings.m_usRConPort, documentRoot);
	}

	void CBaseServer::StartResources()
	{
		// The names are copied out and the configured list is cleared before starting.
		// OnServerStart fires once the resource manager returns.
		std::vector<std::string> names;
		for (const tConfiguredResource& resource : m_Settings.m_Resources)
			names.push_back(resource.m_Name);
		m_Settings.m_Resources.clear();
		m_pResourceMgr->StartResources(names);
		m_pServerStartEvent->Trigger(CArgumentArray());
	}

	void CBaseServer::StopAllResources()
	{
		m_pResourceMgr->ClearAllResources();
		m_Scripting.ShutDownEngines();
	}

	void CBaseServer::SignalStop()
	{
		m_StopSignal.Signal();
		GetScripting().GetWatchdog().StopRunningEntry();
	}

	void CBaseServer::Shutdown()
	{
		// Unlike SignalStop, the flag stays set, so the stop holds even though reading the signal
		// resets it.
		m_bShutdown = true;
		m_StopSignal.Signal();
	}

	bool CBaseServer::SetPassword(const char* password)
	{
		// Only the hashed form lands in the settings; the query snapshot reports a password
		// whenever that stored form is non-empty.
		return HashPassword(password, m_Settings.m_Password);
	}

	bool CBaseServer::SetRConPassword(const char* password)
	{
		return HashPassword(password, m_Settings.m_RConPassword);
	}

	bool CBaseServer::IsBanned(const std::string& address)
	{
		return m_BanList.IsBanned(address, Clock::GetMilliseconds64());
	}

	void CBaseServer::MainLoop()
	{
		// start is re-read after the pause, so the time given to metrics covers the frame and the
		// console input but not the sleep.
		for (uint64_t start = Clock::GetCounter(); RunFrame(); start = Clock::GetCounter())
		{
			m_Console.ProcessInput();
			m_Metrics.EndFrame(Clock::GetCounter() - start);
			// The player count is read after the frame, so the frame that admits the first player
			// already switches to the short pause.
			uint32_t pause = m_Sessions.GetPlayerCount() > 0 ? kBusyFrameSleepMilliseconds : kIdleFrameSleepMilliseconds;
			std::this_thread::sleep_for(std::chrono::milliseconds(pause));
		}
		m_Metrics.Close();
	}

	bool CBaseServer::RunFrame()
	{
		// Held for the whole frame, including the early stop return, and released before
		// MainLoop's pause, so other threads can take it between frames.
		std::lock_guard lock(m_MainLock);
		m_FrameClock.Advance(Clock::GetCounter());
		// Read once per frame as 32-bit milliseconds for ProcessElements, while sessions are given
		// the 64-bit clock.
		uint32_t now = Clock::GetMilliseconds();
		// Timers, outgoing HTTP and the remote console still run on the frame that ends the loop,
		// because the stop is checked after them.
		GetTimers().Process(m_FrameClock.GetDelta());
		m_HttpMgr.Process();
		m_RConServer.Process();
		// A stop is seen only once per frame, and reading the stop signal resets it.
		if (m_bShutdown || m_StopSignal.IsSignalled())
			return false;
		m_NetSystem.Update();
		m_Sessions.Process(Clock::GetMilliseconds64());
		if (m_Settings.m_bServerBrowser)
			m_Listing.Process(static_cast<float>(m_FrameClock.GetDelta()));
		// Streaming and interval sync are skipped entirely while no player is connected.
		if (m_Sessions.GetPlayerCount() > 0)
			ProcessElements(now);
		OnProcess(m_FrameClock.GetInfo());
		RefreshQuerySnapshot();
		// Queued packets go out last, after scripts, sync and the snapshot have had their turn.
		m_NetSystem.SendQueued();
		return true;
	}

	void CBaseServer::OnProcess(const FrameTimeInfo& frameTime)
	{
		CArgumentArray arguments(1);
		arguments.AddNumber(frameTime.m_dDelta);
		m_pProcessEvent->Trigger(arguments);
	}

	void CBaseServer::ProcessElements(uint32_t now)
	{
		if (!m_pNetObjectMgr)
			return;
		// The comparison is strict: with a 100 ms interval set at now 1000, the next pass runs on
		// the first frame whose now exceeds 1100.
		if (m_uiNextStreamTime < now)
		{
			m_uiNextStreamTime = now + m_Settings.m_usStreamInterval;
			// The pass object spans every client's streaming and ends only after RepairSyncers has
			// run.
			CNetObjectMgr::CStreamingPass pass(*m_pNetObjectMgr);
			for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
			{
				CNetMachine* pClient = m_Clients.Get(index);
				if (pClient && pClient->IsJoined())
					ManageElements(pClient);
			}
			m_pNetObjectMgr->RepairSyncers();
		}
		// Runs only under the interval sync method; the next time counts from this frame's now,
		// not from when sending finished.
		if (m_Settings.m_SyncMethod == SYNCMETHOD_INTERVAL && m_uiNextSyncTime < now)
		{
			for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
			{
				CNetMachine* pClient = m_Clients.Get(index);
				if (pClient && pClient->IsJoined())
					SendSync(pClient);
			}
			m_uiNextSyncTime = now + m_Settings.m_usSyncInterval;
		}
	}

	void CBaseServer::ManageElements(CNetMachine* pClient)
	{
		// Does nothing for a client not yet joined or before the element manager exists.
		if (!pClient->IsJoined() || !m_pNetObjectMgr)
			return;
		m_pNetObjectMgr->CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
		m_pNetObjectMgr->DeleteFarAwayStuff(pClient);
	}

	void CBaseServer::SendSync(CNetMachine* pClient)
	{
		m_pNetObjectMgr->SendSync(pClient, m_Settings.m_SyncPacketPriority,
			static_cast<ePacketFlags>(m_Settings.m_ucSyncPacketFlags));
	}

	void CBaseServer::RefreshQuerySnapshot()
	{
		// The lambda fills the shared snapshot. Counts are limited to kQueryCountLimit before
		// narrowing to one byte, and a negative maximum becomes 0.
		m_QueryHandler.RefreshSnapshot([this](tQuerySnapshot& snapshot) {
			snapshot.m_ucGame = static_cast<uint8_t>(m_Settings.m_iGame);
			AssignQueryText(snapshot.m_ProductName, kProductName);
			snapshot.m_bPassword = !m_Settings.m_Password.empty();
			AssignQueryText(snapshot.m_ServerName, m_Settings.m_ServerName);
			AssignQueryText(snapshot.m_GameMode, m_Settings.m_GameMode);
			AssignQueryText(snapshot.m_MapName, m_Settings.m_MapName);
			snapshot.m_ucPlayers = static_cast<uint8_t>(std::min<uint64_t>(m_Sessions.GetPlayerCount(), kQueryCountLimit));
			snapshot.m_ucMaximumPlayers =
				static_cast<uint8_t>(std::clamp<int32_t>(m_Settings.m_iMaxPlayers, 0, kQueryCountLimit));
			// Every client in the slots completed its handshake, so the list and the player
			// count above agree; the console is no player.
			snapshot.m_Players.clear();
			snapshot.m_ClientAddresses.clear();
			for (int32_t slot = 0; slot < CNetMachines::kSlotCount; ++slot)
			{
				CNetMachine* pClient = m_Clients.Get(slot);
				if (!pClient || pClient->IsConsole())
					continue;
				// Addresses are collected in the same order as the player entries below.
				snapshot.m_ClientAddresses.push_back(pClient->GetAddress().m_uiAddress);
				tQueryPlayer& player = snapshot.m_Players.emplace_back();
				player.m_ucSlot = static_cast<uint8_t>(slot);
				AssignQueryText(player.m_Name, pClient->GetName());
			}
			const auto& rules = m_Rules.GetRules();
			// Rules beyond kQuerySnapshotEntryLimit are left out, and the first rules in the
			// list's order are kept.
			snapshot.m_Rules.resize(std::min(rules.size(), kQuerySnapshotEntryLimit));
			for (size_t i = 0; i < snapshot.m_Rules.size(); ++i)
			{
				AssignQueryText(snapshot.m_Rules[i].m_Name, rules[i].first);
				AssignQueryText(snapshot.m_Rules[i].m_Value, rules[i].second);
			}
		});
	}

	bool CBaseServer::ReceiveDatagram(CNetSocket* pSocket)
	{
		// The 64-bit millisecond clock is passed as the current moment.
		return m_QueryHandler.HandleDatagram(pSocket, Clock::GetMilliseconds64());
	}

	void CBaseServer::PacketEvent(void* peer, size_t size, const void* data)
	{
		if (!m_Sessions.IsLeaving(peer))
			CNetCompatibilityShim::PacketEvent(peer, size, data);
	}

	void CBaseServer::ProcessPacket(const tPeerInfo& peerInfo, uint32_t id, Stream* pStream)
	{
		// Held for the whole message: its handlers may let the client go.
		Strong<CNetMachine> pClient = m_Clients.FindByPeer(peerInfo.m_pPeer);
		ProcessClientMessage(peerInfo.m_pPeer, pClient, id, pStream);
	}

	void CBaseServer::ProcessClientMessage(void* peer, CNetMachine* pClient, uint32_t id, Stream* pStream)
	{
		m_Sessions.HandleMessage(peer, pClient, id, pStream);
	}

	bool CBaseServer::OnPlayerConnect(void* peer)
	{
		return m_Sessions.OnConnect(peer);
	}

	void CBaseServer::OnPlayerDisconnect(void* peer, uint32_t reason)
	{
		m_Sessions.OnDisconnect(peer, reason);
	}

	Strong<CNetMachine> CBaseServer::NewMachine()
	{
		auto pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&GetNetSystem()));
		// Each new record gets the bindings' client class as its reflected class.
		pClient->SetReflectedClass(m_Bindings.GetClientClass());
		return pClient;
	}

	// The base host does nothing here; the game server overrides it.
	void CBaseServer::OnPlayerJoin(CNetMachine*)
	{
	}

	void CBaseServer::OnPlayerJoined(CNetMachine*)
	{
	}

	// The base host reports success without loading anything.
	bool CBaseServer::LoadMap(CElementChunk*, CResource*)
	{
		return true;
	}
}
