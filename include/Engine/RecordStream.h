#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/BinaryStream.h"
#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/Mathematics/Vector.h"
#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CArgument;

	// Reads bytes from outside strictly: every value must arrive whole, and after the first
	// shortfall (or the first value Check refuses) every further read fails too, so a decoder
	// takes field after field and tests once at the end. A record cut short never yields
	// half-read values. Every decoder of client, query, archive and file bytes reads through
	// it; the lenient CBinaryReader serves only the encodings that are defined that way.
	class CRecordReader
	{
	public:
		explicit CRecordReader(Stream* pStream) : m_pStream(pStream), m_Reader(pStream) {}

		bool UInt8(uint8_t& value) { return Has(1) && m_Reader.ReadUInt8(value); }
		bool Int16(int16_t& value) { return Has(2) && m_Reader.ReadInt16(value); }
		bool UInt16(uint16_t& value) { return Has(2) && m_Reader.ReadUInt16(value); }
		bool Int32(int32_t& value) { return Has(4) && m_Reader.ReadInt32(value); }
		bool UInt32(uint32_t& value) { return Has(4) && m_Reader.ReadUInt32(value); }
		bool UInt64(uint64_t& value) { return Has(8) && m_Reader.ReadUInt64(value); }
		bool Float(float& value) { return Has(4) && m_Reader.ReadSingle(value); }
		// Any non-zero byte is true.
		bool Bool(bool& value);
		bool Vector(CVector3D& value) { return Has(12) && m_Reader.ReadVector3D(value); }
		bool Matrix(CMatrix4x4& value) { return Has(64) && m_Reader.ReadMatrix4x4(value); }
		bool Bytes(void* data, size_t size) { return Has(size) && m_Reader.Read(data, size); }
		// A 7-bit encoded integer of at most five bytes.
		bool EncodedInt(uint32_t& value);
		// A compact string; it must arrive whole.
		bool String(std::string& value);
		// Passes over size bytes, which must all be there.
		bool Skip(size_t size);
		// A value that arrived whole but is out of its range ends the record like a missing one.
		bool Check(bool valid);
		// An argument value of that type code (a null value for a code that makes none): its
		// payload must hold at least what the type's empty value takes.
		bool Value(uint8_t type, Strong<CArgument>& pValue);
		// A part with a decoder of its own (argument values, data maps, client records) read
		// from the stream: it runs only while the record is whole, and its failure ends it.
		template<class Decoder>
		bool Decode(Decoder&& decode)
		{
			return !m_bFailed && Latch(decode(m_pStream));
		}

		// Bytes between the position and the end of the stream (0 when outside it).
		size_t Remaining() const;
		// Whether every byte of the stream was read.
		bool IsAtEnd() const { return m_pStream->Tell() == m_pStream->GetLength(); }
		bool IsOk() const { return !m_bFailed; }
		Stream* GetStream() const { return m_pStream; }

	private:
		// False, for good, when fewer than size bytes are left.
		bool Has(size_t size);
		// Latches the outcome of a read: once false, false for good.
		bool Latch(bool read);

		Stream* m_pStream;
		CBinaryReader m_Reader;
		bool m_bFailed = false;
	};

	// Writes a record; after the first failed write nothing more is written.
	class CRecordWriter
	{
	public:
		explicit CRecordWriter(Stream* pStream) : m_Writer(pStream) {}

		bool UInt8(uint8_t value) { return !m_bFailed && Check(m_Writer.WriteUInt8(value)); }
		bool Int16(int16_t value) { return !m_bFailed && Check(m_Writer.WriteInt16(value)); }
		bool UInt16(uint16_t value) { return !m_bFailed && Check(m_Writer.WriteUInt16(value)); }
		bool Int32(int32_t value) { return !m_bFailed && Check(m_Writer.WriteInt32(value)); }
		bool UInt32(uint32_t value) { return !m_bFailed && Check(m_Writer.WriteUInt32(value)); }
		bool UInt64(uint64_t value) { return !m_bFailed && Check(m_Writer.WriteUInt64(value)); }
		bool Float(float value) { return !m_bFailed && Check(m_Writer.WriteSingle(value)); }
		bool Bool(bool value) { return !m_bFailed && Check(m_Writer.WriteBoolean(value)); }
		bool Vector(const CVector3D& value) { return !m_bFailed && Check(m_Writer.WriteVector3D(value)); }
		bool Matrix(const CMatrix4x4& value) { return !m_bFailed && Check(m_Writer.WriteMatrix4x4(value)); }
		bool Bytes(const void* data, size_t size) { return !m_bFailed && Check(m_Writer.Write(data, size)); }
		bool EncodedInt(uint32_t value) { return !m_bFailed && Check(m_Writer.Write7BitEncodedInt(value)); }
		bool String(const std::string& value) { return !m_bFailed && Check(m_Writer.WriteString(value)); }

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
