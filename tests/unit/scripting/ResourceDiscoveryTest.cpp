/*
 * Tests how the resource manager finds resources on disk: plain folders, bracketed group folders
 * nested up to a limit, and tar archives, while dot folders and stray files are skipped. Each test
 * writes files under the fixture folder, calls RefreshResources and checks the resulting names,
 * paths and log lines. A later refresh brings the list back in line with disk: it removes
 * resources that vanished and keeps one whose folder changed only in letter case. An archive that
 * cannot be read fails only its own resource.
 */
#include "unit/engine/TarBuilder.h"
#include "unit/scripting/ResourceTestSupport.h"

namespace ResourceTest
{
	namespace
	{
		// A meta file with an empty root element, which is enough for a resource to load.
		const std::string kEmptyMeta = Meta("");
	}

	TEST_F(CResourceFixture, GroupsArchivesAndDotFoldersAreFoundAsTheirResources)
	{
		WriteResource("a", kEmptyMeta);
		WriteResource("[group]/b", kEmptyMeta);
		WriteResource("[group]/[inner]/c", kEmptyMeta);
		// Neither the dot folder nor the loose text file may become a resource.
		WriteResource(".hidden", kEmptyMeta);
		Write("resources/notes.txt", "not a resource");
		// The upper-case extension is still treated as an archive, and the resource is named after
		// the file without it.
		Write("resources/race.TAR", ZelkorTest::CTarBuilder().File("meta.xml", kEmptyMeta).Build());
		m_pManager->RefreshResources(true);
		EXPECT_EQ(ResourceNames(), (std::vector<std::string>{"a", "b", "c", "race"}));
		EXPECT_TRUE(Logged("Found new resource race"));
		EXPECT_TRUE(Logged("4 resources in the resource cache"));
		// Lookup ignores case, but the stored archive path keeps the file's own spelling.
		EXPECT_EQ(m_pManager->FindResourceByName("RACE")->GetArchivePath(), "/resources/race.TAR");
		// A resource inside a group folder is named after its own folder, not the group.
		EXPECT_EQ(m_pManager->FindResourceByName("b")->GetFolderPath(), "/resources/[group]/b");
	}

	TEST_F(CResourceFixture, AResourceGoneFromDiskIsRemovedAtTheNextRefresh)
	{
		WriteResource("a", kEmptyMeta);
		WriteResource("b", kEmptyMeta);
		m_pManager->RefreshResources(false);
		std::filesystem::remove_all(m_Folder / "resources/b");
		m_pManager->RefreshResources(true);
		EXPECT_EQ(ResourceNames(), (std::vector<std::string>{"a"}));
		EXPECT_TRUE(Logged("Removing resource b"));
	}

	TEST_F(CResourceFixture, AFolderRenamedInLetterCaseStaysTheSameResource)
	{
		WriteResource("race", kEmptyMeta);
		m_pManager->RefreshResources(false);
		Strong<CResource> pBefore = m_pManager->FindResourceByName("race");
		// Only the letter case changes, so the rescan must match the existing resource rather than
		// remove it and add a new one.
		std::filesystem::rename(m_Folder / "resources/race", m_Folder / "resources/Race");
		m_pManager->RefreshResources(true);
		EXPECT_EQ(m_pManager->FindResourceByName("race"), pBefore.Get());
		EXPECT_FALSE(Logged("Removing resource"));
	}

	TEST_F(CResourceFixture, GroupsNestOnlyToTheirDepthLimit)
	{
		std::string path;
		// Each step nests one group deeper: r0 sits in one group, and the last resource sits two
		// groups past the limit.
		for (unsigned i = 0; i < CResourceMgr::kMaximumGroupDepth + 2; ++i)
		{
			path += "[g" + std::to_string(i) + "]/";
			WriteResource(path + "r" + std::to_string(i), kEmptyMeta);
		}
		m_pManager->RefreshResources(false);
		// Only the shallow resources are found: kMaximumGroupDepth − 1 of the kMaximumGroupDepth +
		// 2 written.
		EXPECT_EQ(m_pManager->GetResources().size(), CResourceMgr::kMaximumGroupDepth - 1);
		EXPECT_NE(m_pManager->FindResourceByName("r0"), nullptr);
		EXPECT_EQ(m_pManager->FindResourceByName("r17"), nullptr);
	}

	// Hostile archives: each one fails its own resource with its message; the others load.
	TEST_F(CResourceFixture, BrokenArchivesFailOnlyTheirResource)
	{
		ZelkorTest::tTarMember badChecksum;
		badChecksum.name = "meta.xml";
		badChecksum.data = kEmptyMeta;
		// Corrupts the header checksum while the data stays intact.
		badChecksum.checksumError = 1;
		ZelkorTest::tTarMember hugeSize;
		hugeSize.name = "meta.xml";
		// The largest value eleven octal digits can hold, placed on an archive that is nothing but
		// this header.
		hugeSize.sizeField = "77777777777";
		// Each archive breaks in a different way: bad checksum, cut off mid-file, oversized entry,
		// non-tar bytes, zero length and malformed XML.
		const std::vector<std::pair<std::string, std::string>> archives = {
			{"checksum", ZelkorTest::CTarBuilder().Add(badChecksum).Build()},
			{"cut", ZelkorTest::CTarBuilder().File("meta.xml", Meta(std::string(1000, ' '))).Build().substr(0, 700)},
			{"huge", ZelkorTest::CTarBuilder::Header(hugeSize)},
			{"garbage", std::string(3000, '\x7f')},
			{"empty", ""},
			{"notxml", ZelkorTest::CTarBuilder().File("meta.xml", "<meta><script").Build()},
		};
		for (const auto& [name, bytes] : archives)
			Write("resources/" + name + ".tar", bytes);
		WriteResource("fine", kEmptyMeta);
		m_pManager->RefreshResources(false);
		EXPECT_EQ(ResourceNames(), (std::vector<std::string>{"fine"}));
		for (const auto& [name, bytes] : archives)
		{
			EXPECT_TRUE(Logged("unable to load meta.xml in resource " + name + "!")) << name;
			EXPECT_TRUE(Logged("Failed to load resource " + name + "!")) << name;
		}
	}

	TEST_F(CResourceFixture, ArchiveResourcesRunTheirScriptsFromTheArchive)
	{
		std::string archive =
			ZelkorTest::CTarBuilder()
				.File("meta.xml", Meta(R"(<script src="s/main.lua" type="server" language="lua"/>)"))
				.File("s/main.lua", "record(thisResource.name, fileExists('s/main.lua'), createFile('x.txt'))")
				.Build();
		Write("resources/packed.tar", archive);
		m_pManager->RefreshResources(false);
		CResource* pResource = m_pManager->FindResourceByName("packed");
		ASSERT_NE(pResource, nullptr);
		// Scripts in an archive keep their path relative to the archive root.
		EXPECT_EQ(pResource->GetServerScripts()[0].m_Path, "s/main.lua");
		ASSERT_TRUE(pResource->Start());
		// Inside an archive, fileExists finds packed files, while createFile returns nil.
		EXPECT_EQ(Recorded(), (std::vector<std::string>{"packed", "true", "nil"}));
	}
}
