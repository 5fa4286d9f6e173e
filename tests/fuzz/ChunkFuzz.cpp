// Fuzzes the chunk file reader that map files and meta files in chunk form go through: the
// input is a chunk file, read as a tree of any chunk types and as an element tree. What reads
// must hold elements whose data writes and reads back the same.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Engine/Chunk.h"
#include "fuzz/ElementTree.h"

using namespace Vantor3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	CMemoryStream stream(data, size);
	if (std::unique_ptr<CRootChunk> pRoot = CRootChunk::Load(&stream))
		ZelkorFuzz::CheckElementTree(pRoot.get());
	CMemoryStream again(data, size);
	if (CRootChunk::IsChunkFile(&again))
	{
		if (std::unique_ptr<CElementChunk> pElement = CElementChunk::Load(&again))
			ZelkorFuzz::CheckElementTree(pElement.get());
	}
	return 0;
}
