/*
 * Keeps a growable array in memory taken from a CMemory and given back to it, with the byte size
 * passed on every free. Capacity doubles from four. Reserve reallocates the whole block bytewise,
 * so element addresses change. Insert and Erase shift elements with memmove. Element constructors
 * and destructors run only when a slot is filled or emptied.
 */
#pragma once

#include <cstring>
#include <new>
#include <utility>

#include "Memory.h"

namespace Squirrel
{
	// A growable array whose memory is counted against a VM's limit. Elements are moved with
	// memcpy when it grows: CValue and plain records are safe to move that way.
	template<class T>
	class CVector
	{
	public:
		explicit CVector(CMemory* pMemory) : m_pMemory(pMemory) {}
		CVector(const CVector&) = delete;
		CVector& operator=(const CVector&) = delete;
		~CVector()
		{
			Clear();
			m_pMemory->Free(m_pData, m_uiCapacity * sizeof(T));
		}

		size_t Size() const { return m_uiSize; }
		size_t Capacity() const { return m_uiCapacity; }
		bool Empty() const { return m_uiSize == 0; }
		T* Data() { return m_pData; }
		const T* Data() const { return m_pData; }
		T& operator[](size_t i) { return m_pData[i]; }
		const T& operator[](size_t i) const { return m_pData[i]; }
		T& Back() { return m_pData[m_uiSize - 1]; }
		T* begin() { return m_pData; }
		T* end() { return m_pData + m_uiSize; }
		const T* begin() const { return m_pData; }
		const T* end() const { return m_pData + m_uiSize; }

		void Reserve(size_t capacity)
		{
			if (capacity <= m_uiCapacity)
				return;
			// The cap is 2^40 bytes of elements, for example 2^36 elements of 16 bytes. Asking for
			// more throws CMemoryError before anything is allocated.
			if (capacity > MaximumElements())
				throw CMemoryError();
			m_pData = static_cast<T*>(m_pMemory->Reallocate(m_pData, m_uiCapacity * sizeof(T), capacity * sizeof(T)));
			m_uiCapacity = capacity;
		}

		template<class... A>
		T& Emplace(A&&... arguments)
		{
			if (m_uiSize == m_uiCapacity)
				Grow(m_uiSize + 1);
			T* pSlot = new (m_pData + m_uiSize) T(std::forward<A>(arguments)...);
			++m_uiSize;
			return *pSlot;
		}
		void Push(const T& element)
		{
			if (m_uiSize == m_uiCapacity)
			{
				// The element may live inside this vector: copy it before the storage moves.
				T copy(element);
				Grow(m_uiSize + 1);
				new (m_pData + m_uiSize) T(std::move(copy));
			}
			else
				new (m_pData + m_uiSize) T(element);
			++m_uiSize;
		}
		// Precondition: the vector is not empty. The last element is destroyed in place and its
		// memory is kept.
		void Pop()
		{
			--m_uiSize;
			m_pData[m_uiSize].~T();
		}

		// Grows with default-constructed elements or shrinks.
		void Resize(size_t size)
		{
			if (size > m_uiSize)
			{
				Reserve(size);
				for (size_t i = m_uiSize; i < size; ++i)
					new (m_pData + i) T();
				m_uiSize = size;
			}
			else
			{
				while (m_uiSize > size)
					Pop();
			}
		}
		void Resize(size_t size, const T& fill)
		{
			if (size > m_uiSize)
			{
				// fill is copied before Reserve for the same reason as in Push: it may refer to an
				// element of this vector.
				T copy(fill);
				Reserve(size);
				for (size_t i = m_uiSize; i < size; ++i)
					new (m_pData + i) T(copy);
				m_uiSize = size;
			}
			else
				Resize(size);
		}

		void Insert(size_t position, const T& element)
		{
			// The copy is taken first because element may live in this vector, and Grow or the
			// shift below may move it. position must be at most Size.
			T copy(element);
			if (m_uiSize == m_uiCapacity)
				Grow(m_uiSize + 1);
			memmove(static_cast<void*>(m_pData + position + 1), m_pData + position, (m_uiSize - position) * sizeof(T));
			new (m_pData + position) T(std::move(copy));
			++m_uiSize;
		}
		void Erase(size_t position)
		{
			m_pData[position].~T();
			// position must be below Size. The tail moves down one slot bytewise, so no element is
			// destroyed twice.
			memmove(static_cast<void*>(m_pData + position), m_pData + position + 1, (m_uiSize - position - 1) * sizeof(T));
			--m_uiSize;
		}
		void Clear()
		{
			while (m_uiSize > 0)
				Pop();
		}
		// Gives the memory back as well.
		void Release()
		{
			Clear();
			m_pMemory->Free(m_pData, m_uiCapacity * sizeof(T));
			m_pData = nullptr;
			m_uiCapacity = 0;
		}

	private:
		static constexpr size_t MaximumElements() { return (size_t(1) << 40) / sizeof(T); }

		void Grow(size_t minimum)
		{
			// Doubling from four gives capacities 4, 8, 16, and so on. minimum wins only when it
			// exceeds the doubled value.
			size_t capacity = m_uiCapacity ? m_uiCapacity * 2 : 4;
			if (capacity < minimum)
				capacity = minimum;
			Reserve(capacity);
		}

		CMemory* m_pMemory;
		T* m_pData = nullptr;
		size_t m_uiSize = 0;
		size_t m_uiCapacity = 0;
	};
}
