// Fuzzes every client message through the game server's real dispatch: the frame head, the
// handshake of a peer that has only connected, and every handler of a joined client, in any
// order and any game.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static ZelkorFuzz::CFuzzServer server;
	ZelkorFuzz::CFuzzInput input(data, size);
	server.Run(input, {});
	return 0;
}
