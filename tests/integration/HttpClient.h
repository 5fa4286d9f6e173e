#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZelkorTests
{
	struct tHttpResponse
	{
		bool m_bCompleted = false; // false when no HTTP answer came at all
		long m_lStatus = 0;
		std::string m_Headers;
		std::string m_Body;
	};

	// One GET request through libcurl, the path sent exactly as given (dot segments and
	// escapes included).
	tHttpResponse HttpGet(uint16_t port, const std::string& path, const std::vector<std::string>& headers = {});
}
