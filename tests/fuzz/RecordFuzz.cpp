// Fuzzes the readers of the element records (create and sync records of every kind), the game
// message records and the peer records, which the server reads from clients and the bot from
// the server. The first byte picks the record and its variant (the game, the message id); the
// rest is the record. A record that reads must write, and what it writes must read and write
// to the same bytes again.

#include <cstddef>
#include <cstdint>

#include "fuzz/RecordKinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const auto& kinds = ZelkorFuzz::RecordKinds();
	ZelkorFuzz::CFuzzInput input(data, size);
	uint8_t choice = input.Byte();
	kinds[choice % kinds.size()].m_Check(input.Rest(), static_cast<unsigned>(choice / kinds.size()));
	return 0;
}
