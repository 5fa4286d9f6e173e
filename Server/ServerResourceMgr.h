#pragma once

#include "Scripting/ResourceMgr.h"

namespace Vantor3D
{
	class CBaseServer;
	class CNetMachine;

	// The server's resource manager: client files are published for HTTP, and clients hear
	// which resources run, with their client scripts and file lists.
	class CServerResourceMgr : public CResourceMgr
	{
	public:
		explicit CServerResourceMgr(CBaseServer& server);
		~CServerResourceMgr() override;

		// Message 8 for one started resource, or message 9 for one that is not, to every client.
		void RefreshResourceState(CResource* pResource) override;
		// The server's game puts the map's elements into the world.
		bool LoadMap(CElementChunk* pMap, CResource* pResource) override;
		// Destroys every element the resource created (while the server has elements).
		void RemoveThingsAssociatedWithResource(CResource* pResource) override;
		// Message 8 with every started resource, to a client that has just become ready.
		void SendResourceList(CNetMachine* pClient);

	private:
		CBaseServer& m_Server;
	};
}
