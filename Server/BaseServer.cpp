#include "BaseServer.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "BuiltinCommands.h"
#include "CommandLine.h"
#include "ServerResourceMgr.h"
#include "Scripting/ResourceCommands.h"

namespace Vantor3D
{
	CBaseServer::CBaseServer()
	{
		RegisterServerCommands(m_Commands, *this);
		m_pResourceMgr = std::make_unique<CServerResourceMgr>(*this);
		RegisterResourceCommands(m_Commands, *m_pResourceMgr);
		RegisterScriptFunctions();
		RegisterScriptServices();
		RegisterNamedEntries();
		CreateServerEvents();
	}

	EventHandlers::CEventHandlers& CBaseServer::GetEvents()
	{
		return m_pResourceMgr->GetEvents();
	}

	TimerHandlers::CTimerHandlers& CBaseServer::GetTimers()
	{
		return m_pResourceMgr->GetTimers();
	}

	void CBaseServer::RegisterScriptServices()
	{
		m_Commands.RegisterFunctions(&GetScripting());
		// Script command handlers learn which client typed the command.
		m_Commands.SetPassClient(true);
		RegisterNetworkEventFunctions();
	}

	void CBaseServer::CreateServerEvents()
	{
		m_pServerStartEvent = GetEvents().CreateEventType(
			"OnServerStart", "Called when the server finished the start sequence", 0, false);
		m_pProcessEvent = GetEvents().CreateEventType("OnProcess", "Called every process", 1, false);
		m_pPlayerConnectEvent =
			GetEvents().CreateEventType("OnPlayerConnect", "Called when a player is attempting to connect", 1, true);
		m_pPlayerJoinEvent =
			GetEvents().CreateEventType("OnPlayerJoin", "Called when a player has connected and is joining", 1, false);
		m_pPlayerJoinedEvent =
			GetEvents().CreateEventType("OnPlayerJoined", "Called when the player has joined the game", 1, false);
		m_pPlayerQuitEvent = GetEvents().CreateEventType("OnPlayerQuit", "Called when a player disconnects", 2, false);
		m_pPlayerChatEvent = GetEvents().CreateEventType("OnPlayerChat", "Called when a player chats", 2, true);
		m_pPlayerCommandEvent =
			GetEvents().CreateEventType("OnPlayerCommand", "Called when a player types a command", 3, true);
	}

	CBaseServer::~CBaseServer()
	{
		m_pResourceMgr.reset();
		m_HttpServer.StopServer();
	}

	void CBaseServer::ApplyCommandLine(const CCommandLine& commandLine)
	{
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

	bool CBaseServer::StartHttpServer(const std::string& documentRoot)
	{
		if (!m_Settings.m_bHttpServer)
			return true;
		return m_HttpServer.StartServer(m_Settings.m_BindIP.c_str(), m_Settings.m_usHttpPort, documentRoot);
	}

	void CBaseServer::StartResources()
	{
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

	bool CBaseServer::LoadMap(CElementChunk*, CResource*)
	{
		return true;
	}

	void CBaseServer::SignalStop()
	{
		m_StopSignal.Signal();
		GetScripting().GetWatchdog().StopRunningEntry();
	}

	void CBaseServer::Shutdown()
	{
		m_bShutdown = true;
		m_StopSignal.Signal();
	}

	bool CBaseServer::IsBanned(const std::string& address)
	{
		return m_BanList.IsBanned(address, Clock::GetMilliseconds64());
	}

	void CBaseServer::InitialiseFrameTiming()
	{
		m_FrameClock.Initialise(Clock::GetCounter(), Clock::GetFrequency());
	}

	void CBaseServer::MainLoop()
	{
		while (RunFrame())
		{
			ProcessConsoleInput();
			uint32_t pause = m_uiPlayerCount > 0 ? kBusyFrameSleepMilliseconds : kIdleFrameSleepMilliseconds;
			std::this_thread::sleep_for(std::chrono::milliseconds(pause));
		}
	}

	bool CBaseServer::RunFrame()
	{
		std::lock_guard lock(m_MainLock);
		m_FrameClock.Advance(Clock::GetCounter());
		uint32_t now = Clock::GetMilliseconds();
		GetTimers().Process(m_FrameClock.GetDelta());
		// A stop is seen only once per frame, and reading the stop signal resets it.
		if (m_bShutdown || m_StopSignal.IsSignalled())
			return false;
		m_NetSystem.Update();
		if (m_uiPlayerCount > 0)
			ProcessElements(now);
		OnProcess(m_FrameClock.GetInfo());
		RefreshQuerySnapshot();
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
		if (m_uiNextStreamTime < now)
		{
			m_uiNextStreamTime = now + m_Settings.m_usStreamInterval;
			for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
			{
				CNetMachine* pClient = m_Clients.Get(index);
				if (pClient && pClient->IsJoined())
					ManageElements(pClient);
			}
			m_pNetObjectMgr->RepairSyncers();
		}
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

	void CBaseServer::HandleSync(CNetMachine* pClient, Stream* pStream)
	{
		if (!m_pNetObjectMgr)
			return;
		// The sender hears the current state of everything else it has at once.
		if (m_pNetObjectMgr->HandleSync(pClient, pStream) && m_Settings.m_SyncMethod == SYNCMETHOD_REPLAY)
			SendSync(pClient);
	}
}
