/*
 * Gives each test its own scratch folder: the constructor makes a uniquely named directory under
 * /tmp, the destructor deletes it with everything inside, and WriteFile and ReadFile move whole
 * files in and out by a path relative to it. Copying is disabled, so only one object ever removes
 * a given folder.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ZelkorTest
{
	// A fresh folder under /tmp, removed with everything in it when the test ends.
	class CTempFolder
	{
	public:
		CTempFolder()
		{
			char pattern[] = "/tmp/zelkor-vfs-XXXXXX";
			// mkdtemp replaces the six X characters in place, which is why the pattern is a
			// writable array and not a string literal.
			m_Path = mkdtemp(pattern);
		}
		~CTempFolder()
		{
			std::error_code error;
			// The error_code overload reports a failed removal in error instead of throwing it out
			// of the destructor.
			std::filesystem::remove_all(m_Path, error);
		}
		CTempFolder(const CTempFolder&) = delete;
		CTempFolder& operator=(const CTempFolder&) = delete;

		// The folder, without a trailing "/".
		const std::string& Path() const { return m_Path; }
		std::string operator/(const std::string& relative) const { return m_Path + "/" + relative; }

		void WriteFile(const std::string& relative, const std::string& content) const
		{
			std::filesystem::path path = *this / relative;
			// Missing parent folders are made first, so a path such as "a/b/c.txt" can be written
			// into an empty folder.
			std::filesystem::create_directories(path.parent_path());
			std::ofstream(path, std::ios::binary) << content;
		}

		std::string ReadFile(const std::string& relative) const
		{
			std::ifstream file(*this / relative, std::ios::binary);
			std::ostringstream content;
			content << file.rdbuf();
			return content.str();
		}

	private:
		std::string m_Path;
	};
}
