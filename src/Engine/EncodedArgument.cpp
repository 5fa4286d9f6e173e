#include "EncodedArgument.h"

#include <iterator>

#include "Engine/BinaryStream.h"

namespace Vantor3D
{
	namespace
	{
		// Containers inside attribute values nest at most this deep, so a hostile value cannot
		// exhaust the stack.
		constexpr int kMaximumValueDepth = 32;

		constexpr uint8_t kBytesType = 21;
		constexpr uint8_t kArrayType = 17;
		constexpr uint8_t kMapType = 18;

		// Payload sizes of the fixed-size types by code; -1 for a code without an encoding.
		constexpr int kFixedPayloadSize[] = {
			0, // nil
			1, // boolean
			-1, // string: compact string
			-1, // table: never made
			4, // integer
			4, // float
			4, // net object id
			-1, // plain object: no encoding
			8, // two-dimensional vector
			12, // three-dimensional vector
			-1, // four-dimensional vector: never made
			64, // matrix
			0, // undefined
			-1, // Lua reference
			-1, // JavaScript value
			8, // long integer
			8, // double
			-1, // array
			-1, // map
			0, // function: never transmitted
			-1, // Squirrel reference
			-1, // bytes: compact string
		};

		bool SkipBytes(CBinaryReader& reader, uint64_t size)
		{
			Stream* pStream = reader.GetStream();
			long position = pStream->Tell();
			long length = pStream->GetLength();
			if (position < 0 || length < position || size > static_cast<uint64_t>(length - position))
				return false;
			return pStream->Seek(position + static_cast<long>(size), SEEK_ORIGIN_SET);
		}

		bool SkipCompactString(CBinaryReader& reader)
		{
			uint32_t length;
			return reader.Read7BitEncodedInt(length) && SkipBytes(reader, length);
		}

		bool SkipPayload(CBinaryReader& reader, uint8_t type, int depth);

		// A code byte then that value's payload; the code must arrive.
		bool SkipElement(CBinaryReader& reader, int depth)
		{
			uint8_t type;
			return reader.Read(&type, 1) && SkipPayload(reader, type, depth);
		}

		bool SkipArray(CBinaryReader& reader, int depth)
		{
			// A count that cannot be read counts as no elements.
			uint8_t count;
			if (reader.GetStream()->Read(&count, 1) != 1)
				return true;
			for (unsigned i = 0; i < count; ++i)
			{
				if (!SkipElement(reader, depth + 1))
					return false;
			}
			return true;
		}

		bool SkipMap(CBinaryReader& reader, int depth)
		{
			// A count that cannot be read counts as no entries.
			uint32_t count;
			if (!reader.Read7BitEncodedInt(count))
				return true;
			// Each entry reads at least its code and key length, so a count the data cannot
			// back stops at the end of the data.
			for (uint32_t i = 0; i < count; ++i)
			{
				uint8_t type;
				if (!reader.Read(&type, 1) || !SkipCompactString(reader) || !SkipPayload(reader, type, depth + 1))
					return false;
			}
			return true;
		}

		bool SkipPayload(CBinaryReader& reader, uint8_t type, int depth)
		{
			if (depth > kMaximumValueDepth)
				return false;
			switch (type)
			{
				case kEncodedStringType:
				case kBytesType: return SkipCompactString(reader);
				case kArrayType: return SkipArray(reader, depth);
				case kMapType: return SkipMap(reader, depth);
				default:
					if (type >= std::size(kFixedPayloadSize) || kFixedPayloadSize[type] < 0)
						return false;
					return SkipBytes(reader, static_cast<uint64_t>(kFixedPayloadSize[type]));
			}
		}
	}

	bool ReadEncodedPayload(CBinaryReader& reader, uint8_t type, std::string& payload)
	{
		if (type == kEncodedStringType || type == kBytesType)
			return reader.ReadString(payload);
		Stream* pStream = reader.GetStream();
		long start = pStream->Tell();
		if (!SkipPayload(reader, type, 0))
			return false;
		long end = pStream->Tell();
		payload.resize(static_cast<size_t>(end - start));
		return pStream->Seek(start, SEEK_ORIGIN_SET) && reader.Read(payload.data(), payload.size());
	}

	bool WriteEncodedPayload(CBinaryWriter& writer, uint8_t type, const std::string& payload)
	{
		if (type == kEncodedStringType || type == kBytesType)
			return writer.WriteString(payload);
		return writer.Write(payload.data(), payload.size());
	}
}
