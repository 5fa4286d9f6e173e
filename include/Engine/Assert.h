#pragma once

// The assertion facility: broken invariants are logged (when reports are on) and the
// process continues.
namespace Vantor3D
{
	// Off from the first instruction of the process on.
	extern bool g_bAssertionsEnabled;

	void ReportAssertion(const char* file, const char* function, int line, const char* expression);
}

#define VANTOR_ASSERT(expression)                                                                                          \
	do                                                                                                                     \
	{                                                                                                                      \
		if (!(expression))                                                                                                 \
			::Vantor3D::ReportAssertion(__FILE__, __func__, __LINE__, #expression);                                        \
	} while (0)
