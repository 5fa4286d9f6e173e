/*
 * Resolves paths for a resource's files. Reads and existence checks send an absolute path straight
 * to the file system. A relative path is tried in the resource's archive first, then under the
 * resource's folder on the file system. Writing and creating accept only a relative path inside
 * the resource's own folder. Each entry point first refuses a null path or one containing "..".
 */
#include "Engine/ResourcePath.h"

#include <cstring>

namespace Vantor3D
{
	namespace
	{
		bool IsAbsolute(const char* path)
		{
			return path[0] == '/';
		}

		std::string InFolder(const tResourceFiles& resource, const char* path)
		{
			// For example, folder "res/maps" and path "a.txt" give "res/maps/a.txt".
			return resource.folderPath + "/" + path;
		}

		// Writing goes to the resource's own folder only; an archive resource has none, and its
		// empty folder path would otherwise land its writes in the server's root folder.
		bool HasOwnFolder(const tResourceFiles& resource)
		{
			return !resource.pArchive && !resource.folderPath.empty();
		}
	}

	bool IsResourcePathAllowed(const char* path)
	{
		// Any ".." anywhere is refused, even inside a name such as "a..b", so a relative path
		// cannot climb out of the folder it is joined to.
		return path && !strstr(path, "..");
	}

	Strong<Stream> OpenResourceFile(const tResourceFiles& resource, const char* path, bool write)
	{
		if (!IsResourcePathAllowed(path))
			return nullptr;
		if (write)
		{
			// An absolute path never reaches the writable side, so writes stay under the
			// resource's folder.
			if (IsAbsolute(path) || !HasOwnFolder(resource))
				return nullptr;
			return resource.pFileSystem->Open(InFolder(resource, path).c_str(), true);
		}
		if (IsAbsolute(path))
			return resource.pFileSystem->Open(path, false);
		// An archive miss falls through to the folder, so loose files serve paths the archive
		// lacks.
		if (resource.pArchive)
		{
			if (Strong<Stream> pStream = resource.pArchive->Open(path, false))
				return pStream;
		}
		return resource.pFileSystem->Open(InFolder(resource, path).c_str(), false);
	}

	Strong<Stream> CreateResourceFile(const tResourceFiles& resource, const char* path)
	{
		if (!IsResourcePathAllowed(path) || IsAbsolute(path) || !HasOwnFolder(resource))
			return nullptr;
		return resource.pFileSystem->Create(InFolder(resource, path).c_str());
	}

	bool ResourceFileExists(const tResourceFiles& resource, const char* path, bool files, bool directories)
	{
		if (!IsResourcePathAllowed(path))
			return false;
		if (IsAbsolute(path))
			return resource.pFileSystem->Exists(path, files, directories);
		if (resource.pArchive && resource.pArchive->Exists(path, files, directories))
			return true;
		return resource.pFileSystem->Exists(InFolder(resource, path).c_str(), files, directories);
	}
}
