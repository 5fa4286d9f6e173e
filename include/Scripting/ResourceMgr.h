#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "Engine/VantorReference.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/Resource.h"
#include "Scripting/TimerHandlers.h"
#include "Scripting/XmlInterface.h"

namespace Vantor3D
{
	class CCommandHandlers;
	class CElementChunk;
	class CScripting;
	class ReflectedClass;

	// Owns every known resource: finds them under /resources, reads their meta files, starts
	// the configured ones and lets the server tell clients which resources run.
	class CResourceMgr
	{
	public:
		// Group folders ("[name]") nest at most this deep, so a folder that links to itself
		// cannot recurse the scan forever.
		static constexpr unsigned kMaximumGroupDepth = 16;

		// The scripting host and the command registry are borrowed and outlive the manager; the
		// event, timer and key bind registries and the XML classes belong to it and register
		// their natives here. The
		// server's manager sets server: client files are measured and published for HTTP.
		CResourceMgr(CScripting* pScripting, CCommandHandlers* pCommands, bool server);
		virtual ~CResourceMgr();
		CResourceMgr(const CResourceMgr&) = delete;
		CResourceMgr& operator=(const CResourceMgr&) = delete;

		virtual Strong<CResource> NewResource(const char* name);
		// Tells clients whether the resource now runs (nothing here; the server's manager).
		virtual void RefreshResourceState(CResource* pResource);
		// Removes what the resource created in the game world (nothing here).
		virtual void RemoveThingsAssociatedWithResource(CResource* pResource);
		// Puts a server map of the resource into the world.
		virtual bool LoadMap(CElementChunk* pMap, CResource* pResource);

		// Case-insensitive; null when no resource has the name.
		CResource* FindResourceByName(const char* name) const;
		// Finds the resources on disk, drops those that went, and reads every meta file;
		// verbose also names each resource found or removed.
		void RefreshResources(bool verbose);
		void EnsureLoadedResource(const std::string& name, std::string folderPath, std::string archivePath, bool verbose);
		// Stops every started resource, drops them all and collects every engine's garbage.
		void ClearAllResources();
		// Starts the configured resources in order with the summary line; the number that
		// failed.
		size_t StartResources(const std::vector<std::string>& names);

		// The known resources in the manager's order.
		std::vector<Strong<CResource>> GetResources() const;
		CScripting* GetScripting() const { return m_pScripting; }
		CCommandHandlers* GetCommands() const { return m_pCommands; }
		ReflectedClass* GetResourceClass() const { return m_pResourceClass; }
		EventHandlers::CEventHandlers& GetEvents() { return m_Events; }
		TimerHandlers::CTimerHandlers& GetTimers() { return m_Timers; }
		KeyBinds::CKeyBinds& GetKeyBinds() { return m_KeyBinds; }
		// "OnResourceStart" (the resource; cancellable) and "OnResourceStop" (the resource and
		// whether it restarts; cancellable).
		EventHandlers::CEventType* GetResourceStartEvent() const { return m_pResourceStartEvent; }
		EventHandlers::CEventType* GetResourceStopEvent() const { return m_pResourceStopEvent; }
		bool IsServer() const { return m_bServer; }

		// The key a resource name is found by: the CRC-32 of the lower-cased name.
		static uint32_t GetResourceKey(const char* name);

	private:
		// Enumerates one folder of /resources (and the groups in it); false when the file
		// system could not enumerate it.
		bool ScanFolder(const std::string& path, unsigned depth, std::unordered_set<uint32_t>& found, bool verbose);
		void LoadResources();
		// Stops it (when started) and forgets it.
		void DropResource(uint32_t key, bool verbose);
		// The resource natives: thisResource, exportFunction, the file natives, the Resource
		// class, findResourceByName and getResources.
		void RegisterFunctions();

		CScripting* m_pScripting;
		CCommandHandlers* m_pCommands;
		bool m_bServer;
		// Outlive every resource: a resource that goes removes its handlers, timers and binds.
		EventHandlers::CEventHandlers m_Events;
		TimerHandlers::CTimerHandlers m_Timers;
		KeyBinds::CKeyBinds m_KeyBinds;
		CXmlInterface m_Xml;
		ReflectedClass* m_pResourceClass = nullptr;
		EventHandlers::CEventType* m_pResourceStartEvent = nullptr;
		EventHandlers::CEventType* m_pResourceStopEvent = nullptr;
		// Ordered by key, so every pass over the resources goes the same way.
		std::map<uint32_t, Strong<CResource>> m_Resources;
	};
}
