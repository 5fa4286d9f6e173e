// Fuzzes the messages clients exchange through the server (local entities they create, the
// session relay and session layer of the fourth title, its own network events) and the key
// events that reach key binds, through the game server's real dispatch, so that the fuzzer
// spends its time on them alone.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzServer.h"
#include "fuzz/PeerMessageIds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static ZelkorFuzz::CFuzzServer server;
	ZelkorFuzz::CFuzzInput input(data, size);
	server.Run(input, ZelkorFuzz::kPeerMessageIds);
	return 0;
}
