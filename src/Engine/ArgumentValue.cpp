/*
 * Encodes strings and byte blobs in one compact form: a 7-bit length, then the raw bytes.
 * GetCompactSize predicts that size, and the bytes type writes through WriteString, so both types
 * share one reader and one writer layout.
 */
#include <cstdint>

#include "Engine/Argument.h"
#include "Engine/BinaryStream.h"

namespace Vantor3D
{
	namespace
	{
		// A compact string's size: its 7-bit length, then the bytes.
		bool GetCompactSize(size_t length, size_t& size)
		{
			// The length must fit the 32-bit prefix.
			if (length > UINT32_MAX)
				return false;
			// A 300-byte value needs a 2-byte prefix, since 300 exceeds 127, so its size is 302.
			size = Get7BitEncodedSize(static_cast<uint32_t>(length)) + length;
			return true;
		}
	}

	CArgumentString::CArgumentString(const char* text, size_t length)
		: CArgument(ARGUMENT_STRING), m_Value(text ? std::string(text, length) : std::string())
	{
	}

	bool CArgumentString::Read(Stream* pStream)
	{
		// After a failed read m_Value is empty, because ReadString clears it first.
		return CBinaryReader(pStream).ReadString(m_Value);
	}

	bool CArgumentString::GetSize(size_t& size) const
	{
		return GetCompactSize(m_Value.size(), size);
	}

	bool CArgumentString::Write(Stream* pStream) const
	{
		return CBinaryWriter(pStream).WriteString(m_Value);
	}

	Strong<CArgument> CArgumentString::Clone() const
	{
		return Strong<CArgument>::Adopt(new CArgumentString(m_Value));
	}

	CArgumentBytes::CArgumentBytes(const uint8_t* data, size_t size) : CArgument(ARGUMENT_BYTES)
	{
		// A null data pointer leaves the value empty and ignores size.
		if (data)
			m_Value.assign(data, data + size);
	}

	bool CArgumentBytes::Read(Stream* pStream)
	{
		return CBinaryReader(pStream).ReadBytes(m_Value);
	}

	bool CArgumentBytes::GetSize(size_t& size) const
	{
		return GetCompactSize(m_Value.size(), size);
	}

	bool CArgumentBytes::Write(Stream* pStream) const
	{
		// Same encoding as a string, which ReadBytes decodes through the same compact reader.
		return CBinaryWriter(pStream).WriteString(reinterpret_cast<const char*>(m_Value.data()), m_Value.size());
	}

	Strong<CArgument> CArgumentBytes::Clone() const
	{
		return Strong<CArgument>::Adopt(new CArgumentBytes(m_Value.data(), m_Value.size()));
	}
}
