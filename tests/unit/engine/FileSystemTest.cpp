/*
 * Tests the disk-folder source CMountedPath and the mount routing in CFileSystem. The CMountedPath
 * cases work in a temporary folder on disk. The CFileSystem cases use CFakeSource, whose call log
 * shows which mounts were asked, in what order and with what path. Root mounts are tried in mount
 * order and named mounts get the path after their name. An exclusive named mount ends the search,
 * and listings from several mounts are merged without repeats.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "FakeSource.h"
#include "SourceChecks.h"
#include "TarBuilder.h"
#include "TempFolder.h"
#include "Engine/FileSystem.h"
#include "Engine/TARArchive.h"

using namespace Vantor3D;
using namespace ZelkorTest;

namespace
{
	std::string ReadFile(CVirtualFileMgr& source, const char* path)
	{
		Strong<Stream> pStream = source.Open(path, false);
		return pStream ? ReadAll(pStream) : "<none>";
	}

	std::unique_ptr<CTARArchive> MakeArchive(const CTarBuilder& builder)
	{
		auto pArchive = std::make_unique<CTARArchive>();
		// The archive is read from a tar built in memory; a failed read fails the test, but the
		// archive is still returned.
		EXPECT_TRUE(pArchive->Read(MakeStream(builder.Build())));
		return pArchive;
	}
}

TEST(MountedPath, DiskPathJoinsRootAndPathWithOneSlash)
{
	struct tCase
	{
		const char* root;
		const char* path;
		const char* expected;
	};
	// When the root ends in a separator of either kind, one leading slash is dropped from the
	// path, and when it does not, one is added. A second leading slash is kept, and an empty root
	// leaves the path as given.
	const tCase cases[] = {
		{"/srv/", "/a/b.txt", "/srv/a/b.txt"},
		{"/srv/", "a/b.txt", "/srv/a/b.txt"},
		{"/srv", "/a", "/srv/a"},
		{"/srv", "a", "/srv/a"},
		{"C:\\srv\\", "/a", "C:\\srv\\a"},
		{"/srv/", "//a", "/srv//a"},
		{"", "/a/b", "/a/b"},
		{"", "a", "a"},
	};
	for (const tCase& c : cases)
		EXPECT_EQ(CMountedPath(c.root).GetDiskPath(c.path), c.expected) << c.root << " + " << c.path;
}

TEST(MountedPath, OpensRegularFilesForReadingAndWriting)
{
	CTempFolder folder;
	folder.WriteFile("dir/file.txt", "hello");
	CMountedPath mount(folder.Path() + "/");

	EXPECT_EQ(ReadFile(mount, "/dir/file.txt"), "hello");
	EXPECT_EQ(ReadFile(mount, "dir/file.txt"), "hello");
	EXPECT_EQ(mount.Open("missing.txt", false), nullptr);
	EXPECT_EQ(mount.Open("missing.txt", true), nullptr) << "writing opens only an existing file";

	Strong<Stream> pStream = mount.Open("dir/file.txt", true);
	ASSERT_TRUE(pStream);
	EXPECT_EQ(pStream->Write("J", 1), 1u);
	// The stream is dropped before the file is read back from disk.
	pStream = nullptr;
	EXPECT_EQ(folder.ReadFile("dir/file.txt"), "Jello") << "open for writing must not truncate";
}

TEST(MountedPath, RefusesFoldersAndPipes)
{
	CTempFolder folder;
	folder.WriteFile("dir/file.txt", "x");
	// mkfifo makes a named pipe, which is neither a regular file nor a folder.
	ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
	CMountedPath mount(folder.Path());

	EXPECT_EQ(mount.Open("dir", false), nullptr);
	EXPECT_EQ(mount.Open("dir", true), nullptr);
	// Without a writer at the other end this would block forever if it were opened.
	EXPECT_EQ(mount.Open("pipe", false), nullptr);
}

TEST(MountedPath, CreateMakesParentFoldersAndTruncates)
{
	CTempFolder folder;
	CMountedPath mount(folder.Path() + "/");

	// Neither new nor deep exists yet, so Create has to make both.
	Strong<Stream> pStream = mount.Create("/new/deep/file.txt");
	ASSERT_TRUE(pStream);
	EXPECT_EQ(pStream->Write("abc", 3), 3u);
	ASSERT_TRUE(pStream->Seek(0, SEEK_ORIGIN_SET));
	EXPECT_EQ(ReadAll(pStream), "abc") << "created files are readable too";
	pStream = nullptr;
	EXPECT_EQ(folder.ReadFile("new/deep/file.txt"), "abc");

	pStream = mount.Create("new/deep/file.txt");
	ASSERT_TRUE(pStream);
	pStream = nullptr;
	EXPECT_EQ(folder.ReadFile("new/deep/file.txt"), "") << "create truncates";

	// A file that stands where a folder is needed makes Create fail; the file is not replaced.
	folder.WriteFile("blocker", "a file where a folder is wanted");
	EXPECT_EQ(mount.Create("blocker/file.txt"), nullptr);
	EXPECT_EQ(mount.Create("new"), nullptr) << "a folder cannot be created over";
}

TEST(MountedPath, CreateOfAnAbsoluteDiskPath)
{
	CTempFolder folder;
	// The static Create takes a full disk path, not one below a mount, and still makes the missing
	// folders a, b and c.
	FILE* pFile = CFileMgr::Create((folder / "a/b/c/d.txt").c_str());
	ASSERT_NE(pFile, nullptr);
	fclose(pFile);
	struct stat info
	{
	};
	EXPECT_EQ(stat((folder / "a/b/c").c_str(), &info), 0);
	EXPECT_TRUE(S_ISDIR(info.st_mode));
	EXPECT_EQ(stat((folder / "a/b/c/d.txt").c_str(), &info), 0);
	EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST(MountedPath, ExistsAnswersByKind)
{
	CTempFolder folder;
	folder.WriteFile("dir/file.txt", "x");
	CMountedPath mount(folder.Path());
	// The two flags in each row select whether files and whether folders count: a file asked about
	// only as a folder gives false, and a folder asked about only as a file gives false.
	CheckExists(std::bind_front(&CMountedPath::Exists, &mount),
		{
			{"dir/file.txt", true, true, true},
			{"dir/file.txt", true, false, true},
			{"dir/file.txt", false, true, false},
			{"/dir", true, true, true},
			{"/dir", false, true, true},
			{"/dir", true, false, false},
			{"missing", true, true, false},
		});
}

TEST(MountedPath, EnumerateReportsEntriesWithTheirKind)
{
	CTempFolder folder;
	folder.WriteFile("dir/file.txt", "x");
	folder.WriteFile("dir/sub/inner.txt", "x");
	CMountedPath mount(folder.Path() + "/");

	// Only the direct entries of dir are listed; inner.txt inside sub is not, and the folder
	// appears as "sub/" in Names.
	tListing listing = List(mount, "/dir");
	EXPECT_EQ(listing.Names(), (std::vector<std::string>{"file.txt", "sub/"}));
	for (const auto& entry : listing.entries)
	{
		EXPECT_EQ(entry.directory, "/dir");
		EXPECT_NE(entry.isFile, entry.isDirectory);
	}

	// A missing folder is not an error: Enumerate returns true and lists nothing.
	EXPECT_TRUE(mount.Enumerate("/missing", tListing::Collect, &listing)) << "a missing folder lists nothing";
	tListing stopped;
	stopped.stopAfter = 1;
	// A callback that stops after one entry makes Enumerate return false.
	EXPECT_FALSE(mount.Enumerate("/dir", tListing::Collect, &stopped));
	EXPECT_EQ(stopped.entries.size(), 1u);
}

TEST(FileSystem, RelativeAndAbsolutePathsOpenTheSameFile)
{
	CTempFolder folder;
	folder.WriteFile("resources/a", "same");
	CFileSystem fileSystem;
	// The mount root ends in a slash, and both path forms must reach the same disk file.
	fileSystem.Mount(std::make_unique<CMountedPath>(folder.Path() + "/"));

	EXPECT_EQ(ReadFile(fileSystem, "resources/a"), "same");
	EXPECT_EQ(ReadFile(fileSystem, "/resources/a"), "same");
	EXPECT_TRUE(fileSystem.Exists("resources/a", true, false));
	EXPECT_TRUE(fileSystem.Exists("/resources/a", true, false));
}

TEST(FileSystem, RootMountsAreTriedInMountOrder)
{
	std::vector<std::string> calls;
	CFileSystem fileSystem;
	fileSystem.Mount(std::make_unique<CFakeSource>(calls, "first", std::map<std::string, std::string>{{"/a", "1"}}));
	fileSystem.Mount(
		std::make_unique<CFakeSource>(calls, "second", std::map<std::string, std::string>{{"/a", "2"}, {"/b", "2"}}));

	EXPECT_EQ(ReadFile(fileSystem, "a"), "1");
	EXPECT_EQ(ReadFile(fileSystem, "/b"), "2");
	EXPECT_EQ(fileSystem.Create("c"), nullptr);
	EXPECT_FALSE(fileSystem.Exists("c", true, true));
	// Paths reach the mounts with a leading slash. first wins for a, and second is asked only when
	// first fails. When every mount fails, Create and Exists ask each mount in order.
	EXPECT_EQ(calls,
		(std::vector<std::string>{"first Open /a", "first Open /b", "second Open /b", "first Create /c", "second Create /c",
			"first Exists /c", "second Exists /c"}));
}

TEST(FileSystem, ExecutableFolderShadowsTheBuiltInArchive)
{
	CTempFolder folder;
	folder.WriteFile("OrdexInterface/OrdexAlbEnums.h", "operator's copy");
	CFileSystem fileSystem;
	fileSystem.Mount(std::make_unique<CMountedPath>(folder.Path() + "/"));
	// Mounted second, the archive is used only for files the folder does not have.
	fileSystem.Mount(MakeArchive(CTarBuilder()
									 .File("OrdexInterface/OrdexAlbEnums.h", "built-in")
									 .File("OrdexInterface/OrdexBexEnums.h", "built-in bex")
									 .File("VehicleColours/alb.txt", "colours")));

	EXPECT_EQ(ReadFile(fileSystem, "/OrdexInterface/OrdexAlbEnums.h"), "operator's copy");
	EXPECT_EQ(ReadFile(fileSystem, "/OrdexInterface/OrdexBexEnums.h"), "built-in bex");
	EXPECT_TRUE(fileSystem.Exists("VehicleColours", false, true));

	tListing listing = List(fileSystem, "/OrdexInterface");
	// The header that exists in both mounts is listed once.
	EXPECT_EQ(listing.Names(), (std::vector<std::string>{"OrdexAlbEnums.h", "OrdexBexEnums.h"})) << "listed once";
	for (const auto& entry : listing.entries)
		EXPECT_EQ(entry.directory, "/OrdexInterface") << "entries carry the virtual path asked for";

	// An empty path lists the top level of both mounts together.
	EXPECT_EQ(List(fileSystem, "").Names(), (std::vector<std::string>{"OrdexInterface/", "VehicleColours/"}));
	EXPECT_TRUE(List(fileSystem, "/nowhere").entries.empty());
	EXPECT_TRUE(fileSystem.Enumerate("/nowhere", tListing::Collect, &listing));
}

TEST(FileSystem, EnumerateStopsEverywhereWhenTheCallbackStops)
{
	std::vector<std::string> calls;
	CFileSystem fileSystem;
	fileSystem.Mount(std::make_unique<CFakeSource>(calls, "first", std::map<std::string, std::string>{{"/d/x", ""}}));
	fileSystem.Mount(std::make_unique<CFakeSource>(calls, "second", std::map<std::string, std::string>{{"/d/y", ""}}));

	tListing listing;
	listing.stopAfter = 1;
	// first's callback stops after one entry, and the log shows second is never enumerated.
	EXPECT_FALSE(fileSystem.Enumerate("d", tListing::Collect, &listing));
	EXPECT_EQ(listing.Names(), (std::vector<std::string>{"x"}));
	EXPECT_EQ(calls, (std::vector<std::string>{"first Enumerate /d"}));
}

TEST(FileSystem, NamedMountsSeeTheRestOfThePath)
{
	std::vector<std::string> calls;
	CFileSystem fileSystem;
	fileSystem.Mount(std::make_unique<CFakeSource>(calls, "root",
		std::map<std::string, std::string>{{"/pack/y.txt", "root y"}, {"/packs/x.txt", "root packs"}}));
	// Two mounts share the name pack; each gets the path with "/pack" taken off.
	fileSystem.Mount(std::make_unique<CFakeSource>(calls, "pack1", std::map<std::string, std::string>{{"/x.txt", "1"}}),
		"pack");
	fileSystem.Mount(std::make_unique<CFakeSource>(calls, "pack2",
						 std::map<std::string, std::string>{{"/x.txt", "2"}, {"/z.txt", "2"}}),
		"pack");

	EXPECT_EQ(ReadFile(fileSystem, "/pack/x.txt"), "1");
	EXPECT_EQ(ReadFile(fileSystem, "pack/z.txt"), "2") << "matches are tried in mount order";
	EXPECT_EQ(ReadFile(fileSystem, "pack/y.txt"), "root y") << "non-exclusive mounts fall through to the root";
	EXPECT_EQ(ReadFile(fileSystem, "packs/x.txt"), "root packs") << "the whole first component must match";
	// For y.txt both named mounts fail and the root is then asked with the full path. packs never
	// reaches the named mounts, because the whole component must equal pack.
	EXPECT_EQ(calls,
		(std::vector<std::string>{"pack1 Open /x.txt", "pack1 Open /z.txt", "pack2 Open /z.txt", "pack1 Open /y.txt",
			"pack2 Open /y.txt", "root Open /pack/y.txt", "root Open /packs/x.txt"}));

	calls.clear();
	// The bare name leaves an empty rest, so the named mounts are asked for "" before the root
	// gets "/pack".
	EXPECT_EQ(ReadFile(fileSystem, "pack"), "<none>");
	EXPECT_EQ(calls, (std::vector<std::string>{"pack1 Open ", "pack2 Open ", "root Open /pack"}));
}

TEST(FileSystem, ExclusiveMountEndsTheSearch)
{
	std::vector<std::string> calls;
	CFileSystem fileSystem;
	fileSystem.Mount(std::make_unique<CFakeSource>(calls, "root",
		std::map<std::string, std::string>{{"/vault/y.txt", "root"}, {"/vault/d/r", ""}}));
	// true makes vault exclusive: once its name matches, the root is never asked, even when vault
	// lacks the file.
	fileSystem.Mount(std::make_unique<CFakeSource>(calls, "vault",
						 std::map<std::string, std::string>{{"/x.txt", "vault"}, {"/d/v", ""}}),
		"vault", true);

	EXPECT_EQ(ReadFile(fileSystem, "vault/x.txt"), "vault");
	EXPECT_EQ(ReadFile(fileSystem, "vault/y.txt"), "<none>");
	EXPECT_FALSE(fileSystem.Exists("vault/y.txt", true, true));
	// Enumerate follows the same rule, so the root's /vault/d/r is not listed.
	EXPECT_EQ(List(fileSystem, "vault/d").Names(), (std::vector<std::string>{"v"}));
	EXPECT_EQ(calls,
		(std::vector<std::string>{"vault Open /x.txt", "vault Open /y.txt", "vault Exists /y.txt", "vault Enumerate /d"}));
}

TEST(FileSystem, EnumerateMergesNamedAndRootMounts)
{
	std::vector<std::string> calls;
	CFileSystem fileSystem;
	fileSystem.Mount(std::make_unique<CFakeSource>(calls, "root",
		std::map<std::string, std::string>{{"/pack/d/a", ""}, {"/pack/d/b", ""}}));
	fileSystem.Mount(std::make_unique<CFakeSource>(calls, "pack",
						 std::map<std::string, std::string>{{"/d/b", ""}, {"/d/c", ""}}),
		"pack");

	tListing listing = List(fileSystem, "/pack/d");
	// b is in both mounts but listed once; a comes only from the root and c only from the named
	// mount.
	EXPECT_EQ(listing.Names(), (std::vector<std::string>{"a", "b", "c"}));
	for (const auto& entry : listing.entries)
		EXPECT_EQ(entry.directory, "/pack/d");
}

TEST(FileSystem, ResolvePathFindsTheDiskFolderBehindTheRoot)
{
	CTempFolder folder;
	std::string diskFolder;
	CFileSystem fileSystem;
	// With no mounts there is no disk folder to return.
	EXPECT_FALSE(fileSystem.ResolvePath(diskFolder));
	fileSystem.Mount(std::make_unique<CTARArchive>());
	fileSystem.Mount(std::make_unique<CMountedPath>(folder / "missing"));
	EXPECT_FALSE(fileSystem.ResolvePath(diskFolder)) << "archives and missing folders are passed over";
	fileSystem.Mount(std::make_unique<CMountedPath>(folder.Path()));
	ASSERT_TRUE(fileSystem.ResolvePath(diskFolder));
	// A root given without a trailing slash comes back with one added.
	EXPECT_EQ(diskFolder, folder.Path() + "/");
	// Mounted under the empty name, this folder is returned ahead of the root mounts, although the
	// test never creates it.
	fileSystem.Mount(std::make_unique<CMountedPath>("/named/root/"), "");
	ASSERT_TRUE(fileSystem.ResolvePath(diskFolder));
	EXPECT_EQ(diskFolder, "/named/root/") << "a mount with the empty name comes first";
}
