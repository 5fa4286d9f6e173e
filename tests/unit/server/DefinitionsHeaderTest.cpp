/*
 * Checks that ReadDefinitionsHeader fills a CDefineHandlers with the integer constants of the
 * header for a given game, read through a file system that puts a temporary server folder in front
 * of the built-in archive. SetUp mounts both, and Read turns the defines into a name-to-value map
 * so the tests compare plain maps. The cases cover each game's built-in sample constants, a file
 * in the folder shadowing the built-in header, and a broken header. For the broken header, the
 * error is printed with the header's name and line, and the constants parsed before it are kept.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/FileSystem.h"
#include "Engine/TARArchive.h"
#include "Multiplayer/GameId.h"
#include "Server/BuiltinArchive.h"
#include "Server/DefinitionsHeader.h"
#include "unit/engine/TempFolder.h"

using namespace Vantor3D;

namespace
{
	// The server's folder in front of the built-in archive, as the process mounts them.
	class DefinitionsHeader : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_Context.MakeCurrent();
			auto pArchive = std::make_unique<CTARArchive>();
			// The built-in archive is read from its in-memory bytes, and a failed read stops SetUp
			// before anything is mounted.
			ASSERT_TRUE(pArchive->Read(Strong<Stream>::Adopt(new CMemoryStream(g_BuiltinArchive, g_BuiltinArchiveSize))));
			// The folder is mounted before the archive, and the shadowing test depends on that
			// order: a file written at the same path in the folder replaces the archive's header.
			m_FileSystem.Mount(std::make_unique<CMountedPath>(m_Folder.Path() + "/"));
			m_FileSystem.Mount(std::move(pArchive));
		}

		std::map<std::string, int32_t> Read(int32_t game)
		{
			CDefineHandlers defines;
			ReadDefinitionsHeader(&m_FileSystem, game, defines);
			std::map<std::string, int32_t> values;
			for (const CDefineHandlers::IntDefine& define : defines.GetDefines())
				values[define.name] = static_cast<int32_t>(define.value);
			// A map holds one entry per name, so a name defined twice would leave fewer entries
			// than defines, and this check reports it.
			EXPECT_EQ(values.size(), defines.GetDefines().size()) << "a sample header defines a name twice";
			return values;
		}

		ZelkorTest::CTempFolder m_Folder;
		Context m_Context;
		CFileSystem m_FileSystem;
	};
}

TEST_F(DefinitionsHeader, EachServedGameHasItsSampleConstants)
{
	struct tCase
	{
		int32_t game;
		size_t count;
		std::map<std::string, int32_t> known;
	};
	const tCase cases[] = {
		{GAME_ORDEX_ALB, 16,
			{{"ALB_SAMPLE_VEHICLE_0", 400}, {"ALB_SAMPLE_VEHICLE_7", 421}, {"ALB_SAMPLE_WEAPON_MELEE", 1},
				{"ALB_SAMPLE_WEAPON_RIFLE", 0x17}, {"ALB_SAMPLE_WEAPON_DEFAULT", 0x16},
				{"ALB_SAMPLE_PICKUP_RESPAWNING", 3}}},
		{GAME_ORDEX_BEX, 16, {{"BEX_SAMPLE_VEHICLE_1", 133}, {"BEX_SAMPLE_WEAPON_DEFAULT", 0x16}}},
		{GAME_ORDEX_COR, 16, {{"COR_SAMPLE_VEHICLE_2", 2006}, {"COR_SAMPLE_PICKUP_NONE", 0}}},
		{GAME_ORDEX_DUN, 16, {{"DUN_SAMPLE_VEHICLE_7", 5021}, {"DUN_SAMPLE_PICKUP_ONCE", 2}}},
		{GAME_PAXTER, 0, {}},
		{GAME_INVALID, 0, {}},
	};
	for (const tCase& test : cases)
	{
		std::map<std::string, int32_t> values = Read(test.game);
		// Games without a sample header, here GAME_PAXTER and GAME_INVALID, must come back with a
		// count of zero.
		EXPECT_EQ(values.size(), test.count) << test.game;
		for (const auto& [name, value] : test.known)
		{
			// ASSERT stops at the first missing name, so values[name] on the next line never
			// inserts a zero entry for it.
			ASSERT_EQ(values.count(name), 1u) << name;
			EXPECT_EQ(values[name], value) << name;
		}
	}
}

TEST_F(DefinitionsHeader, HeaderInTheServerFolderShadowsTheBuiltInOne)
{
	m_Folder.WriteFile("OrdexInterface/OrdexCorEnums.h", "enum eOperator : Uint16\n{\n\tOPERATOR_VALUE = 0x2A,\n};\n");
	// 0x2A is read as 42, and the folder's header replaces the built-in one completely, so its
	// single constant is all that is left.
	EXPECT_EQ(Read(GAME_ORDEX_COR), (std::map<std::string, int32_t>{{"OPERATOR_VALUE", 42}}));
	// Headers of other games still come from the archive.
	EXPECT_EQ(Read(GAME_ORDEX_ALB).size(), 16u);
}

TEST_F(DefinitionsHeader, FailureIsLoggedUnderTheHeadersName)
{
	m_Folder.WriteFile("OrdexInterface/OrdexDunEnums.h", "enum eBroken\n{\n\tFIRST,\n\tSECOND = 0777777777777,\n};\n");
	testing::internal::CaptureStdout();
	std::map<std::string, int32_t> values = Read(GAME_ORDEX_DUN);
	std::string output = testing::internal::GetCapturedStdout();
	// The octal literal on the header's fourth line needs 36 bits, which does not fit in a
	// constant, and the message carries the file name and that line.
	EXPECT_NE(output.find("OrdexDunEnums.h(4): constant too long"), std::string::npos) << output;
	// FIRST was parsed before the failure and keeps its implicit value 0, while SECOND is dropped.
	EXPECT_EQ(values, (std::map<std::string, int32_t>{{"FIRST", 0}}));
}
