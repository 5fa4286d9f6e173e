/*
 * Checks how meta.xml shapes a resource. Each malformed element fails the resource with its own
 * log message, and unreadable meta files fail it too. A well-formed file gives ordered lists of
 * scripts and files. Element names and the type and language values ignore case, but attribute
 * names do not. Client files are hashed by their lower-cased path and published under that name,
 * and the record written for clients describes them along with the client scripts.
 */
#include "Engine/Hash.h"
#include "Engine/VantorStream.h"
#include "unit/scripting/ResourceTestSupport.h"

namespace ResourceTest
{
	namespace
	{
		// One bad meta body, paired with the message that must appear before the failure line.
		struct tMetaCase
		{
			const char* meta;    // the lines inside the root element
			const char* message; // what the log says, the resource named "r"
		};

		// Each entry breaks a single element: a missing or misspelled attribute, an unknown type,
		// a missing file, or a source that leaves the resource folder or re-enters it by path.
		const tMetaCase kMetaErrors[] = {
			{R"(<dependency src="missing"/>)", "Unable to find dependency missing for resource r!"},
			{R"(<map type="server"/>)", "src attribute missing on map element in resource r!"},
			{R"(<map src="m.xml"/>)", "type attribute missing on map element in resource r!"},
			{R"(<map src="m.xml" type="shared"/>)", "invalid type in resource r!"},
			{R"(<map src="none.xml" type="server"/>)", "unable to load map none.xml in resource r!"},
			{R"(<script type="server" language="lua"/>)", "src attribute missing on script element in resource r!"},
			{R"(<script src="s.lua" language="lua"/>)", "type attribute missing on script element in resource r!"},
			{R"(<script src="s.lua" type="server"/>)", "language attribute missing on script element in resource r!"},
			{R"(<script src="s.lua"/>)", "type attribute missing on script element in resource r!"},
			{R"(<script src="s.lua" type="both" language="lua"/>)", "invalid type in resource r!"},
			{R"(<script src="none.lua" type="server" language="lua"/>)", "unable to load script none.lua in resource r!"},
			{R"(<script SRC="s.lua" type="server" language="lua"/>)",
				"src attribute missing on script element in resource r!"},
			{R"(<script src="../r/s.lua" type="server" language="lua"/>)",
				"unable to load script ../r/s.lua in resource r!"},
			{R"(<script src="/resources/r/s.lua" type="client" language="lua"/>)",
				"unable to load script /resources/r/s.lua in resource r!"},
			{R"(<file type="client"/>)", "src or type attribute missing on file element in resource r!"},
			{R"(<file src="f.txt"/>)", "src or type attribute missing on file element in resource r!"},
			{R"(<file src="none.txt" type="client"/>)", "unable to load file none.txt in resource r!"},
			{R"(<file src="f.txt" type="server"/>)", "invalid type in resource r!"},
			{R"(<file src="/resources/r/f.txt" type="client"/>)", "unable to load file /resources/r/f.txt in resource r!"},
		};
	}

	TEST_F(CResourceFixture, EveryMetaErrorFailsTheResourceWithItsMessage)
	{
		for (const tMetaCase& metaCase : kMetaErrors)
		{
			// Reuses the name r each time, and the supporting files all exist, so only the meta
			// entry is at fault.
			WriteResource("r", Meta(metaCase.meta), {{"s.lua", "x = 1"}, {"m.xml", "<map/>"}, {"f.txt", "file"}});
			// Records the log length so that only this pass's lines are searched.
			size_t logged = m_Log.GetText().size();
			m_pManager->RefreshResources(false);
			EXPECT_EQ(m_pManager->FindResourceByName("r"), nullptr) << metaCase.meta;
			std::string log = m_Log.GetText().substr(logged);
			size_t message = log.find(metaCase.message);
			EXPECT_NE(message, std::string::npos) << metaCase.meta;
			// The specific message must come before the generic failure line.
			EXPECT_LT(message, log.find("Failed to load resource r!")) << metaCase.meta;
		}
	}

	TEST_F(CResourceFixture, UnreadableMetaFilesFailTheResource)
	{
		// Empty, truncated, non-XML bytes, XML after 5 MiB of padding, and, added below, 5000
		// unclosed nested elements.
		std::vector<std::string> metas = {
			"",
			"<meta><script src=",
			std::string("HBFZ\x07\x00\x00\x00\xff\xff\xff\x7f", 12),
			std::string(5 * 1024 * 1024, ' ') + "<meta/>",
		};
		std::string deep;
		for (int i = 0; i < 5000; ++i)
			deep += "<a>";
		metas.push_back(deep);
		for (size_t i = 0; i < metas.size(); ++i)
		{
			// Each body gets its own name, because Logged searches the whole log.
			std::string name = "r" + std::to_string(i);
			WriteResource(name, metas[i]);
			m_pManager->RefreshResources(false);
			EXPECT_EQ(m_pManager->FindResourceByName(name.c_str()), nullptr) << name;
			EXPECT_TRUE(Logged("unable to load meta.xml in resource " + name + "!")) << name;
		}
	}

	TEST_F(CResourceFixture, MetaElementNamesIgnoreCaseAndListsKeepTheirOrder)
	{
		WriteResource("r", Meta(R"(<SCRIPT src="one.lua" type="Server" language="LUA"/>
				<script src="two.js" type="server" language="javascript"/>
				<Map src="m.xml" type="server"/>
				<script src="c.lua" type="client" language="squirrel"/>
				<script src="odd.txt" type="server" language="cobol"/>
				<file src="Pics/A.png" type="CLIENT"/>
				<file src="pics/a.png" type="client"/>
				<unknown src="x"/>)"),
			{{"one.lua", "1"}, {"two.js", "2"}, {"m.xml", "<map/>"}, {"c.lua", "c"}, {"odd.txt", "o"},
				{"Pics/A.png", "big A"}, {"pics/a.png", "small a"}});
		m_pManager->RefreshResources(false);
		CResource* pResource = m_pManager->FindResourceByName("R");
		ASSERT_NE(pResource, nullptr);
		std::vector<std::pair<eScriptKind, std::string>> server;
		for (const CScript& script : pResource->GetServerScripts())
			server.emplace_back(script.m_eKind, script.m_Path);
		// The map comes first even though the meta names it third; the scripts then follow meta
		// order, and the unknown cobol language is kept as SCRIPT_UNKNOWN.
		EXPECT_EQ(server,
			(std::vector<std::pair<eScriptKind, std::string>>{{SCRIPT_MAP, "/resources/r/m.xml"},
				{SCRIPT_LUA, "/resources/r/one.lua"}, {SCRIPT_JAVASCRIPT, "/resources/r/two.js"},
				{SCRIPT_UNKNOWN, "/resources/r/odd.txt"}}));
		ASSERT_EQ(pResource->GetClientScripts().size(), 1u);
		EXPECT_EQ(pResource->GetClientScripts()[0].m_eKind, SCRIPT_SQUIRREL);
		ASSERT_EQ(pResource->GetClientFiles().size(), 2u);
		// Paths differing only in letter case share their hashed name.
		const CClientFile& upper = pResource->GetClientFiles()[0];
		// Both entries are kept, but each has the hashed name of the lower-cased path.
		EXPECT_EQ(upper.m_HashedName, pResource->GetClientFiles()[1].m_HashedName);
		EXPECT_EQ(upper.m_HashedName, HashedFileName("pics/a.png"));
		// Size and checksum come from the first entry's content, "big A", which is 5 bytes.
		EXPECT_EQ(upper.m_uiSize, 5u);
		EXPECT_EQ(upper.m_uiChecksum, CRC32Hash::Key("big A", false));
		// The language nobody runs loads, and fails the start.
		EXPECT_FALSE(pResource->Start());
	}

	TEST_F(CResourceFixture, ClientFilesArePublishedUnderTheirHashedNames)
	{
		WriteResource("r", Meta(R"(<file src="docs/Read Me.txt" type="client"/>)"), {{"docs/Read Me.txt", "first"}});
		m_pManager->RefreshResources(false);
		// The published copy lives under htdocs and is named by the hash of the lower-cased path.
		std::string published = "htdocs/resources/r/" + HashedFileName("docs/read me.txt");
		EXPECT_EQ(m_Folder.ReadFile(published), "first");
		Write("resources/r/docs/Read Me.txt", "second, longer");
		m_pManager->RefreshResources(false);
		EXPECT_EQ(m_Folder.ReadFile(published), "second, longer");
		// The rescan republishes the changed file and updates its size to 14, the length of the
		// new text.
		EXPECT_EQ(m_pManager->FindResourceByName("r")->GetClientFiles()[0].m_uiSize, 14u);
	}

	TEST_F(CResourceFixture, TheClientRecordCarriesScriptsWholeAndFilesByName)
	{
		WriteResource("ab", Meta(R"(<script src="c.js" type="client" language="javascript"/>
			<file src="f" type="client"/>)"),
			{{"c.js", "xy"}, {"f", "abc"}});
		m_pManager->RefreshResources(false);
		CUnlimitedStream stream;
		ASSERT_TRUE(m_pManager->FindResourceByName("ab")->WriteClientInfo(&stream));
		std::string path = "/resources/ab/c.js";
		std::string hashed = HashedFileName("f");
		// Builds the expected client record from the hex fragments, the script path after one byte
		// holding its length, the hashed name of file f, and the CRC of its contents.
		EngineTest::Bytes expected = EngineTest::Hex("02 61 62  01 00 00 00  03");
		expected.push_back(static_cast<uint8_t>(path.size()));
		expected.insert(expected.end(), path.begin(), path.end());
		expected = EngineTest::Concat(expected, EngineTest::Hex("02 00 00 00  78 79  01 00 00 00  01 66  40"));
		expected.insert(expected.end(), hashed.begin(), hashed.end());
		uint32_t crc = CRC32Hash::Key("abc", false);
		expected = EngineTest::Concat(expected, EngineTest::Hex("03 00 00 00"));
		// Appends the CRC low byte first.
		for (int i = 0; i < 4; ++i)
			expected.push_back(static_cast<uint8_t>(crc >> (8 * i)));
		EXPECT_EQ(EngineTest::StreamBytes(stream), expected);
	}
}
