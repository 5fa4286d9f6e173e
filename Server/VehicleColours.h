#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Elements/ElementWorld.h"

namespace Vantor3D
{
	class CFileSystem;
	class Stream;

	// The colour combinations of each vehicle model of the served game, read from the game's
	// colour table: lines of "model colour1 colour2 [colour3 [colour4]]", "#" comments.
	class CVehicleColours
	{
	public:
		// What the line reader keeps of one line.
		static constexpr size_t kLineBuffer = 128;

		// The virtual path of the game's table, or null when the game has none.
		static const char* GetTablePath(int32_t game);

		// Reads the table of the game; false when the game has none or it cannot be opened.
		bool Load(CFileSystem* pFileSystem, int32_t game);
		// Reads every line of a table; a line with too few numbers is reported and skipped.
		void Load(Stream* pStream);
		// Adds the definition of one line; false (after the warning) for bad syntax.
		bool ParseLine(const char* line, int lineNumber);

		// The definitions of the model in file order, or null when it has none.
		const std::vector<tVehicleColourDefinition>* GetDefinitions(uint32_t model) const;
		// One of the model's definitions, chosen at random; null (after a warning) when the
		// model has none.
		const tVehicleColourDefinition* PickRandomDefinition(uint32_t model) const;

		void Clear() { m_Definitions.clear(); }
		size_t GetModelCount() const { return m_Definitions.size(); }

	private:
		std::unordered_map<uint32_t, std::vector<tVehicleColourDefinition>> m_Definitions;
	};
}
