// Fuzzes the bytecode loader and what it lets through to the VM. An input that starts with
// SQ_BYTECODE_TAG is loaded with sq_readclosure and, when it loads, run. Any other input is a
// script: compiled, written with sq_writeclosure, read back and run, so that the seed scripts
// check the round trip; the mutator turns such a script into its bytecode, which later
// mutations damage.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SquirrelFuzzVm.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace
{
	struct SStream
	{
		std::string bytes;
		size_t position = 0;
	};

	SQInteger Write(SQUserPointer up, SQUserPointer data, SQInteger size)
	{
		static_cast<SStream*>(up)->bytes.append(static_cast<const char*>(data), size_t(size));
		return size;
	}

	SQInteger Read(SQUserPointer up, SQUserPointer data, SQInteger size)
	{
		SStream& stream = *static_cast<SStream*>(up);
		size_t count = std::min(size_t(size), stream.bytes.size() - stream.position);
		memcpy(data, stream.bytes.data() + stream.position, count);
		stream.position += count;
		return SQInteger(count);
	}

	bool IsBytecode(const uint8_t* data, size_t size)
	{
		return size >= 2 && (data[0] | data[1] << 8) == SQ_BYTECODE_TAG;
	}

	// The bytecode of a script, or nothing when it does not compile.
	std::string Compile(HSQUIRRELVM v, const uint8_t* data, size_t size)
	{
		SStream stream;
		if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar*>(data), SQInteger(size), "fuzz.nut", SQFalse)))
		{
			if (SQ_FAILED(sq_writeclosure(v, Write, &stream)))
				stream.bytes.clear();
			sq_pop(v, 1);
		}
		return stream.bytes;
	}
}

// Bytecode runs a few times longer than its script: room for it from the first mutation.
// Flags given on the command line come later and win.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
	static char maxLength[] = "-max_len=16384";
	static char lengthControl[] = "-len_control=0";
	static std::vector<char*> arguments;
	arguments.assign(*argv, *argv + *argc);
	arguments.insert(arguments.begin() + 1, {maxLength, lengthControl});
	arguments.push_back(nullptr);
	*argc = int(arguments.size() - 1);
	*argv = arguments.data();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	HSQUIRRELVM v = FuzzVm::Open();
	SStream stream;
	if (IsBytecode(data, size))
		stream.bytes.assign(reinterpret_cast<const char*>(data), size);
	else
		stream.bytes = Compile(v, data, size);
	if (!stream.bytes.empty() && SQ_SUCCEEDED(sq_readclosure(v, Read, &stream)))
		FuzzVm::CallTop(v);
	sq_close(v);
	return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int)
{
	if (!IsBytecode(data, size))
	{
		HSQUIRRELVM v = FuzzVm::Open();
		std::string bytes = Compile(v, data, size);
		sq_close(v);
		if (!bytes.empty() && bytes.size() <= maxSize)
		{
			memcpy(data, bytes.data(), bytes.size());
			return bytes.size();
		}
	}
	return LLVMFuzzerMutate(data, size, maxSize);
}
