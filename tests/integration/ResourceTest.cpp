// Resources on a real server: discovery, the configured start, what joining clients hear, the
// files they download, and the resource commands typed on the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "BotSession.h"
#include "Engine/Hash.h"
#include "Network/MessageIds.h"
#include "integration/ServerSteps.h"
#include "integration/SessionSteps.h"
#include "unit/engine/TarBuilder.h"

using namespace ZelkorTests;

namespace
{
	// The explicit length of 16 keeps the embedded zero bytes, which the C-string constructor
	// would otherwise cut at the first one; with the 3000 filler bytes, the body is 3016 bytes.
	const std::string kLogo = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(3000, '\xA5');
	const std::string kClientScript = "console.log('client side');\n";

	// Meta("") gives a meta element with nothing in it, which the idle, hidden and fresh resources
	// use.
	std::string Meta(const std::string& body)
	{
		return "<meta>\n" + body + "\n</meta>\n";
	}

	// The language attribute is always set here; the broken resource writes its script element by
	// hand to leave it out.
	std::string ServerScript(const std::string& src, const char* language)
	{
		return "<script src=\"" + src + "\" type=\"server\" language=\"" + language + "\"/>\n";
	}

	// lib, app (needing lib, with a client script and two client files), a grouped resource, an
	// archive, a resource that is never started, one that fails its meta file, a hidden one and
	// a broken archive.
	void WriteResources(const CServerProcess& server)
	{
		// lib has only a server script, so clients get no scripts for it; it is not in the
		// configured list and starts only as app's dependency.
		server.WriteFile("resources/lib/meta.xml", Meta(ServerScript("lib.lua", "lua")));
		server.WriteFile("resources/lib/lib.lua", "print('lib is running')\n");
		// The dependency names LIB in capitals, yet the start-order test expects lib to run before
		// app, so dependency names must match regardless of case.
		server.WriteFile("resources/app/meta.xml",
			Meta("<dependency src=\"LIB\"/>\n" + ServerScript("app.js", "javascript") +
				"<script src=\"client.js\" type=\"client\" language=\"javascript\"/>\n"
				"<file src=\"files/readme.txt\" type=\"client\"/>\n<file src=\"img/Logo.PNG\" type=\"client\"/>"));
		server.WriteFile("resources/app/app.js", "console.log('app is running');\n");
		server.WriteFile("resources/app/client.js", kClientScript);
		server.WriteFile("resources/app/files/readme.txt", "Read me first.\n");
		server.WriteFile("resources/app/img/Logo.PNG", kLogo);
		// The bracketed folder groups the resource without becoming part of its name, but its
		// client script path keeps the folder.
		server.WriteFile("resources/[games]/grouped/meta.xml",
			Meta("<script src=\"c.lua\" type=\"client\" language=\"lua\"/>"));
		server.WriteFile("resources/[games]/grouped/c.lua", "-- client\n");
		// The archive's extension is upper case; its resource name is still packed, as its script
		// prints.
		server.WriteFile("resources/packed.TAR",
			ZelkorTest::CTarBuilder()
				.File("meta.xml", Meta(ServerScript("main.lua", "lua")))
				.File("main.lua", "print('packed is running from ' .. thisResource.name)")
				.Build());
		// idle is never started, so the stop and restart refusals use it.
		server.WriteFile("resources/idle/meta.xml", Meta(""));
		// The missing language attribute makes this meta file fail to load.
		server.WriteFile("resources/broken/meta.xml", Meta("<script src=\"x.lua\" type=\"server\"/>"));
		server.WriteFile("resources/broken/x.lua", "");
		// A folder starting with a dot must be skipped entirely: no server line may mention it.
		server.WriteFile("resources/.hidden/meta.xml", Meta(""));
		// 2048 filler bytes that are no valid archive, so loading its meta file fails and the
		// server goes on.
		server.WriteFile("resources/junk.tar", std::string(2048, '\x7f'));
	}

	// Four entries, one of which (ghost) does not exist, which gives the summary 3/4 loaded, 1
	// failed; lib is started as a dependency and is not one of the four.
	const std::string kConfiguredResources =
		"<resources>\n"
		"<resource src=\"app\"/>\n<resource src=\"ghost\"/>\n<resource src=\"grouped\"/>\n<resource src=\"packed\"/>\n"
		"</resources>\n";

	// A decode failure is recorded as a non-fatal expectation, and whatever was decoded is still
	// returned.
	std::vector<tResourceInfo> DecodeResources(const tReceivedMessage& message)
	{
		std::vector<tResourceInfo> resources;
		EXPECT_TRUE(DecodeResourceInformation(message.m_Payload, resources));
		return resources;
	}

	// Sorted so the comparison does not depend on the order in which the server sends the
	// resources.
	std::vector<std::string> Names(const std::vector<tResourceInfo>& resources)
	{
		std::vector<std::string> names;
		for (const tResourceInfo& resource : resources)
			names.push_back(resource.m_Name);
		std::sort(names.begin(), names.end());
		return names;
	}

	// The pointer points into the vector, so it is valid only while that vector lives unchanged;
	// nullptr when no resource has the name.
	const tResourceInfo* Find(const std::vector<tResourceInfo>& resources, const std::string& name)
	{
		for (const tResourceInfo& resource : resources)
		{
			if (resource.m_Name == name)
				return &resource;
		}
		return nullptr;
	}

	class ResourceServer : public ::testing::Test
	{
	protected:
		// Files and config must exist before the server starts; Ann joins only once it listens, so
		// she receives the resource list sent on joining.
		void SetUp() override
		{
			WriteResources(m_Server);
			m_Server.WriteConfig({}, kConfiguredResources);
			ASSERT_TRUE(StartListening(m_Server));
			m_pAnn = m_Bots.Join(JoinAs("Ann"));
			ASSERT_NE(m_pAnn, nullptr);
		}

		// Types a console line and waits for the reply.
		bool Type(const std::string& line, const std::string& reply)
		{
			m_Server.WriteInput(line + "\n");
			return m_Bots.WaitForLine(reply);
		}

		CServerProcess m_Server;
		// Declared after m_Server, so the server object exists before the bots are built on it.
		CSessionBots m_Bots{m_Server};
		CBotClient* m_pAnn = nullptr;
	};
}

TEST_F(ResourceServer, TheConfiguredResourcesStartAfterTheirDependenciesWithASummary)
{
	ASSERT_TRUE(m_Bots.WaitForLine("3/4 Resources loaded, 1 failed"));
	EXPECT_TRUE(LinesInOrder(m_Server,
		{"language attribute missing on script element in resource broken!", "Failed to load resource broken!"}));
	EXPECT_TRUE(m_Server.HasLine("unable to load meta.xml in resource junk!"));
	EXPECT_FALSE(m_Server.HasLine("hidden"));
	EXPECT_TRUE(LinesInOrder(m_Server, {"Loading resources...", "Starting resources..."}));
	EXPECT_TRUE(LinesInOrder(m_Server, {"lib is running", "app is running"}));
	EXPECT_TRUE(LinesInOrder(m_Server, {"START: Resource lib started.", "START: Resource app started."}));
	EXPECT_TRUE(m_Server.HasLine("packed is running from packed"));
	EXPECT_TRUE(m_Server.HasLine("Error loading resource ghost: resource not found!"));
	// Resources start only after the server listens.
	EXPECT_TRUE(LinesInOrder(m_Server, {kListeningLine, "Starting resources...", "3/4 Resources loaded, 1 failed"}));
}

TEST_F(ResourceServer, AJoiningClientHearsOnceOfExactlyTheStartedResources)
{
	std::vector<tReceivedMessage> messages = Received(*m_pAnn, SERVER_RESOURCE_INFORMATION);
	ASSERT_EQ(messages.size(), 1u);
	std::vector<tResourceInfo> resources = DecodeResources(messages[0]);
	EXPECT_EQ(Names(resources), (std::vector<std::string>{"app", "grouped", "lib", "packed"}));
	const tResourceInfo* pApp = Find(resources, "app");
	ASSERT_NE(pApp, nullptr);
	ASSERT_EQ(pApp->m_Scripts.size(), 1u);
	EXPECT_EQ(pApp->m_Scripts[0].m_ucKind, 3);
	EXPECT_EQ(pApp->m_Scripts[0].m_Path, "/resources/app/client.js");
	EXPECT_EQ(std::string(pApp->m_Scripts[0].m_Data.begin(), pApp->m_Scripts[0].m_Data.end()), kClientScript);
	ASSERT_EQ(pApp->m_Files.size(), 2u);
	// Files keep the meta file's order and spelling, but the hashed name is taken from the
	// lower-cased path.
	EXPECT_EQ(pApp->m_Files[1].m_Path, "img/Logo.PNG");
	EXPECT_EQ(pApp->m_Files[1].m_HashedName, HashedFileName("img/logo.png"));
	EXPECT_EQ(Find(resources, "grouped")->m_Scripts[0].m_Path, "/resources/[games]/grouped/c.lua");
	EXPECT_EQ(Find(resources, "lib")->m_Scripts.size(), 0u);
}

TEST_F(ResourceServer, EveryClientFileDownloadsWithTheAnnouncedSizeAndChecksum)
{
	// Index 0 relies on the single information message checked by the test above.
	std::vector<tResourceInfo> resources = DecodeResources(Received(*m_pAnn, SERVER_RESOURCE_INFORMATION)[0]);
	size_t files = 0;
	for (const tResourceInfo& resource : resources)
	{
		for (const tResourceFile& file : resource.m_Files)
		{
			tHttpResponse response =
				HttpGet(m_Server.GetHttpPort(), "/resources/" + resource.m_Name + "/" + file.m_HashedName);
			ASSERT_EQ(response.m_lStatus, 200) << file.m_Path;
			EXPECT_EQ(response.m_Body.size(), file.m_uiSize) << file.m_Path;
			EXPECT_EQ(Checksum(response.m_Body), file.m_uiChecksum) << file.m_Path;
			++files;
		}
	}
	// Only app declares client files, so both downloads come from it.
	EXPECT_EQ(files, 2u);
}

TEST_F(ResourceServer, StopStartAndRestartReplyAndTellClients)
{
	ASSERT_TRUE(Type("stop app", "Stopped resource app"));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_RESOURCE_STOPPED));
	uint32_t key = 0;
	ASSERT_TRUE(DecodeResourceStopped(Received(*m_pAnn, SERVER_RESOURCE_STOPPED)[0].m_Payload, key));
	EXPECT_EQ(key, CRC32Hash::Key("app", true));

	// Upper-case command and name still work, so both are matched regardless of case.
	ASSERT_TRUE(Type("START App", "Started resource app"));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_RESOURCE_INFORMATION, 2));
	// The second information message carries only the resource that was started again.
	std::vector<tResourceInfo> started = DecodeResources(Received(*m_pAnn, SERVER_RESOURCE_INFORMATION)[1]);
	EXPECT_EQ(Names(started), (std::vector<std::string>{"app"}));

	ASSERT_TRUE(Type("restart app", "Restarted resource app"));
	EXPECT_TRUE(m_Bots.WaitForLine("RESTART: Restarting resource app..."));
	ASSERT_TRUE(m_Bots.WaitForMessage(*m_pAnn, SERVER_RESOURCE_INFORMATION, 3));

	// app is already started again after the restart, and idle was never started, so these are
	// refused.
	const std::pair<const char*, const char*> refusals[] = {
		{"start app", "Failed to start resource app"},
		{"stop idle", "Failed to stop resource idle"},
		{"restart idle", "Failed to restart resource idle"},
		{"start", "No resource specified!"},
		{"stop nothing", "Unable to find the resource nothing!"},
	};
	for (const auto& [line, reply] : refusals)
		EXPECT_TRUE(Type(line, reply)) << line;
	// Four resources are running here: lib, app, grouped and packed.
	EXPECT_TRUE(Type("stopall", "Stopped 4 resources"));
	// The barrier makes sure everything sent before it has reached Ann; the count staying at one
	// shows stopall told her nothing more.
	ASSERT_TRUE(m_Bots.Barrier(*m_pAnn));
	EXPECT_EQ(Received(*m_pAnn, SERVER_RESOURCE_STOPPED).size(), 1u);
}

TEST_F(ResourceServer, RefreshFindsNewResourcesAndRemovesStartedOnesThatWent)
{
	m_Server.WriteFile("resources/fresh/meta.xml", Meta(""));
	// The started packed resource loses its archive, so refresh must stop and remove it.
	std::filesystem::remove_all(m_Server.GetFolder() + "/resources/packed.TAR");
	ASSERT_TRUE(Type("refresh", "Found new resource fresh"));
	EXPECT_TRUE(m_Bots.WaitForLine("Removing resource packed"));
	EXPECT_TRUE(m_Bots.WaitForLine("STOP: Resource packed stopped."));
	EXPECT_TRUE(Type("start fresh", "Started resource fresh"));
}

TEST_F(ResourceServer, APlayerWhoIsNoAdministratorCannotRunResourceCommands)
{
	// Sent as a player command; the barrier ensures the server has handled it before the log is
	// checked.
	ASSERT_TRUE(SendCommand(*m_pAnn, "stop", "app"));
	ASSERT_TRUE(m_Bots.Barrier(*m_pAnn));
	EXPECT_FALSE(m_Server.HasLine("STOP: Stopping resource app..."));
	EXPECT_TRUE(Received(*m_pAnn, SERVER_RESOURCE_STOPPED).empty());
}

TEST(Resources, OnlyPrivilegedResourcesRunConsoleCommands)
{
	CServerProcess server;
	for (const char* name : {"victim", "victim2"})
		server.WriteFile(std::string("resources/") + name + "/meta.xml", Meta(""));
	server.WriteFile("resources/boss/meta.xml", Meta(ServerScript("s.lua", "lua")));
	server.WriteFile("resources/boss/s.lua", "print('boss: ' .. tostring(consoleCommand('/stop victim')))");
	server.WriteFile("resources/peon/meta.xml", Meta(ServerScript("s.lua", "lua")));
	server.WriteFile("resources/peon/s.lua", "print('peon: ' .. tostring(consoleCommand('/stop victim2')))");
	// BOSS is written in capitals but still finds the boss folder; only boss is privileged.
	server.WriteConfig({},
		"<resources><resource src=\"victim\"/><resource src=\"victim2\"/>"
		"<resource src=\"BOSS\" privileged=\"true\"/><resource src=\"peon\" privileged=\"false\"/></resources>");
	ASSERT_TRUE(StartServer(server));
	// The summary counts the four configured entries, all of which start even though boss stops
	// victim while starting.
	ASSERT_TRUE(server.WaitForLine("4/4 Resources loaded, 0 failed"));
	EXPECT_TRUE(server.HasLine("Stopped resource victim"));
	EXPECT_TRUE(server.HasLine("boss: true"));
	EXPECT_TRUE(server.HasLine("peon: false"));
	EXPECT_FALSE(server.HasLine("STOP: Stopping resource victim2..."));
	EXPECT_EQ(StopServer(server), 0);
}
