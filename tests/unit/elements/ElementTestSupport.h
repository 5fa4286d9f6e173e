/*
 * Helpers for the element record tests. RecordBytes appends fixed-size values little-endian,
 * floats by their bit pattern and matrices row by row. It converts to Bytes, so a chain of calls
 * can be compared directly with what a writer produced. StreamBytes copies what a writer left in
 * an unlimited stream.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/Mathematics/Vector.h"
#include "Engine/VantorStream.h"

namespace ElementTest
{
	using Bytes = std::vector<uint8_t>;

	// Builds expected records by hand, little-endian, field by field.
	class RecordBytes
	{
	public:
		RecordBytes& U8(uint8_t value)
		{
			m_Bytes.push_back(value);
			return *this;
		}
		RecordBytes& U16(uint16_t value) { return Little(value, 2); }
		RecordBytes& I16(int16_t value) { return Little(static_cast<uint16_t>(value), 2); }
		RecordBytes& U32(uint32_t value) { return Little(value, 4); }
		RecordBytes& I32(int32_t value) { return Little(static_cast<uint32_t>(value), 4); }
		// Writes the float's bit pattern, so 1.0f becomes 00 00 80 3F.
		RecordBytes& F32(float value) { return Little(std::bit_cast<uint32_t>(value), 4); }
		RecordBytes& Vec(float x, float y, float z) { return F32(x).F32(y).F32(z); }
		RecordBytes& Vec(const Vantor3D::CVector3D& v) { return Vec(v.x, v.y, v.z); }
		RecordBytes& Matrix(const Vantor3D::CMatrix4x4& matrix)
		{
			// Rows in order, and each row's four floats in order.
			for (const auto& row : matrix.m)
				for (float value : row)
					F32(value);
			return *this;
		}
		RecordBytes& Fill(uint8_t value, size_t count)
		{
			m_Bytes.insert(m_Bytes.end(), count, value);
			return *this;
		}
		RecordBytes& Append(const Bytes& bytes)
		{
			m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
			return *this;
		}

		const Bytes& Get() const { return m_Bytes; }
		// Lets a chain such as RecordBytes().U8(1) be assigned or compared as Bytes without
		// calling Get. The copy is taken before the temporary builder ends.
		operator const Bytes&() const { return m_Bytes; }

	private:
		// Writes size bytes, low byte first. Signed values arrive already cast to unsigned, so
		// I16(-3) gives FD FF.
		RecordBytes& Little(uint64_t value, int size)
		{
			for (int i = 0; i < size; ++i)
				m_Bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
			return *this;
		}

		Bytes m_Bytes;
	};

	inline Bytes StreamBytes(Vantor3D::CUnlimitedStream& stream)
	{
		// Only the first GetLength bytes count as written.
		return Bytes(stream.GetData(), stream.GetData() + stream.GetLength());
	}
}
