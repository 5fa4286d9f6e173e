/*
 * Keeps the resources in a table keyed by the CRC-32 key of their names, fills it by scanning
 * /resources, and loads, starts and drops them. A rescan first clears every resource's paths and
 * archive. It then walks the folders: bracketed group folders are entered recursively, plain
 * folders and .tar files become resources. When that walk succeeds, resources it did not see are
 * dropped, and then each meta file is read. Loops iterate over GetResources snapshots because
 * starts and stops run scripts that can change the table. The state, cleanup and map hooks do
 * nothing at this level.
 */
#include "Scripting/ResourceMgr.h"

#include <strings.h>

#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/Hash.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	namespace
	{
		constexpr const char* kResourcesFolder = "/resources";

		bool IsGroupFolder(const std::string& name)
		{
			// For example, "[race]" is a group folder. "[]" also counts, because only the length
			// and the two end characters are tested.
			return name.size() >= 2 && name.front() == '[' && name.back() == ']';
		}

		// The archive's resource name, or empty when the file is no .tar archive.
		std::string ArchiveResourceName(const std::string& fileName)
		{
			// For example, "race.tar" and "race.TAR" both give "race", "a.b.tar" gives "a.b", and
			// "race" or "race.zip" give an empty name.
			size_t dot = fileName.rfind('.');
			if (dot == std::string::npos || strcasecmp(fileName.c_str() + dot + 1, "tar") != 0)
				return std::string();
			return fileName.substr(0, dot);
		}

		// What one pass over /resources carries through the nested enumerations.
		struct tScan
		{
			// The scan state travels through Enumerate's void* user pointer because the callback
			// is a captureless lambda.
			CResourceMgr* pManager;
			std::unordered_set<uint32_t>* pFound;
			bool verbose;
			unsigned depth;
		};
	}

	CResourceMgr::CResourceMgr(CScripting* pScripting, CCommandHandlers* pCommands, bool server)
		: m_pScripting(pScripting), m_pCommands(pCommands), m_bServer(server)
	{
		m_Events.RegisterFunctions(pScripting);
		m_Timers.RegisterFunctions(pScripting);
		m_KeyBinds.RegisterFunctions(pScripting);
		m_Xml.RegisterFunctions(pScripting);
		RegisterFunctions();
		// The argument counts match the triggers: start passes only the resource, stop passes the
		// resource and the restarting flag. Source index 0 makes the resource the source of both
		// events.
		m_pResourceStartEvent = m_Events.CreateEventType("OnResourceStart", "Called when a resource starts", 1, true);
		m_pResourceStopEvent = m_Events.CreateEventType("OnResourceStop", "Called when a resource stops", 2, true);
		m_pResourceStartEvent->SetSourceIndex(0);
		m_pResourceStopEvent->SetSourceIndex(0);
		// consoleCommand runs restricted commands for the resources the configuration names.
		pCommands->SetResourcePrivilege([](CResource* pResource) { return pResource->IsPrivileged(); });
	}

	CResourceMgr::~CResourceMgr()
	{
		ClearAllResources();
	}

	// This is the table key: names that produce the same key share one entry.
	uint32_t CResourceMgr::GetResourceKey(const char* name)
	{
		return CRC32Hash::Key(name, true);
	}

	Strong<CResource> CResourceMgr::NewResource(const char* name)
	{
		return Strong<CResource>::Adopt(new CResource(this, name));
	}

	void CResourceMgr::RefreshResourceState(CResource*)
	{
	}

	void CResourceMgr::RemoveThingsAssociatedWithResource(CResource*)
	{
	}

	// Returning true lets every map script count as loaded at this level.
	bool CResourceMgr::LoadMap(CElementChunk*, CResource*)
	{
		return true;
	}

	CResource* CResourceMgr::FindResourceByName(const char* name) const
	{
		auto found = m_Resources.find(GetResourceKey(name));
		return found == m_Resources.end() ? nullptr : found->second.Get();
	}

	// Copies strong pointers, so the resources stay valid while callers stop them, even if they
	// leave the table.
	std::vector<Strong<CResource>> CResourceMgr::GetResources() const
	{
		std::vector<Strong<CResource>> resources;
		resources.reserve(m_Resources.size());
		for (const auto& [key, pResource] : m_Resources)
			resources.push_back(pResource);
		return resources;
	}

	void CResourceMgr::RefreshResources(bool verbose)
	{
		GetContext()->Log("Scanning resources...");
		for (const Strong<CResource>& pResource : GetResources())
		{
			// Paths are cleared so that only the resources the scan sees get paths back. The
			// archive is dropped so it is reopened from the new path.
			pResource->SetPaths(std::string(), std::string());
			pResource->DropArchive();
		}
		// Found names are compared by key: a folder renamed only in letter case is the same
		// resource, not one that went away.
		std::unordered_set<uint32_t> found;
		// Resources are only dropped when the scan completed; a failed enumeration keeps them all,
		// with cleared paths.
		if (ScanFolder(kResourcesFolder, 0, found, verbose))
		{
			for (const Strong<CResource>& pResource : GetResources())
			{
				if (!found.count(pResource->GetKey()))
					DropResource(pResource->GetKey(), verbose);
			}
		}
		LoadResources();
	}

	bool CResourceMgr::ScanFolder(const std::string& path, unsigned depth, std::unordered_set<uint32_t>& found,
		bool verbose)
	{
		tScan scan{this, &found, verbose, depth};
		auto discover = [](const CFileMgr::tDirectoryEntry& entry, void* pUser) {
			tScan& scan = *static_cast<tScan*>(pUser);
			// Dot entries are skipped, including hidden files and the current and parent folder
			// entries.
			if (entry.name.empty() || entry.name[0] == '.')
				return true;
			std::string path = entry.directory + "/" + entry.name;
			if (entry.isDirectory && IsGroupFolder(entry.name))
			{
				// Depth counts group nesting, starting at 0 for /resources. A group is entered
				// only while depth + 1 is below kMaximumGroupDepth, and deeper groups are silently
				// ignored.
				if (scan.depth + 1 < kMaximumGroupDepth)
					scan.pManager->ScanFolder(path, scan.depth + 1, *scan.pFound, scan.verbose);
			}
			else if (entry.isDirectory)
			{
				// The same name in two groups gives one key, so the entry enumerated later only
				// replaces the paths set by the earlier one.
				scan.pFound->insert(GetResourceKey(entry.name.c_str()));
				scan.pManager->EnsureLoadedResource(entry.name, path, std::string(), scan.verbose);
			}
			else if (entry.isFile)
			{
				std::string name = ArchiveResourceName(entry.name);
				if (!name.empty())
				{
					scan.pFound->insert(GetResourceKey(name.c_str()));
					scan.pManager->EnsureLoadedResource(name, std::string(), path, scan.verbose);
				}
			}
			return true;
		};
		// Without a file system nothing can be told about the resources: all of them stay.
		CFileSystem* pFileSystem = GetContext()->GetFileSystem();
		return pFileSystem && pFileSystem->Enumerate(path.c_str(), discover, &scan);
	}

	void CResourceMgr::EnsureLoadedResource(const std::string& name, std::string folderPath, std::string archivePath,
		bool verbose)
	{
		uint32_t key = GetResourceKey(name.c_str());
		auto found = m_Resources.find(key);
		if (found != m_Resources.end())
		{
			// An existing resource keeps its object, its state and its scripts; only its paths
			// change.
			found->second->SetPaths(std::move(folderPath), std::move(archivePath));
			return;
		}
		Strong<CResource> pResource = NewResource(name.c_str());
		pResource->SetPaths(std::move(folderPath), std::move(archivePath));
		m_Resources.emplace(key, std::move(pResource));
		if (verbose)
			GetContext()->Log("Found new resource %s", name.c_str());
	}

	void CResourceMgr::LoadResources()
	{
		Context* pContext = GetContext();
		pContext->Log("Loading resources...");
		for (const Strong<CResource>& pResource : GetResources())
		{
			// A stop event of an earlier resource may already have dropped it.
			if (FindResourceByName(pResource->GetName().c_str()) != pResource.Get() || pResource->LoadMeta())
				continue;
			pContext->LogWarn("Failed to load resource %s!", pResource->GetName().c_str());
			DropResource(pResource->GetKey(), false);
		}
		pContext->Log("%d resources in the resource cache", static_cast<int>(m_Resources.size()));
	}

	void CResourceMgr::DropResource(uint32_t key, bool verbose)
	{
		auto found = m_Resources.find(key);
		if (found == m_Resources.end())
			return;
		// The strong copy keeps the resource alive while Stop runs scripts that may erase it from
		// the table.
		Strong<CResource> pResource = found->second;
		if (verbose)
			GetContext()->Log("Removing resource %s", pResource->GetName().c_str());
		if (pResource->IsStarted())
			pResource->Stop(false);
		// The stop may have run scripts that changed the table; erase by key again.
		m_Resources.erase(key);
	}

	void CResourceMgr::ClearAllResources()
	{
		for (const Strong<CResource>& pResource : GetResources())
		{
			if (pResource->IsStarted())
				pResource->Stop(false);
		}
		// Every started resource has been stopped before the table releases its references;
		// garbage is collected afterwards.
		m_Resources.clear();
		m_pScripting->CollectGarbage();
	}

	// Returns the number of failures. For example, names {a, b, c} with b unknown log "2/3
	// Resources loaded, 1 failed" and return 1. A resource that is already started also fails,
	// because Start refuses it.
	size_t CResourceMgr::StartResources(const std::vector<std::string>& names)
	{
		Context* pContext = GetContext();
		pContext->Log("Starting resources...");
		size_t failed = 0;
		for (const std::string& name : names)
		{
			CResource* pResource = FindResourceByName(name.c_str());
			if (!pResource)
			{
				pContext->LogError("Error loading resource %s: resource not found!", name.c_str());
				++failed;
			}
			else if (!pResource->Start())
			{
				pContext->LogError("Error loading resource %s!", name.c_str());
				++failed;
			}
		}
		int attempted = static_cast<int>(names.size());
		pContext->LogMessage(failed ? LOGTYPE_WARN : LOGTYPE_INFO, "%i/%i Resources loaded, %i failed",
			attempted - static_cast<int>(failed), attempted, static_cast<int>(failed));
		return failed;
	}
}
