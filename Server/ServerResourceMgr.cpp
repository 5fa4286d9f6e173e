/*
 * Links the generic resource manager to the server. Resource starts and stops go out to clients as
 * messages, and map loading is handed to the server. When a resource is removed, its network
 * handlers, pending HTTP requests and elements are removed with it.
 */
#include "ServerResourceMgr.h"

#include "BaseServer.h"
#include "Engine/BinaryStream.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	CServerResourceMgr::CServerResourceMgr(CBaseServer& server)
		: CResourceMgr(&server.GetScripting(), &server.GetCommands(), true), m_Server(server)
	{
		// Key binds learn which client pressed the key.
		GetKeyBinds().SetPassClient(true);
	}

	// Stopped here, while this manager's own part still runs for each stop.
	CServerResourceMgr::~CServerResourceMgr()
	{
		ClearAllResources();
	}

	void CServerResourceMgr::RefreshResourceState(CResource* pResource)
	{
		if (pResource->IsStarted())
		{
			Packet packet(SERVER_RESOURCE_INFORMATION);
			// A count of 1 keeps this message in the same form as the list SendResourceList sends,
			// so clients read a single format.
			CBinaryWriter(&packet).WriteUInt32(1);
			pResource->WriteClientInfo(&packet);
			// A null target sends to every client.
			m_Server.GetSessions().SendToClients(nullptr, packet);
			return;
		}
		Packet packet(SERVER_RESOURCE_STOPPED);
		// A stopped resource is named only by its key.
		CBinaryWriter(&packet).WriteUInt32(pResource->GetKey());
		m_Server.GetSessions().SendToClients(nullptr, packet);
	}

	bool CServerResourceMgr::LoadMap(CElementChunk* pMap, CResource* pResource)
	{
		return m_Server.LoadMap(pMap, pResource);
	}

	void CServerResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource)
	{
		m_Server.GetNetworkHandlers().RemoveHandlers(pResource);
		m_Server.GetHttpMgr().CancelRequests(pResource);
		CNetObjectMgr* pElements = m_Server.GetNetObjectMgr();
		if (!pElements)
			return;
		// Each slot is read again: destroying an element may take its children with it.
		for (size_t slot = 0; slot < CNetObjectMgr::kCapacity; ++slot)
		{
			CNetObject* pElement = pElements->GetAt(slot);
			if (pElement && pElement->GetResource() == pResource)
				pElements->DestroyObject(pElement, true, false);
		}
	}

	void CServerResourceMgr::SendResourceList(CNetMachine* pClient)
	{
		// Started resources are gathered first because their count has to be written before the
		// entries.
		std::vector<Strong<CResource>> started;
		for (const Strong<CResource>& pResource : GetResources())
		{
			if (pResource->IsStarted())
				started.push_back(pResource);
		}
		Packet packet(SERVER_RESOURCE_INFORMATION);
		CBinaryWriter(&packet).WriteUInt32(static_cast<uint32_t>(started.size()));
		for (const Strong<CResource>& pResource : started)
			pResource->WriteClientInfo(&packet);
		// Only pClient receives the list here.
		m_Server.GetSessions().SendToClients(pClient, packet);
	}
}
