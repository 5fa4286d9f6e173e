#pragma once

// The soak run: bots join, sync, chat, send network events, respawn and quit at random for a
// given time, and rejoin after a pause. It reports whether the server survived, its memory
// over time, and every reliable message (a chat line or an echoed network event) that did
// not come back to the bot that sent it.

#include <atomic>

namespace Vantor3D
{
	struct tSwarmOptions;

	// Runs the whole soak and prints its report; the exit status of the command (1 when the
	// server died or a reliable message was lost).
	int RunSoak(const tSwarmOptions& options, const std::atomic<bool>& interrupted);
}
