/*
 * Tests for the command natives that scripts use to add, remove, check and run console commands.
 * They run against a registry that also holds one restricted built-in handler, start, which only
 * counts its calls. Each test registers handlers from Lua or JavaScript, drives them through
 * ConsoleCommand or Trigger, and compares what the handlers passed to test.record. TearDown
 * removes every name the tests add before the base fixture tears the engines down.
 */
#include "Multiplayer/NetMachine.h"
#include "Scripting/CommandHandlers.h"
#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;

	// A built-in command: restricted, owned by no resource.
	class CBuiltinHandler : public CCommandHandler
	{
	public:
		explicit CBuiltinHandler(int& calls) : m_iCalls(calls) {}
		// Counts calls only; the count lands in the fixture's m_iStarts through the reference.
		void Execute(const char*, const char*, CNetMachine*) override { ++m_iCalls; }

	private:
		int& m_iCalls;
	};

	// The command natives in the script interface, beside one restricted built-in "start".
	class CScriptCommandsFixture : public CScriptingFixture
	{
	protected:
		void RegisterNatives() override
		{
			m_Commands.RegisterFunctions(m_pScripting.get());
			// The built-in start has no owning resource; the tests check that scripts cannot
			// remove it and that consoleCommand runs it only for a privileged caller.
			m_Commands.AddCommandHandler(std::make_unique<CBuiltinHandler>(m_iStarts), "start");
		}
		void TearDown() override
		{
			// Each name any test here adds is removed with nullptr as the owner.
			for (const char* name : {"Greet", "greet", "once", "mine", "other"})
				m_Commands.RemoveCommandHandler(name, nullptr);
			CScriptingFixture::TearDown();
		}

		std::vector<std::string> Console(const char* line, bool privileged = true)
		{
			// Cleared first, so the result holds only what handlers recorded for this one line.
			m_pRecorded->Clear();
			m_Commands.ConsoleCommand(line, privileged);
			return Recorded();
		}

		CCommandHandlers m_Commands;
		int m_iStarts = 0;
	};

	TEST_F(CScriptCommandsFixture, ScriptHandlersRunUnderAnyCaseWithTheCommandAsTyped)
	{
		EXPECT_EQ(RecordJS("test.record(addCommandHandler('Greet', function(c, p) { test.record(c, p); }))"),
			Texts{"true"});
		// The slash and the trailing CR LF are dropped and the parameter keeps everything after
		// the first space, so "/greet  two words\r\n" gives the command "greet" and the parameter
		// " two words".
		EXPECT_EQ(Console("/greet  two words\r\n"), (Texts{"greet", " two words"}));
		EXPECT_EQ(Console("/GREET"), (Texts{"GREET", ""}));
		// Open to everyone: an unprivileged caller runs it too.
		EXPECT_EQ(Console("/Greet x", false), (Texts{"Greet", "x"}));
		// Lookup ignores case and also finds the built-in start.
		EXPECT_EQ(RecordLua(
					  "test.record(hasCommandHandler('GREET'), hasCommandHandler('Start'), hasCommandHandler('none'))"),
			(Texts{"true", "true", "false"}));
	}

	TEST_F(CScriptCommandsFixture, TheIssuingClientIsTheThirdArgumentOnlyWhenTheRegistryPassesIt)
	{
		EXPECT_TRUE(RunLua("addCommandHandler('greet', function(c, p, client) test.record(c, p, client ~= nil) end)"));
		Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(nullptr));
		pClient->SetReflectedClass(m_pThingClass);
		m_pRecorded->Clear();
		// Without a pass-client hook the handler gets no third value, even with an issuer. After
		// the hook is set, the issuer arrives only when one is given, so the nullptr trigger
		// records false again.
		EXPECT_TRUE(m_Commands.Trigger("greet", "hi", pClient, false));
		m_Commands.SetPassClient([](CNetMachine* pIssuer) -> CBaseObject* { return pIssuer; });
		EXPECT_TRUE(m_Commands.Trigger("greet", "hi", pClient, false));
		EXPECT_TRUE(m_Commands.Trigger("greet", "hi", nullptr, false));
		EXPECT_EQ(Recorded(), (Texts{"greet", "hi", "false", "greet", "hi", "true", "greet", "hi", "false"}));
		EXPECT_TRUE(RunJS("addCommandHandler('other', function(c, p, client) { test.record(client === null); })"));
		// From the console there is no client, and JavaScript receives null.
		EXPECT_EQ(Console("/other"), Texts{"true"});
	}

	TEST_F(CScriptCommandsFixture, ANameIsReplacedOrRemovedOnlyByTheResourceThatAddedIt)
	{
		Strong<CThing> pResourceA = NewThing();
		Strong<CThing> pResourceB = NewThing();
		Strong<CScriptEnvironment> pA = ResourceEnvironment(m_pJS.get(), pResourceA);
		Strong<CScriptEnvironment> pB = ResourceEnvironment(m_pLua.get(), pResourceB);
		m_pRecorded->Clear();
		EXPECT_TRUE(Run(pA, "test.record(addCommandHandler('mine', () => test.record('A')))", "a.js"));
		// B may not take over or remove A's name in any case, even with the replace flag, nor
		// remove start or an unknown name; each of these calls returns false.
		EXPECT_TRUE(Run(pB,
			"test.record(addCommandHandler('MINE', function() end), addCommandHandler('mine', function() end, true),"
			"removeCommandHandler('mine'), removeCommandHandler('start'), removeCommandHandler('none'))",
			"b.lua"));
		// A itself cannot add the name again without the flag but may replace it with true, so the
		// console then runs A2.
		EXPECT_TRUE(Run(pA,
			"test.record(addCommandHandler('mine', () => test.record('A1')), addCommandHandler('mine', () => test.record('A2'), true))",
			"a.js"));
		EXPECT_EQ(Recorded(), (Texts{"true", "false", "false", "false", "false", "false", "false", "true"}));
		EXPECT_EQ(Console("/mine"), Texts{"A2"});
		EXPECT_TRUE(m_Commands.HasCommandHandler("start"));

		// What a stopping resource does.
		EXPECT_TRUE(Run(pB, "addCommandHandler('other', function() end)", "b.lua"));
		// Only A's one handler goes; B's handler and the built-in stay, and a null resource
		// removes nothing.
		EXPECT_EQ(m_Commands.RemoveHandlers(AsResource(pResourceA)), 1u);
		EXPECT_FALSE(m_Commands.HasCommandHandler("mine"));
		EXPECT_TRUE(m_Commands.HasCommandHandler("other"));
		EXPECT_EQ(m_Commands.RemoveHandlers(nullptr), 0u);
		EXPECT_TRUE(m_Commands.HasCommandHandler("start"));
	}

	TEST_F(CScriptCommandsFixture, ConsoleCommandRunsRestrictedCommandsOnlyForAPrivilegedResource)
	{
		Strong<CThing> pResource = NewThing();
		Strong<CScriptEnvironment> pEnvironment = ResourceEnvironment(m_pLua.get(), pResource);
		EXPECT_TRUE(RunJS("addCommandHandler('greet', function(c, p) { test.record(p); })"));
		m_pRecorded->Clear();
		EXPECT_TRUE(Run(pEnvironment,
			"test.record(consoleCommand('/start someresource'), consoleCommand('/greet from script'))", "r.lua"));
		// "from script" comes first because the greet handler records while the second
		// consoleCommand call runs. With no privilege hook, start is refused (false), so m_iStarts
		// stays 0.
		EXPECT_EQ(Recorded(), (Texts{"from script", "false", "true"}));
		EXPECT_EQ(m_iStarts, 0);

		CResource* pPrivileged = AsResource(pResource);
		m_Commands.SetResourcePrivilege([pPrivileged](CResource* pCaller) { return pCaller == pPrivileged; });
		// With the hook set, the plain test environment is not the privileged resource and is
		// still refused; only the resource's environment runs start.
		EXPECT_EQ(RecordLua("test.record(consoleCommand('/start someresource'))"), Texts{"false"});
		EXPECT_TRUE(Run(pEnvironment, "consoleCommand('/start someresource')", "r.lua"));
		EXPECT_EQ(m_iStarts, 1);
	}

	TEST_F(CScriptCommandsFixture, AHandlerThatRemovesItselfFinishesItsRun)
	{
		EXPECT_TRUE(
			RunJS("addCommandHandler('once', function() { test.record(removeCommandHandler('once'), 'still here'); })"));
		// Removal affects later calls only: the running handler still records after removing
		// itself, and the next /once finds nothing.
		EXPECT_EQ(Console("/once"), (Texts{"true", "still here"}));
		EXPECT_EQ(Console("/once"), Texts{});
		EXPECT_TRUE(RunLua(
			"addCommandHandler('once', function() test.record(addCommandHandler('once', function() test.record('new') end, true)) end)"));
		// Replacing the name from inside its own handler succeeds, and the new handler runs only
		// from the next call.
		EXPECT_EQ(Console("/once"), Texts{"true"});
		EXPECT_EQ(Console("/once"), Texts{"new"});
	}
}
