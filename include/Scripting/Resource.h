#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Argument.h"
#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CResourceMgr;
	class CScriptEnvironment;
	class CTARArchive;
	class Stream;
	struct tResourceFiles;

	// What a script or map entry of a meta file holds.
	enum eScriptKind : uint32_t
	{
		SCRIPT_UNKNOWN = 0, // a language the server does not have: it loads, but the start fails
		SCRIPT_LUA = 1,
		SCRIPT_SQUIRREL = 2,
		SCRIPT_JAVASCRIPT = 3,
		SCRIPT_MAP = 4,
	};

	// One script or map declared in a meta file, read whole when the meta file is read.
	struct CScript
	{
		eScriptKind m_eKind = SCRIPT_UNKNOWN;
		std::string m_Path; // the folder path, "/" and src; src alone in an archive
		std::vector<uint8_t> m_Data;
	};

	// One file offered to clients over HTTP under its hashed name.
	struct CClientFile
	{
		std::string m_Path;       // the src attribute
		std::string m_HashedName; // 64 upper-case hexadecimal digits
		uint64_t m_uiSize = 0;
		uint32_t m_uiChecksum = 0; // CRC-32 of the content
	};

	// A unit of deployed behaviour: a folder or a .tar archive under /resources with a meta
	// file, server scripts run in one environment per language while it is started, and the
	// client scripts and files that clients are offered.
	class CResource : public CBaseObject
	{
	public:
		// Script sources and maps larger than this are refused: they are held in memory and
		// client scripts travel inside one message to every joining client.
		static constexpr uint64_t kMaximumScriptSize = 16 * 1024 * 1024;
		// Client files are announced with 32-bit sizes.
		static constexpr uint64_t kMaximumClientFileSize = UINT32_MAX;
		// The longest src path a client file is announced with; longer ones are cut.
		static constexpr size_t kMaximumClientFilePath = 255;
		// Files are hashed and copied in blocks of this size.
		static constexpr size_t kCopyBlockSize = 1048576;

		CResource(CResourceMgr* pManager, std::string name);
		~CResource() override;

		virtual bool Start();
		bool Stop(bool restarting);
		bool Restart();

		// Reading: "/..." from the virtual root, else the archive first, then the folder.
		// Writing: an existing file of the resource's own folder. Paths with ".." fail.
		Strong<Stream> OpenFile(const char* path, bool write);
		// A new (or truncated) file in the resource's own folder; never in an archive.
		Strong<Stream> CreateFile(const char* path);
		bool FileExists(const char* path, bool files, bool directories);
		// Loads the archive of an archive resource on first use; false when it cannot be read.
		bool LoadFileSystem();
		// Drops the loaded archive; the next file access reads it again.
		void DropArchive();

		// Reads the meta file: dependencies, server and client scripts and maps, client files;
		// on the server also the files' sizes and checksums and the copies for the HTTP
		// server. False (the reason logged) when the resource cannot be loaded.
		bool LoadMeta();
		void ClearScripts();
		// Copies every client file to /htdocs/resources/<name>/<hashed name>.
		void UpdateHtDocs();
		// The record clients receive in the resource information message.
		bool WriteClientInfo(Stream* pStream) const;

		const std::string& GetName() const { return m_Name; }
		uint32_t GetKey() const { return m_uiKey; }
		CResourceMgr* GetManager() const { return m_pManager; }
		bool IsStarted() const;
		bool IsStarting() const { return m_bStarting; }
		bool IsPrivileged() const { return m_bPrivileged; }
		void SetPrivileged(bool privileged) { m_bPrivileged = privileged; }

		const std::string& GetFolderPath() const { return m_FolderPath; }
		const std::string& GetArchivePath() const { return m_ArchivePath; }
		void SetPaths(std::string folderPath, std::string archivePath);

		// The names of the resources that start first, in meta order.
		const std::vector<std::string>& GetDependencies() const { return m_Dependencies; }
		const std::vector<CScript>& GetServerScripts() const { return m_ServerScripts; }
		const std::vector<CScript>& GetClientScripts() const { return m_ClientScripts; }
		const std::vector<CClientFile>& GetClientFiles() const { return m_ClientFiles; }
		CArgumentMap* GetExports() const { return m_pExports; }
		// The environment of a script engine while started, or null.
		CScriptEnvironment* GetEnvironment(uint32_t engineId) const;
		// Counter ticks its environments' code has run since it started, when the scripting
		// host measures it.
		uint64_t GetScriptRunTime() const;

	private:
		// One environment per script engine, in the order the engines are tried.
		static constexpr size_t kEngineCount = 3;
		static const uint32_t s_EngineIds[kEngineCount];

		bool StartDependencies();
		void CreateEnvironments();
		bool RunServerScripts();
		bool RunServerScript(const CScript& script);
		// The start failed: undo whatever was created.
		bool FailStart();
		// Everything the resource's scripts registered and created goes.
		void RemoveEverythingCreated();
		void DestroyEnvironments();
		// Where file operations look; false when an archive cannot be read.
		bool GetFiles(tResourceFiles& files);

		// The meta file's parts, in the order they are processed.
		bool ReadDependencies(const class CElementChunk& root);
		bool ReadMaps(const class CElementChunk& root);
		bool ReadScripts(const class CElementChunk& root);
		bool ReadClientFiles(const class CElementChunk& root);
		// The whole file for a script or map entry; logs with the entry's kind on failure.
		bool ReadScriptData(const char* src, const char* kind, std::vector<uint8_t>& data);
		std::string ScriptPath(const char* src) const;
		bool MeasureClientFile(CClientFile& file, Stream* pStream);

		CResourceMgr* m_pManager;
		std::string m_Name;
		uint32_t m_uiKey;
		Strong<CScriptEnvironment> m_rgEnvironments[kEngineCount];
		// Kept by name and found again at each start, so a dependency dropped by a refresh is
		// never reached through a stale pointer.
		std::vector<std::string> m_Dependencies;
		std::vector<CScript> m_ServerScripts;
		std::vector<CScript> m_ClientScripts;
		std::vector<CClientFile> m_ClientFiles;
		bool m_bPrivileged = false;
		bool m_bStarting = false;
		// While Stop runs: a stop or restart asked for meanwhile is refused.
		bool m_bStopping = false;
		std::string m_FolderPath;
		std::string m_ArchivePath;
		std::unique_ptr<CTARArchive> m_pArchive;
		Strong<CArgumentMap> m_pExports = Strong<CArgumentMap>::Adopt(new CArgumentMap());
	};
}
