/*
 * Turns any exception that escapes the process body into a critical log line.
 */
#include "ProcessGuard.h"

#include <cstdlib>
#include <exception>

#include "Engine/Context.h"

namespace Vantor3D
{
	int RunGuarded(Context& context, const std::function<int()>& body)
	{
		try
		{
			return body();
		}
		catch (const std::exception& exception)
		{
			context.LogMessage(LOGTYPE_CRITICAL, "Unhandled exception: %s", exception.what());
		}
		catch (...)
		{
			context.LogMessage(LOGTYPE_CRITICAL, "Unhandled exception of unknown type");
		}
		// Reached only after a caught exception.
		return EXIT_FAILURE;
	}
}
