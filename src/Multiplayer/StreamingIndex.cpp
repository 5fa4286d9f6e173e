#include "Multiplayer/StreamingIndex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace Vantor3D
{
	namespace
	{
		constexpr size_t kSlots = CSlotSet::kSlots;
		// Cells are this much wider than the stream-in distance at least: the stream-in test
		// measures in single precision, and its rounding may count an element as inside when
		// it stands up to a few millionths of the distance beyond it.
		constexpr double kReachMargin = 1.0 + 1.0 / 65536;
		// Levels run from a reach of 1 (every distance up to 1) to a reach beyond the largest
		// finite float.
		constexpr int kLevelCount = 130;
		// A level's reach (a power of two) spans 2^kCellShift cells, and the search looks
		// that many cells to each side: with cells half the reach it covers about a third
		// less ground than with cells as wide as the reach.
		constexpr int kCellShift = 1;
		constexpr int32_t kCellsPerReach = 1 << kCellShift;
		// Cell coordinates are clamped here, so that a neighbour's coordinate still fits; the
		// clamp keeps neighbours neighbours, and far places only share cells they need not.
		constexpr double kCellLimit = 1 << 30;
		// At least twice as many buckets as elements in the grid keeps unrelated cells from
		// sharing buckets often.
		constexpr size_t kMinimumBuckets = 16;
		constexpr size_t kMaximumBuckets = std::bit_ceil(2 * kSlots);

		// The cell of a coordinate at a level (cells 2^level / kCellsPerReach wide): exact,
		// because scaling a float by a power of two in double precision rounds nothing.
		int32_t CellOf(float coordinate, int level)
		{
			double cell = std::floor(std::ldexp(static_cast<double>(coordinate), kCellShift - level));
			return static_cast<int32_t>(std::clamp(cell, -kCellLimit, kCellLimit));
		}
	}

	CStreamingIndex::CStreamingIndex()
		: m_pPlaces(std::make_unique<CVector3D[]>(kSlots)), m_pTypes(std::make_unique<int32_t[]>(kSlots)),
		  m_pStreamIn(std::make_unique<float[]>(kSlots)), m_pCellHashes(std::make_unique<uint32_t[]>(kSlots)),
		  m_pBucketStarts(std::make_unique<uint32_t[]>(kMaximumBuckets + 1)),
		  m_pBucketSlots(std::make_unique<uint16_t[]>(kSlots))
	{
		m_Levels.reserve(kLevelCount);
	}

	// The smallest power of two above the distance with its margin; distances up to 1 share
	// level 0.
	int CStreamingIndex::LevelOf(float streamInDistance)
	{
		int exponent;
		std::frexp(static_cast<double>(streamInDistance) * kReachMargin, &exponent);
		return std::max(exponent, 0);
	}

	uint32_t CStreamingIndex::HashCell(int level, int32_t x, int32_t y)
	{
		uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(x)) * 0x9E3779B97F4A7C15ull ^
			static_cast<uint64_t>(static_cast<uint32_t>(y)) * 0xC2B2AE3D27D4EB4Full ^
			static_cast<uint64_t>(level) * 0x165667B19E3779F9ull;
		key ^= key >> 29;
		key *= 0xBF58476D1CE4E5B9ull;
		return static_cast<uint32_t>(key >> 32);
	}

	void CStreamingIndex::Rebuild(const Strong<CNetObject>* pSlots)
	{
		m_Placed.Clear();
		m_InGrid.Clear();
		m_Everywhere.Clear();
		m_Levels.clear();
		std::array<bool, kLevelCount> levelUsed{};
		size_t gridCount = 0;
		for (size_t slot = 0; slot < kSlots; ++slot)
		{
			CNetObject* pElement = pSlots[slot];
			if (!pElement)
				continue;
			m_pTypes[slot] = pElement->GetType();
			CVector3D& place = m_pPlaces[slot];
			bool placed = pElement->GetPosition(place);
			if (placed)
				m_Placed.Set(slot);
			if (!pElement->HasFlag(NETOBJECT_DISTANCE_STREAMING) || pElement->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER))
			{
				m_Everywhere.Set(slot);
				continue;
			}
			// Streamed by distance but nowhere: it streams in for nobody.
			if (!placed)
				continue;
			float streamIn = pElement->GetStreamInDistance();
			m_pStreamIn[slot] = streamIn;
			if (!(streamIn > 0.0f) || !std::isfinite(streamIn) || !std::isfinite(place.x) || !std::isfinite(place.y))
			{
				m_Everywhere.Set(slot);
				continue;
			}
			int level = LevelOf(streamIn);
			m_pCellHashes[slot] = HashCell(level, CellOf(place.x, level), CellOf(place.y, level));
			m_InGrid.Set(slot);
			++gridCount;
			if (!levelUsed[static_cast<size_t>(level)])
			{
				levelUsed[static_cast<size_t>(level)] = true;
				m_Levels.push_back(static_cast<uint8_t>(level));
			}
		}

		// Counting sort of the grid's slots into their buckets.
		size_t buckets = std::bit_ceil(std::max(kMinimumBuckets, 2 * gridCount));
		m_uiBucketShift = static_cast<uint32_t>(32 - std::countr_zero(buckets));
		std::fill_n(m_pBucketStarts.get(), buckets + 1, 0);
		for (size_t slot = m_InGrid.FindNext(0); slot < kSlots; slot = m_InGrid.FindNext(slot + 1))
			++m_pBucketStarts[Bucket(m_pCellHashes[slot])];
		uint32_t end = 0;
		for (size_t bucket = 0; bucket < buckets; ++bucket)
		{
			end += m_pBucketStarts[bucket];
			m_pBucketStarts[bucket] = end;
		}
		m_pBucketStarts[buckets] = end;
		for (size_t slot = m_InGrid.FindNext(0); slot < kSlots; slot = m_InGrid.FindNext(slot + 1))
			m_pBucketSlots[--m_pBucketStarts[Bucket(m_pCellHashes[slot])]] = static_cast<uint16_t>(slot);
	}

	void CStreamingIndex::AddCandidates(const std::optional<CVector3D>& place, int32_t typeFilter,
		const CSlotSet* pExcluded, CSlotSet& candidates) const
	{
		auto wanted = [&](size_t slot) {
			return (!pExcluded || !pExcluded->Test(slot)) && IsElementType(m_pTypes[slot], typeFilter);
		};
		for (size_t slot = m_Everywhere.FindNext(0); slot < kSlots; slot = m_Everywhere.FindNext(slot + 1))
		{
			if (wanted(slot))
				candidates.Set(slot);
		}
		// Nothing in the grid is within a finite distance of a place that is not finite.
		if (!place || !std::isfinite(place->x) || !std::isfinite(place->y))
			return;
		for (uint8_t level : m_Levels)
		{
			int32_t cellX = CellOf(place->x, level);
			int32_t cellY = CellOf(place->y, level);
			for (int32_t y = cellY - kCellsPerReach; y <= cellY + kCellsPerReach; ++y)
			{
				for (int32_t x = cellX - kCellsPerReach; x <= cellX + kCellsPerReach; ++x)
				{
					size_t bucket = Bucket(HashCell(level, x, y));
					for (uint32_t i = m_pBucketStarts[bucket]; i < m_pBucketStarts[bucket + 1]; ++i)
					{
						size_t slot = m_pBucketSlots[i];
						if (wanted(slot) && IsWithinStreamIn(slot, *place))
							candidates.Set(slot);
					}
				}
			}
		}
	}

	// The same measure as the stream-in test's, so what it refuses is left out. A square
	// above the square of the distance, both exact in double precision, has a root that
	// rounds to no less than the distance: most of the grid's neighbours need no root.
	bool CStreamingIndex::IsWithinStreamIn(size_t slot, const CVector3D& place) const
	{
		const CVector3D& own = m_pPlaces[slot];
		double streamIn = m_pStreamIn[slot];
		if (static_cast<double>((own - place).GetSquaredLength()) > streamIn * streamIn)
			return false;
		return own.GetDistance(place) < m_pStreamIn[slot];
	}

	std::optional<float> CStreamingIndex::GetDistance(size_t slot, const std::optional<CVector3D>& place) const
	{
		if (!place || !m_Placed.Test(slot))
			return std::nullopt;
		return m_pPlaces[slot].GetDistance(*place);
	}
}
