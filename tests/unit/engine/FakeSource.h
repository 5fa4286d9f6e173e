#pragma once

#include <map>
#include <string>
#include <vector>

#include "TarBuilder.h"
#include "Engine/FileSystem.h"

namespace ZelkorTest
{
	// A source holding files in memory that records every path it is handed.
	class CFakeSource : public Vantor3D::CVirtualFileMgr
	{
	public:
		// calls is shared with the test, which keeps it after the file system owns the source.
		CFakeSource(std::vector<std::string>& calls, std::string tag, std::map<std::string, std::string> files)
			: m_Calls(calls), m_Tag(std::move(tag)), m_Files(std::move(files))
		{
		}

		Vantor3D::Strong<Vantor3D::Stream> Open(const char* path, bool) override
		{
			Record("Open", path);
			auto it = m_Files.find(path);
			return it == m_Files.end() ? nullptr : MakeStream(it->second);
		}

		Vantor3D::Strong<Vantor3D::Stream> Create(const char* path) override
		{
			Record("Create", path);
			return nullptr;
		}

		bool Exists(const char* path, bool files, bool) override
		{
			Record("Exists", path);
			return files && m_Files.count(path) != 0;
		}

		// Lists the files whose path is "<path>/<name>".
		bool Enumerate(const char* path, Vantor3D::CFileMgr::EnumerateCallback callback, void* pUser) override
		{
			Record("Enumerate", path);
			std::string folder = std::string(path) + "/";
			for (const auto& [filePath, content] : m_Files)
			{
				if (filePath.rfind(folder, 0) != 0)
					continue;
				Vantor3D::CFileMgr::tDirectoryEntry entry{path, filePath.substr(folder.size()), true, false};
				if (!callback(entry, pUser))
					return false;
			}
			return true;
		}

	private:
		void Record(const char* operation, const char* path) { m_Calls.push_back(m_Tag + " " + operation + " " + path); }

		std::vector<std::string>& m_Calls;
		std::string m_Tag;
		std::map<std::string, std::string> m_Files;
	};
}
