/*
 * Drives the resource console commands end to end. SetUp registers the commands, writes a resource
 * app with a Lua server script and an empty resource idle, then scans the folder. A manager
 * subclass records each state change it would send to clients, and Run checks that a command
 * logged its expected reply.
 */
#include "Scripting/ResourceCommands.h"
#include "unit/scripting/ResourceTestSupport.h"

namespace ResourceTest
{
	namespace
	{
		// The manager tells clients nothing; this one notes whom it would have told.
		class CNotingManager : public CResourceMgr
		{
		public:
			using CResourceMgr::CResourceMgr;
			// Called on each state change; notes the resource name and whether it is now started.
			void RefreshResourceState(CResource* pResource) override
			{
				m_Told.push_back(pResource->GetName() + (pResource->IsStarted() ? " started" : " stopped"));
			}
			std::vector<std::string> m_Told;
		};

		class ResourceCommands : public CResourceFixture
		{
		protected:
			std::unique_ptr<CResourceMgr> NewManager() override
			{
				// The fixture builds its manager through this hook, so the commands act on the
				// noting subclass.
				auto pManager = std::make_unique<CNotingManager>(m_pScripting.get(), &m_Commands, true);
				m_pNoting = pManager.get();
				return pManager;
			}

			void SetUp() override
			{
				CResourceFixture::SetUp();
				RegisterResourceCommands(m_Commands, *m_pManager);
				WriteResource("app", Meta(R"(<script src="s.lua" type="server" language="lua"/>)"), {{"s.lua", ""}});
				WriteResource("idle", Meta(""));
				m_pManager->RefreshResources(false);
			}

			// Runs a console line; true when the reply was logged by it.
			bool Run(const std::string& line, const std::string& reply)
			{
				// Only text logged after this point is searched, so a reply left by an earlier
				// step cannot match.
				size_t logged = m_Log.GetText().size();
				m_Commands.ConsoleCommandOnly(line.c_str(), nullptr, true);
				return m_Log.GetText().find(reply, logged) != std::string::npos;
			}

			CNotingManager* m_pNoting = nullptr;
		};
	}

	TEST_F(ResourceCommands, EachCommandRepliesAndTellsClientsOfChanges)
	{
		// Names match regardless of case ("start APP"), starting a running resource fails, and
		// idle, which never started, can be neither stopped nor restarted.
		const std::pair<const char*, const char*> steps[] = {
			{"start", "No resource specified!"},
			{"stop ghost", "Unable to find the resource ghost!"},
			{"restart ghost", "Unable to find the resource ghost!"},
			{"start APP", "Started resource app"},
			{"start app", "Failed to start resource app"},
			{"stop idle", "Failed to stop resource idle"},
			{"restart idle", "Failed to restart resource idle"},
			{"restart app", "Restarted resource app"},
			{"stop app", "Stopped resource app"},
			{"start app", "Started resource app"},
			{"stopall", "Stopped 1 resources"},
			{"stopall", "Stopped 0 resources"},
		};
		for (const auto& [line, reply] : steps)
			EXPECT_TRUE(Run(line, reply)) << line;
		// The list holds only changes to app, in order; the failed commands add no entries.
		EXPECT_EQ(m_pNoting->m_Told,
			(std::vector<std::string>{"app started", "app started", "app stopped", "app started"}));
	}

	TEST_F(ResourceCommands, RefreshRescansTheFolder)
	{
		WriteResource("fresh", Meta(""));
		EXPECT_TRUE(Run("refresh", "Found new resource fresh"));
		EXPECT_TRUE(Run("start fresh", "Started resource fresh"));
	}

	TEST_F(ResourceCommands, PlayersWithoutRightsCannotRunThem)
	{
		// The command is triggered with no client and the last flag false; it is refused, and app
		// stays stopped.
		EXPECT_FALSE(m_Commands.Trigger("start", "app", nullptr, false));
		EXPECT_FALSE(m_pManager->FindResourceByName("app")->IsStarted());
	}
}
