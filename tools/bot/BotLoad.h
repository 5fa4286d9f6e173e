#pragma once

// The load run: many bots join through the real handshake, stand on a grid where each sees
// about the asked number of others, sync at an interval with a send time stamped in every
// record, and the run reports joins, delivery, relay latency, traffic and, given the server's
// process, its CPU share and memory.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Mathematics/Vector.h"

namespace Vantor3D
{
	struct tSwarmOptions;

	// The server's default "streamindistance": the grid is laid out against it.
	constexpr double kLoadStreamInDistance = 100.0;
	// The network event the bench resource "loadgrid" echoes back to its sender, values and all.
	constexpr const char* kLoadEchoEvent = "loadecho";
	// Marks a record as one of the load tool's, in the player record's free block.
	constexpr uint32_t kLoadRecordMarker = 0x44414F4C; // "LOAD"

	// Where the bots stand: a square grid whose spacing gives each bot inside it about the
	// asked number of others closer than the stream-in distance.
	class CLoadGrid
	{
	public:
		CLoadGrid(size_t bots, unsigned long neighbours);
		CVector3D GetPosition(size_t index) const;
		// How many other present bots are closer than the stream-in distance to this one.
		size_t CountNeighbours(size_t index, const std::vector<bool>& present) const;

	private:
		size_t m_uiBots;
		size_t m_uiColumns;
		double m_dSpacing;
	};

	// What the tool stamps into each sync record it sends, and reads back from every relayed one.
	struct tLoadStamp
	{
		uint64_t m_ulSentMicroseconds = 0; // since the run's start
		uint32_t m_uiSequence = 0;         // per bot, from 1
	};
	// The player sync record of a bot at a position, carrying the stamp.
	std::vector<uint8_t> WriteLoadRecord(const CVector3D& position, const tLoadStamp& stamp, int32_t game);
	// False for a record that is not a player record of the load tool.
	bool ReadLoadRecord(const std::vector<uint8_t>& record, int32_t game, tLoadStamp& stamp);

	// Runs the whole load and prints its report; the exit status of the command.
	int RunLoad(const tSwarmOptions& options, const std::atomic<bool>& interrupted);
}
