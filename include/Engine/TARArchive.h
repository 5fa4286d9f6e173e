#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/FileSystem.h"

namespace Vantor3D
{
	// A read-only POSIX tar archive mounted as a file source. Names are case-sensitive.
	class CTARArchive : public CVirtualFileMgr
	{
	public:
		static constexpr size_t kBlockSize = 512;
		// Longest member name kept (a ustar prefix, "/" and name can reach 256).
		static constexpr size_t kMaximumNameLength = 255;

		// One member as its header announced it.
		struct tEntry
		{
			std::string name;
			char type;          // '0' file or '5' directory
			int64_t dataOffset; // position of the first data byte in the archive stream
			int64_t size;
			int64_t modifiedTime;
		};

		// A node of the directory tree: a directory, or a file pointing at its entry.
		class CDirectoryEntry
		{
		public:
			CDirectoryEntry(std::string name, bool directory, size_t entryIndex = 0)
				: m_Name(std::move(name)), m_bDirectory(directory), m_uiEntryIndex(entryIndex)
			{
			}

			const std::string& GetName() const { return m_Name; }
			bool IsDirectory() const { return m_bDirectory; }
			size_t GetEntryIndex() const { return m_uiEntryIndex; }

			CDirectoryEntry* Find(std::string_view name) const;
			// Adds a child; the caller has made sure the name is not taken.
			CDirectoryEntry* Add(std::unique_ptr<CDirectoryEntry> pChild);

			template<class Visitor>
			bool ForEachChild(Visitor visitor) const
			{
				for (const auto& [key, pChild] : m_Children)
				{
					if (!visitor(*pChild))
						return false;
				}
				return true;
			}

		private:
			std::string m_Name;
			bool m_bDirectory;
			size_t m_uiEntryIndex;
			// Keyed by the hash of the child's name; the names themselves settle a collision.
			std::multimap<uint32_t, std::unique_ptr<CDirectoryEntry>> m_Children;
		};

		CTARArchive();
		~CTARArchive() override;

		// Loads the archive from the stream's position. A header with a bad checksum rejects the
		// whole archive (false, nothing kept); data that ends early keeps the members before it.
		bool Read(Strong<Stream> pStream);

		// write true gives none: archives are read-only.
		Strong<Stream> Open(const char* path, bool write) override;
		// Always none: archives are read-only.
		Strong<Stream> Create(const char* path) override;
		bool Exists(const char* path, bool files, bool directories) override;
		bool Enumerate(const char* path, CFileMgr::EnumerateCallback callback, void* pUser) override;

		const std::vector<tEntry>& GetEntries() const { return m_Entries; }

	private:
		enum class eHeader
		{
			MEMBER,  // a header was read; the reader is past the member's data
			END,     // end of archive (zero block, short read, or data running past the end)
			INVALID, // the checksum does not match
		};

		eHeader ReadHeader(Stream& stream, long streamLength);
		void BuildTree();
		void Clear();
		// The node a path leads to (the root for an empty path), or null.
		const CDirectoryEntry* Find(const char* path) const;

		Strong<Stream> m_pStream;
		std::vector<tEntry> m_Entries;
		CDirectoryEntry m_Root;
	};
}
