/*
 * Tests the resource path helpers against two resources that share one mounted temporary folder.
 * One is a folder resource rooted at /resources/folder; the other has an empty folder path and
 * carries a TAR archive. The fixture writes the files, mounts the folder and reads the archive,
 * then builds the two tResourceFiles, which hold pointers to its own file system and archive. The
 * tests check three things: every operation refuses any path containing "..", a leading "/" starts
 * at the virtual root, and writes stay inside the resource's own folder.
 */
#include <gtest/gtest.h>

#include "SourceChecks.h"
#include "TarBuilder.h"
#include "TempFolder.h"
#include "Engine/ResourcePath.h"
#include "Engine/TARArchive.h"

using namespace Vantor3D;
using namespace ZelkorTest;

namespace
{
	class ResourcePathTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// server.xml sits at the mount root and secret.txt in a sibling resources folder, so
			// an escaping path has real files to reach, and the tests can check those files
			// afterwards.
			m_Folder.WriteFile("server.xml", "<server/>");
			m_Folder.WriteFile("resources/secret.txt", "another resource's");
			m_Folder.WriteFile("resources/folder/meta.xml", "folder meta");
			m_Folder.WriteFile("resources/folder/sub/x.txt", "x");
			m_FileSystem.Mount(std::make_unique<CMountedPath>(m_Folder.Path() + "/"));
			// A fatal failure in SetUp makes googletest skip the test body, so no test runs
			// against an unread archive.
			ASSERT_TRUE(m_Archive.Read(
				MakeStream(CTarBuilder().File("meta.xml", "archive meta").File("scripts/a.js", "js").Build())));
			// The folder resource resolves relative names under /resources/folder. The archive
			// resource has no folder, only the archive.
			m_FolderResource = {&m_FileSystem, "/resources/folder", nullptr};
			m_ArchiveResource = {&m_FileSystem, "", &m_Archive};
		}

		static std::string Read(const tResourceFiles& resource, const char* path)
		{
			Strong<Stream> pStream = OpenResourceFile(resource, path, false);
			return pStream ? ReadAll(pStream) : "<none>";
		}

		CTempFolder m_Folder;
		CFileSystem m_FileSystem;
		CTARArchive m_Archive;
		tResourceFiles m_FolderResource;
		tResourceFiles m_ArchiveResource;
	};
}

// A null path is refused. "name..txt" shows that any ".." in the text is refused, not only a whole
// ".." component, while a single dot as in ".hidden" passes.
TEST(ResourcePath, PathsWithTwoDotsAreNotAllowed)
{
	struct tCase
	{
		const char* path;
		bool allowed;
	};
	const tCase cases[] = {
		{"meta.xml", true},
		{"/server.xml", true},
		{"sub/x.txt", true},
		{".hidden/file", true},
		{"../x", false},
		{"sub/../../x", false},
		{"/resources/../server.xml", false},
		{"..", false},
		{"name..txt", false},
		{nullptr, false},
	};
	for (const tCase& c : cases)
		EXPECT_EQ(IsResourcePathAllowed(c.path), c.allowed) << (c.path ? c.path : "(null)");
}

// Each escaping path is tried on both resources for read, write-open, create and exists.
// "scripts/../meta.xml" would stay inside the archive, yet it is still refused.
TEST_F(ResourcePathTest, TwoDotsFailForEveryOperation)
{
	for (const tResourceFiles* pResource : {&m_FolderResource, &m_ArchiveResource})
	{
		for (const char* path :
			{"../secret.txt", "sub/../../secret.txt", "/resources/../server.xml", "scripts/../meta.xml"})
		{
			EXPECT_EQ(OpenResourceFile(*pResource, path, false), nullptr) << path;
			EXPECT_EQ(OpenResourceFile(*pResource, path, true), nullptr) << path;
			EXPECT_EQ(CreateResourceFile(*pResource, path), nullptr) << path;
			EXPECT_FALSE(ResourceFileExists(*pResource, path)) << path;
		}
	}
	// The files outside both resources must keep their content after all the attempts.
	EXPECT_EQ(m_Folder.ReadFile("resources/secret.txt"), "another resource's");
	EXPECT_EQ(m_Folder.ReadFile("server.xml"), "<server/>");
}

// Relative names resolve under the folder, so "server.xml" without a leading slash misses. "sub"
// is a directory, so it does not open as a file.
TEST_F(ResourcePathTest, FolderResourceReads)
{
	EXPECT_EQ(Read(m_FolderResource, "meta.xml"), "folder meta");
	EXPECT_EQ(Read(m_FolderResource, "sub/x.txt"), "x");
	EXPECT_EQ(Read(m_FolderResource, "/server.xml"), "<server/>") << "a leading / starts at the virtual root";
	EXPECT_EQ(Read(m_FolderResource, "/resources/folder/meta.xml"), "folder meta");
	EXPECT_EQ(Read(m_FolderResource, "server.xml"), "<none>");
	EXPECT_EQ(Read(m_FolderResource, "sub"), "<none>");
}

TEST_F(ResourcePathTest, FolderResourceWritesOnlyInItsFolder)
{
	// Opening with write access keeps the existing content: writing "F" at position 0 turns
	// "folder meta" into "Folder meta".
	Strong<Stream> pStream = OpenResourceFile(m_FolderResource, "meta.xml", true);
	ASSERT_TRUE(pStream);
	EXPECT_EQ(pStream->Write("F", 1), 1u);
	// The stream is released before the file is read back from disk.
	pStream = nullptr;
	EXPECT_EQ(m_Folder.ReadFile("resources/folder/meta.xml"), "Folder meta");

	EXPECT_EQ(OpenResourceFile(m_FolderResource, "missing.txt", true), nullptr) << "writing needs an existing file";
	// A path that leaves the folder through the virtual root can be neither opened for writing nor
	// created.
	EXPECT_EQ(OpenResourceFile(m_FolderResource, "/server.xml", true), nullptr);
	EXPECT_EQ(CreateResourceFile(m_FolderResource, "/server.xml"), nullptr);
	EXPECT_EQ(m_Folder.ReadFile("server.xml"), "<server/>");

	// Create also makes the missing folders saves/2024 under the resource's folder.
	pStream = CreateResourceFile(m_FolderResource, "saves/2024/slot.txt");
	ASSERT_TRUE(pStream);
	EXPECT_EQ(pStream->Write("saved", 5), 5u);
	pStream = nullptr;
	EXPECT_EQ(m_Folder.ReadFile("resources/folder/saves/2024/slot.txt"), "saved");
}

TEST_F(ResourcePathTest, FolderResourceExists)
{
	// Each case gives the path, whether files count, whether directories count, and the answer
	// expected. "sub" is found only when directories count, and "meta.xml" only when files count.
	CheckExists(std::bind_front(ResourceFileExists, std::cref(m_FolderResource)),
		{
			{"meta.xml", true, true, true},
			{"meta.xml", false, true, false},
			{"sub", true, true, true},
			{"sub", true, false, false},
			{"/server.xml", true, true, true},
			{"server.xml", true, true, false},
			{"/resources/folder/sub", false, true, true},
		});
}

// The archive is searched first. Because the folder path is empty, a miss then falls through to
// the virtual root.
TEST_F(ResourcePathTest, ArchiveResourceReadsTheArchiveThenTheVirtualRoot)
{
	EXPECT_EQ(Read(m_ArchiveResource, "meta.xml"), "archive meta");
	EXPECT_EQ(Read(m_ArchiveResource, "scripts/a.js"), "js");
	EXPECT_EQ(Read(m_ArchiveResource, "server.xml"), "<server/>") << "without a folder, the root is searched";
	EXPECT_EQ(Read(m_ArchiveResource, "/server.xml"), "<server/>");
	EXPECT_EQ(Read(m_ArchiveResource, "/meta.xml"), "<none>") << "a leading / bypasses the archive";

	// The two-argument call finds the archive's "scripts" directory. Asking for files only does
	// not find it.
	EXPECT_TRUE(ResourceFileExists(m_ArchiveResource, "scripts"));
	EXPECT_FALSE(ResourceFileExists(m_ArchiveResource, "scripts", true, false));
	EXPECT_TRUE(ResourceFileExists(m_ArchiveResource, "scripts/a.js", true, false));
	// A directory of the mounted folder is found through the root.
	EXPECT_TRUE(ResourceFileExists(m_ArchiveResource, "resources/folder"));
}

TEST_F(ResourcePathTest, ArchiveResourceWritesNothing)
{
	// Neither the archive nor the root can be written through this resource.
	EXPECT_EQ(OpenResourceFile(m_ArchiveResource, "meta.xml", true), nullptr);
	EXPECT_EQ(CreateResourceFile(m_ArchiveResource, "new.txt"), nullptr);
	// Its empty folder path must not turn into the server's own folder.
	EXPECT_EQ(OpenResourceFile(m_ArchiveResource, "server.xml", true), nullptr);
	EXPECT_EQ(m_Folder.ReadFile("server.xml"), "<server/>");
	// The failed Create must not have left a file at the root.
	EXPECT_FALSE(m_FileSystem.Exists("/new.txt", true, true));
}
