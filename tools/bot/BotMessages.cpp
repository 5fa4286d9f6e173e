/*
 * Builds the bot's client messages. Each sender opens a Packet with a message id, writes the
 * payload fields in wire order with a CBinaryWriter, and passes the packet to CBotClient::Send,
 * whose result the caller gets. Lengths and counts are written from the inputs as they stand, so
 * callers choose exactly what goes on the wire. SendFramed and SendUnframed take ready-made bytes;
 * the second builds its Packet without an id.
 */
#include "BotMessages.h"

#include "BotClient.h"
#include "Engine/Argument.h"
#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		// A u32 byte count, then the bytes (chat and command texts).
		void WriteCountedText(CBinaryWriter& writer, std::string_view text)
		{
			// Chat and command texts carry a u32 byte count followed by the raw bytes, with no
			// terminator. An empty text is just the four count bytes.
			writer.WriteUInt32(static_cast<uint32_t>(text.size()));
			writer.Write(text.data(), text.size());
		}
	}

	bool SendHandshake(CBotClient& bot, const tHandshake& handshake)
	{
		Packet packet(CLIENT_HANDSHAKE);
		// Because of the && order, nothing is sent when writing the payload fails.
		return WriteHandshake(&packet, handshake) && bot.Send(&packet);
	}

	bool WriteHandshake(Stream* pStream, const tHandshake& handshake)
	{
		CBinaryWriter writer(pStream);
		// Wire order is the protocol version, the four version parts, the password in the writer's
		// string form, the name as a u16 count with raw bytes, then the game byte. Each write runs
		// only if every write before it succeeded.
		bool written = writer.WriteUInt32(handshake.m_uiProtocolVersion);
		for (uint32_t part : handshake.m_uiVersion)
			written = written && writer.WriteUInt32(part);
		return written && writer.WriteString(handshake.m_Password) &&
			writer.WriteUInt16(static_cast<uint16_t>(handshake.m_Name.size())) &&
			writer.Write(handshake.m_Name.data(), handshake.m_Name.size()) && writer.WriteUInt8(handshake.m_ucGame);
	}

	bool SendReady(CBotClient& bot)
	{
		Packet packet(CLIENT_READY);
		return bot.Send(&packet);
	}

	bool SendChat(CBotClient& bot, std::string_view text)
	{
		Packet packet(CLIENT_CHAT);
		CBinaryWriter writer(&packet);
		WriteCountedText(writer, text);
		return bot.Send(&packet);
	}

	bool SendCommand(CBotClient& bot, std::string_view name, std::string_view parameters)
	{
		Packet packet(CLIENT_COMMAND);
		CBinaryWriter writer(&packet);
		WriteCountedText(writer, name);
		WriteCountedText(writer, parameters);
		return bot.Send(&packet);
	}

	bool SendNetworkEvent(CBotClient& bot, std::string_view name, const CArgumentArray& arguments)
	{
		Packet packet(CLIENT_NETWORK_EVENT);
		CBinaryWriter writer(&packet);
		// The event name uses the writer's own string form rather than the u32-counted text of
		// chat. The argument list is then appended to the same packet after it.
		writer.WriteString(name.data(), name.size());
		return arguments.Write(&packet) && bot.Send(&packet);
	}

	bool SendElementsRemoved(CBotClient& bot, const std::vector<int32_t>& elementIds)
	{
		Packet packet(CLIENT_ELEMENTS_REMOVED);
		CBinaryWriter writer(&packet);
		// The payload is a u16 count followed by one i32 per id. The result reflects only the
		// send.
		writer.WriteUInt16(static_cast<uint16_t>(elementIds.size()));
		for (int32_t id : elementIds)
			writer.WriteInt32(id);
		return bot.Send(&packet);
	}

	bool SendQuit(CBotClient& bot, uint32_t reason)
	{
		Packet packet(CLIENT_QUIT);
		CBinaryWriter writer(&packet);
		writer.WriteUInt32(reason);
		return bot.Send(&packet);
	}

	bool SendKeyEvent(CBotClient& bot, const tKeyEvent& keyEvent)
	{
		Packet packet(CLIENT_KEY_EVENT);
		CBinaryWriter writer(&packet);
		// The down flag is a single byte, 1 or 0, written ahead of the two codes, the modifiers
		// and the repeat count.
		writer.WriteUInt8(keyEvent.m_bDown ? 1 : 0);
		writer.WriteUInt32(keyEvent.m_uiScanCode);
		writer.WriteUInt32(keyEvent.m_uiKeyCode);
		writer.WriteUInt16(keyEvent.m_usModifiers);
		writer.WriteUInt32(keyEvent.m_uiRepeat);
		return bot.Send(&packet);
	}

	bool SendSyncerRequest(CBotClient& bot, int32_t elementId)
	{
		Packet packet(CLIENT_SYNCER_REQUEST);
		CBinaryWriter writer(&packet);
		writer.WriteInt32(elementId);
		return bot.Send(&packet);
	}

	bool SendElementStreaming(CBotClient& bot, bool on)
	{
		Packet packet(CLIENT_ELEMENT_STREAMING);
		CBinaryWriter writer(&packet);
		writer.WriteUInt8(on ? 1 : 0);
		return bot.Send(&packet);
	}

	bool SendFramed(CBotClient& bot, uint32_t id, const std::vector<uint8_t>& payload)
	{
		Packet packet(id);
		CBinaryWriter writer(&packet);
		writer.Write(payload.data(), payload.size());
		return bot.Send(&packet);
	}

	bool SendUnframed(CBotClient& bot, const std::vector<uint8_t>& bytes)
	{
		// This Packet is built without an id, so the given bytes make up everything that is sent.
		Packet packet;
		CBinaryWriter writer(&packet);
		writer.Write(bytes.data(), bytes.size());
		return bot.Send(&packet);
	}
}
