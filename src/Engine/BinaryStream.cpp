/*
 * Implements the engine's binary reader and writer. Fixed-width integers are stored little-endian
 * byte by byte, whatever the host byte order, and floats travel as their bit patterns through
 * those integers. Lengths use a 7-bit variable-length encoding. Strings and byte blobs share one
 * layout, a 7-bit length followed by the raw bytes. Vectors and matrices are sequences of singles
 * in member order.
 */
#include "Engine/BinaryStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/Mathematics/Vector.h"

namespace Vantor3D
{
	namespace
	{
		// Strings are read in pieces so a declared length the data cannot back never
		// allocates more than what actually arrived plus one piece.
		constexpr size_t kStringReadPiece = 64 * 1024;

		template<class T>
		void StoreLittleEndian(uint8_t* bytes, T value)
		{
			for (size_t i = 0; i < sizeof(T); ++i)
				bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
		}

		template<class T>
		T LoadLittleEndian(const uint8_t* bytes)
		{
			uint64_t value = 0;
			for (size_t i = 0; i < sizeof(T); ++i)
				value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
			return static_cast<T>(value);
		}

		template<class T>
		bool WriteLittleEndian(CBinaryWriter& writer, T value)
		{
			uint8_t bytes[sizeof(T)];
			StoreLittleEndian(bytes, value);
			return writer.Write(bytes, sizeof(T));
		}
	}

	bool CBinaryWriter::WriteUInt16(uint16_t value)
	{
		return WriteLittleEndian(*this, value);
	}

	bool CBinaryWriter::WriteUInt32(uint32_t value)
	{
		return WriteLittleEndian(*this, value);
	}

	bool CBinaryWriter::WriteUInt64(uint64_t value)
	{
		return WriteLittleEndian(*this, value);
	}

	bool CBinaryWriter::WriteSingle(float value)
	{
		// bit_cast keeps the exact float bits, so a reader gets the identical value back.
		return WriteUInt32(std::bit_cast<uint32_t>(value));
	}

	bool CBinaryWriter::WriteDouble(double value)
	{
		return WriteUInt64(std::bit_cast<uint64_t>(value));
	}

	bool CBinaryWriter::Write7BitEncodedInt(uint32_t value)
	{
		uint8_t bytes[kMaximum7BitBytes];
		size_t count = 0;
		// The low seven bits go first, and every byte but the last has its high bit set. For
		// example, 300 becomes 0xAC then 0x02.
		while (value > 127)
		{
			bytes[count++] = static_cast<uint8_t>(value | 0x80);
			value >>= 7;
		}
		bytes[count++] = static_cast<uint8_t>(value);
		return Write(bytes, count);
	}

	bool CBinaryWriter::WriteString(const char* text, size_t length)
	{
		// A null text is written as an empty string, which is a single zero length byte.
		if (!text)
			length = 0;
		// The length must fit the 32-bit prefix.
		if (length > UINT32_MAX)
			return false;
		if (!Write7BitEncodedInt(static_cast<uint32_t>(length)))
			return false;
		return Write(text, length);
	}

	bool CBinaryWriter::WriteString(const char* text)
	{
		return WriteString(text, text ? strlen(text) : 0);
	}

	bool CBinaryWriter::WriteVector2D(const CVector2D& value)
	{
		return WriteSingle(value.x) && WriteSingle(value.y);
	}

	bool CBinaryWriter::WriteVector3D(const CVector3D& value)
	{
		return WriteSingle(value.x) && WriteSingle(value.y) && WriteSingle(value.z);
	}

	bool CBinaryWriter::WriteMatrix4x4(const CMatrix4x4& value)
	{
		// Rows are written in the order stored in m, and ReadMatrix4x4 reads them back in the same
		// order.
		for (const auto& row : value.m)
		{
			for (float element : row)
			{
				if (!WriteSingle(element))
					return false;
			}
		}
		return true;
	}

	bool CBinaryReader::ReadFixed(void* data, size_t size)
	{
		// Makes a single stream call. The buffer is zeroed first, so any bytes the call does not
		// fill read as zero, and only a call that returns nothing fails.
		memset(data, 0, size);
		return m_pStream->Read(data, size) != 0;
	}

	bool CBinaryReader::ReadInt16(int16_t& value)
	{
		uint16_t raw;
		if (!ReadUInt16(raw))
			return false;
		value = static_cast<int16_t>(raw);
		return true;
	}

	bool CBinaryReader::ReadUInt16(uint16_t& value)
	{
		uint8_t bytes[2];
		if (!ReadFixed(bytes, sizeof(bytes)))
			return false;
		value = LoadLittleEndian<uint16_t>(bytes);
		return true;
	}

	bool CBinaryReader::ReadInt32(int32_t& value)
	{
		uint32_t raw;
		if (!ReadUInt32(raw))
			return false;
		value = static_cast<int32_t>(raw);
		return true;
	}

	bool CBinaryReader::ReadUInt32(uint32_t& value)
	{
		uint8_t bytes[4];
		if (!ReadFixed(bytes, sizeof(bytes)))
			return false;
		value = LoadLittleEndian<uint32_t>(bytes);
		return true;
	}

	bool CBinaryReader::ReadInt64(int64_t& value)
	{
		uint64_t raw;
		if (!ReadUInt64(raw))
			return false;
		value = static_cast<int64_t>(raw);
		return true;
	}

	bool CBinaryReader::ReadUInt64(uint64_t& value)
	{
		uint8_t bytes[8];
		if (!ReadFixed(bytes, sizeof(bytes)))
			return false;
		value = LoadLittleEndian<uint64_t>(bytes);
		return true;
	}

	bool CBinaryReader::ReadSingle(float& value)
	{
		uint32_t raw;
		if (!ReadUInt32(raw))
			return false;
		value = std::bit_cast<float>(raw);
		return true;
	}

	bool CBinaryReader::ReadDouble(double& value)
	{
		uint64_t raw;
		if (!ReadUInt64(raw))
			return false;
		value = std::bit_cast<double>(raw);
		return true;
	}

	bool CBinaryReader::ReadBoolean(bool& value)
	{
		uint8_t raw;
		if (!ReadUInt8(raw))
			return false;
		value = raw != 0;
		return true;
	}

	bool CBinaryReader::Read7BitEncodedInt(uint32_t& value)
	{
		uint32_t result = 0;
		for (int shift = 0;; shift += 7)
		{
			uint8_t byte;
			// Reads one byte at a time straight from the stream, so nothing past the number is
			// consumed.
			if (m_pStream->Read(&byte, 1) != 1)
				return false;
			result |= static_cast<uint32_t>(byte & 0x7F) << shift;
			if (!(byte & 0x80))
				break;
			// The fifth byte must end the number.
			if (shift == 7 * (kMaximum7BitBytes - 1))
				return false;
		}
		value = result;
		return true;
	}

	template<class Buffer>
	bool CBinaryReader::ReadCompact(Buffer& value)
	{
		// value is emptied first and replaced only once every byte has arrived, so a failed read
		// leaves it empty.
		value.clear();
		uint32_t length;
		if (!Read7BitEncodedInt(length))
			return false;
		Buffer result;
		size_t done = 0;
		while (done < length)
		{
			// A length of 150000 reads pieces of 65536, 65536 and 18928, and result grows only as
			// data actually arrives.
			size_t piece = std::min<size_t>(length - done, kStringReadPiece);
			result.resize(done + piece);
			if (!Read(result.data() + done, piece))
				return false;
			done += piece;
		}
		value = std::move(result);
		return true;
	}

	bool CBinaryReader::ReadString(std::string& value)
	{
		return ReadCompact(value);
	}

	bool CBinaryReader::ReadBytes(std::vector<uint8_t>& value)
	{
		return ReadCompact(value);
	}

	bool CBinaryReader::ReadVector2D(CVector2D& value)
	{
		return ReadSingle(value.x) && ReadSingle(value.y);
	}

	bool CBinaryReader::ReadVector3D(CVector3D& value)
	{
		return ReadSingle(value.x) && ReadSingle(value.y) && ReadSingle(value.z);
	}

	bool CBinaryReader::ReadMatrix4x4(CMatrix4x4& value)
	{
		for (auto& row : value.m)
		{
			for (float& element : row)
			{
				if (!ReadSingle(element))
					return false;
			}
		}
		return true;
	}

	bool CBinaryReader::Read(void* data, size_t size)
	{
		uint8_t* bytes = static_cast<uint8_t*>(data);
		size_t done = 0;
		while (done < size)
		{
			size_t read = m_pStream->Read(bytes + done, size - done);
			// A zero-byte read ends the loop with failure; shorter reads simply loop again.
			if (read == 0)
				return false;
			done += read;
		}
		return true;
	}
}
