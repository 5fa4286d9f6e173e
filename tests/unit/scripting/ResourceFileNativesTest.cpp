/*
 * Checks that file natives called from a resource's scripts stay within its folder. Climbing paths
 * and absolute write paths give nil or false and change nothing on disk, while relative paths read
 * and write inside the resource.
 */
#include "unit/scripting/ResourceTestSupport.h"

namespace ResourceTest
{
	namespace
	{
		const std::string kMeta = Meta(R"(<script src="s.lua" type="server" language="lua"/>)");
	}

	// Scripts reach their own resource's files and nothing above it.
	TEST_F(CResourceFixture, FileNativesRefuseEveryPathThatClimbs)
	{
		Write("secret.txt", "secret");
		WriteResource("r", kMeta, {{"s.lua", R"(
			for _, path in ipairs({'../../secret.txt', 'sub/../../../secret.txt', '..', 'a..b'}) do
				record(openFile(path), openFile(path, true), createFile(path), fileExists(path),
					loadTextFile(path), saveTextFile(path, 'x'))
			end
			record(createFile('/outside.txt'), openFile('/secret.txt', true), saveTextFile('/outside.txt', 'x'))
		)"}});
		m_pManager->RefreshResources(false);
		ASSERT_TRUE(m_pManager->FindResourceByName("r")->Start());
		// Four paths times six natives give 24 results, all nil except fileExists, the fourth of
		// each six, which gives false; for the second path that is index 9.
		std::vector<std::string> expected(4 * 6, "nil");
		for (size_t i = 0; i < 4; ++i)
			expected[i * 6 + 3] = "false";
		// Each of the three absolute-path calls gives nil.
		expected.insert(expected.end(), {"nil", "nil", "nil"});
		EXPECT_EQ(Recorded(), expected);
		EXPECT_EQ(m_Folder.ReadFile("secret.txt"), "secret");
		EXPECT_FALSE(std::filesystem::exists(m_Folder / "outside.txt"));
		EXPECT_FALSE(std::filesystem::exists(m_Folder / "resources/a..b"));
	}

	TEST_F(CResourceFixture, FileNativesWriteAndReadInsideTheResourceFolder)
	{
		Write("shared.txt", "from the root");
		WriteResource("r", kMeta, {{"s.lua", R"(
			record(saveTextFile('data/new.txt', 'héllo'))
			record(loadTextFile('data/new.txt'), fileExists('data/new.txt'), fileExists('data', true, false),
				fileExists('data', false, true), loadTextFile('/shared.txt'), loadTextFile('none.txt'))
			local stream = openFile('data/new.txt', true)
			record(stream ~= nil, openFile('none.txt', true))
		)"}});
		m_pManager->RefreshResources(false);
		ASSERT_TRUE(m_pManager->FindResourceByName("r")->Start());
		// A leading slash lets loadTextFile read from the folder root, and a missing file gives
		// nil.
		EXPECT_EQ(Recorded(),
			(std::vector<std::string>{"true", "héllo", "true", "false", "true", "from the root", "nil", "true", "nil"}));
		// saveTextFile writes a UTF-8 byte-order mark before the text, and loadTextFile leaves it
		// out of what it returns.
		EXPECT_EQ(m_Folder.ReadFile("resources/r/data/new.txt"), "\xEF\xBB\xBFhéllo");
	}
}
