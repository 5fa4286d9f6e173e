/*
 * Implements a keyed map argument whose entries own their values. Set refuses null values and
 * replaces the value of an existing key, so the map never holds a null. Sizing, writing and
 * reading share one layout: a 7-bit entry count, then for each entry a type byte, a
 * length-prefixed key and the value's payload. Every pass bounds nesting by depth, and reading
 * rebuilds the entries through Set after giving each value the map's resolver. Entries appear on
 * the wire in m_Entries' iteration order.
 */
#include "ArgumentCodec.h"
#include "Engine/Argument.h"
#include "Engine/BinaryStream.h"
#include "Engine/Context.h"

namespace Vantor3D
{
	namespace
	{
		// The least an encoded entry takes: its code byte and an empty key.
		constexpr size_t kMinimumEntryBytes = 2;
	}

	CArgumentMap::CArgumentMap(size_t bucketCount) : CArgumentContainer(ARGUMENT_MAP), m_Entries(bucketCount)
	{
	}

	CArgument* CArgumentMap::Get(std::string_view key) const
	{
		auto entry = m_Entries.find(key);
		// Returns a borrowed pointer that the map keeps owning; a missing key gives nullptr.
		return entry != m_Entries.end() ? entry->second.Get() : nullptr;
	}

	void CArgumentMap::Set(std::string_view key, Strong<CArgument> pValue)
	{
		VANTOR_ASSERT(pValue);
		if (!pValue)
			return;
		auto entry = m_Entries.find(key);
		// The key is copied into a std::string only when a new entry is made; an existing entry
		// keeps its stored key.
		if (entry == m_Entries.end())
			m_Entries.emplace(std::string(key), std::move(pValue));
		else if (entry->second.Get() != pValue.Get())
			entry->second = std::move(pValue);
	}

	bool CArgumentMap::Remove(std::string_view key)
	{
		auto entry = m_Entries.find(key);
		if (entry == m_Entries.end())
			return false;
		m_Entries.erase(entry);
		return true;
	}

	void CArgumentMap::Clear()
	{
		m_Entries.clear();
	}

	Strong<CArgumentMap> CArgumentMap::CloneMap() const
	{
		// Uses the current entry count as the clone's bucket count.
		Strong<CArgumentMap> pClone = Strong<CArgumentMap>::Adopt(new CArgumentMap(m_Entries.size()));
		pClone->SetResolver(GetResolver());
		for (const auto& [key, pValue] : m_Entries)
			pClone->Set(key, CloneElement(pValue, GetResolver()));
		return pClone;
	}

	Strong<CArgument> CArgumentMap::Clone() const
	{
		return CloneMap();
	}

	bool CArgumentMap::GetSizeAtDepth(size_t& size, unsigned depth) const
	{
		if (depth >= kMaximumArgumentDepth || m_Entries.size() > UINT32_MAX)
			return false;
		// For example, one entry with key "hp" and a 4-byte value gives 1 count byte + 1 type byte
		// + 1 key-length byte + 2 key bytes + 4 = 9.
		size_t total = Get7BitEncodedSize(static_cast<uint32_t>(m_Entries.size()));
		for (const auto& [key, pValue] : m_Entries)
		{
			size_t valueSize;
			if (key.size() > UINT32_MAX || !GetElementSize(pValue, valueSize, depth + 1))
				return false;
			total += 1 + Get7BitEncodedSize(static_cast<uint32_t>(key.size())) + key.size() + valueSize;
		}
		size = total;
		return true;
	}

	// Each entry: code byte, key, payload.
	bool CArgumentMap::WriteAtDepth(Stream* pStream, unsigned depth) const
	{
		if (depth >= kMaximumArgumentDepth || m_Entries.size() > UINT32_MAX)
			return false;
		CBinaryWriter writer(pStream);
		if (!writer.Write7BitEncodedInt(static_cast<uint32_t>(m_Entries.size())))
			return false;
		for (const auto& [key, pValue] : m_Entries)
		{
			if (!writer.WriteUInt8(pValue->GetType()) || !writer.WriteString(key) ||
				!WriteElement(pValue, pStream, depth + 1))
				return false;
		}
		return true;
	}

	bool CArgumentMap::ReadAtDepth(Stream* pStream, unsigned depth, tArgumentBudget& budget)
	{
		if (depth >= kMaximumArgumentDepth)
			return false;
		Clear();
		CBinaryReader reader(pStream);
		// No count at all is an empty map; a count that is there but broken is a broken map.
		uint32_t count = 0;
		long start = pStream->Tell();
		if (!reader.Read7BitEncodedInt(count))
		{
			if (pStream->Tell() != start)
				return false;
			count = 0;
		}
		// Each entry needs at least kMinimumEntryBytes, so a count of 1000 with 6 bytes left
		// reserves 3.
		m_Entries.reserve(GetDecodeReservation(pStream, count, kMinimumEntryBytes));
		for (uint32_t index = 0; index < count; ++index)
		{
			uint8_t type;
			std::string key;
			if (!reader.ReadUInt8(type) || !reader.ReadString(key))
				return false;
			Strong<CArgument> pValue = Create(type);
			if (!pValue)
			{
				if (Context* pContext = GetContext())
					pContext->LogWarn("CArgument::Create(%s) - Failed", GetArgumentTypeName(type));
				return false;
			}
			// The resolver is set before ReadElement so that a network object value can be looked
			// up while it is read.
			pValue->SetResolver(GetResolver());
			if (!ReadElement(pValue, pStream, depth + 1, budget))
				return false;
			// A key that repeats in the data goes through Set, so the later value replaces the
			// earlier one.
			Set(key, std::move(pValue));
		}
		return true;
	}
}
