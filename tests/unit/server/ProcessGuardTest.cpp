/*
 * Checks that RunGuarded hands back whatever the body returns, and that an exception of any type
 * escaping the body becomes EXIT_FAILURE with a line on stdout. A std::exception prints its
 * message inside terminal colour escapes, and any other thrown value prints an unknown-type line.
 * Each test builds a fresh Context for the guard.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Engine/Context.h"
#include "Server/ProcessGuard.h"

using namespace Vantor3D;

TEST(ProcessGuard, ResultOfTheBodyIsKept)
{
	Context context;
	EXPECT_EQ(RunGuarded(context, [] { return 0; }), 0);
	EXPECT_EQ(RunGuarded(context, [] { return 1; }), 1);
}

TEST(ProcessGuard, EscapedExceptionIsLoggedAsCriticalAndFails)
{
	Context context;
	testing::internal::CaptureStdout();
	int result = RunGuarded(context, []() -> int { throw std::runtime_error("the disk is gone"); });
	std::string output = testing::internal::GetCapturedStdout();
	EXPECT_EQ(result, EXIT_FAILURE);
	EXPECT_NE(output.find("\033[37;41mUnhandled exception: the disk is gone\033[0;0m"), std::string::npos);
}

TEST(ProcessGuard, ExceptionOfAnyTypeFails)
{
	Context context;
	testing::internal::CaptureStdout();
	int result = RunGuarded(context, []() -> int { throw 42; });
	std::string output = testing::internal::GetCapturedStdout();
	EXPECT_EQ(result, EXIT_FAILURE);
	EXPECT_NE(output.find("Unhandled exception of unknown type"), std::string::npos);
}
