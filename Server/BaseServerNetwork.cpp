/*
 * Holds the host's network-facing methods: opening the game port, letting scripts refuse a
 * connecting peer, answering query datagrams, and rebuilding the query snapshot. Connection
 * attempts are logged with the peer's address text and passed to a script event that may refuse
 * them. The snapshot is built from the settings, the stored player count and the client slots.
 */
#include <algorithm>
#include <string>

#include "BaseServer.h"
#include "Engine/Context.h"
#include "Engine/Version.h"

namespace Vantor3D
{
	bool CBaseServer::StartNetwork()
	{
		m_NetSystem.SetMultithreaded(m_Settings.m_bMultithreaded);
		// Queries may arrive before the first frame refreshes the snapshot.
		RefreshQuerySnapshot();
		// A Listen failure is logged and stops start-up; the snapshot above is already filled
		// either way.
		if (!m_NetSystem.Listen(m_Settings.m_BindIP.c_str(), m_Settings.m_usPort))
		{
			GetContext()->LogError("Failed to start the server!");
			return false;
		}
		GetContext()->Log("Server is now listening on port %hu max players %d...", m_Settings.m_usPort, m_Settings.m_iMaxPlayers);
		return true;
	}

	bool CBaseServer::OnPlayerConnect(void* peer)
	{
		CIPAddress address;
		std::string text;
		// When the address cannot be read, the text stays empty, and the attempt is still logged
		// and passed to the event.
		if (m_NetSystem.GetIPAddress(peer, address))
			address.ToString(text);
		GetContext()->Log("CONNECT: %s is attempting to connect", text.c_str());
		CArgumentArray arguments(1);
		arguments.AddString(text.c_str(), text.size());
		// Starts false, so the connection is accepted unless a handler sets it.
		bool refused = false;
		m_pPlayerConnectEvent->Trigger(arguments, refused);
		return !refused;
	}

	bool CBaseServer::ReceiveDatagram(CNetSocket* pSocket)
	{
		return m_QueryHandler.HandleDatagram(pSocket);
	}

	void CBaseServer::RefreshQuerySnapshot()
	{
		m_QueryHandler.RefreshSnapshot([this](tQuerySnapshot& snapshot) {
			snapshot.m_ucGame = static_cast<uint8_t>(m_Settings.m_iGame);
			AssignQueryText(snapshot.m_ProductName, kProductName);
			snapshot.m_bPassword = !m_Settings.m_Password.empty();
			AssignQueryText(snapshot.m_ServerName, m_Settings.m_ServerName);
			AssignQueryText(snapshot.m_GameMode, m_Settings.m_GameMode);
			AssignQueryText(snapshot.m_MapName, m_Settings.m_MapName);
			// The stored player count, limited to kQueryCountLimit so it fits in one byte.
			snapshot.m_ucPlayers = static_cast<uint8_t>(std::min<uint64_t>(m_uiPlayerCount, kQueryCountLimit));
			snapshot.m_ucMaximumPlayers = static_cast<uint8_t>(std::clamp<int32_t>(m_Settings.m_iMaxPlayers, 0, kQueryCountLimit));
			// Every client in the slots completed its handshake, so the list and the player
			// count above agree; the console is no player.
			snapshot.m_Players.clear();
			for (int32_t slot = 0; slot < CNetMachines::kSlotCount; ++slot)
			{
				CNetMachine* pClient = m_Clients.Get(slot);
				if (!pClient || pClient->IsConsole())
					continue;
				tQueryPlayer& player = snapshot.m_Players.emplace_back();
				player.m_ucSlot = static_cast<uint8_t>(slot);
				AssignQueryText(player.m_Name, pClient->GetName());
			}
			const auto& rules = m_Rules.GetRules();
			// Only the first rules up to kQuerySnapshotEntryLimit are copied, each name and value
			// through AssignQueryText.
			snapshot.m_Rules.resize(std::min(rules.size(), kQuerySnapshotEntryLimit));
			for (size_t i = 0; i < snapshot.m_Rules.size(); ++i)
			{
				AssignQueryText(snapshot.m_Rules[i].m_Name, rules[i].first);
				AssignQueryText(snapshot.m_Rules[i].m_Value, rules[i].second);
			}
		});
	}
}
