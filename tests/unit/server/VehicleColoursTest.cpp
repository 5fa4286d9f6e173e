/*
 * Tests the vehicle colour table. Each line is a model id followed by at least two colours, up to
 * four stored, each kept to its low eight bits, and definitions collect per model. Bad lines are
 * reported on standard output with their 1-based line number, and a random pick chooses among a
 * model's definitions. It also checks which games have a table path, and that the built-in archive
 * holds each table with one definition per data line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/TARArchive.h"
#include "Engine/Text.h"
#include "Server/BuiltinArchive.h"
#include "Server/ServerSettings.h"
#include "Server/VehicleColours.h"
#include "support/StreamHelpers.h"

using namespace Vantor3D;

namespace
{
	// A context whose console output the test reads.
	class VehicleColours : public ::testing::Test
	{
	protected:
		void SetUp() override { m_Context.MakeCurrent(); }

		Context m_Context;
	};
}

TEST_F(VehicleColours, LineWithThreeNumbersAddsAPaletteDefinition)
{
	CVehicleColours colours;
	EXPECT_TRUE(colours.ParseLine("106 1 3", 1));
	const auto* pDefinitions = colours.GetDefinitions(106);
	ASSERT_NE(pDefinitions, nullptr);
	ASSERT_EQ(pDefinitions->size(), 1u);
	const tVehicleColourDefinition& definition = pDefinitions->front();
	// The missing third and fourth colours and the RGB value stay 0.
	EXPECT_EQ(definition.m_uiRGB, 0u);
	EXPECT_EQ(definition.m_auiColours[0], 1u);
	EXPECT_EQ(definition.m_auiColours[1], 3u);
	EXPECT_EQ(definition.m_auiColours[2], 0u);
	EXPECT_EQ(definition.m_auiColours[3], 0u);
}

TEST_F(VehicleColours, ColoursKeepTheirLowEightBits)
{
	CVehicleColours colours;
	EXPECT_TRUE(colours.ParseLine("106 300 1 2 511", 1));
	const tVehicleColourDefinition& definition = colours.GetDefinitions(106)->front();
	// 300 keeps its low byte: 300 - 256 = 44, and 511 becomes 255.
	EXPECT_EQ(definition.m_auiColours[0], 44u);
	EXPECT_EQ(definition.m_auiColours[3], 255u);
}

TEST_F(VehicleColours, LineWithTooFewNumbersIsReported)
{
	CVehicleColours colours;
	testing::internal::CaptureStdout();
	EXPECT_FALSE(colours.ParseLine("106 1", 7));
	std::string output = testing::internal::GetCapturedStdout();
	EXPECT_NE(output.find("\033[33;1mvehiclecolours.conf[7] - bad syntax '106 1'\033[0;0m"), std::string::npos);
	EXPECT_EQ(colours.GetDefinitions(106), nullptr);
}

TEST_F(VehicleColours, TableSkipsCommentsAndCountsEveryLine)
{
	CVehicleColours colours;
	testing::internal::CaptureStdout();
	colours.Load(TestSupport::StreamOver("# model 106\n106 1 3\n\n106 2 4 5 6\r\n107 9\n#\n108 1 1"));
	std::string output = testing::internal::GetCapturedStdout();
	EXPECT_NE(output.find("vehiclecolours.conf[5] - bad syntax '107 9'"), std::string::npos);
	ASSERT_NE(colours.GetDefinitions(106), nullptr);
	EXPECT_EQ(colours.GetDefinitions(106)->size(), 2u);
	EXPECT_EQ(colours.GetDefinitions(106)->at(1).m_auiColours[3], 6u);
	EXPECT_NE(colours.GetDefinitions(108), nullptr);
	// Only 106 and 108 got definitions, so two models.
	EXPECT_EQ(colours.GetModelCount(), 2u);
}

TEST_F(VehicleColours, OverlongLineIsCutNotOverrun)
{
	CVehicleColours colours;
	std::string line = "200 1 2" + std::string(500, ' ') + "3 4";
	colours.Load(TestSupport::StreamOver(line + "\n201 5 6\n"));
	ASSERT_NE(colours.GetDefinitions(200), nullptr);
	EXPECT_EQ(colours.GetDefinitions(200)->front().m_auiColours[2], 0u);
	EXPECT_NE(colours.GetDefinitions(201), nullptr);
}

TEST_F(VehicleColours, RandomChoiceStaysAmongTheModelsDefinitions)
{
	CVehicleColours colours;
	colours.ParseLine("106 1 1", 1);
	colours.ParseLine("106 2 2", 2);
	bool seen[3] = {};
	// With two definitions, missing one in 200 draws would need every single draw to land on the
	// other.
	for (int draw = 0; draw < 200; ++draw)
	{
		const tVehicleColourDefinition* pDefinition = colours.PickRandomDefinition(106);
		ASSERT_NE(pDefinition, nullptr);
		ASSERT_TRUE(pDefinition->m_auiColours[0] == 1 || pDefinition->m_auiColours[0] == 2);
		// seen is indexed by the first colour, 1 or 2, hence three slots.
		seen[pDefinition->m_auiColours[0]] = true;
	}
	EXPECT_TRUE(seen[1] && seen[2]);
}

TEST_F(VehicleColours, ModelWithoutDefinitionsCannotBeRandomised)
{
	CVehicleColours colours;
	testing::internal::CaptureStdout();
	EXPECT_EQ(colours.PickRandomDefinition(999), nullptr);
	// Models are signed ids to scripts: -1 reads as -1, not as 4294967295.
	EXPECT_EQ(colours.PickRandomDefinition(static_cast<uint32_t>(-1)), nullptr);
	std::string output = testing::internal::GetCapturedStdout();
	EXPECT_NE(output.find("Cannot randomise car colour 999!"), std::string::npos);
	EXPECT_NE(output.find("Cannot randomise car colour -1!"), std::string::npos);
	// Failed picks add no model.
	EXPECT_EQ(colours.GetModelCount(), 0u);
}

TEST_F(VehicleColours, GamesWithoutTableHaveNoPath)
{
	EXPECT_STREQ(CVehicleColours::GetTablePath(GAME_ORDEX_ALB), "/vehiclecolours.conf");
	EXPECT_STREQ(CVehicleColours::GetTablePath(GAME_ORDEX_DUN), "/vehiclecolours_dun.conf");
	EXPECT_EQ(CVehicleColours::GetTablePath(GAME_PAXTER), nullptr);
	EXPECT_EQ(CVehicleColours::GetTablePath(GAME_INVALID), nullptr);
	CFileSystem fileSystem;
	CVehicleColours colours;
	// An empty file system fails both ways: PAXTER has no path at all, and ALB's path has no file
	// behind it.
	EXPECT_FALSE(colours.Load(&fileSystem, GAME_PAXTER));
	EXPECT_FALSE(colours.Load(&fileSystem, GAME_ORDEX_ALB));
}

TEST(BuiltinArchive, HoldsTheHeadersAndTablesOfEveryTitle)
{
	auto pArchive = std::make_unique<CTARArchive>();
	// Mounts the compiled-in tar image as the file system the tables are read from.
	ASSERT_TRUE(pArchive->Read(Strong<Stream>::Adopt(new CMemoryStream(g_BuiltinArchive, g_BuiltinArchiveSize))));
	CFileSystem fileSystem;
	fileSystem.Mount(std::move(pArchive));
	for (const char* header : {"/OrdexInterface/OrdexAlbEnums.h", "/OrdexInterface/OrdexBexEnums.h",
			 "/OrdexInterface/OrdexCorEnums.h", "/OrdexInterface/OrdexDunEnums.h"})
		EXPECT_TRUE(fileSystem.Exists(header, true, false)) << header;

	struct
	{
		int32_t m_iGame;
		size_t m_uiDataLines;
	} tables[] = {{GAME_ORDEX_ALB, 257}, {GAME_ORDEX_BEX, 523}, {GAME_ORDEX_COR, 1158}, {GAME_ORDEX_DUN, 0}};
	for (const auto& table : tables)
	{
		Strong<Stream> pStream = fileSystem.Open(CVehicleColours::GetTablePath(table.m_iGame), false);
		ASSERT_TRUE(pStream) << table.m_iGame;
		CTextReader reader(pStream);
		// Uses the parser's own line buffer size, so lines split the way Load sees them.
		char line[CVehicleColours::kLineBuffer];
		size_t length;
		size_t dataLines = 0;
		bool firstIsSampleComment = false;
		for (int number = 1; reader.ReadLine(line, sizeof(line), length); ++number)
		{
			if (number == 1)
				firstIsSampleComment = line[0] == '#' && strstr(line, "SAMPLE");
			// Data lines are those neither empty nor starting with '#'. The Dun table has none,
			// yet Load still succeeds on it.
			if (line[0] != '#' && line[0] != '\0')
				++dataLines;
		}
		EXPECT_EQ(dataLines, table.m_uiDataLines) << table.m_iGame;
		EXPECT_TRUE(firstIsSampleComment) << table.m_iGame;

		CVehicleColours colours;
		EXPECT_TRUE(colours.Load(&fileSystem, table.m_iGame));
		size_t definitions = 0;
		// Sums definitions over model ids 0 to 9999; each data line must yield one, so the sum
		// equals the data-line count.
		for (uint32_t model = 0; model < 10000; ++model)
		{
			if (const auto* pDefinitions = colours.GetDefinitions(model))
				definitions += pDefinitions->size();
		}
		EXPECT_EQ(definitions, table.m_uiDataLines) << table.m_iGame;
	}
}
