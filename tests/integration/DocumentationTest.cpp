// The documentation of the script interface on the real server: the XML files for outside
// tools, written at start-up when asked, and the typings that editors and compilers read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "integration/ServerSteps.h"

using namespace ZelkorTests;

namespace
{
	// Runs a shell command in the server's folder; its exit status, with what it printed
	// kept in output.
	int RunIn(const CServerProcess& server, const std::string& command, std::string& output)
	{
		std::string log = server.GetFolder() + "/tool-output.txt";
		int status = std::system(("cd '" + server.GetFolder() + "' && " + command + " > '" + log + "' 2>&1").c_str());
		output = server.ReadFile("tool-output.txt").value_or("");
		return status;
	}
}

TEST(Documentation, TheStartOptionWritesTheFourFiles)
{
	CServerProcess server;
	server.WriteConfig();
	ASSERT_TRUE(StartServer(server, {"-dumpdoc"}));
	ASSERT_TRUE(server.WaitForLine("Documentation dumped"));
	struct tExpected
	{
		const char* file;
		const char* text;
	};
	for (const tExpected& expected :
		{tExpected{"Defines.xml", "<Define Name=\"SEEK_END\" Value=\"2\"/>"},
			{"EventTypes.xml", "<EventType Name=\"OnServerStart\" Hash=\""},
			{"Commands.xml", "<Command Name=\"dumpdoc\" Hash=\""},
			{"Documentation.xml", "<Function Name=\"httpGet\" Mask=\"sscc\" RequiredArguments=\"4\" Obsolete=\"false\"/>"}})
	{
		std::optional<std::string> content = server.ReadFile(std::string("Documentation/") + expected.file);
		ASSERT_TRUE(content) << expected.file;
		EXPECT_EQ(content->rfind("<?xml version=\"1.0\"?>\n", 0), 0u) << expected.file;
		EXPECT_NE(content->find(expected.text), std::string::npos) << expected.file;
	}
	EXPECT_EQ(StopServer(server), 0);
}

// What a script author does: point the compiler and the Lua checker at the typings.
TEST(Documentation, TheTypingsCompile)
{
	CServerProcess server;
	server.WriteConfig();
	ASSERT_TRUE(StartServer(server));
	server.WriteInput("dumptypes\n");
	ASSERT_TRUE(server.WaitForLine("Script typings dumped"));
	EXPECT_EQ(StopServer(server), 0);

	server.WriteFile("use.ts", R"(/// <reference path="Documentation/types/zelkor.d.ts" />
const started: boolean = httpGet("http://127.0.0.1/", "", (data: ArrayBuffer) => data.byteLength,
	(result: number, status: number) => result + status);
const event: EventName = "OnServerStart";
const seek: number = SEEK_END;
const named: string = server.name;
const position: Vec3 = new Vec3(1, 2, 3);
const added: boolean = addEventHandler("OnServerStart", (event: Event) => {});
)");
	std::string output;
	EXPECT_EQ(RunIn(server, "tsc --noEmit --strict --lib es2020 use.ts", output), 0) << output;
	EXPECT_EQ(RunIn(server, "luac -p Documentation/types/zelkor.lua", output), 0) << output;
	// A wrong use is refused, so the declarations do say something.
	server.WriteFile("wrong.ts", R"(/// <reference path="Documentation/types/zelkor.d.ts" />
httpGet(1, "", () => 0, () => 0);
)");
	EXPECT_NE(RunIn(server, "tsc --noEmit --strict --lib es2020 wrong.ts", output), 0) << output;
}
