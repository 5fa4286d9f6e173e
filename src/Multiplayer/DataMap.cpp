#include "Multiplayer/DataMap.h"

#include <limits>

namespace Vantor3D
{
	bool WriteDataMap(Stream* pStream, const CArgumentMap& data)
	{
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
		data.Clear();
		CBinaryReader reader(pStream);
		uint16_t count;
		if (pStream->GetLength() - pStream->Tell() < static_cast<long>(sizeof(count)) || !reader.ReadUInt16(count))
			return false;
		for (uint16_t i = 0; i < count; ++i)
		{
			std::string key;
			uint8_t type;
			if (!reader.ReadString(key) || !reader.ReadUInt8(type))
				return false;
			Strong<CArgument> pValue = CArgument::Create(type);
			if (!pValue)
				return false;
			pValue->SetResolver(pResolver);
			if (!pValue->Read(pStream))
				return false;
			data.Set(key, std::move(pValue));
		}
		return true;
	}
}
