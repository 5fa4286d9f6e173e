/*
 * Turns a game's vehicle colour table into a map from model number to its colour definitions and
 * hands out one of them at random. Load(CFileSystem*, game) resolves and opens the game's table
 * and passes the stream to Load(Stream*). That function sends every line that is neither blank nor
 * a comment to ParseLine, which appends one definition under the line's model. Loading adds to
 * what is already held, so only Clear empties the map.
 */
#include "VehicleColours.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "ServerSettings.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/Text.h"

namespace Vantor3D
{
	namespace
	{
		constexpr int kMaximumNumbers = 5;
		constexpr int kMinimumNumbers = 3;

		// Reads up to kMaximumNumbers whitespace-separated decimal integers; how many were read.
		int ScanNumbers(const char* line, long long (&numbers)[kMaximumNumbers])
		{
			int count = 0;
			const char* position = line;
			// strtoll skips leading blanks, and scanning stops at the first text that is not a
			// number or that overflows, so trailing words are ignored.
			while (count < kMaximumNumbers)
			{
				char* end = nullptr;
				errno = 0;
				long long value = strtoll(position, &end, 10);
				if (end == position || errno == ERANGE)
					break;
				numbers[count++] = value;
				position = end;
			}
			return count;
		}
	}

	const char* CVehicleColours::GetTablePath(int32_t game)
	{
		switch (game)
		{
			case GAME_ORDEX_ALB: return "/vehiclecolours.conf";
			case GAME_ORDEX_BEX: return "/vehiclecolours_bex.conf";
			case GAME_ORDEX_COR: return "/vehiclecolours_cor.conf";
			case GAME_ORDEX_DUN: return "/vehiclecolours_dun.conf";
			default: return nullptr;
		}
	}

	bool CVehicleColours::Load(CFileSystem* pFileSystem, int32_t game)
	{
		const char* path = GetTablePath(game);
		if (!path || !pFileSystem)
			return false;
		Strong<Stream> pStream = pFileSystem->Open(path, false);
		if (!pStream)
			return false;
		Load(pStream);
		return true;
	}

	void CVehicleColours::Load(Stream* pStream)
	{
		CTextReader reader(pStream);
		char line[kLineBuffer];
		size_t length;
		int lineNumber = 0;
		while (reader.ReadLine(line, sizeof(line), length))
		{
			// Skipped lines are counted too, so warnings give the line's place in the file,
			// counting from 1; an indented '#' is not skipped and is reported as bad syntax.
			++lineNumber;
			if (line[0] == '\0' || line[0] == '#' || line[0] == '\r' || line[0] == '\n')
				continue;
			ParseLine(line, lineNumber);
		}
	}

	bool CVehicleColours::ParseLine(const char* line, int lineNumber)
	{
		long long numbers[kMaximumNumbers] = {};
		if (ScanNumbers(line, numbers) < kMinimumNumbers)
		{
			if (Context* pContext = GetContext())
				pContext->LogWarn("vehiclecolours.conf[%d] - bad syntax '%s'", lineNumber, line);
			return false;
		}
		tVehicleColourDefinition definition;
		// With only three numbers, colours 3 and 4 stay 0 from the zeroed array; each colour keeps
		// its low byte, so 300 becomes 44.
		for (int colour = 0; colour < 4; ++colour)
			definition.m_auiColours[colour] = static_cast<uint32_t>(numbers[colour + 1]) & 0xFF;
		m_Definitions[static_cast<uint32_t>(numbers[0])].push_back(definition);
		return true;
	}

	const std::vector<tVehicleColourDefinition>* CVehicleColours::GetDefinitions(uint32_t model) const
	{
		auto entry = m_Definitions.find(model);
		return entry != m_Definitions.end() && !entry->second.empty() ? &entry->second : nullptr;
	}

	const tVehicleColourDefinition* CVehicleColours::PickRandomDefinition(uint32_t model) const
	{
		const std::vector<tVehicleColourDefinition>* pDefinitions = GetDefinitions(model);
		if (!pDefinitions)
		{
			if (Context* pContext = GetContext())
				pContext->LogWarn("Cannot randomise car colour %d!", static_cast<int32_t>(model));
			return nullptr;
		}
		// rand() gives 31 bits; one more from a second call.
		uint32_t random = (static_cast<uint32_t>(rand()) << 1) | (static_cast<uint32_t>(rand()) & 1);
		// With three definitions, a random value of 7 picks index 1.
		return &(*pDefinitions)[random % pDefinitions->size()];
	}
}
