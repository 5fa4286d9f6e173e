/*
 * Binds a script-facing Stream class and a TextReader class to native functions. Each function
 * looks up its receiver through GetThis, raises a script error if the underlying stream or reader
 * is closed, and returns its result by adding to the state's return value. Fixed-size numbers are
 * read and written as little-endian bytes, and strings go through the binary reader and writer. A
 * Stream's readLine uses a text reader built on first use and kept until close. TextReader wraps a
 * stream passed to its constructor, and its close releases that reader.
 */
#include "Engine/ScriptStream.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "Engine/Argument.h"
#include "Engine/BinaryStream.h"
#include "Engine/Context.h"
#include "Engine/NativeState.h"
#include "Engine/Reflection.h"

namespace Vantor3D
{
	namespace
	{
		// readBytes grows its buffer only as data arrives, so a huge count from a script costs
		// no more than the stream can back.
		constexpr size_t kReadPiece = 64 * 1024;

		// The open stream of the script stream the method runs on, or null after an error.
		CScriptStream* GetScriptStream(CNativeState* pState, void* pUser, const char* closedMessage)
		{
			CScriptStream* pScriptStream;
			// When GetThis fails, null is returned with no message added here.
			if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pScriptStream))
				return nullptr;
			if (!pScriptStream->GetStream())
			{
				// The message is passed as an argument to "%s", so it is never itself read as a
				// format string.
				pState->Error("%s", closedMessage);
				return nullptr;
			}
			return pScriptStream;
		}

		Stream* GetOpenStream(CNativeState* pState, void* pUser)
		{
			CScriptStream* pScriptStream = GetScriptStream(pState, pUser, "stream closed");
			return pScriptStream ? pScriptStream->GetStream() : nullptr;
		}

		bool Close(CNativeState* pState, int, void* pUser)
		{
			// The closed check runs first, so a second close is a script error, not a no-op.
			CScriptStream* pScriptStream = GetScriptStream(pState, pUser, "stream already closed");
			if (!pScriptStream)
				return false;
			pScriptStream->Close();
			return true;
		}

		bool GetLength(CNativeState* pState, int, void* pUser)
		{
			CScriptStream* pScriptStream = GetScriptStream(pState, pUser, "stream already closed");
			if (!pScriptStream)
				return false;
			// The length is widened to 64 bits to match the property's ARGUMENT_LONGINTEGER type.
			pState->m_RVal.AddNumber(static_cast<int64_t>(pScriptStream->GetStream()->GetLength()));
			return true;
		}

		bool GetPosition(CNativeState* pState, int, void* pUser)
		{
			CScriptStream* pScriptStream = GetScriptStream(pState, pUser, "stream already closed");
			if (!pScriptStream)
				return false;
			pState->m_RVal.AddNumber(static_cast<int64_t>(pScriptStream->GetStream()->Tell()));
			return true;
		}

		bool ReadBytes(CNativeState* pState, int, void* pUser)
		{
			Stream* pStream = GetOpenStream(pState, pUser);
			int32_t count;
			if (!pStream || !pState->CheckNumber(0, count))
				return false;
			// A negative count is refused before the conversion to size_t, where -1 would become a
			// huge size.
			if (count < 0)
				return pState->Error("unable to read");
			std::vector<uint8_t> bytes;
			size_t wanted = static_cast<size_t>(count);
			// For example, a count of 150000 reads pieces of 65536, 65536 and 18928 bytes.
			while (bytes.size() < wanted)
			{
				size_t piece = std::min(kReadPiece, wanted - bytes.size());
				size_t start = bytes.size();
				bytes.resize(start + piece);
				size_t got = pStream->Read(bytes.data() + start, piece);
				// A short piece fails the whole call. The bytes already read have still moved the
				// stream's position.
				if (got != piece)
					return pState->Error("unable to read");
			}
			pState->m_RVal.AddBytes(bytes.data(), bytes.size());
			return true;
		}

		bool ReadString(CNativeState* pState, int, void* pUser)
		{
			Stream* pStream = GetOpenStream(pState, pUser);
			if (!pStream)
				return false;
			std::string text;
			if (!CBinaryReader(pStream).ReadString(text))
				return pState->Error("unable to read string");
			pState->m_RVal.AddString(text.data(), text.size());
			return true;
		}

		// The next line as a string, or null at the end of the text.
		void AddLine(CNativeState* pState, CTextReader* pReader)
		{
			char line[kScriptLineBuffer];
			size_t length;
			if (pReader->ReadLine(line, sizeof(line), length))
				pState->m_RVal.AddString(line, length);
			else
				pState->m_RVal.AddNull();
		}

		bool ReadLine(CNativeState* pState, int, void* pUser)
		{
			CScriptStream* pScriptStream = GetScriptStream(pState, pUser, "stream closed");
			if (!pScriptStream)
				return false;
			AddLine(pState, pScriptStream->GetLineReader());
			return true;
		}

		bool WriteBytes(CNativeState* pState, int, void* pUser)
		{
			Stream* pStream = GetOpenStream(pState, pUser);
			if (!pStream)
				return false;
			CArgument* pArgument = pState->GetArgument(0);
			const void* data;
			size_t size;
			// Either a string or a bytes argument is written as raw data, with nothing added
			// around it.
			if (pArgument && pArgument->GetType() == ARGUMENT_STRING)
			{
				data = static_cast<CArgumentString*>(pArgument)->GetString();
				size = static_cast<CArgumentString*>(pArgument)->GetLength();
			}
			else if (pArgument && pArgument->GetType() == ARGUMENT_BYTES)
			{
				data = static_cast<CArgumentBytes*>(pArgument)->GetData();
				size = static_cast<CArgumentBytes*>(pArgument)->GetLength();
			}
			else
				return pState->Error("Expected %s for argument %d", "bytes", 1);
			// A zero size skips the Write call, so an empty argument always succeeds.
			if (size != 0 && pStream->Write(data, size) != size)
				return pState->Error("unable to write bytes");
			return true;
		}

		bool WriteString(CNativeState* pState, int, void* pUser)
		{
			Stream* pStream = GetOpenStream(pState, pUser);
			size_t length;
			// CheckString runs only on an open stream, so a closed stream raises just its own
			// error.
			const char* text = pStream ? pState->CheckString(0, &length) : nullptr;
			if (!text)
				return false;
			if (!CBinaryWriter(pStream).WriteString(text, length))
				return pState->Error("unable to write string");
			return true;
		}

		// Fixed-size values travel little-endian, whatever the host's byte order.
		template<class T>
		bool ReadExact(Stream* pStream, T& value)
		{
			using Bits = std::conditional_t<sizeof(T) == 1, uint8_t,
				std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
			uint8_t bytes[sizeof(T)];
			if (pStream->Read(bytes, sizeof(T)) != sizeof(T))
				return false;
			// The inner cast widens each byte before its shift; otherwise a shift of 56 for 64-bit
			// types would be done in int. For example, bytes 01 02 as uint16_t give 0x0201, which
			// is 513.
			Bits bits = 0;
			for (size_t i = 0; i < sizeof(T); ++i)
				bits |= static_cast<Bits>(static_cast<Bits>(bytes[i]) << (8 * i));
			// bit_cast keeps the exact bit pattern, so floats and negative integers come through
			// unchanged.
			value = std::bit_cast<T>(bits);
			return true;
		}

		template<class T>
		bool WriteExact(Stream* pStream, T value)
		{
			using Bits = std::conditional_t<sizeof(T) == 1, uint8_t,
				std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
			Bits bits = std::bit_cast<Bits>(value);
			uint8_t bytes[sizeof(T)];
			for (size_t i = 0; i < sizeof(T); ++i)
				bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
			return pStream->Write(bytes, sizeof(T)) == sizeof(T);
		}

		// Reads a T and hands it to scripts as a Result (8- to 32-bit integers as 32-bit ones).
		template<class T, class Result>
		bool ReadValue(CNativeState* pState, int, void* pUser)
		{
			Stream* pStream = GetOpenStream(pState, pUser);
			T value;
			if (!pStream)
				return false;
			if (!ReadExact(pStream, value))
				return pState->Error("unable to read");
			// For example, the byte 0xFF reads as -1 through readInt8 and as 255 through
			// readUInt8, since the value widens from its own type.
			pState->m_RVal.AddNumber(static_cast<Result>(value));
			return true;
		}

		// Writes the low bytes of the argument's 32-bit conversion.
		template<class T>
		bool WriteNarrow(CNativeState* pState, int, void* pUser)
		{
			Stream* pStream = GetOpenStream(pState, pUser);
			int32_t value;
			if (!pStream || !pState->CheckNumber(0, value))
				return false;
			// The cast keeps only the low bytes. For example, 300 (0x12C) written with writeUInt8
			// stores 0x2C, which is 44.
			if (!WriteExact(pStream, static_cast<T>(value)))
				return pState->Error("unable to write");
			return true;
		}

		template<class T>
		bool WriteValue(CNativeState* pState, int, void* pUser)
		{
			Stream* pStream = GetOpenStream(pState, pUser);
			T value;
			// The argument is checked straight into T, so 32-bit, 64-bit and floating types skip
			// WriteNarrow's int32 step.
			if (!pStream || !pState->CheckNumber(0, value))
				return false;
			if (!WriteExact(pStream, value))
				return pState->Error("unable to write");
			return true;
		}

		// The script text reader the method runs on, if it is still open.
		CScriptTextReader* GetScriptTextReader(CNativeState* pState, void* pUser)
		{
			CScriptTextReader* pReader;
			if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pReader))
				return nullptr;
			// A null m_Value means close has already released the reader.
			if (!pReader->m_Value)
			{
				pState->Error("TextReader is closed");
				return nullptr;
			}
			return pReader;
		}

		CTextReader* GetOpenTextReader(CNativeState* pState, void* pUser)
		{
			CScriptTextReader* pReader = GetScriptTextReader(pState, pUser);
			return pReader ? pReader->m_Value.Get() : nullptr;
		}

		bool ConstructTextReader(CNativeState* pState, int, void* pUser)
		{
			Stream* pStream = pState->CheckStream(0);
			if (!pStream)
				return false;
			Strong<CScriptTextReader> pReader =
				Strong<CScriptTextReader>::Adopt(new CScriptTextReader(new CTextReader(pStream)));
			// This ties the new object to the TextReader class that pUser carried when the
			// constructor was registered.
			pReader->SetReflectedClass(static_cast<ReflectedClass*>(pUser));
			pState->m_RVal.AddObject(pReader);
			return true;
		}

		bool CloseTextReader(CNativeState* pState, int, void* pUser)
		{
			CScriptTextReader* pReader = GetScriptTextReader(pState, pUser);
			if (!pReader)
				return false;
			// Releasing the reader makes every later call on this object fail with "TextReader is
			// closed".
			pReader->m_Value.Reset(nullptr);
			return true;
		}

		bool LoadText(CNativeState* pState, int, void* pUser)
		{
			CTextReader* pReader = GetOpenTextReader(pState, pUser);
			if (!pReader)
				return false;
			// A read of nothing loads the text on first use.
			char none;
			pReader->Read(&none, 0);
			// Text is returned only for UTF-8, or for UTF-16 that is not big-endian. Any other
			// encoding gives null.
			bool hasText = pReader->GetEncoding() == TEXT_ENCODING_UTF8 ||
				(pReader->GetEncoding() == TEXT_ENCODING_UTF16 && !pReader->IsBigEndian());
			if (hasText)
				pState->m_RVal.AddString(pReader->GetText(), pReader->GetTextLength());
			else
				pState->m_RVal.AddNull();
			return true;
		}

		bool ReadTextLine(CNativeState* pState, int, void* pUser)
		{
			CTextReader* pReader = GetOpenTextReader(pState, pUser);
			if (!pReader)
				return false;
			AddLine(pState, pReader);
			return true;
		}

		bool ReadCharacter(CNativeState* pState, int, void* pUser)
		{
			CTextReader* pReader = GetOpenTextReader(pState, pUser);
			if (!pReader)
				return false;
			// A stray lead byte carries no character: the next one is read instead.
			constexpr uint32_t kNone = 0xFFFFFFFF;
			uint32_t codePoint = kNone;
			// The loop also ends when ReadCharacter returns false at the end of the text.
			// codePoint then stays kNone and null is returned.
			while (codePoint == kNone && pReader->ReadCharacter(codePoint))
			{
			}
			if (codePoint == kNone)
				pState->m_RVal.AddNull();
			else
				pState->m_RVal.AddNumber(static_cast<int32_t>(codePoint));
			return true;
		}

		void RegisterStreamClass(ReflectedNamespace* pGlobal)
		{
			ReflectedClass* pClass = pGlobal->NewClass("Stream");
			pClass->RegisterFunction("close", "t", Close, pClass);
			pClass->AddProperty(pClass, "length", ARGUMENT_LONGINTEGER, GetLength, nullptr);
			pClass->AddProperty(pClass, "position", ARGUMENT_LONGINTEGER, GetPosition, nullptr);
			pClass->RegisterFunction("readBytes", "ti", ReadBytes, pClass);
			pClass->RegisterFunction("readString", "t", ReadString, pClass);
			pClass->RegisterFunction("readLine", "t", ReadLine, pClass, true);
			pClass->RegisterFunction("writeBytes", "ts", WriteBytes, pClass);
			pClass->RegisterFunction("writeString", "ts", WriteString, pClass);
			// Integer reads of 8 to 32 bits return int32_t values, and 64-bit reads return int64_t
			// values.
			pClass->RegisterFunction("readInt8", "t", ReadValue<int8_t, int32_t>, pClass);
			pClass->RegisterFunction("readUInt8", "t", ReadValue<uint8_t, int32_t>, pClass);
			pClass->RegisterFunction("readInt16", "t", ReadValue<int16_t, int32_t>, pClass);
			pClass->RegisterFunction("readUInt16", "t", ReadValue<uint16_t, int32_t>, pClass);
			pClass->RegisterFunction("readInt32", "t", ReadValue<int32_t, int32_t>, pClass);
			pClass->RegisterFunction("readUInt32", "t", ReadValue<uint32_t, int32_t>, pClass);
			pClass->RegisterFunction("readInt64", "t", ReadValue<int64_t, int64_t>, pClass);
			pClass->RegisterFunction("readUInt64", "t", ReadValue<uint64_t, int64_t>, pClass);
			pClass->RegisterFunction("readFloat", "t", ReadValue<float, float>, pClass);
			pClass->RegisterFunction("readDouble", "t", ReadValue<double, double>, pClass);
			// The 8- and 16-bit writes go through WriteNarrow's int32 conversion. The wider and
			// floating writes use WriteValue.
			pClass->RegisterFunction("writeInt8", "ti", WriteNarrow<int8_t>, pClass);
			pClass->RegisterFunction("writeUInt8", "ti", WriteNarrow<uint8_t>, pClass);
			pClass->RegisterFunction("writeInt16", "ti", WriteNarrow<int16_t>, pClass);
			pClass->RegisterFunction("writeUInt16", "ti", WriteNarrow<uint16_t>, pClass);
			pClass->RegisterFunction("writeInt32", "ti", WriteValue<int32_t>, pClass);
			pClass->RegisterFunction("writeUInt32", "ti", WriteValue<uint32_t>, pClass);
			pClass->RegisterFunction("writeInt64", "ti", WriteValue<int64_t>, pClass);
			pClass->RegisterFunction("writeUInt64", "ti", WriteValue<uint64_t>, pClass);
			pClass->RegisterFunction("writeFloat", "tf", WriteValue<float>, pClass);
			pClass->RegisterFunction("writeDouble", "tf", WriteValue<double>, pClass);
		}
	}

	CScriptStream::~CScriptStream()
	{
		// A stream still open at destruction was never closed by the script, so it is logged when
		// a context exists.
		if (m_Value)
		{
			if (Context* pContext = GetContext())
				pContext->LogError("Script stream closed via garbage collection!");
		}
	}

	void CScriptStream::Close()
	{
		// The line reader is built over m_Value, so it is dropped before the stream itself is
		// released.
		m_pLineReader.Reset(nullptr);
		m_Value = nullptr;
	}

	CTextReader* CScriptStream::GetLineReader()
	{
		// The reader is made on the first readLine and reused, so later calls continue from the
		// same reader.
		if (!m_pLineReader)
			m_pLineReader.Reset(new CTextReader(m_Value));
		return m_pLineReader.Get();
	}

	ReflectedClass* RegisterStreamLibrary(ReflectedNamespace* pGlobal)
	{
		// Both classes are registered, but only TextReader's class is returned.
		RegisterStreamClass(pGlobal);
		ReflectedClass* pClass = pGlobal->NewClass("TextReader");
		pClass->RegisterConstructor("tx", ConstructTextReader, pClass);
		pClass->RegisterFunction("close", "t", CloseTextReader, pClass);
		pClass->RegisterFunction("loadText", "t", LoadText, pClass);
		pClass->RegisterFunction("readLine", "t", ReadTextLine, pClass);
		pClass->RegisterFunction("readCharacter", "t", ReadCharacter, pClass);
		return pClass;
	}
}
