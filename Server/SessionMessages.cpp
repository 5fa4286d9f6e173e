/*
 * Decodes client session messages with a record reader whose every read reports success. Each
 * decoder therefore stops at the first missing or out-of-range value. Text lengths come from
 * explicit prefixes that are checked before any storage is sized.
 */
#include "SessionMessages.h"

#include "Engine/RecordStream.h"

namespace Vantor3D
{
	namespace
	{
		// A u32 length in minimum..kMaximumChatLength, then that many bytes, all present.
		bool ReadCountedText(CRecordReader& reader, uint32_t minimum, std::string& text)
		{
			uint32_t length;
			if (!reader.UInt32(length) || !reader.Check(length >= minimum && length <= kMaximumChatLength))
				return false;
			// The string is sized only after the length check, so at most kMaximumChatLength bytes
			// are ever reserved.
			text.resize(length);
			return reader.Bytes(text.data(), length);
		}
	}

	void ReadHandshake(Stream* pStream, tHandshakeMessage& handshake)
	{
		using eField = tHandshakeMessage::eField;
		CRecordReader reader(pStream);
		// failAt records the field that failed, and returning it ends the read there. Example: a
		// name length of 40 marks FIELD_NAME, so Has reports protocol, version and password as
		// read but not the name or the game.
		auto failAt = [&handshake](eField field) { handshake.m_eUnreadable = field; };
		if (!reader.UInt32(handshake.m_uiProtocol))
			return failAt(eField::FIELD_PROTOCOL);
		for (uint32_t& part : handshake.m_auiVersion)
		{
			if (!reader.UInt32(part))
				return failAt(eField::FIELD_VERSION);
		}
		if (!reader.String(handshake.m_Password))
			return failAt(eField::FIELD_PASSWORD);
		uint16_t nameLength;
		if (!reader.UInt16(nameLength) || !reader.Check(nameLength > 0 && nameLength <= kMaximumNameLength))
			return failAt(eField::FIELD_NAME);
		handshake.m_Name.resize(nameLength);
		if (!reader.Bytes(handshake.m_Name.data(), nameLength))
			return failAt(eField::FIELD_NAME);
		if (!reader.UInt8(handshake.m_ucGame))
			return failAt(eField::FIELD_GAME);
		// Every field arrived, so Has is true for each of them.
		failAt(eField::FIELD_NONE);
	}

	bool IsValidName(const std::string& name)
	{
		return !name.empty() && name.size() <= kMaximumNameLength && name[0] != '\0';
	}

	bool ReadChat(Stream* pStream, std::string& text)
	{
		CRecordReader reader(pStream);
		// The minimum of 1 guarantees that text[0] exists.
		return ReadCountedText(reader, 1, text) && text[0] != '\0';
	}

	bool ReadCommand(Stream* pStream, std::string& name, std::string& parameters)
	{
		CRecordReader reader(pStream);
		return ReadCountedText(reader, 1, name) && ReadCountedText(reader, 0, parameters);
	}

	uint32_t ReadQuitReason(Stream* pStream)
	{
		uint32_t reason;
		// A missing or short payload counts as an ordinary quit.
		return CRecordReader(pStream).UInt32(reason) ? reason : DISCONNECT_QUIT;
	}

	bool ReadKeyEvent(Stream* pStream, KeyBinds::tKeyReport& report)
	{
		CRecordReader reader(pStream);
		uint8_t down;
		if (!reader.UInt8(down) || !reader.Check(down <= 1))
			return false;
		report.m_bDown = down == 1;
		// On failure, the fields read so far stay written in report.
		return reader.UInt32(report.m_uiScanCode) && reader.UInt32(report.m_uiKeyCode) &&
			reader.UInt16(report.m_usModifiers) && reader.UInt32(report.m_uiRepeat);
	}

	bool ReadElementStreaming(Stream* pStream)
	{
		bool on;
		return CRecordReader(pStream).Bool(on) && on;
	}
}
