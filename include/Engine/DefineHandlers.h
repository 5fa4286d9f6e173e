#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor3D
{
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

		void Define(const char* name, int32_t value) { m_Defines.push_back({name, false, static_cast<uint32_t>(value)}); }
		void Define(const char* name, uint32_t value) { m_Defines.push_back({name, true, value}); }

		const std::vector<IntDefine>& GetDefines() const { return m_Defines; }

	private:
		std::vector<IntDefine> m_Defines;
	};
}
