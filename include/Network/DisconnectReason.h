#pragma once

#include <cstdint>

namespace Vantor3D
{
	// Why the server ends a client's connection; the value travels with the disconnect and
	// to OnPlayerQuit. The transport reports its own values (time-outs and the like) too.
	enum eDisconnectReason : uint32_t
	{
		// The transport's own value for a connection that timed out; the server tells a peer
		// that took too long to send its handshake or to join the same.
		DISCONNECT_TIMED_OUT = 0,
		DISCONNECT_SERVER_FULL = 1,
		DISCONNECT_UNSUPPORTED_CLIENT = 2, // protocol or version
		DISCONNECT_WRONG_GAME = 3,
		DISCONNECT_WRONG_PASSWORD = 4,
		DISCONNECT_QUIT = 6, // also what a quit message without a readable reason stands for
		DISCONNECT_BANNED = 7,
		DISCONNECT_REFUSED = 8, // the peer's address cannot be written as text
		DISCONNECT_INVALID_NAME = 9,
		DISCONNECT_NAME_IN_USE = 12,
		DISCONNECT_BY_SCRIPT = 13,
		DISCONNECT_ANTICHEAT = 14,
	};
}
