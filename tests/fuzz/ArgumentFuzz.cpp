// Fuzzes the argument value codec, which script network events, element data and key binds
// decode from clients: the first byte is the type code of the value read from the rest (an
// array is what a network event carries). A value that decodes must encode to the size it
// announces, and its encoding must decode to the same value again (maps keep no order, so
// values are compared entry by entry rather than byte by byte).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Argument.h"
#include "Engine/RecordStream.h"
#include "fuzz/SameValue.h"

using namespace Vantor3D;
using ZelkorFuzz::Encode;
using ZelkorFuzz::SameValue;

namespace
{
	Strong<CArgument> Decode(uint8_t type, const std::vector<uint8_t>& bytes)
	{
		CMemoryStream stream(bytes.data(), bytes.size());
		CRecordReader reader(&stream);
		Strong<CArgument> pValue;
		return reader.Value(type, pValue) ? pValue : nullptr;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	ZelkorFuzz::CFuzzInput input(data, size);
	uint8_t type = input.Byte();
	Strong<CArgument> pValue = Decode(type, input.Rest());
	std::vector<uint8_t> first;
	if (!pValue || !Encode(*pValue, first))
		return 0;
	Strong<CArgument> pAgain = Decode(type, first);
	// What the server writes, its clients read back unchanged.
	if (!SameValue(pValue, pAgain))
		abort();
	return 0;
}
