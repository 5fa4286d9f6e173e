/*
 * Tests the OnResourceStart and OnResourceStop events across a resource's life. A start handler
 * can prevent the start, a stop handler can prevent a stop that is not part of a restart, and a
 * failed start still raises the stop event. A watcher resource records each event it sees, so
 * Recorded shows the order in which they fired. Other tests check that the handlers and timers a
 * resource registered go away when it stops or fails, while those of other resources remain.
 */
#include "unit/scripting/ResourceTestSupport.h"

namespace ResourceTest
{
	namespace
	{
		// Builds a meta body with one server Lua script element per source, in the given order.
		std::string LuaMeta(const std::vector<std::string>& sources)
		{
			std::string body;
			for (const std::string& src : sources)
				body += "<script src=\"" + src + "\" type=\"server\" language=\"lua\"/>";
			return Meta(body);
		}

		// Records every start and stop the watcher sees, with the restarting flag.
		const char* kWatcher = R"(
			addEventHandler('OnResourceStart', function(event, resource) record('start ' .. resource.name) end)
			addEventHandler('OnResourceStop', function(event, resource, restarting)
				record('stop ' .. resource.name .. ' ' .. tostring(restarting))
			end)
		)";
	}

	TEST_F(CResourceFixture, APreventedStartFailsAndTheStopEventFollows)
	{
		WriteResource("watcher", LuaMeta({"w.lua"}), {{"w.lua", kWatcher}});
		// Prevents only its own start, so the watcher's start goes ahead.
		WriteResource("picky", LuaMeta({"p.lua"}), {{"p.lua", R"(
			addEventHandler('OnResourceStart', function(event, resource)
				if resource == thisResource then event:preventDefault() end
			end)
		)"}});
		m_pManager->RefreshResources(false);
		ASSERT_TRUE(m_pManager->FindResourceByName("watcher")->Start());
		CResource* pPicky = m_pManager->FindResourceByName("picky");
		EXPECT_FALSE(pPicky->Start());
		EXPECT_FALSE(pPicky->IsStarted());
		EXPECT_TRUE(Logged("START: Resource picky failed to load!"));
		// The watcher sees picky's start attempt and then its stop with restarting false, because
		// a prevented start unwinds as a stop.
		EXPECT_EQ(Recorded(), (std::vector<std::string>{"start watcher", "start picky", "stop picky false"}));
		// Its handler went with it: the next start is not prevented.
		Write("resources/picky/p.lua", "");
		m_pManager->RefreshResources(false);
		EXPECT_TRUE(pPicky->Start());
	}

	TEST_F(CResourceFixture, APreventedStopChangesNothing)
	{
		WriteResource("stubborn", LuaMeta({"s.lua"}), {{"s.lua", R"(
			addEventHandler('OnResourceStop', function(event, resource, restarting)
				if not restarting then event:preventDefault() end
			end)
		)"}});
		m_pManager->RefreshResources(false);
		CResource* pResource = m_pManager->FindResourceByName("stubborn");
		ASSERT_TRUE(pResource->Start());
		// The handler prevents this non-restarting stop, so Stop fails and the resource keeps
		// running.
		EXPECT_FALSE(pResource->Stop(false));
		EXPECT_TRUE(Logged("STOP: Resource stubborn failed to stop!"));
		EXPECT_TRUE(pResource->IsStarted());
		// A restart raises the stop event with restarting true, and the handler lets that through.
		EXPECT_TRUE(pResource->Restart());
		EXPECT_TRUE(pResource->IsStarted());
	}

	TEST_F(CResourceFixture, WhatEarlierScriptsRegisteredGoesWhenALaterOneFails)
	{
		WriteResource("watcher", LuaMeta({"w.lua"}), {{"w.lua", kWatcher}});
		// one.lua registers a handler and a timer, then two.lua fails to compile, so the start
		// fails after one.lua has already run.
		WriteResource("half", LuaMeta({"one.lua", "two.lua"}),
			{{"one.lua", R"(
			addEventHandler('OnResourceStart', function() record('half handler') end)
			setInterval(function() record('half timer') end, 10)
		)"},
				{"two.lua", "this is not lua"}});
		m_pManager->RefreshResources(false);
		ASSERT_TRUE(m_pManager->FindResourceByName("watcher")->Start());
		size_t handlers = m_pManager->GetResourceStartEvent()->GetHandlerCount();
		EXPECT_FALSE(m_pManager->FindResourceByName("half")->Start());
		// The failed start must take back what one.lua registered: the handler count returns to
		// its earlier value and no timer remains.
		EXPECT_EQ(m_pManager->GetResourceStartEvent()->GetHandlerCount(), handlers);
		EXPECT_EQ(m_pManager->GetTimers().GetTimerCount(), 0u);
		m_pManager->GetTimers().Process(1.0);
		// half's own start handler never fires, and the watcher sees no start for half, only its
		// stop.
		EXPECT_EQ(Recorded(), (std::vector<std::string>{"start watcher", "stop half false"}));
	}

	TEST_F(CResourceFixture, StoppingRemovesHandlersAndTimersOfThatResourceOnly)
	{
		WriteResource("a", LuaMeta({"s.lua"}), {{"s.lua", "setInterval(function() record('a') end, 10)"}});
		WriteResource("b", LuaMeta({"s.lua"}), {{"s.lua", "setInterval(function() record('b') end, 10)"}});
		m_pManager->RefreshResources(false);
		ASSERT_TRUE(m_pManager->FindResourceByName("a")->Start());
		ASSERT_TRUE(m_pManager->FindResourceByName("b")->Start());
		ASSERT_TRUE(m_pManager->FindResourceByName("a")->Stop(false));
		// Long enough for b's interval to pass; a's timer went away with a, so only b records.
		m_pManager->GetTimers().Process(0.02);
		EXPECT_EQ(Recorded(), (std::vector<std::string>{"b"}));
	}

	TEST_F(CResourceFixture, AResourceGoneFromDiskIsStoppedWithItsStopEvent)
	{
		WriteResource("watcher", LuaMeta({"w.lua"}), {{"w.lua", kWatcher}});
		WriteResource("gone", LuaMeta({"s.lua"}), {{"s.lua", ""}});
		m_pManager->RefreshResources(false);
		ASSERT_TRUE(m_pManager->FindResourceByName("watcher")->Start());
		ASSERT_TRUE(m_pManager->FindResourceByName("gone")->Start());
		std::filesystem::remove_all(m_Folder / "resources/gone");
		m_pManager->RefreshResources(true);
		EXPECT_EQ(m_pManager->FindResourceByName("gone"), nullptr);
		EXPECT_TRUE(Logged("Removing resource gone"));
		// Removal during refresh stops the running resource first, so its stop event is the last
		// thing recorded.
		EXPECT_EQ(Recorded().back(), "stop gone false");
	}
}
