/*
 * Presents mounted disk folders as one virtual file tree. A source mounts either at the root or
 * under a name matched against a path's first component. Route lists the sources for a path: named
 * matches first in mount order, then every root mount with the full path. Open, Create and Exists
 * try those sources in turn until one succeeds or an exclusive mount answers, while Enumerate
 * merges their listings and reports each name once.
 */
#include "Engine/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <unordered_set>

#include "Engine/PathKey.h"

namespace Vantor3D
{
	namespace
	{
		constexpr mode_t kFolderMode = 0755;

		bool IsFolder(const std::string& diskPath)
		{
			struct stat info
			{
			};
			return stat(diskPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
		}

		// State of one merged enumeration across the mounted sources.
		struct tMergedEnumeration
		{
			std::string directory; // the virtual path the caller asked for
			std::unordered_set<std::string> reported;
			CFileMgr::EnumerateCallback callback;
			void* pUser;
		};

		bool ReportMergedEntry(const CFileMgr::tDirectoryEntry& entry, void* pUser)
		{
			auto* pMerge = static_cast<tMergedEnumeration*>(pUser);
			// The first source to report a name wins, and later duplicates are skipped without
			// stopping the listing. The entry's directory is replaced by the virtual path the
			// caller asked for.
			if (!pMerge->reported.insert(entry.name).second)
				return true;
			CFileMgr::tDirectoryEntry virtualEntry = entry;
			virtualEntry.directory = pMerge->directory;
			return pMerge->callback(virtualEntry, pMerge->pUser);
		}
	}

	FILE* CFileMgr::Create(const char* diskPath)
	{
		// Every folder on the way is made; one that exists or cannot be made is left to fopen.
		std::string path = diskPath;
		// The loop starts at 1 so a leading '/' does not ask for an empty folder. Example:
		// "a/b/c.txt" makes "a" and "a/b", then fopen creates or truncates the file.
		for (size_t i = 1; i < path.size(); ++i)
		{
			if (path[i] == '/')
				mkdir(path.substr(0, i).c_str(), kFolderMode);
		}
		return fopen(diskPath, "wb+");
	}

	std::string CMountedPath::GetDiskPath(const char* path) const
	{
		if (m_Root.empty())
			return path;
		std::string diskPath = m_Root;
		if (diskPath.back() != '/' && diskPath.back() != '\\')
			diskPath += '/';
		// Example: root "data" and path "/maps/x" give "data/maps/x".
		diskPath += path[0] == '/' ? path + 1 : path;
		return diskPath;
	}

	Strong<Stream> CMountedPath::Open(const char* path, bool write)
	{
		std::string diskPath = GetDiskPath(path);
		// Non-blocking so that opening a named pipe cannot stall the caller before the type check.
		int descriptor = open(diskPath.c_str(), (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
		if (descriptor < 0)
			return nullptr;
		struct stat info
		{
		};
		// Folders, pipes and devices are refused; only regular files open.
		if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
		{
			close(descriptor);
			return nullptr;
		}
		// Blocking mode is restored so later reads wait for data as usual. Once fdopen succeeds,
		// the FILE owns the descriptor.
		fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
		FILE* pFile = fdopen(descriptor, write ? "r+b" : "rb");
		if (!pFile)
		{
			close(descriptor);
			return nullptr;
		}
		return Strong<Stream>::Adopt(new CStandardStream(pFile));
	}

	Strong<Stream> CMountedPath::Create(const char* path)
	{
		FILE* pFile = CFileMgr::Create(GetDiskPath(path).c_str());
		if (!pFile)
			return nullptr;
		return Strong<Stream>::Adopt(new CStandardStream(pFile));
	}

	bool CMountedPath::Exists(const char* path, bool files, bool directories)
	{
		struct stat info
		{
		};
		if (stat(GetDiskPath(path).c_str(), &info) != 0)
			return false;
		// With both flags false the result is always false.
		return (files && S_ISREG(info.st_mode)) || (directories && S_ISDIR(info.st_mode));
	}

	bool CMountedPath::Enumerate(const char* path, CFileMgr::EnumerateCallback callback, void* pUser)
	{
		std::string diskPath = GetDiskPath(path);
		std::unique_ptr<DIR, int (*)(DIR*)> pFolder(opendir(diskPath.c_str()), closedir);
		// A folder that cannot be opened lists as empty rather than failing.
		if (!pFolder)
			return true;
		if (!diskPath.empty() && diskPath.back() != '/')
			diskPath += '/';
		while (dirent* pEntry = readdir(pFolder.get()))
		{
			if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0)
				continue;
			struct stat info
			{
			};
			if (stat((diskPath + pEntry->d_name).c_str(), &info) != 0)
				continue;
			CFileMgr::tDirectoryEntry entry{path, pEntry->d_name, S_ISREG(info.st_mode), S_ISDIR(info.st_mode)};
			// A callback that returns false stops the listing and makes the result false.
			if (!callback(entry, pUser))
				return false;
		}
		return true;
	}

	CFileSystem::~CFileSystem() = default;

	void CFileSystem::Mount(std::unique_ptr<CVirtualFileMgr> pSource, const char* name, bool exclusive)
	{
		if (!pSource)
			return;
		// A null name mounts the source at the root, where every path is tried.
		if (!name)
		{
			m_RootMounts.push_back(std::move(pSource));
			return;
		}
		// A multimap inserts after the equal keys, so matches stay in mount order.
		m_NamedMounts.emplace(GetPathComponentKey(name), tMountPoint{name, std::move(pSource), exclusive});
	}

	std::vector<CFileSystem::tRoute> CFileSystem::Route(const char* path) const
	{
		std::vector<tRoute> routes;
		if (!path)
			return routes;
		const char* relative = path[0] == '/' ? path + 1 : path;
		const char* slash = strchr(relative, '/');
		std::string_view component = slash ? std::string_view(relative, slash - relative) : std::string_view(relative);
		auto [first, last] = m_NamedMounts.equal_range(GetPathComponentKey(component));
		for (auto it = first; it != last; ++it)
		{
			// Only mounts whose name equals the component exactly are taken from the key's
			// matches. Example: "/maps/town.xml" gives "/town.xml" to a mount named "maps" and
			// "/maps/town.xml" to each root mount.
			if (it->second.name == component)
				routes.push_back({it->second.pSource.get(), slash ? slash : "", it->second.exclusive});
		}
		std::string rootPath = std::string("/") + relative;
		for (const auto& pMount : m_RootMounts)
			routes.push_back({pMount.get(), rootPath, false});
		return routes;
	}

	// The first source that succeeds answers; a failing exclusive mount ends the search.
	template<class Result, class Operation>
	Result CFileSystem::Dispatch(const char* path, Operation operation) const
	{
		for (const tRoute& route : Route(path))
		{
			Result result = operation(*route.pSource, route.path.c_str());
			// Result must test true on success. When no source answers, a default-constructed
			// Result (a null stream or false) is returned.
			if (result || route.exclusive)
				return result;
		}
		return Result{};
	}

	Strong<Stream> CFileSystem::Open(const char* path, bool write)
	{
		return Dispatch<Strong<Stream>>(path,
			[write](CVirtualFileMgr& source, const char* sourcePath) { return source.Open(sourcePath, write); });
	}

	Strong<Stream> CFileSystem::Create(const char* path)
	{
		return Dispatch<Strong<Stream>>(path,
			[](CVirtualFileMgr& source, const char* sourcePath) { return source.Create(sourcePath); });
	}

	bool CFileSystem::Exists(const char* path, bool files, bool directories)
	{
		return Dispatch<bool>(path, [files, directories](CVirtualFileMgr& source, const char* sourcePath) {
			return source.Exists(sourcePath, files, directories);
		});
	}

	bool CFileSystem::Enumerate(const char* path, CFileMgr::EnumerateCallback callback, void* pUser)
	{
		tMergedEnumeration merge{path ? path : "", {}, callback, pUser};
		for (const tRoute& route : Route(path))
		{
			if (!route.pSource->Enumerate(route.path.c_str(), ReportMergedEntry, &merge))
				return false;
			// An exclusive mount ends the listing even when it reported nothing, which hides the
			// root mounts. Named mounts come first, so their names shadow root entries with the
			// same name.
			if (route.exclusive)
				return true;
		}
		return true;
	}

	bool CFileSystem::ResolvePath(std::string& diskFolder)
	{
		// A mount with an empty name that is a disk folder wins, and its root is returned as it
		// is. Otherwise the first root mount whose root is an existing folder is used, with '/'
		// appended. On false, diskFolder is left unchanged.
		auto [first, last] = m_NamedMounts.equal_range(GetPathComponentKey(""));
		for (auto it = first; it != last; ++it)
		{
			auto* pMountedPath = dynamic_cast<CMountedPath*>(it->second.pSource.get());
			if (it->second.name.empty() && pMountedPath)
			{
				diskFolder = pMountedPath->GetRoot();
				return true;
			}
		}
		for (const auto& pMount : m_RootMounts)
		{
			auto* pMountedPath = dynamic_cast<CMountedPath*>(pMount.get());
			if (pMountedPath && IsFolder(pMountedPath->GetRoot()))
			{
				diskFolder = pMountedPath->GetRoot() + "/";
				return true;
			}
		}
		return false;
	}
}
