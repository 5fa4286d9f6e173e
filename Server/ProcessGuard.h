#pragma once

#include <functional>

namespace Vantor3D
{
	class Context;

	// Runs the body of the process. An exception that escapes it ends the process cleanly
	// instead of reporting success: it is logged at critical level with its text, and the
	// result is EXIT_FAILURE.
	int RunGuarded(Context& context, const std::function<int()>& body);
}
