/*
 * Encodes and decodes a key-to-value map as a 16-bit entry count followed, for each entry, by the
 * key, a one-byte type code and the value's own encoding. CDataChange holds a cloned value, so a
 * change can be encoded and sent before it is applied to a map.
 */
#include "Multiplayer/DataMap.h"

#include <limits>

#include "Engine/BinaryStream.h"
#include "Engine/RecordStream.h"

namespace Vantor3D
{
	bool WriteDataMap(Stream* pStream, const CArgumentMap& data)
	{
		// The count is written as 16 bits, so a map with more than 65535 entries is refused before
		// anything is written.
		if (data.GetCount() > std::numeric_limits<uint16_t>::max())
			return false;
		CBinaryWriter writer(pStream);
		if (!writer.WriteUInt16(static_cast<uint16_t>(data.GetCount())))
			return false;
		for (const auto& [key, pValue] : data)
		{
			if (!writer.WriteString(key) || !writer.WriteUInt8(pValue->GetType()) || !pValue->Write(pStream))
				return false;
		}
		return true;
	}

	bool ReadDataMap(Stream* pStream, CArgumentMap& data, INetObjectResolver* pResolver)
	{
		// The map is cleared first, so on a failed read it keeps only the entries read before the
		// failure.
		data.Clear();
		CRecordReader reader(pStream);
		uint16_t count;
		if (!reader.UInt16(count))
			return false;
		for (uint16_t i = 0; i < count; ++i)
		{
			std::string key;
			uint8_t type;
			if (!reader.String(key) || !reader.UInt8(type))
				return false;
			Strong<CArgument> pValue = CArgument::Create(type);
			if (!pValue)
				return false;
			// The value gets the resolver before Read runs, so it already has it while decoding.
			pValue->SetResolver(pResolver);
			if (!pValue->Read(pStream))
				return false;
			data.Set(key, std::move(pValue));
		}
		return true;
	}

	bool CDataChange::Prepare(const CArgument* pValue)
	{
		m_pValue = nullptr;
		// Null and nil are handled the same way: m_pValue stays null, GetType reports nil,
		// WriteValue writes nothing and Apply removes the key.
		if (!pValue || pValue->GetType() == ARGUMENT_NIL)
			return true;
		m_pValue = pValue->Clone();
		return m_pValue != nullptr;
	}

	uint8_t CDataChange::GetType() const
	{
		return m_pValue ? m_pValue->GetType() : uint8_t{ARGUMENT_NIL};
	}

	bool CDataChange::WriteValue(Stream* pStream) const
	{
		return !m_pValue || m_pValue->Write(pStream);
	}

	void CDataChange::Apply(CArgumentMap& data, const char* key)
	{
		// The value is moved out, so after one Apply the change holds null and a second Apply
		// would remove the key.
		if (m_pValue)
			data.Set(key, std::move(m_pValue));
		else
			data.Remove(key);
	}
}
