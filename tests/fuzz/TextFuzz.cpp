// Fuzzes the text reader that script files, header files and console input go through. The
// first byte picks the line buffer's size and whether the text is read line by line or
// character by character; the rest is the text. Every line must fit its buffer, end in its
// terminator and be read by moving forward.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Text.h"
#include "fuzz/FuzzInput.h"

using namespace Vantor3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	ZelkorFuzz::CFuzzInput input(data, size);
	uint8_t choice = input.Byte();
	std::vector<uint8_t> text = input.Rest();
	CTextReader reader(Strong<Stream>::Adopt(new CMemoryStream(text.data(), text.size())));
	if (choice & 0x80)
	{
		// Each character takes at least one byte, so the reader ends within as many calls.
		uint32_t codePoint = 0;
		size_t calls = 0;
		while (reader.ReadCharacter(codePoint))
		{
			if (++calls > text.size())
				abort();
		}
		return 0;
	}
	std::vector<char> line(static_cast<size_t>(choice) + 1);
	size_t length = 0;
	size_t lines = 0;
	while (reader.ReadLine(line.data(), line.size(), length))
	{
		if (length >= line.size() || line[length] != '\0' || ++lines > text.size())
			abort();
	}
	return 0;
}
