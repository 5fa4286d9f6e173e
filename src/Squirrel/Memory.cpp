/*
 * Wraps malloc, realloc and free with a running byte total checked against a limit, where a limit
 * of zero disables the check. Callers must pass back each block's size.
 */
#include "Memory.h"

#include <cstdlib>

namespace Squirrel
{
	void CMemory::Reserve(size_t size)
	{
		// Comparing against limit minus size keeps the sum from overflowing: with limit 100,
		// allocated 90 and size 20, 90 > 80 throws.
		if (m_uiLimit != 0 && (size > m_uiLimit || m_uiAllocated > m_uiLimit - size))
			throw CMemoryError();
	}

	void* CMemory::Allocate(size_t size)
	{
		Reserve(size);
		void* pBlock = malloc(size ? size : 1);
		if (!pBlock)
			throw CMemoryError();
		m_uiAllocated += size;
		return pBlock;
	}

	void* CMemory::Reallocate(void* pBlock, size_t oldSize, size_t newSize)
	{
		if (newSize > oldSize)
			Reserve(newSize - oldSize);
		void* pResult = realloc(pBlock, newSize ? newSize : 1);
		if (!pResult)
			throw CMemoryError();
		m_uiAllocated = m_uiAllocated - oldSize + newSize;
		return pResult;
	}

	void CMemory::Free(void* pBlock, size_t size)
	{
		if (!pBlock)
			return;
		m_uiAllocated -= size;
		free(pBlock);
	}
}
