/*
 * Tests starting, stopping and restarting resources that have Lua and JavaScript server scripts.
 * Dependencies named in meta start before the resource, in meta order, even when two resources
 * depend on each other. A failing dependency or script fails the whole start. Scripts record what
 * they see, so Recorded shows the order in which they ran. Other tests cover the replies to
 * repeated calls, calls made from inside a starting script, and exports shared between resources.
 */
#include "unit/scripting/ResourceTestSupport.h"

namespace ResourceTest
{
	namespace
	{
		// Meta element for one server Lua script.
		std::string LuaScript(const std::string& src)
		{
			return "<script src=\"" + src + "\" type=\"server\" language=\"lua\"/>";
		}

		std::string JSScript(const std::string& src)
		{
			return "<script src=\"" + src + "\" type=\"server\" language=\"javascript\"/>";
		}
	}

	TEST_F(CResourceFixture, DependenciesStartFirstAndInMetaOrder)
	{
		WriteResource("base", Meta(LuaScript("s.lua")), {{"s.lua", "record('base')"}});
		WriteResource("extra", Meta(JSScript("s.js")), {{"s.js", "record('extra')"}});
		// "BASE" in upper case still finds base, because dependency lookup ignores case.
		WriteResource("game", Meta("<dependency src=\"BASE\"/><dependency src=\"extra\"/>" + LuaScript("s.lua")),
			{{"s.lua", "record('game')"}});
		m_pManager->RefreshResources(false);
		ASSERT_TRUE(m_pManager->FindResourceByName("game")->Start());
		EXPECT_EQ(Recorded(), (std::vector<std::string>{"base", "extra", "game"}));
		EXPECT_TRUE(m_pManager->FindResourceByName("base")->IsStarted());
		EXPECT_TRUE(m_pManager->FindResourceByName("extra")->IsStarted());
		EXPECT_TRUE(LoggedInOrder({"START: Resource base started.", "START: Resource game started."}));
	}

	TEST_F(CResourceFixture, ResourcesThatDependOnEachOtherBothStart)
	{
		WriteResource("a", Meta("<dependency src=\"b\"/>" + LuaScript("s.lua")), {{"s.lua", "record('a')"}});
		WriteResource("b", Meta("<dependency src=\"a\"/>" + LuaScript("s.lua")), {{"s.lua", "record('b')"}});
		m_pManager->RefreshResources(false);
		ASSERT_TRUE(m_pManager->FindResourceByName("a")->Start());
		// The cycle does not block the start: b's script runs first, then a's.
		EXPECT_EQ(Recorded(), (std::vector<std::string>{"b", "a"}));
		EXPECT_TRUE(m_pManager->FindResourceByName("b")->IsStarted());
	}

	TEST_F(CResourceFixture, AFailingDependencyFailsTheStart)
	{
		WriteResource("broken", Meta(LuaScript("s.lua")), {{"s.lua", "this is not lua"}});
		WriteResource("user", Meta("<dependency src=\"broken\"/>" + LuaScript("s.lua")), {{"s.lua", "record('user')"}});
		m_pManager->RefreshResources(false);
		CResource* pUser = m_pManager->FindResourceByName("user");
		// broken's script fails to compile, so user's script never runs, and user ends neither
		// started nor starting.
		EXPECT_FALSE(pUser->Start());
		EXPECT_FALSE(pUser->IsStarted());
		EXPECT_FALSE(pUser->IsStarting());
		EXPECT_TRUE(Logged("START: Failed to start dependant resources for user!"));
		EXPECT_TRUE(Recorded().empty());
	}

	TEST_F(CResourceFixture, AScriptErrorStopsTheStartAfterTheScriptsBeforeIt)
	{
		WriteResource("r", Meta(LuaScript("one.lua") + JSScript("two.js") + LuaScript("three.lua")),
			{{"one.lua", "record('one')"}, {"two.js", "record('two'); throw new Error('broken');"},
				{"three.lua", "record('three')"}});
		m_pManager->RefreshResources(false);
		CResource* pResource = m_pManager->FindResourceByName("r");
		EXPECT_FALSE(pResource->Start());
		// Scripts run in meta order, and the JavaScript error stops the start before three.lua
		// runs.
		EXPECT_EQ(Recorded(), (std::vector<std::string>{"one", "two"}));
		EXPECT_TRUE(Logged("START: Resource r failed to load!"));
		EXPECT_FALSE(pResource->IsStarted());
		// The failed start leaves no environment for either engine.
		EXPECT_EQ(pResource->GetEnvironment(kLuaEngineId), nullptr);
		EXPECT_EQ(pResource->GetEnvironment(kSpiderMonkeyEngineId), nullptr);
		// It can be started again once fixed, from the copies of the next refresh.
		Write("resources/r/two.js", "record('fixed')");
		m_pManager->RefreshResources(false);
		EXPECT_TRUE(pResource->Start());
	}

	TEST_F(CResourceFixture, StartStopAndRestartReportWhatTheyDid)
	{
		WriteResource("r", Meta(LuaScript("s.lua")), {{"s.lua", "record('ran')"}});
		m_pManager->RefreshResources(false);
		CResource* pResource = m_pManager->FindResourceByName("r");
		// Stopping or restarting a stopped resource fails and does not start it.
		EXPECT_FALSE(pResource->Stop(false));
		EXPECT_TRUE(Logged("STOP: Resource r already stopped!"));
		EXPECT_FALSE(pResource->Restart());
		EXPECT_FALSE(pResource->IsStarted());
		ASSERT_TRUE(pResource->Start());
		EXPECT_FALSE(pResource->Start());
		EXPECT_TRUE(Logged("START: Resource r already running!"));
		EXPECT_TRUE(pResource->Restart());
		EXPECT_TRUE(Logged("RESTART: Restarting resource r..."));
		// The script ran once for the start and once for the restart; the second Start call ran
		// nothing.
		EXPECT_EQ(Recorded(), (std::vector<std::string>{"ran", "ran"}));
		EXPECT_TRUE(pResource->Stop(false));
		EXPECT_TRUE(Logged("STOP: Resource r stopped."));
	}

	TEST_F(CResourceFixture, StartingFromAScriptSeesTheStartingFlag)
	{
		WriteResource("r", Meta(JSScript("s.js")),
			{{"s.js",
				"record(thisResource.isStarting, thisResource.isStarted, thisResource.start());"
				"thisResource.stop();"}});
		m_pManager->RefreshResources(false);
		EXPECT_TRUE(m_pManager->FindResourceByName("r")->Start());
		EXPECT_EQ(Recorded(), (std::vector<std::string>{"true", "false", "false"}));
		// The stop called from inside the starting script does not stop the resource, and the
		// outer Start still succeeds.
		EXPECT_FALSE(Logged("STOP: Resource r stopped."));
		EXPECT_TRUE(Logged("START: Resource r already starting!"));
	}

	TEST_F(CResourceFixture, ExportsAreSeenByOtherResources)
	{
		WriteResource("lib", Meta(LuaScript("s.lua")),
			{{"s.lua", "exportFunction('twice', function(x) return x * 2 end)"}});
		WriteResource("user", Meta("<dependency src=\"lib\"/>" + JSScript("s.js")),
			{{"s.js",
				"let lib = findResourceByName('LIB');"
				"record(lib.getExport('twice')(21) == 42, lib.getExport('none'), getResources().length);"}});
		m_pManager->RefreshResources(false);
		ASSERT_TRUE(m_pManager->FindResourceByName("user")->Start());
		EXPECT_EQ(Recorded(), (std::vector<std::string>{"true", "nil", "2"}));
	}
}
