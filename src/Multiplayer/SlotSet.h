#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "Multiplayer/NetObjectMgr.h"

namespace Vantor3D
{
	// A set of slots of the element table, one bit each, walked in slot order.
	class CSlotSet
	{
	public:
		static constexpr size_t kSlots = CNetObjectMgr::kCapacity;

		void Set(size_t slot) { m_Words[slot / kBits] |= Bit(slot); }
		void Reset(size_t slot) { m_Words[slot / kBits] &= ~Bit(slot); }
		bool Test(size_t slot) const { return (m_Words[slot / kBits] & Bit(slot)) != 0; }
		void Clear() { m_Words.fill(0); }

		// Adds every slot of other.
		void Add(const CSlotSet& other)
		{
			for (size_t word = 0; word < kWords; ++word)
				m_Words[word] |= other.m_Words[word];
		}

		// Takes out every slot of other.
		void Remove(const CSlotSet& other)
		{
			for (size_t word = 0; word < kWords; ++word)
				m_Words[word] &= ~other.m_Words[word];
		}

		// The first slot in the set at or after from; kSlots when there is none.
		size_t FindNext(size_t from) const
		{
			if (from >= kSlots)
				return kSlots;
			size_t word = from / kBits;
			uint64_t bits = m_Words[word] & (~uint64_t{0} << (from % kBits));
			while (bits == 0)
			{
				if (++word == kWords)
					return kSlots;
				bits = m_Words[word];
			}
			return word * kBits + static_cast<size_t>(std::countr_zero(bits));
		}

	private:
		static constexpr size_t kBits = 64;
		static constexpr size_t kWords = kSlots / kBits;
		static_assert(kSlots % kBits == 0);

		static uint64_t Bit(size_t slot) { return uint64_t{1} << (slot % kBits); }

		std::array<uint64_t, kWords> m_Words{};
	};
}
