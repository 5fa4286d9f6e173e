// Fuzzes the XML reader that meta files, map files, the configuration file and script XML
// documents go through: the input is XML text, read into an element tree whose every element
// must write and read back the same.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Engine/Chunk.h"
#include "fuzz/ElementTree.h"

using namespace Vantor3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	CMemoryStream stream(data, size);
	// Chunk files are the other harness's.
	if (CRootChunk::IsChunkFile(&stream))
		return 0;
	if (std::unique_ptr<CElementChunk> pRoot = CElementChunk::Load(&stream))
		ZelkorFuzz::CheckElementTree(pRoot.get());
	return 0;
}
