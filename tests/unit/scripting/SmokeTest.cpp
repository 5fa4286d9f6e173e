/*
 * Runs a little JavaScript and Lua that use test.echo and Vec3, then prints the captured log.
 */
#include "unit/scripting/ScriptingTestSupport.h"

namespace ScriptingTest
{
	TEST_F(CScriptingFixture, Smoke)
	{
		EXPECT_TRUE(RunJS("console.log('hello ' + test.echo(5)); const v = new Vec3(1, 2, 3); console.log(v.x + ' ' + v[0] + ' ' + v.length);"));
		EXPECT_TRUE(RunLua("print('hello', test.echo(5)) local v = Vec3(1, 2, 3) print(v.x, v.length)"));
		std::cout << GetLog();
	}
}
