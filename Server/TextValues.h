#pragma once

#include <cstdint>
#include <string>

#include "Engine/Text.h"

namespace Vantor3D
{
	// How settings written as text (configuration file, command line) become values. Every
	// function leaves the value untouched and returns false when the text is not of its kind,
	// so the caller keeps its default. Truth values are the engine's ParseBoolean.

	// A base-10 integer, optionally signed, with blanks around it; one that does not fit in
	// 64 bits is refused rather than silently clamped.
	bool ParseInteger(const char* text, int64_t& value);
	// A finite floating-point number with blanks around it.
	bool ParseDecimal(const char* text, double& value);
	// The text cut to at most limit characters.
	std::string CutText(const char* text, size_t limit);
}
