#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vantor3D
{
	class Stream;

	// The named integer constants every script sees (the script defines), in the order they
	// were defined; a name defined twice is kept twice.
	class CDefineHandlers
	{
	public:
		struct IntDefine
		{
			std::string name;
			bool isUnsigned = false;
			uint32_t value = 0;
		};

		// One row of a table of defines; the value's type says signed or unsigned.
		template<class T>
		struct tEntry
		{
			const char* name;
			T value;
		};

		void Define(const char* name, int32_t value) { m_Defines.push_back({name, false, static_cast<uint32_t>(value)}); }
		void Define(const char* name, uint32_t value) { m_Defines.push_back({name, true, value}); }
		// Every row of the table, in order.
		template<class T, size_t N>
		void Define(const tEntry<T> (&entries)[N])
		{
			for (const tEntry<T>& entry : entries)
				Define(entry.name, entry.value);
		}

		// Every enumerator of a C-style header of enumerations becomes a signed define; a
		// failure is logged with the file name and line and stops the reading there.
		void Process(Stream* pStream, const char* fileName);

		const std::vector<IntDefine>& GetDefines() const { return m_Defines; }

	private:
		std::vector<IntDefine> m_Defines;
	};
}
