#include "Engine/TARArchive.h"

#include <algorithm>
#include <cstring>

#include "Engine/PathKey.h"
#include "Engine/RecordStream.h"

namespace Vantor3D
{
	namespace
	{
		// Header fields used: offset and length in the 512-byte block.
		constexpr size_t kNameOffset = 0, kNameLength = 100;
		constexpr size_t kSizeOffset = 124, kSizeLength = 12;
		constexpr size_t kTimeOffset = 136, kTimeLength = 12;
		constexpr size_t kChecksumOffset = 148, kChecksumLength = 8;
		constexpr size_t kTypeOffset = 156;
		constexpr size_t kMagicOffset = 257;
		constexpr size_t kPrefixOffset = 345, kPrefixLength = 155;
		constexpr char kUstarMagic[6] = {'u', 's', 't', 'a', 'r', '\0'};

		constexpr char kTypeFile = '0';
		constexpr char kTypeDirectory = '5';

		// Octal text up to the first blank or NUL; digits are not checked, and the sum wraps
		// instead of overflowing, so any bytes give some value.
		uint64_t ParseOctal(const uint8_t* field, size_t length)
		{
			uint64_t value = 0;
			for (size_t i = 0; i < length && field[i] != ' ' && field[i] != '\0'; ++i)
				value = value * 8 + static_cast<uint64_t>(static_cast<int64_t>(field[i]) - '0');
			return value;
		}

		// Writers disagree on whether header bytes are summed as signed or unsigned; accept both.
		bool IsChecksumValid(const uint8_t (&block)[CTARArchive::kBlockSize])
		{
			uint64_t stored = ParseOctal(block + kChecksumOffset, kChecksumLength);
			uint64_t unsignedSum = 0;
			int64_t signedSum = 0;
			for (size_t i = 0; i < CTARArchive::kBlockSize; ++i)
			{
				bool inChecksum = i >= kChecksumOffset && i < kChecksumOffset + kChecksumLength;
				uint8_t byte = inChecksum ? ' ' : block[i];
				unsignedSum += byte;
				signedSum += static_cast<int8_t>(byte);
			}
			return stored == unsignedSum || static_cast<int64_t>(stored) == signedSum;
		}

		std::string_view FieldText(const uint8_t* field, size_t length)
		{
			const char* text = reinterpret_cast<const char*>(field);
			return std::string_view(text, strnlen(text, length));
		}

		std::string MemberName(const uint8_t (&block)[CTARArchive::kBlockSize])
		{
			std::string name;
			if (memcmp(block + kMagicOffset, kUstarMagic, sizeof(kUstarMagic)) == 0)
			{
				name = FieldText(block + kPrefixOffset, kPrefixLength);
				if (!name.empty())
					name += '/';
			}
			name += FieldText(block + kNameOffset, kNameLength);
			if (name.size() > CTARArchive::kMaximumNameLength)
				name.resize(CTARArchive::kMaximumNameLength);
			return name;
		}

		// The components of a path; empty ones (a leading, doubled or trailing "/") name nothing.
		std::vector<std::string_view> SplitPath(std::string_view path)
		{
			std::vector<std::string_view> components;
			while (!path.empty())
			{
				size_t slash = path.find('/');
				std::string_view component = path.substr(0, slash);
				if (!component.empty())
					components.push_back(component);
				if (slash == std::string_view::npos)
					break;
				path.remove_prefix(slash + 1);
			}
			return components;
		}
	}

	CTARArchive::CDirectoryEntry* CTARArchive::CDirectoryEntry::Find(std::string_view name) const
	{
		auto [first, last] = m_Children.equal_range(GetPathComponentKey(name));
		for (auto it = first; it != last; ++it)
		{
			if (it->second->GetName() == name)
				return it->second.get();
		}
		return nullptr;
	}

	CTARArchive::CDirectoryEntry* CTARArchive::CDirectoryEntry::Add(std::unique_ptr<CDirectoryEntry> pChild)
	{
		uint32_t key = GetPathComponentKey(pChild->GetName());
		return m_Children.emplace(key, std::move(pChild))->second.get();
	}

	CTARArchive::CTARArchive() : m_Root("", true)
	{
	}

	CTARArchive::~CTARArchive() = default;

	void CTARArchive::Clear()
	{
		m_pStream = nullptr;
		m_Entries.clear();
		m_Root = CDirectoryEntry("", true);
	}

	bool CTARArchive::Read(Strong<Stream> pStream)
	{
		Clear();
		if (!pStream)
			return false;
		// Member sizes are checked against the length, so a stream without one cannot be trusted.
		long length = pStream->GetLength();
		if (length < 0)
			return false;
		for (;;)
		{
			eHeader result = ReadHeader(*pStream, length);
			if (result == eHeader::INVALID)
			{
				Clear();
				return false;
			}
			if (result == eHeader::END)
				break;
		}
		m_pStream = std::move(pStream);
		BuildTree();
		return true;
	}

	CTARArchive::eHeader CTARArchive::ReadHeader(Stream& stream, long streamLength)
	{
		CRecordReader reader(&stream);
		uint8_t block[kBlockSize];
		if (!reader.Bytes(block, kBlockSize))
			return eHeader::END;
		if (std::all_of(std::begin(block), std::end(block), [](uint8_t byte) { return byte == 0; }))
			return eHeader::END;
		if (!IsChecksumValid(block))
			return eHeader::INVALID;

		long dataOffset = stream.Tell();
		if (dataOffset < 0 || dataOffset > streamLength)
			return eHeader::END;
		// A size the data cannot back ends the archive here instead of sending the reader far
		// past the end; that member is not kept, since its data is not all there.
		uint64_t size = ParseOctal(block + kSizeOffset, kSizeLength);
		if (size > reader.Remaining())
			return eHeader::END;

		char type = block[kTypeOffset] == '\0' ? kTypeFile : static_cast<char>(block[kTypeOffset]);
		if (type == kTypeFile || type == kTypeDirectory)
		{
			int64_t modifiedTime = static_cast<int64_t>(ParseOctal(block + kTimeOffset, kTimeLength));
			m_Entries.push_back({MemberName(block), type, dataOffset, static_cast<int64_t>(size), modifiedTime});
		}

		// Data is padded to whole blocks; an archive cut inside the padding still ends cleanly.
		uint64_t padding = (kBlockSize - size % kBlockSize) % kBlockSize;
		return reader.Skip(std::min<uint64_t>(size + padding, reader.Remaining())) ? eHeader::MEMBER : eHeader::END;
	}

	// Only files make tree nodes; their folders come into being because files lie in them.
	void CTARArchive::BuildTree()
	{
		for (size_t index = 0; index < m_Entries.size(); ++index)
		{
			if (m_Entries[index].type != kTypeFile)
				continue;
			std::vector<std::string_view> components = SplitPath(m_Entries[index].name);
			if (components.empty())
				continue;
			CDirectoryEntry* pDirectory = &m_Root;
			for (size_t i = 0; pDirectory && i + 1 < components.size(); ++i)
			{
				CDirectoryEntry* pChild = pDirectory->Find(components[i]);
				if (!pChild)
					pChild = pDirectory->Add(std::make_unique<CDirectoryEntry>(std::string(components[i]), true));
				// A member whose path runs through a file cannot be placed and is dropped.
				pDirectory = pChild->IsDirectory() ? pChild : nullptr;
			}
			// The first member of a path stays; a later one of the same path is ignored.
			if (!pDirectory || pDirectory->Find(components.back()))
				continue;
			pDirectory->Add(std::make_unique<CDirectoryEntry>(std::string(components.back()), false, index));
		}
	}

	const CTARArchive::CDirectoryEntry* CTARArchive::Find(const char* path) const
	{
		const CDirectoryEntry* pNode = &m_Root;
		for (std::string_view component : SplitPath(path))
		{
			pNode = pNode->IsDirectory() ? pNode->Find(component) : nullptr;
			if (!pNode)
				return nullptr;
		}
		return pNode;
	}

	Strong<Stream> CTARArchive::Open(const char* path, bool write)
	{
		if (write)
			return nullptr;
		const CDirectoryEntry* pNode = Find(path);
		if (!pNode || pNode->IsDirectory())
			return nullptr;
		const tEntry& entry = m_Entries[pNode->GetEntryIndex()];
		return Strong<Stream>::Adopt(new CStreamRangeStream(m_pStream, entry.dataOffset, entry.size));
	}

	Strong<Stream> CTARArchive::Create(const char*)
	{
		return nullptr;
	}

	bool CTARArchive::Exists(const char* path, bool files, bool directories)
	{
		const CDirectoryEntry* pNode = Find(path);
		if (!pNode)
			return false;
		return pNode->IsDirectory() ? directories : files;
	}

	bool CTARArchive::Enumerate(const char* path, CFileMgr::EnumerateCallback callback, void* pUser)
	{
		const CDirectoryEntry* pNode = Find(path);
		if (!pNode || !pNode->IsDirectory())
			return true;
		return pNode->ForEachChild([&](const CDirectoryEntry& child) {
			CFileMgr::tDirectoryEntry entry{path, child.GetName(), !child.IsDirectory(), child.IsDirectory()};
			return callback(entry, pUser);
		});
	}
}
