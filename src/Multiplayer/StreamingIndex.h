#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Multiplayer/SlotSet.h"

namespace Vantor3D
{
	// Where every element of the table stood when it was last read, kept slot by slot in one
	// array, and a grid over those places, so that a client's streaming pass looks only at
	// the elements that can be near enough to stream in instead of at the whole table. It
	// only narrows the search: every element it names is still put to the full stream-in test.
	//
	// Elements streamed by distance for every client go into the grid by their stream-in
	// distance, rounded up (with a little margin) to a power of two: one grid level per power
	// in use, with cells half that power wide, so an element that may stream in for a client
	// lies within two cells of the client's cell on each axis (the horizontal distance never
	// exceeds the true one). Cells are found by hashing level and cell coordinates, so a
	// world of any size or shape costs memory by its elements only. All other elements —
	// not streamed by distance, spared for their syncer, or with a place or distance the grid
	// cannot hold (infinite, not a number, not above 0) — are candidates for every client.
	class CStreamingIndex
	{
	public:
		CStreamingIndex();

		// Reads every element of the table again: its place (through GetPosition), its
		// stream-in distance and whether it is streamed by distance.
		void Rebuild(const Strong<CNetObject>* pSlots);

		// Adds every slot outside excluded whose element is of the kind typeFilter and may
		// stream in for a client at place: within its stream-in distance, or not ruled out by
		// the distance at all (a client without a place gets only those).
		void AddCandidates(const std::optional<CVector3D>& place, int32_t typeFilter, const CSlotSet* pExcluded,
			CSlotSet& candidates) const;

		// The distance from the element in the slot to place, as GetDistanceToMachine
		// measures it; none when either has no position.
		std::optional<float> GetDistance(size_t slot, const std::optional<CVector3D>& place) const;

	private:
		// The grid level of a stream-in distance; see the .cpp.
		static int LevelOf(float streamInDistance);
		static uint32_t HashCell(int level, int32_t x, int32_t y);
		// Whether the element in the slot is within its stream-in distance of place.
		bool IsWithinStreamIn(size_t slot, const CVector3D& place) const;
		size_t Bucket(uint32_t hash) const { return hash >> m_uiBucketShift; }

		// Slot by slot: place, type code, stream-in distance, and hash of the grid cell.
		std::unique_ptr<CVector3D[]> m_pPlaces;
		std::unique_ptr<int32_t[]> m_pTypes;
		std::unique_ptr<float[]> m_pStreamIn;
		std::unique_ptr<uint32_t[]> m_pCellHashes;
		CSlotSet m_Placed;
		CSlotSet m_InGrid;
		CSlotSet m_Everywhere;
		// The grid levels that hold elements, in no particular order.
		std::vector<uint8_t> m_Levels;
		// Bucket b holds m_pBucketSlots[m_pBucketStarts[b]] up to m_pBucketStarts[b + 1].
		std::unique_ptr<uint32_t[]> m_pBucketStarts;
		std::unique_ptr<uint16_t[]> m_pBucketSlots;
		uint32_t m_uiBucketShift = 32;
	};
}
