#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/VantorStream.h"

namespace Vantor3D
{
	class CVector2D;
	class CVector3D;
	class CMatrix4x4;

	// Longest 7-bit encoded integer: five bytes, the fifth must end the number.
	constexpr int kMaximum7BitBytes = 5;

	// How many bytes Write7BitEncodedInt takes for a value.
	constexpr size_t Get7BitEncodedSize(uint32_t value)
	{
		size_t size = 1;
		for (; value > 127; value >>= 7)
			++size;
		return size;
	}

	// Writes the primitive encodings: little-endian integers and IEEE floats, the 7-bit
	// encoded integer and the compact string (7-bit length, then the bytes).
	class CBinaryWriter
	{
	public:
		explicit CBinaryWriter(Stream* pStream) : m_pStream(pStream) {}

		bool WriteInt8(int8_t value) { return WriteRaw(&value, 1); }
		bool WriteUInt8(uint8_t value) { return WriteRaw(&value, 1); }
		bool WriteInt16(int16_t value) { return WriteUInt16(static_cast<uint16_t>(value)); }
		bool WriteUInt16(uint16_t value);
		bool WriteInt32(int32_t value) { return WriteUInt32(static_cast<uint32_t>(value)); }
		bool WriteUInt32(uint32_t value);
		bool WriteInt64(int64_t value) { return WriteUInt64(static_cast<uint64_t>(value)); }
		bool WriteUInt64(uint64_t value);
		bool WriteSingle(float value);
		bool WriteDouble(double value);
		bool WriteBoolean(bool value) { return WriteUInt8(value ? 1 : 0); }
		bool Write7BitEncodedInt(uint32_t value);
		bool WriteString(const char* text, size_t length);
		bool WriteString(const char* text);
		bool WriteString(const std::string& text) { return WriteString(text.data(), text.size()); }
		bool WriteVector2D(const CVector2D& value);
		bool WriteVector3D(const CVector3D& value);
		bool WriteMatrix4x4(const CMatrix4x4& value);
		bool Write(const void* data, size_t size) { return size == 0 || WriteRaw(data, size); }

		Stream* GetStream() const { return m_pStream; }

	private:
		bool WriteRaw(const void* data, size_t size) { return m_pStream->Write(data, size) != 0; }

		Strong<Stream> m_pStream;
	};

	// Reads what CBinaryWriter writes. A fixed-width value succeeds when at least one of its
	// bytes arrives (missing bytes read as zero); compact strings must arrive whole.
	class CBinaryReader
	{
	public:
		explicit CBinaryReader(Stream* pStream) : m_pStream(pStream) {}

		bool ReadInt8(int8_t& value) { return ReadFixed(&value, 1); }
		bool ReadUInt8(uint8_t& value) { return ReadFixed(&value, 1); }
		bool ReadInt16(int16_t& value);
		bool ReadUInt16(uint16_t& value);
		bool ReadInt32(int32_t& value);
		bool ReadUInt32(uint32_t& value);
		bool ReadInt64(int64_t& value);
		bool ReadUInt64(uint64_t& value);
		bool ReadSingle(float& value);
		bool ReadDouble(double& value);
		bool ReadBoolean(bool& value);
		bool Read7BitEncodedInt(uint32_t& value);
		// Reads a compact string; on failure value is left empty.
		bool ReadString(std::string& value);
		// Reads a compact string into raw bytes; on failure value is left empty.
		bool ReadBytes(std::vector<uint8_t>& value);
		bool ReadVector2D(CVector2D& value);
		bool ReadVector3D(CVector3D& value);
		bool ReadMatrix4x4(CMatrix4x4& value);
		// Reads exactly size bytes.
		bool Read(void* data, size_t size);

		Stream* GetStream() const { return m_pStream; }

	private:
		bool ReadFixed(void* data, size_t size);
		template<class Buffer>
		bool ReadCompact(Buffer& value);

		Strong<Stream> m_pStream;
	};
}
