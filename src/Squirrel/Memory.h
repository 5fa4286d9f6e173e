#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Squirrel
{
	// Thrown when a VM's objects would hold more than its memory limit; the VM turns it into
	// the script error "not enough memory".
	class CMemoryError : public std::bad_alloc
	{
	public:
		const char* what() const noexcept override { return "not enough memory"; }
	};

	// Counts every byte the objects of one VM and its threads hold, against a limit.
	class CMemory
	{
	public:
		// A script may not make the process hold more than this unless the host says otherwise.
		static constexpr size_t kDefaultLimit = size_t(256) * 1024 * 1024;

		void* Allocate(size_t size);
		void* Reallocate(void* pBlock, size_t oldSize, size_t newSize);
		void Free(void* pBlock, size_t size);

		size_t Allocated() const { return m_uiAllocated; }
		void SetLimit(size_t limit) { m_uiLimit = limit; }

	private:
		void Reserve(size_t size);

		size_t m_uiAllocated = 0;
		size_t m_uiLimit = kDefaultLimit;
	};
}
