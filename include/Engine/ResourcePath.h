#pragma once

#include <string>

#include "Engine/FileSystem.h"

namespace Vantor3D
{
	// Where one resource's files live. A folder resource has a folder path; an archive resource
	// has its loaded archive and an empty folder path. A resource whose archive cannot be
	// loaded fails its file operations before it gets here.
	struct tResourceFiles
	{
		CVirtualFileMgr* pFileSystem = nullptr; // the virtual file system
		std::string folderPath;                 // "/resources/<folder>", empty for an archive
		CVirtualFileMgr* pArchive = nullptr;    // the archive of an archive resource
	};

	// Paths given by scripts never contain "..", so they cannot climb out of a resource.
	bool IsResourcePathAllowed(const char* path);

	// Reading: "/..." from the virtual root; otherwise the archive first, then the folder.
	// Writing: an existing file in the resource's own folder only.
	Strong<Stream> OpenResourceFile(const tResourceFiles& resource, const char* path, bool write);
	// Creates (or truncates) a file in the resource's own folder, with missing parent folders.
	Strong<Stream> CreateResourceFile(const tResourceFiles& resource, const char* path);
	// "/..." from the virtual root; otherwise the archive first, then the folder.
	bool ResourceFileExists(const tResourceFiles& resource, const char* path, bool files = true, bool directories = true);
}
