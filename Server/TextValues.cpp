/*
 * Parses integers and decimals that must fill the whole text, and cuts texts to a length. Both
 * parsers leave value untouched on failure.
 */
#include "TextValues.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Vantor3D
{
	namespace
	{
		// True when only blanks follow end.
		bool RestIsBlank(const char* end)
		{
			while (*end != '\0' && isspace(static_cast<unsigned char>(*end)))
				++end;
			return *end == '\0';
		}
	}

	bool ParseInteger(const char* text, int64_t& value)
	{
		if (!text)
			return false;
		char* end = nullptr;
		// errno is cleared first because strtoll sets it only on a range error.
		errno = 0;
		long long parsed = strtoll(text, &end, 10);
		// Example: " 42 " parses to 42, while "", "42x" and a number beyond the int64 range fail.
		if (end == text || errno == ERANGE || !RestIsBlank(end))
			return false;
		value = parsed;
		return true;
	}

	bool ParseDecimal(const char* text, double& value)
	{
		if (!text)
			return false;
		char* end = nullptr;
		errno = 0;
		double parsed = strtod(text, &end);
		// isfinite also rejects texts such as "inf" and "nan", which strtod accepts.
		if (end == text || errno == ERANGE || !std::isfinite(parsed) || !RestIsBlank(end))
			return false;
		value = parsed;
		return true;
	}

	std::string CutText(const char* text, size_t limit)
	{
		if (!text)
			return std::string();
		// strnlen reads at most limit bytes, so "abcdef" with a limit of 3 gives "abc".
		return std::string(text, strnlen(text, limit));
	}
}
