#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/BinaryStream.h"
#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/Mathematics/Vector.h"

namespace Vantor3D
{
	// Reads an element record strictly: every value must arrive whole, and after the first
	// shortfall every further read fails too, so a reader can take field after field and
	// test once at the end. A record cut short never yields half-read values.
	class CRecordReader
	{
	public:
		explicit CRecordReader(Stream* pStream) : m_pStream(pStream), m_Reader(pStream) {}

		bool UInt8(uint8_t& value) { return Has(1) && m_Reader.ReadUInt8(value); }
		bool Int16(int16_t& value) { return Has(2) && m_Reader.ReadInt16(value); }
		bool UInt16(uint16_t& value) { return Has(2) && m_Reader.ReadUInt16(value); }
		bool Int32(int32_t& value) { return Has(4) && m_Reader.ReadInt32(value); }
		bool UInt32(uint32_t& value) { return Has(4) && m_Reader.ReadUInt32(value); }
		bool Float(float& value) { return Has(4) && m_Reader.ReadSingle(value); }
		// Any non-zero byte is true.
		bool Bool(bool& value);
		bool Vector(CVector3D& value) { return Has(12) && m_Reader.ReadVector3D(value); }
		bool Matrix(CMatrix4x4& value) { return Has(64) && m_Reader.ReadMatrix4x4(value); }
		bool Bytes(void* data, size_t size) { return Has(static_cast<long>(size)) && m_Reader.Read(data, size); }
		// A compact string; it must arrive whole.
		bool String(std::string& value);
		// Whether every byte of the stream was read.
		bool IsAtEnd() const { return m_pStream->Tell() == m_pStream->GetLength(); }

		bool IsOk() const { return !m_bFailed; }

	private:
		// False, for good, when fewer than size bytes are left.
		bool Has(long size);

		Stream* m_pStream;
		CBinaryReader m_Reader;
		bool m_bFailed = false;
	};

	// Writes an element record; after the first failed write nothing more is written.
	class CRecordWriter
	{
	public:
		explicit CRecordWriter(Stream* pStream) : m_Writer(pStream) {}

		bool UInt8(uint8_t value) { return !m_bFailed && Check(m_Writer.WriteUInt8(value)); }
		bool Int16(int16_t value) { return !m_bFailed && Check(m_Writer.WriteInt16(value)); }
		bool UInt16(uint16_t value) { return !m_bFailed && Check(m_Writer.WriteUInt16(value)); }
		bool Int32(int32_t value) { return !m_bFailed && Check(m_Writer.WriteInt32(value)); }
		bool UInt32(uint32_t value) { return !m_bFailed && Check(m_Writer.WriteUInt32(value)); }
		bool Float(float value) { return !m_bFailed && Check(m_Writer.WriteSingle(value)); }
		bool Bool(bool value) { return !m_bFailed && Check(m_Writer.WriteBoolean(value)); }
		bool Vector(const CVector3D& value) { return !m_bFailed && Check(m_Writer.WriteVector3D(value)); }
		bool Matrix(const CMatrix4x4& value) { return !m_bFailed && Check(m_Writer.WriteMatrix4x4(value)); }
		bool Bytes(const void* data, size_t size) { return !m_bFailed && Check(m_Writer.Write(data, size)); }

		bool IsOk() const { return !m_bFailed; }

	private:
		bool Check(bool written)
		{
			m_bFailed = !written;
			return written;
		}

		CBinaryWriter m_Writer;
		bool m_bFailed = false;
	};

	// Writes a record (any of the element records) to the stream.
	template<class Record, class... Game>
	bool WriteRecord(Stream* pStream, const Record& record, Game... game)
	{
		CRecordWriter writer(pStream);
		return record.Write(writer, game...);
	}

	// Reads a record from the stream into record; record is whole only when true.
	template<class Record, class... Game>
	bool ReadRecord(Stream* pStream, Record& record, Game... game)
	{
		CRecordReader reader(pStream);
		return record.Read(reader, game...);
	}
}
