#include "SessionMessages.h"

#include "Engine/BinaryStream.h"

namespace Vantor3D
{
	namespace
	{
		// A u32 length in minimum..kMaximumChatLength, then that many bytes, all present.
		bool ReadCountedText(CBinaryReader& reader, uint32_t minimum, std::string& text)
		{
			uint32_t length;
			if (!reader.ReadUInt32(length) || length < minimum || length > kMaximumChatLength)
				return false;
			text.resize(length);
			return reader.Read(text.data(), length);
		}
	}

	void ReadHandshake(Stream* pStream, tHandshakeMessage& handshake)
	{
		using eField = tHandshakeMessage::eField;
		CBinaryReader reader(pStream);
		auto failAt = [&handshake](eField field) { handshake.m_eUnreadable = field; };
		if (!reader.ReadUInt32(handshake.m_uiProtocol))
			return failAt(eField::FIELD_PROTOCOL);
		for (uint32_t& part : handshake.m_auiVersion)
		{
			if (!reader.ReadUInt32(part))
				return failAt(eField::FIELD_VERSION);
		}
		if (!reader.ReadString(handshake.m_Password))
			return failAt(eField::FIELD_PASSWORD);
		uint16_t nameLength;
		if (!reader.ReadUInt16(nameLength) || nameLength == 0 || nameLength > kMaximumNameLength)
			return failAt(eField::FIELD_NAME);
		handshake.m_Name.resize(nameLength);
		if (!reader.Read(handshake.m_Name.data(), nameLength))
			return failAt(eField::FIELD_NAME);
		if (!reader.ReadUInt8(handshake.m_ucGame))
			return failAt(eField::FIELD_GAME);
		failAt(eField::FIELD_NONE);
	}

	bool IsValidName(const std::string& name)
	{
		return !name.empty() && name.size() <= kMaximumNameLength && name[0] != '\0';
	}

	bool ReadChat(Stream* pStream, std::string& text)
	{
		CBinaryReader reader(pStream);
		return ReadCountedText(reader, 1, text) && text[0] != '\0';
	}

	bool ReadCommand(Stream* pStream, std::string& name, std::string& parameters)
	{
		CBinaryReader reader(pStream);
		return ReadCountedText(reader, 1, name) && ReadCountedText(reader, 0, parameters);
	}

	uint32_t ReadQuitReason(Stream* pStream)
	{
		uint32_t reason;
		return CBinaryReader(pStream).ReadUInt32(reason) ? reason : DISCONNECT_QUIT;
	}

	bool ReadElementStreaming(Stream* pStream)
	{
		uint8_t on;
		return CBinaryReader(pStream).ReadUInt8(on) && on != 0;
	}
}
