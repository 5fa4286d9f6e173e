#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "BotClient.h"
#include "Multiplayer/QueryProtocol.h"

namespace Vantor3D
{
	// Appends printf-style text (at most 1023 bytes of it).
	void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

	// One line for a received message: id, catalogue name, size and the payload in hex
	// (the first kMessageHexBytes bytes).
	constexpr size_t kMessageHexBytes = 64;
	std::string DescribeMessage(const tReceivedMessage& message);

	// A query answer as readable lines.
	std::string DescribeQueryAnswer(const tQueryAnswer& answer);

	// Asks host:port once; false when no readable answer came in time.
	bool QueryServer(const char* host, uint16_t port, const tQueryRequest& request, std::chrono::milliseconds timeout,
		tQueryAnswer& answer);

	// Splits "host:port"; false for a missing or out-of-range port.
	bool ParseHostPort(const std::string& text, std::string& host, uint16_t& port);
}
