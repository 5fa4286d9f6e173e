/*
 * Reads typed fields from a stream and latches the first failure. Once a read, bounds check or
 * validity check fails, m_bFailed stays set and later reads here return false without touching the
 * stream, so callers can chain reads and test only the last result.
 */
#include "Engine/RecordStream.h"

#include "Engine/Argument.h"

namespace Vantor3D
{
	bool CRecordReader::Bool(bool& value)
	{
		uint8_t byte;
		if (!UInt8(byte))
			return false;
		value = byte != 0;
		return true;
	}

	bool CRecordReader::EncodedInt(uint32_t& value)
	{
		return !m_bFailed && Latch(m_Reader.Read7BitEncodedInt(value));
	}

	bool CRecordReader::String(std::string& value)
	{
		return !m_bFailed && Latch(m_Reader.ReadString(value));
	}

	bool CRecordReader::Value(uint8_t type, Strong<CArgument>& pValue)
	{
		pValue = CArgument::Create(type);
		size_t least = 0;
		// The type's least encoded size must fit in what is left before decoding starts, so a
		// short stream fails before any read.
		return Check(pValue && pValue->GetSize(least) && least <= Remaining()) &&
			Decode([&pValue](Stream* pStream) { return pValue->Read(pStream); });
	}

	bool CRecordReader::Skip(size_t size)
	{
		return Has(size) && Latch(m_pStream->Seek(m_pStream->Tell() + static_cast<long>(size), SEEK_ORIGIN_SET));
	}

	bool CRecordReader::Check(bool valid)
	{
		return Latch(!m_bFailed && valid);
	}

	size_t CRecordReader::Remaining() const
	{
		long position = m_pStream->Tell();
		long length = m_pStream->GetLength();
		// An invalid position, or one past the end, counts as nothing remaining.
		return position < 0 || length < position ? 0 : static_cast<size_t>(length - position);
	}

	bool CRecordReader::Has(size_t size)
	{
		return Latch(!m_bFailed && Remaining() >= size);
	}

	bool CRecordReader::Latch(bool read)
	{
		m_bFailed = m_bFailed || !read;
		return !m_bFailed;
	}
}
