#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/VantorStream.h"

namespace Vantor3D
{
	namespace CFileMgr
	{
		// What an enumeration reports for one entry of a directory.
		struct tDirectoryEntry
		{
			std::string directory; // the path that was enumerated
			std::string name;
			bool isFile = false;
			bool isDirectory = false;
		};

		// Returns false to stop the enumeration.
		using EnumerateCallback = bool (*)(const tDirectoryEntry& entry, void* pUser);

		// Creates (or truncates) a disk file for reading and writing, making its parent folders.
		FILE* Create(const char* diskPath);
	}

	// Every mountable source, and the virtual file system itself.
	class CVirtualFileMgr
	{
	public:
		virtual ~CVirtualFileMgr() = default;

		// write false opens for reading; true opens an existing file for reading and writing.
		virtual Strong<Stream> Open(const char* path, bool write) = 0;
		// Creates (or truncates) a file for reading and writing.
		virtual Strong<Stream> Create(const char* path) = 0;
		virtual bool Exists(const char* path, bool files, bool directories) = 0;
		// Calls the callback once per entry; false when the callback stopped it.
		virtual bool Enumerate(const char* path, CFileMgr::EnumerateCallback callback, void* pUser) = 0;
	};

	// A directory on disk.
	class CMountedPath : public CVirtualFileMgr
	{
	public:
		explicit CMountedPath(std::string root) : m_Root(std::move(root)) {}

		// Only regular files open: a folder would read as an empty file and a pipe would block.
		Strong<Stream> Open(const char* path, bool write) override;
		Strong<Stream> Create(const char* path) override;
		bool Exists(const char* path, bool files, bool directories) override;
		bool Enumerate(const char* path, CFileMgr::EnumerateCallback callback, void* pUser) override;

		const std::string& GetRoot() const { return m_Root; }
		// The root, a "/" unless the root already ends in one, and the path without one
		// leading "/"; with an empty root the path unchanged.
		std::string GetDiskPath(const char* path) const;

	private:
		std::string m_Root;
	};

	// One tree of "/"-separated paths assembled from mounted sources, searched in mount order.
	class CFileSystem : public CVirtualFileMgr
	{
	public:
		struct tMountPoint
		{
			std::string name;
			std::unique_ptr<CVirtualFileMgr> pSource;
			bool exclusive = false;
		};

		CFileSystem() = default;
		~CFileSystem() override;
		CFileSystem(const CFileSystem&) = delete;
		CFileSystem& operator=(const CFileSystem&) = delete;

		// With no name the source joins the root mounts; with a name (the empty name too) it
		// answers for paths whose first component is that name. The file system owns it.
		void Mount(std::unique_ptr<CVirtualFileMgr> pSource, const char* name = nullptr, bool exclusive = false);

		Strong<Stream> Open(const char* path, bool write) override;
		Strong<Stream> Create(const char* path) override;
		bool Exists(const char* path, bool files, bool directories) override;
		// Merges every source that has the directory; a name an earlier source reported is
		// not reported again, so earlier mounts shadow later ones.
		bool Enumerate(const char* path, CFileMgr::EnumerateCallback callback, void* pUser) override;

		// The disk folder behind the virtual root.
		bool ResolvePath(std::string& diskFolder);

	private:
		// One source a path is handed to, with the path that source sees.
		struct tRoute
		{
			CVirtualFileMgr* pSource;
			std::string path;
			bool exclusive;
		};

		// Named mounts matching the first component (in mount order), then the root mounts.
		std::vector<tRoute> Route(const char* path) const;
		template<class Result, class Operation>
		Result Dispatch(const char* path, Operation operation) const;

		std::vector<std::unique_ptr<CVirtualFileMgr>> m_RootMounts;
		// Keyed by the hash of the mount name; equal keys keep their mount order.
		std::multimap<uint32_t, tMountPoint> m_NamedMounts;
	};
}
