#include "Engine/RecordStream.h"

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

	bool CRecordReader::String(std::string& value)
	{
		m_bFailed = m_bFailed || !m_Reader.ReadString(value);
		return !m_bFailed;
	}

	bool CRecordReader::Has(long size)
	{
		m_bFailed = m_bFailed || m_pStream->GetLength() - m_pStream->Tell() < size;
		return !m_bFailed;
	}
}
