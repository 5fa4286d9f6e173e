// Build-time tool: packs a folder into a ustar archive and writes it out as a C++ byte array,
// so the server carries its built-in data without reading anything at run time.
//
//   zelkor-packdata <folder> <output.cpp>
//
// Members are written in sorted path order with fixed owner, mode and time, so the same
// folder always gives the same bytes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
	constexpr size_t kBlock = 512;
	constexpr size_t kNameField = 100;
	constexpr size_t kPrefixField = 155;
	constexpr size_t kBytesPerLine = 16;

	void WriteOctal(char* field, size_t width, unsigned long long value)
	{
		// width - 1 digits and a terminating NUL, as ustar readers expect.
		snprintf(field, width, "%0*llo", static_cast<int>(width - 1), value);
	}

	// Splits a member path into the ustar prefix and name fields; false when it cannot fit.
	bool SplitName(const std::string& path, std::string& prefix, std::string& name)
	{
		if (path.size() <= kNameField)
		{
			prefix.clear();
			name = path;
			return true;
		}
		for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
		{
			if (slash <= kPrefixField && path.size() - slash - 1 <= kNameField)
			{
				prefix = path.substr(0, slash);
				name = path.substr(slash + 1);
				return true;
			}
		}
		return false;
	}

	bool AppendMember(std::vector<unsigned char>& archive, const std::string& path, const std::vector<char>& content)
	{
		std::string prefix, name;
		if (!SplitName(path, prefix, name))
		{
			fprintf(stderr, "packdata: path too long for a ustar header: %s\n", path.c_str());
			return false;
		}
		char header[kBlock] = {};
		memcpy(header, name.data(), name.size());
		WriteOctal(header + 100, 8, 0644);
		WriteOctal(header + 108, 8, 0);
		WriteOctal(header + 116, 8, 0);
		WriteOctal(header + 124, 12, content.size());
		WriteOctal(header + 136, 12, 0);
		header[156] = '0';
		memcpy(header + 257, "ustar", 6);
		memcpy(header + 263, "00", 2);
		memcpy(header + 345, prefix.data(), prefix.size());

		memset(header + 148, ' ', 8);
		unsigned sum = 0;
		for (unsigned char byte : header)
			sum += byte;
		snprintf(header + 148, 7, "%06o", sum);
		header[155] = ' ';

		archive.insert(archive.end(), header, header + kBlock);
		archive.insert(archive.end(), content.begin(), content.end());
		archive.resize(archive.size() + (kBlock - content.size() % kBlock) % kBlock, 0);
		return true;
	}

	bool ReadFile(const std::filesystem::path& path, std::vector<char>& content)
	{
		std::ifstream file(path, std::ios::binary);
		if (!file)
			return false;
		content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
		return !file.bad();
	}

	bool WriteSource(const std::vector<unsigned char>& archive, const char* outputPath)
	{
		std::string text = "// Generated at build time from the data folder. Do not edit.\n"
						   "#include <cstddef>\n\n"
						   "namespace Vantor3D\n{\n"
						   "\textern const unsigned char g_BuiltinArchive[] = {\n";
		char byte[8];
		for (size_t i = 0; i < archive.size(); ++i)
		{
			if (i % kBytesPerLine == 0)
				text += "\t\t";
			snprintf(byte, sizeof(byte), "0x%02x,", archive[i]);
			text += byte;
			text += (i % kBytesPerLine == kBytesPerLine - 1 || i + 1 == archive.size()) ? "\n" : " ";
		}
		text += "\t};\n\textern const size_t g_BuiltinArchiveSize = sizeof(g_BuiltinArchive);\n}\n";

		std::ofstream output(outputPath, std::ios::binary | std::ios::trunc);
		output << text;
		return static_cast<bool>(output);
	}
}

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		fprintf(stderr, "usage: %s <folder> <output.cpp>\n", argv[0]);
		return 2;
	}
	std::filesystem::path root = argv[1];
	std::vector<std::string> paths;
	std::error_code error;
	for (auto it = std::filesystem::recursive_directory_iterator(root, error);
		 !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
	{
		if (it->is_regular_file())
			paths.push_back(std::filesystem::relative(it->path(), root).generic_string());
	}
	if (error)
	{
		fprintf(stderr, "packdata: cannot read %s: %s\n", argv[1], error.message().c_str());
		return 1;
	}
	std::sort(paths.begin(), paths.end());

	std::vector<unsigned char> archive;
	for (const std::string& path : paths)
	{
		std::vector<char> content;
		if (!ReadFile(root / path, content))
		{
			fprintf(stderr, "packdata: cannot read %s\n", path.c_str());
			return 1;
		}
		if (!AppendMember(archive, path, content))
			return 1;
	}
	// The end-of-archive marker: two zero blocks.
	archive.resize(archive.size() + 2 * kBlock, 0);

	if (!WriteSource(archive, argv[2]))
	{
		fprintf(stderr, "packdata: cannot write %s\n", argv[2]);
		return 1;
	}
	return 0;
}
