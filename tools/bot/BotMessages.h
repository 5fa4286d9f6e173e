#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Version.h"

namespace Vantor3D
{
	class CArgumentArray;
	class CBotClient;
	class Stream;

	// The game a bot claims to run unless told otherwise: "ordex:alb".
	constexpr uint8_t kBotGame = 1;

	struct tHandshake
	{
		uint32_t m_uiProtocolVersion = kNetworkProtocolVersion;
		uint32_t m_uiVersion[4] = {1, 0, 0, 0}; // major, minor, patch, build
		std::string m_Password;
		std::string m_Name;
		uint8_t m_ucGame = kBotGame;
	};

	struct tKeyEvent
	{
		bool m_bDown = true;
		uint32_t m_uiScanCode = 0;
		uint32_t m_uiKeyCode = 0;
		uint16_t m_usModifiers = 0;
		uint32_t m_uiRepeat = 0;
	};

	// Typed senders, one per client message; each returns false when the bot is not
	// connected. The lengths on the wire are those given, so tests can also send what a
	// well-behaved client would not.
	bool SendHandshake(CBotClient& bot, const tHandshake& handshake);
	// The payload of a handshake, for a sender that frames it itself.
	bool WriteHandshake(Stream* pStream, const tHandshake& handshake);
	bool SendReady(CBotClient& bot);
	bool SendChat(CBotClient& bot, std::string_view text);
	bool SendCommand(CBotClient& bot, std::string_view name, std::string_view parameters);
	// A script network event: its name and its arguments as an argument list.
	bool SendNetworkEvent(CBotClient& bot, std::string_view name, const CArgumentArray& arguments);
	bool SendElementsRemoved(CBotClient& bot, const std::vector<int32_t>& elementIds);
	bool SendQuit(CBotClient& bot, uint32_t reason);
	bool SendKeyEvent(CBotClient& bot, const tKeyEvent& keyEvent);
	bool SendSyncerRequest(CBotClient& bot, int32_t elementId);
	bool SendElementStreaming(CBotClient& bot, bool on);
	// Any id with any payload after the frame header.
	bool SendFramed(CBotClient& bot, uint32_t id, const std::vector<uint8_t>& payload);
	// Bytes exactly as given, frame header or not (at least one).
	bool SendUnframed(CBotClient& bot, const std::vector<uint8_t>& bytes);
}
