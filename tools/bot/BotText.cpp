#include "BotText.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "DatagramSocket.h"
#include "Engine/Context.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	void AppendFormat(std::string& text, const char* format, ...)
	{
		char buffer[1024];
		va_list arguments;
		va_start(arguments, format);
		vsnprintf(buffer, sizeof(buffer), format, arguments);
		va_end(arguments);
		text += buffer;
	}

	std::string DescribeMessage(const tReceivedMessage& message)
	{
		const char* name = GetServerMessageName(message.m_uiId);
		std::string text;
		AppendFormat(text, "%u %s (%zu bytes)", message.m_uiId, name ? name : "unknown", message.m_Payload.size());
		if (!message.m_Payload.empty())
			text += ':';
		for (size_t i = 0; i < message.m_Payload.size() && i < kMessageHexBytes; ++i)
			AppendFormat(text, " %02x", message.m_Payload[i]);
		if (message.m_Payload.size() > kMessageHexBytes)
			text += " ...";
		return text;
	}

	std::string DescribeQueryAnswer(const tQueryAnswer& answer)
	{
		std::string text;
		if (answer.m_ucKind == kAnswerKindShort)
			return "short answer (not an information request)\n";
		AppendFormat(text, "game: %u\n", answer.m_ucGame);
		uint8_t info = answer.m_ucInformation;
		if (info & QUERYINFO_PRODUCT)
			AppendFormat(text, "product: %s\n", PrintableText(answer.m_ProductName).c_str());
		if (info & QUERYINFO_PASSWORD)
			AppendFormat(text, "password: %s\n", answer.m_ucPassword == kAnswerPasswordSet ? "yes" : "no");
		if (info & QUERYINFO_SERVER_NAME)
			AppendFormat(text, "server name: %s\n", PrintableText(answer.m_ServerName).c_str());
		if (info & QUERYINFO_GAME_MODE)
			AppendFormat(text, "game mode: %s\n", PrintableText(answer.m_GameMode).c_str());
		if (info & QUERYINFO_MAP_NAME)
			AppendFormat(text, "map: %s\n", PrintableText(answer.m_MapName).c_str());
		if (info & QUERYINFO_PLAYERS)
			AppendFormat(text, "players: %u\n", answer.m_ucPlayers);
		if (info & QUERYINFO_MAXIMUM_PLAYERS)
			AppendFormat(text, "maximum players: %u\n", answer.m_ucMaximumPlayers);
		if (answer.m_ucFlags & QUERYFLAG_PLAYERS)
		{
			AppendFormat(text, "player list (%zu):\n", answer.m_Players.size());
			for (const tQueryPlayer& player : answer.m_Players)
				AppendFormat(text, "  %3u %s\n", player.m_ucSlot, PrintableText(player.m_Name).c_str());
		}
		if (answer.m_ucFlags & QUERYFLAG_RULES)
		{
			AppendFormat(text, "rules (%zu):\n", answer.m_Rules.size());
			for (const tQueryRule& rule : answer.m_Rules)
				AppendFormat(text, "  %s = %s\n", PrintableText(rule.m_Name).c_str(), PrintableText(rule.m_Value).c_str());
		}
		return text;
	}

	bool QueryServer(const char* host, uint16_t port, const tQueryRequest& request, std::chrono::milliseconds timeout,
		tQueryAnswer& answer)
	{
		Packet datagram;
		if (!WriteQueryRequest(&datagram, request))
			return false;
		std::vector<uint8_t> bytes(datagram.GetData(), datagram.GetData() + datagram.GetSize());
		CDatagramSocket socket;
		if (!socket.SendTo(host, port, bytes) || !socket.Receive(bytes, timeout))
			return false;
		return ReadQueryAnswer(bytes.data(), bytes.size(), answer);
	}

	bool ParseHostPort(const std::string& text, std::string& host, uint16_t& port)
	{
		size_t colon = text.rfind(':');
		if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
			return false;
		char* end = nullptr;
		unsigned long value = strtoul(text.c_str() + colon + 1, &end, 10);
		if (*end != '\0' || value == 0 || value > 65535)
			return false;
		host = text.substr(0, colon);
		port = static_cast<uint16_t>(value);
		return true;
	}
}
