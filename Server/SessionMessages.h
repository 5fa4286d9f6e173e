#pragma once

// Decoders of the session messages a client sends. Each takes the stream positioned at the
// payload and reads only what the bytes back, so any bytes at all are safe to hand in.

#include <cstdint>
#include <string>

#include "Engine/Version.h"
#include "Network/DisconnectReason.h"
#include "Scripting/KeyBinds.h"

namespace Vantor3D
{
	class Stream;

	// Names are 1 to 31 bytes, and the first is not zero.
	constexpr size_t kMaximumNameLength = 31;
	// Chat texts, command names and command parameters are at most this long.
	constexpr uint32_t kMaximumChatLength = 4096;
	// Messages about clients (added, removed) name one client at a time.
	constexpr uint16_t kOneClient = 1;

	// Message 1. The fields are read in order; the first one that cannot be read is named,
	// and the ones after it are left unread.
	struct tHandshakeMessage
	{
		enum eField : uint8_t
		{
			FIELD_PROTOCOL,
			FIELD_VERSION,
			FIELD_PASSWORD,
			FIELD_NAME, // also a length outside 1..31
			FIELD_GAME,
			FIELD_NONE,
		};

		eField m_eUnreadable = FIELD_PROTOCOL;
		uint32_t m_uiProtocol = 0;
		uint32_t m_auiVersion[4] = {}; // major, minor, patch, build
		std::string m_Password;
		std::string m_Name;
		uint8_t m_ucGame = 0;

		// True when the field was read (a field after an unreadable one was not).
		bool Has(eField field) const { return field < m_eUnreadable; }
	};
	void ReadHandshake(Stream* pStream, tHandshakeMessage& handshake);

	// Whether a name read from a handshake may be a client's name.
	bool IsValidName(const std::string& name);

	// Message 6: false unless the text is 1 to 4096 bytes that all arrived, the first not zero.
	bool ReadChat(Stream* pStream, std::string& text);
	// Message 7: false unless the name is 1 to 4096 bytes and the parameters 0 to 4096, all arrived.
	bool ReadCommand(Stream* pStream, std::string& name, std::string& parameters);
	// Message 16: the reason, or DISCONNECT_QUIT when it cannot be read.
	uint32_t ReadQuitReason(Stream* pStream);
	// Message 27: false unless every field arrived and the down byte is 0 (released) or 1
	// (pressed).
	bool ReadKeyEvent(Stream* pStream, KeyBinds::tKeyReport& report);
	// Message 33: the byte's truth; a missing byte is false.
	bool ReadElementStreaming(Stream* pStream);
}
