#pragma once

// What the harnesses share: the choices an input makes, taken in order, and the bytes a
// stream ends up holding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/VantorStream.h"

namespace ZelkorFuzz
{
	// Takes the parts of one input in order. Past the end numbers read as zero and runs of
	// bytes come out short, so every input is a valid (if dull) sequence of choices.
	class CFuzzInput
	{
	public:
		CFuzzInput(const uint8_t* data, size_t size) : m_pData(data), m_uiSize(size) {}

		bool IsEmpty() const { return m_uiPosition >= m_uiSize; }
		uint8_t Byte() { return IsEmpty() ? 0 : m_pData[m_uiPosition++]; }
		uint16_t UInt16()
		{
			uint16_t low = Byte();
			return static_cast<uint16_t>(low | Byte() << 8);
		}
		// The next size bytes, or fewer at the end.
		std::vector<uint8_t> Take(size_t size)
		{
			size_t count = std::min(size, m_uiSize - std::min(m_uiPosition, m_uiSize));
			std::vector<uint8_t> bytes(m_pData + m_uiPosition, m_pData + m_uiPosition + count);
			m_uiPosition += count;
			return bytes;
		}
		std::vector<uint8_t> Rest() { return Take(m_uiSize); }

	private:
		const uint8_t* m_pData;
		size_t m_uiSize;
		size_t m_uiPosition = 0;
	};

	// Everything written to the stream.
	inline std::vector<uint8_t> BytesOf(Vantor3D::CUnlimitedStream& stream)
	{
		return std::vector<uint8_t>(stream.GetData(), stream.GetData() + static_cast<size_t>(stream.GetLength()));
	}
}
