// Fuzzes the TAR reader that resource archives and the built-in archive go through: the input
// is an archive; every file member it keeps must open and read whole, and every folder must
// enumerate.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/TARArchive.h"

using namespace Vantor3D;

namespace
{
	bool VisitFolder(const CFileMgr::tDirectoryEntry& entry, void* pUser)
	{
		static_cast<std::vector<std::string>*>(pUser)->push_back(entry.directory + "/" + entry.name);
		return true;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::vector<uint8_t> bytes(data, data + size);
	CTARArchive archive;
	if (!archive.Read(Strong<Stream>::Adopt(new CMemoryStream(bytes.data(), bytes.size()))))
		return 0;
	std::vector<std::string> folders{""};
	for (const CTARArchive::tEntry& entry : archive.GetEntries())
	{
		if (entry.type == '5')
		{
			folders.push_back(entry.name);
			continue;
		}
		// A later member of the same name shadows this one; what opens is read whole.
		Strong<Stream> pStream = archive.Open(entry.name.c_str(), false);
		if (!pStream)
			continue;
		std::vector<uint8_t> content(static_cast<size_t>(pStream->GetLength()));
		if (pStream->Read(content.data(), content.size()) != content.size())
			abort();
	}
	std::vector<std::string> listed;
	for (const std::string& folder : folders)
		archive.Enumerate(folder.c_str(), VisitFolder, &listed);
	return 0;
}
