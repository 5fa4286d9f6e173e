// Reading a resource's meta file, publishing its client files and describing it to clients.
#include <strings.h>

#include <cstring>

#include "Engine/BinaryStream.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/FileSystem.h"
#include "Engine/Hash.h"
#include "Scripting/Resource.h"
#include "Scripting/ResourceMgr.h"

namespace Vantor3D
{
	namespace
	{
		// A meta file larger than this is refused before it is parsed: its tree would take a
		// multiple of its size in memory.
		constexpr long kMaximumMetaSize = 4 * 1024 * 1024;

		// strcasecmp makes attribute values case-insensitive, so "Server", "SERVER" and "server"
		// all match.
		bool Equals(const char* text, const char* expected)
		{
			return strcasecmp(text, expected) == 0;
		}

		// The children of the meta file's root of one kind, in document order.
		template<class Visitor>
		bool ForEachChild(const CElementChunk& root, const char* name, Visitor visit)
		{
			// Each search starts one past the index of the previous match, so children are visited
			// in order and none twice. The first visitor that returns false stops the walk, so one
			// bad element fails the whole kind.
			for (CElementChunk* pChild = FindChunk(&root, 0, name); pChild;
				 pChild = FindChunk(&root, pChild->GetIndex() + 1, name))
			{
				if (!visit(*pChild))
					return false;
			}
			return true;
		}

		// An unrecognised language is not refused here: the script is still stored as
		// SCRIPT_UNKNOWN, and RunServerScript later logs and fails it when it is a server script.
		eScriptKind KindOfLanguage(const char* language)
		{
			if (Equals(language, "lua"))
				return SCRIPT_LUA;
			if (Equals(language, "squirrel"))
				return SCRIPT_SQUIRREL;
			if (Equals(language, "javascript"))
				return SCRIPT_JAVASCRIPT;
			return SCRIPT_UNKNOWN;
		}

		// Meta files name files inside their own resource only: a path from the virtual root
		// would let a resource publish any server file (server.xml among them) to every client.
		bool IsOwnFile(const char* src)
		{
			return src[0] != '/';
		}

		// Reads the whole stream; false when it cannot be read completely.
		bool ReadWhole(Stream* pStream, uint64_t size, std::vector<uint8_t>& data)
		{
			// The resize comes first so data always has exactly size bytes. A size of 0 skips the
			// read and counts as success.
			data.resize(size);
			return size == 0 || pStream->Read(data.data(), size) == size;
		}
	}

	// Order matters. Dependencies are read before the lists are cleared, so a missing dependency
	// leaves the earlier scripts in place. Maps are read before scripts, so RunServerScripts runs
	// every server map before any server script. A failure after ClearScripts leaves the lists
	// only partly filled.
	bool CResource::LoadMeta()
	{
		Context* pContext = GetContext();
		Strong<Stream> pStream = OpenFile("meta.xml", false);
		std::unique_ptr<CElementChunk> pRoot;
		// A stream that cannot be opened, or is longer than 4 MiB, leaves pRoot null and takes the
		// same error path as a parse failure.
		if (pStream && pStream->GetLength() <= kMaximumMetaSize)
			pRoot = CElementChunk::Load(pStream);
		if (!pRoot)
		{
			pContext->LogError("unable to load meta.xml in resource %s!", m_Name.c_str());
			return false;
		}
		if (!ReadDependencies(*pRoot))
			return false;
		ClearScripts();
		if (!ReadMaps(*pRoot) || !ReadScripts(*pRoot) || !ReadClientFiles(*pRoot))
			return false;
		// Only the server copies client files into /htdocs.
		if (m_pManager->IsServer())
			UpdateHtDocs();
		return true;
	}

	bool CResource::ReadDependencies(const CElementChunk& root)
	{
		// The list is replaced on every read. A dependency must already be known to the manager,
		// which is why LoadResources reads the meta files only after the whole folder scan.
		m_Dependencies.clear();
		return ForEachChild(root, "dependency", [this](const CElementChunk& element) {
			const char* src = element.Attribute("src");
			if (!src || !m_pManager->FindResourceByName(src))
			{
				GetContext()->LogWarn("Unable to find dependency %s for resource %s!", src ? src : "", m_Name.c_str());
				return false;
			}
			m_Dependencies.emplace_back(src);
			return true;
		});
	}

	bool CResource::ReadMaps(const CElementChunk& root)
	{
		Context* pContext = GetContext();
		// Each branch that logs an error falls through to return false, which stops at the first
		// bad map element.
		return ForEachChild(root, "map", [&](const CElementChunk& element) {
			const char* src = element.Attribute("src");
			const char* type = element.Attribute("type");
			if (!src)
				pContext->LogError("src attribute missing on map element in resource %s!", m_Name.c_str());
			else if (!type)
				pContext->LogError("type attribute missing on map element in resource %s!", m_Name.c_str());
			else if (!Equals(type, "server") && !Equals(type, "client"))
				pContext->LogError("invalid type in resource %s!", m_Name.c_str());
			else
			{
				CScript map;
				map.m_eKind = SCRIPT_MAP;
				// m_Path is the folder-prefixed path, used as the chunk name for DoFile and sent
				// to clients. The data itself is read through the resource-relative src.
				map.m_Path = ScriptPath(src);
				if (!ReadScriptData(src, "map", map.m_Data))
					return false;
				(Equals(type, "server") ? m_ServerScripts : m_ClientScripts).push_back(std::move(map));
				return true;
			}
			return false;
		});
	}

	bool CResource::ReadScripts(const CElementChunk& root)
	{
		Context* pContext = GetContext();
		return ForEachChild(root, "script", [&](const CElementChunk& element) {
			const char* src = element.Attribute("src");
			const char* type = element.Attribute("type");
			const char* language = element.Attribute("language");
			if (!src)
				pContext->LogError("src attribute missing on script element in resource %s!", m_Name.c_str());
			else if (!type)
				pContext->LogError("type attribute missing on script element in resource %s!", m_Name.c_str());
			else if (!language)
				pContext->LogError("language attribute missing on script element in resource %s!", m_Name.c_str());
			else if (!Equals(type, "server") && !Equals(type, "client"))
				pContext->LogError("invalid type in resource %s!", m_Name.c_str());
			else
			{
				CScript script;
				// The kind comes only from the language attribute. The file extension is never
				// looked at.
				script.m_eKind = KindOfLanguage(language);
				script.m_Path = ScriptPath(src);
				if (!ReadScriptData(src, "script", script.m_Data))
					return false;
				(Equals(type, "server") ? m_ServerScripts : m_ClientScripts).push_back(std::move(script));
				return true;
			}
			return false;
		});
	}

	bool CResource::ReadClientFiles(const CElementChunk& root)
	{
		Context* pContext = GetContext();
		return ForEachChild(root, "file", [&](const CElementChunk& element) {
			const char* src = element.Attribute("src");
			const char* type = element.Attribute("type");
			if (!src || !type)
			{
				pContext->LogError("src or type attribute missing on file element in resource %s!", m_Name.c_str());
				return false;
			}
			// The stream is checked before the type, so a missing file is reported even when its
			// type is also wrong.
			Strong<Stream> pStream = IsOwnFile(src) ? OpenFile(src, false) : nullptr;
			if (!pStream)
			{
				pContext->LogError("unable to load file %s in resource %s!", src, m_Name.c_str());
				return false;
			}
			if (!Equals(type, "client"))
			{
				pContext->LogError("invalid type in resource %s!", m_Name.c_str());
				return false;
			}
			CClientFile file;
			// strnlen caps the stored path at kMaximumClientFilePath characters, so a longer src
			// is truncated, and the hashed name is made from the truncated path.
			file.m_Path.assign(src, strnlen(src, kMaximumClientFilePath));
			file.m_HashedName = HashedFileName(file.m_Path.c_str());
			// On a client the size and checksum keep whatever values CClientFile starts with.
			if (m_pManager->IsServer() && !MeasureClientFile(file, pStream))
				return false;
			m_ClientFiles.push_back(std::move(file));
			return true;
		});
	}

	// Size and CRC-32, read in blocks so a large file never sits in memory whole.
	bool CResource::MeasureClientFile(CClientFile& file, Stream* pStream)
	{
		std::vector<uint8_t> block(kCopyBlockSize);
		CRC32Hash checksum;
		uint64_t size = 0;
		// The loop ends when Read returns 0. The file is read to the end before the size limit is
		// checked.
		while (size_t read = pStream->Read(block.data(), block.size()))
		{
			checksum.AddData(block.data(), read);
			size += read;
		}
		if (size > kMaximumClientFileSize)
		{
			GetContext()->LogError("unable to load file %s in resource %s!", file.m_Path.c_str(), m_Name.c_str());
			return false;
		}
		file.m_uiSize = size;
		file.m_uiChecksum = checksum.GetKey();
		return true;
	}

	bool CResource::ReadScriptData(const char* src, const char* kind, std::vector<uint8_t>& data)
	{
		Context* pContext = GetContext();
		Strong<Stream> pStream = IsOwnFile(src) ? OpenFile(src, false) : nullptr;
		if (!pStream)
		{
			pContext->LogError("unable to load %s %s in resource %s!", kind, src, m_Name.c_str());
			return false;
		}
		// GetLength returns a long; a negative value is refused along with anything over
		// kMaximumScriptSize.
		long length = pStream->GetLength();
		if (length < 0 || static_cast<uint64_t>(length) > kMaximumScriptSize ||
			!ReadWhole(pStream, static_cast<uint64_t>(length), data))
		{
			pContext->LogError("unable to read %s %s in resource %s!", kind, src, m_Name.c_str());
			return false;
		}
		return true;
	}

	std::string CResource::ScriptPath(const char* src) const
	{
		// For example, the folder "/resources/race" and src "main.lua" give
		// "/resources/race/main.lua", and "/resources/race/" gives the same path with no doubled
		// slash. An archive resource has an empty folder path, so its path is plain "main.lua".
		if (m_FolderPath.empty())
			return src;
		char last = m_FolderPath.back();
		return m_FolderPath + (last == '/' || last == '\\' ? "" : "/") + src;
	}

	void CResource::ClearScripts()
	{
		m_ServerScripts.clear();
		m_ClientScripts.clear();
		m_ClientFiles.clear();
	}

	// A file that cannot be created or read is skipped: clients then fail its checksum.
	void CResource::UpdateHtDocs()
	{
		CFileSystem* pFileSystem = GetContext()->GetFileSystem();
		if (!pFileSystem)
			return;
		std::vector<uint8_t> block(kCopyBlockSize);
		for (const CClientFile& file : m_ClientFiles)
		{
			Strong<Stream> pSource = OpenFile(file.m_Path.c_str(), false);
			// The target is named by the hashed name under the resource's own folder, so the same
			// relative path in two resources cannot collide.
			std::string target = "/htdocs/resources/" + m_Name + "/" + file.m_HashedName;
			Strong<Stream> pTarget = pSource ? pFileSystem->Create(target.c_str()) : nullptr;
			if (!pTarget)
				continue;
			// A short write breaks off the copy and leaves a partial target file.
			while (size_t read = pSource->Read(block.data(), block.size()))
			{
				if (pTarget->Write(block.data(), read) != read)
					break;
			}
		}
	}

	// The layout is: name, client script count, then for each script a kind byte, its path, a
	// 32-bit length and its bytes; then the file count, and for each file its path, hashed name,
	// 32-bit size and checksum. The && chain writes nothing more after the first failed write.
	bool CResource::WriteClientInfo(Stream* pStream) const
	{
		CBinaryWriter writer(pStream);
		bool written = writer.WriteString(m_Name) && writer.WriteUInt32(static_cast<uint32_t>(m_ClientScripts.size()));
		for (const CScript& script : m_ClientScripts)
		{
			written = written && writer.WriteUInt8(static_cast<uint8_t>(script.m_eKind)) &&
				writer.WriteString(script.m_Path) && writer.WriteUInt32(static_cast<uint32_t>(script.m_Data.size())) &&
				writer.Write(script.m_Data.data(), script.m_Data.size());
		}
		written = written && writer.WriteUInt32(static_cast<uint32_t>(m_ClientFiles.size()));
		for (const CClientFile& file : m_ClientFiles)
		{
			written = written && writer.WriteString(file.m_Path) && writer.WriteString(file.m_HashedName) &&
				writer.WriteUInt32(static_cast<uint32_t>(file.m_uiSize)) && writer.WriteUInt32(file.m_uiChecksum);
		}
		return written;
	}
}
