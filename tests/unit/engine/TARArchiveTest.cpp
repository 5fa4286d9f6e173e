/*
 * Tests CTARArchive, which reads a TAR stream into an entry table and a tree of members, then
 * opens, lists and checks members without writing. Most archives are built in memory with
 * CTarBuilder, whose tTarMember fields let a test set the name prefix, ustar magic, type flag, raw
 * size field, modification time and checksum faults. Cases cover how names are formed, skipped
 * type flags, truncated or damaged input, checksum rules, repeated reads, and members that clash
 * in the tree. One test reads archives written by the system tar tool through a mounted folder.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "SourceChecks.h"
#include "TarBuilder.h"
#include "TempFolder.h"
#include "Engine/TARArchive.h"

using namespace Vantor3D;
using namespace ZelkorTest;

namespace
{
	std::string ReadMember(CTARArchive& archive, const char* path)
	{
		Strong<Stream> pStream = archive.Open(path, false);
		return pStream ? ReadAll(pStream) : "<none>";
	}

	std::vector<std::string> EntryNames(const CTARArchive& archive)
	{
		std::vector<std::string> names;
		for (const auto& entry : archive.GetEntries())
			names.push_back(entry.name);
		return names;
	}

	// Type '0' is the regular file flag and is used by default.
	tTarMember Member(const std::string& name, const std::string& data, char type = '0')
	{
		tTarMember member;
		member.name = name;
		member.data = data;
		member.type = type;
		return member;
	}
}

TEST(TARArchive, ReadsMembersIntoADirectoryTree)
{
	CTARArchive archive;
	ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder()
											.File("meta.xml", "<meta/>")
											.File("scripts/server.js", std::string(700, 's'))
											.File("scripts/lib/util.lua", "return 1")
											.Build())));

	EXPECT_EQ(ReadMember(archive, "meta.xml"), "<meta/>");
	// The 700-byte member spans two 512-byte data blocks and still reads back whole.
	EXPECT_EQ(ReadMember(archive, "/scripts/server.js"), std::string(700, 's')) << "one leading / is dropped";
	EXPECT_EQ(ReadMember(archive, "scripts/lib/util.lua"), "return 1");
	EXPECT_EQ(ReadMember(archive, "scripts"), "<none>") << "a directory does not open";
	EXPECT_EQ(ReadMember(archive, "meta.xml/x"), "<none>") << "a path through a file names nothing";
	EXPECT_EQ(ReadMember(archive, "Meta.xml"), "<none>") << "names are case-sensitive";

	// Listing the root gives one file and one directory. Listing a file or a missing path gives no
	// entries.
	EXPECT_EQ(List(archive, "").Names(), (std::vector<std::string>{"meta.xml", "scripts/"}));
	EXPECT_EQ(List(archive, "/scripts").Names(), (std::vector<std::string>{"lib/", "server.js"}));
	for (const auto& entry : List(archive, "scripts").entries)
	{
		// Each entry names the listed directory without the leading slash, and is either a file or
		// a directory, never both.
		EXPECT_EQ(entry.directory, "scripts");
		EXPECT_NE(entry.isFile, entry.isDirectory);
	}
	EXPECT_TRUE(List(archive, "meta.xml").entries.empty());
	EXPECT_TRUE(List(archive, "nowhere").entries.empty());
}

TEST(TARArchive, ExistsAnswersByKind)
{
	CTARArchive archive;
	ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder().File("dir/file.txt", "x").Build())));
	// Files are found only when files count and directories only when directories count. A path
	// continuing through a file finds nothing.
	CheckExists(std::bind_front(&CTARArchive::Exists, &archive),
		{
			{"dir/file.txt", true, false, true},
			{"dir/file.txt", false, true, false},
			{"/dir", false, true, true},
			{"dir", true, false, false},
			{"dir/missing", true, true, false},
			{"dir/file.txt/deeper", true, true, false},
		});
}

TEST(TARArchive, IsReadOnly)
{
	CTARArchive archive;
	ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder().File("a.txt", "a").Build())));
	// Write-open and Create return null even for an existing member, and Create adds no entry.
	EXPECT_EQ(archive.Open("a.txt", true), nullptr);
	EXPECT_EQ(archive.Create("a.txt"), nullptr);
	EXPECT_EQ(archive.Create("b.txt"), nullptr);
	EXPECT_FALSE(archive.Exists("b.txt", true, true));
}

// Member streams stay readable after the archive object is destroyed, and each keeps its own
// position. Reading 5 bytes of "first member" leaves " member" for the next read.
TEST(TARArchive, MemberStreamsAreIndependentWindows)
{
	Strong<Stream> pFirst, pSecond;
	{
		CTARArchive archive;
		ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder().File("one", "first member").File("two", "second").Build())));
		pFirst = archive.Open("one", false);
		pSecond = archive.Open("two", false);
	}
	ASSERT_TRUE(pFirst && pSecond);
	EXPECT_EQ(pFirst->Tell(), 0);
	EXPECT_EQ(pFirst->GetLength(), 12);
	char buffer[5] = {};
	ASSERT_EQ(pFirst->Read(buffer, 5), 5u);
	EXPECT_EQ(ReadAll(pSecond), "second") << "readable after the archive is gone";
	EXPECT_EQ(ReadAll(pFirst), " member") << "each member keeps its own position";
}

TEST(TARArchive, MemberNames)
{
	struct tCase
	{
		const char* prefix;
		std::string name;
		bool ustar;
		std::string expected;
	};
	// The prefix is joined as prefix + "/" + name only under the ustar magic. A 100-character name
	// fills its field without a NUL and is still read whole. An empty name gives an empty entry
	// name, which is not opened.
	const tCase cases[] = {
		{"a/b", "c.txt", true, "a/b/c.txt"},
		{"", "c.txt", true, "c.txt"},
		{"a/b", "c.txt", false, "c.txt"}, // the prefix only counts under the ustar magic
		{"", std::string(100, 'n'), true, std::string(100, 'n')},
		{"", "", true, ""},
	};
	for (const tCase& c : cases)
	{
		tTarMember member = Member(c.name, "data");
		member.prefix = c.prefix;
		member.ustar = c.ustar;
		CTARArchive archive;
		ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder().Add(member).Build())));
		EXPECT_EQ(EntryNames(archive), std::vector<std::string>{c.expected});
		// An empty expected name is not looked up by path.
		if (!c.expected.empty())
		{
			EXPECT_EQ(ReadMember(archive, c.expected.c_str()), "data") << c.expected;
		}
	}
}

TEST(TARArchive, LongNamesAreCutTo255Characters)
{
	tTarMember member = Member(std::string(100, 'n'), "data");
	member.prefix = std::string(155, 'p');
	CTARArchive archive;
	ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder().Add(member).Build())));
	// A 155-character prefix plus "/" plus a 100-character name would be 256 characters. The
	// result is cut to 255, losing the name's last character.
	std::string expected = std::string(155, 'p') + "/" + std::string(99, 'n');
	ASSERT_EQ(expected.size(), 255u);
	EXPECT_EQ(EntryNames(archive), std::vector<std::string>{expected});
	EXPECT_EQ(ReadMember(archive, expected.c_str()), "data");
}

TEST(TARArchive, TypeFlags)
{
	tTarMember old = Member("old-style", "nul type", '\0');
	tTarMember link = Member("link", std::string(600, 'l'), '2');
	tTarMember pax = Member("pax", std::string(513, 'x'), 'x');
	tTarMember folder = Member("empty/", "", '5');
	folder.modifiedTime = 01234567;
	CTARArchive archive;
	ASSERT_TRUE(archive.Read(
		MakeStream(CTarBuilder().Add(old).Add(link).Add(pax).Add(folder).File("after", "still read").Build())));

	// The link ('2') and pax ('x') members are left out of the table. Their data (600 and 513
	// bytes, two blocks each) is skipped with them, so "after" is still found.
	EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"old-style", "empty/", "after"}));
	EXPECT_EQ(archive.GetEntries()[0].type, '0') << "a NUL type flag is a file";
	EXPECT_EQ(archive.GetEntries()[1].type, '5');
	// 01234567 is an octal literal; the time is kept unchanged in the entry.
	EXPECT_EQ(archive.GetEntries()[1].modifiedTime, 01234567);
	EXPECT_EQ(ReadMember(archive, "old-style"), "nul type");
	EXPECT_EQ(ReadMember(archive, "after"), "still read") << "skipped members' data is skipped with them";
	EXPECT_FALSE(archive.Exists("link", true, true));
	// A directory member is in the table, but with no files under it the path does not exist.
	EXPECT_FALSE(archive.Exists("empty", true, true)) << "directories exist only through the files in them";
}

TEST(TARArchive, EntryRecordsWhereTheDataLies)
{
	tTarMember member = Member("b", "12345");
	member.modifiedTime = 1700000000;
	CTARArchive archive;
	ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder().File("a", std::string(513, 'a')).Add(member).Build())));
	ASSERT_EQ(archive.GetEntries().size(), 2u);
	const CTARArchive::tEntry& entry = archive.GetEntries()[1];
	// 2048 = header of "a" (512) + its 513 bytes padded to two blocks (1024) + header of "b"
	// (512).
	EXPECT_EQ(entry.dataOffset, 512 + 1024 + 512);
	EXPECT_EQ(entry.size, 5);
	EXPECT_EQ(entry.modifiedTime, 1700000000);
}

TEST(TARArchive, MissingEndBlocksAndPaddingKeepEveryMember)
{
	for (bool cutPadding : {false, true})
	{
		// Build(false) leaves out the end blocks. Cutting 500 more bytes removes only padding from
		// the last block, since its 6 data bytes stay.
		std::string bytes = CTarBuilder().File("a", "first").File("b", "second").Build(false);
		if (cutPadding)
			bytes.resize(bytes.size() - 500);
		CTARArchive archive;
		ASSERT_TRUE(archive.Read(MakeStream(bytes)));
		EXPECT_EQ(ReadMember(archive, "a"), "first");
		EXPECT_EQ(ReadMember(archive, "b"), "second");
	}
}

TEST(TARArchive, DataEndingEarlyKeepsTheMembersBeforeIt)
{
	struct tCase
	{
		const char* what;
		std::string tail;
	};
	tTarMember huge = Member("huge", "");
	huge.sizeField = "77777777777";
	tTarMember garbage = Member("garbage", "");
	garbage.sizeField = "~~~~~~~~~~~";
	// The tails are: a header cut at 300 bytes, 999 of 1000 data bytes, the octal size 77777777777
	// far past the end, and non-octal size digits.
	const tCase cases[] = {
		{"a header cut short", CTarBuilder::Header(Member("cut", "")).substr(0, 300)},
		{"data cut short", CTarBuilder::Header(Member("short", std::string(1000, 's'))) + std::string(999, 's')},
		{"a size far past the end", CTarBuilder::Header(huge) + std::string(4096, 'h')},
		{"a size of garbage digits", CTarBuilder::Header(garbage) + std::string(4096, 'g')},
	};
	for (const tCase& c : cases)
	{
		CTARArchive archive;
		// In every case Read still succeeds and keeps only the complete member before the tail.
		ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder().File("kept", "kept").Raw(c.tail).Build(false)))) << c.what;
		EXPECT_EQ(EntryNames(archive), std::vector<std::string>{"kept"}) << c.what;
		EXPECT_EQ(ReadMember(archive, "kept"), "kept") << c.what;
	}
}

TEST(TARArchive, ChecksumSummedEitherWayIsAccepted)
{
	// High bytes make the signed and unsigned sums differ.
	for (bool signedSum : {false, true})
	{
		// The two bytes of the é encoding are above 0x7F, so summing the header as signed or
		// unsigned chars gives different checksums, and both must be accepted.
		tTarMember member = Member("caf\xc3\xa9.txt", "coffee");
		member.signedChecksum = signedSum;
		CTARArchive archive;
		ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder().Add(member).Build()))) << signedSum;
		EXPECT_EQ(ReadMember(archive, "caf\xc3\xa9.txt"), "coffee");
	}
}

TEST(TARArchive, BadChecksumRejectsTheWholeArchive)
{
	// A checksum that is off by 1, -1 or 256 on the second header makes the whole Read fail, with
	// no entries kept, not even the first.
	for (int error : {1, -1, 256})
	{
		tTarMember bad = Member("second", "2");
		bad.checksumError = error;
		CTARArchive archive;
		EXPECT_FALSE(archive.Read(MakeStream(CTarBuilder().File("first", "1").Add(bad).File("third", "3").Build())));
		EXPECT_TRUE(archive.GetEntries().empty());
		EXPECT_EQ(archive.Open("first", false), nullptr);
		EXPECT_FALSE(archive.Exists("first", true, true));
	}
}

TEST(TARArchive, ReadingAgainReplacesTheContent)
{
	CTARArchive archive;
	ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder().File("old", "1").Build())));
	// A second Read replaces everything the first one read.
	ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder().File("new", "2").Build())));
	EXPECT_FALSE(archive.Exists("old", true, true));
	EXPECT_EQ(ReadMember(archive, "new"), "2");
	// Read(nullptr) fails and also clears the previous content.
	EXPECT_FALSE(archive.Read(nullptr));
	EXPECT_FALSE(archive.Exists("new", true, true));
}

TEST(TARArchive, EmptyStreamIsAnEmptyArchive)
{
	CTARArchive archive;
	// An empty stream is a valid archive with no entries.
	EXPECT_TRUE(archive.Read(MakeStream("")));
	EXPECT_TRUE(archive.GetEntries().empty());
	EXPECT_TRUE(List(archive, "").entries.empty());
}

TEST(TARArchive, MembersThatCannotBePlaced)
{
	CTARArchive archive;
	ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder()
											.File("a", "file a")
											.File("a/b", "under a file")
											.File("d/e", "first")
											.File("d/e", "second")
											.File("d", "file over a folder")
											.File("c", "rest")
											.Build())));

	// All six headers stay in the table even when their member cannot be placed in the tree.
	EXPECT_EQ(archive.GetEntries().size(), 6u) << "every header is in the table";
	EXPECT_EQ(ReadMember(archive, "a"), "file a");
	// "a/b" would sit under the file "a", so it is not placed.
	EXPECT_FALSE(archive.Exists("a/b", true, true));
	EXPECT_EQ(ReadMember(archive, "d/e"), "first") << "the first member of a path stays";
	// The later file "d" cannot replace the folder "d", which stays a directory.
	EXPECT_TRUE(archive.Exists("d", false, true));
	EXPECT_EQ(ReadMember(archive, "c"), "rest");
	EXPECT_EQ(List(archive, "").Names(), (std::vector<std::string>{"a", "c", "d/"}));
}

TEST(TARArchive, OctalFieldsEndAtBlankOrNul)
{
	struct tCase
	{
		const char* sizeField;
		size_t size;
	};
	// Octal parsing stops at a blank or NUL: "12 345" reads as octal 12, which is 10. Leading
	// blanks or an empty field give 0. Each member's data length matches, so "next" is found right
	// after it.
	const tCase cases[] = {
		{"00000000012", 10},
		{"12 345", 10},
		{"     12", 0},
		{"", 0},
	};
	for (const tCase& c : cases)
	{
		tTarMember member = Member("m", std::string(c.size, 'm'));
		member.sizeField = c.sizeField;
		CTARArchive archive;
		ASSERT_TRUE(archive.Read(MakeStream(CTarBuilder().Add(member).File("next", "n").Build()))) << c.sizeField;
		EXPECT_EQ(ReadMember(archive, "m"), std::string(c.size, 'm')) << c.sizeField;
		EXPECT_EQ(ReadMember(archive, "next"), "n") << c.sizeField;
	}
}

// Archives written by the system's tar tool, read back from disk through a mounted folder.
TEST(TARArchive, ReadsArchivesOfTheTarTool)
{
	// The test is skipped when the tar command cannot be run.
	if (std::system("tar --version > /dev/null 2>&1") != 0)
		GTEST_SKIP() << "no tar tool";
	CTempFolder folder;
	// The deep file's path has 4 + 60 + 1 + 60 + 9 = 134 characters, over the 100 that the name
	// field holds.
	std::string deepFolder = "res/" + std::string(60, 'd') + "/" + std::string(60, 'e');
	folder.WriteFile("res/meta.xml", "<meta/>");
	folder.WriteFile(deepFolder + "/file.txt", std::string(1500, 'f'));
	CMountedPath mount(folder.Path());

	struct tCase
	{
		std::string format;
		bool longPath; // over 100 characters: only ustar splits it into prefix and name
	};
	// Only the ustar pass adds the long path; the gnu pass archives just the short one.
	for (const tCase& c : {tCase{"ustar", true}, tCase{"gnu", false}})
	{
		std::string archivePath = c.format + ".tar";
		std::string command = "tar --format=" + c.format + " -cf " + (folder / archivePath) + " -C " + folder.Path() +
			" res/meta.xml" + (c.longPath ? " " + deepFolder : "");
		ASSERT_EQ(std::system(command.c_str()), 0) << command;
		CTARArchive archive;
		// The archive is read from disk through the mounted folder's Open, not from memory.
		ASSERT_TRUE(archive.Read(mount.Open(archivePath.c_str(), false))) << c.format;
		EXPECT_EQ(ReadMember(archive, "res/meta.xml"), "<meta/>") << c.format;
		if (c.longPath)
		{
			EXPECT_EQ(ReadMember(archive, (deepFolder + "/file.txt").c_str()), std::string(1500, 'f'));
		}
	}
}
