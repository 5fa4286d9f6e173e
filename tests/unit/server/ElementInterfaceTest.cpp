// The Element and NetObjectFlags classes, the element-finding functions and the player members
// of Client, called from both languages in the real server.
#include <regex>

#include "Network/MessageIds.h"
#include "unit/server/ServerFixture.h"

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;

	namespace
	{
		// Gives the network id as decimal text, the form test.record produces and the form that
		// generated snippets pass to getElementFromId.
		std::string Id(const CNetObject* pElement)
		{
			return std::to_string(pElement->GetNetworkId());
		}

		// The JavaScript of a Lua snippet written with one statement per line: locals become
		// vars, nil null, ~= !==, tables arrays, method calls use a dot and #x becomes (x).length.
		std::string ToJS(const std::string& lua)
		{
			// \b matches only a whole word, so a name that merely ends in "local" is left alone.
			std::string js = std::regex_replace(lua, std::regex(R"(\blocal )"), "var ");
			js = std::regex_replace(js, std::regex(R"(\bnil\b)"), "null");
			js = std::regex_replace(js, std::regex("~="), "!==");
			// Only braces with no braces inside are converted, so {1, 2, 3} becomes [1, 2, 3].
			js = std::regex_replace(js, std::regex(R"(\{([^{}]*)\})"), "[$1]");
			// A colon followed by a name and an opening parenthesis is a method call, so
			// e:setData( becomes e.setData(; this step runs after the table step, so
			// e:setRotation({4, 5, 6}) ends up as e.setRotation([4, 5, 6]).
			js = std::regex_replace(js, std::regex(R"(:(\w+)\()"), ".$1(");
			// The operand is a dotted name, optionally followed by one call without nested
			// parentheses and then more fields. For example, #getElementsByType(ELEMENT_VEHICLE)
			// becomes (getElementsByType(ELEMENT_VEHICLE)).length, and #p.children becomes
			// (p.children).length.
			return std::regex_replace(js, std::regex(R"(#([\w.]+(?:\([^()]*\))?(?:\.\w+)*))"), "($1).length");
		}
	}

	// Adds to CServerFixture the checks that run each snippet in both languages, so every
	// expectation below must hold for Lua and JavaScript alike.
	class CElementFixture : public CServerFixture
	{
	protected:
		// Runs the Lua snippet and its JavaScript twin; both must record the expected texts.
		void ExpectBothFromLua(const std::string& lua, const Texts& expected)
		{
			EXPECT_EQ(RecordLua(lua), expected) << "Lua: " << lua;
			EXPECT_EQ(RecordJS(ToJS(lua)), expected) << "JavaScript: " << ToJS(lua);
		}

		// The error of the Lua statement and of its JavaScript twin.
		void ExpectErrorFromLua(const std::string& lua, const std::string& message)
		{
			// Protected and Catch make the statement's error message the single recorded text, and
			// both languages must give the same wording.
			EXPECT_EQ(RecordLua(Protected(lua)), Texts{message}) << "Lua: " << lua;
			EXPECT_EQ(RecordJS(Catch(ToJS(lua))), Texts{message}) << "JavaScript: " << ToJS(lua);
		}

		// Builds a script expression that looks an element up by its network id, so snippets can
		// reach elements added from C++.
		std::string Get(const CNetObject* pElement) { return "getElementFromId(" + Id(pElement) + ")"; }
	};

	TEST_F(CElementFixture, ElementPropertiesDescribeTheElement)
	{
		CNetObject* pVehicle = AddElement(ELEMENT_VEHICLE);
		// A vehicle added by the fixture has syncerId -1 and no syncer, yet both isSyncer and
		// isOwner are true. It has no name, parent, resource or children, and stream distances of
		// 120 and 240.
		ExpectBothFromLua("local e = " + Get(pVehicle) +
				"\ntest.record(e.id, e.type, e.isLocal, e.isSyncer, e.isOwner, e.dimension, e.name, e.parent, "
				"e.syncer, e.syncerId, e.resource, e.streamInDistance, e.streamOutDistance, #e.children)",
			Texts{Id(pVehicle), "142", "false", "true", "true", "0", "nil", "nil", "nil", "-1", "nil", "120", "240", "0"});
		// An element made by test.newElement and never registered is local and has id -1.
		ExpectBothFromLua("test.record(test.newElement(ELEMENT_BLIP).isLocal, test.newElement(ELEMENT_BLIP).id)",
			Texts{"true", "-1"});
	}

	TEST_F(CElementFixture, IsTypeFollowsTheKindBits)
	{
		const int32_t kinds[] = {ELEMENT_VEHICLE, ELEMENT_TRAIN, ELEMENT_PED, ELEMENT_PLAYER, ELEMENT_OBJECT,
			ELEMENT_BUILDING, ELEMENT_BLIP, ELEMENT_MARKER, ELEMENT_PICKUP};
		std::string code;
		Texts expected;
		for (int32_t kind : kinds)
		{
			CNetObject* pElement = AddElement(kind);
			// isType(0) is expected true for every kind, while the ELEMENT_PHYSICAL result must
			// match IsElementType on the C++ side.
			code += "test.record(" + Get(pElement) + ":isType(ELEMENT_PHYSICAL), " + Get(pElement) + ":isType(0))\n";
			expected.insert(expected.end(), {IsElementType(kind, ELEMENT_PHYSICAL) ? "true" : "false", "true"});
		}
		ExpectBothFromLua(code, expected);
	}

	TEST_F(CElementFixture, ElementsAreFoundByIdNameAndType)
	{
		AddElement(ELEMENT_VEHICLE);
		AddElement(ELEMENT_TRAIN);
		CNetObject* pBlip = AddElement(ELEMENT_BLIP);
		pBlip->SetName("marker one");
		// Type 0 matches all three elements, and an unknown name and the ids -1 and 9999 give nil.
		ExpectBothFromLua("test.record(#getElementsByType(ELEMENT_VEHICLE), #getElementsByType(0), "
						  "#getElementsByType(ELEMENT_TRAIN), #getElementsByType(ELEMENT_PED), "
						  "getElementFromName('marker one').id, getElementFromName('nobody'), getElementFromId(-1), "
						  "getElementFromId(9999))",
			Texts{"2", "3", "1", "0", Id(pBlip), "nil", "nil", "nil"});
	}

	TEST_F(CElementFixture, NamesMapToTheLaterElement)
	{
		CNetObject* pFirst = AddElement(ELEMENT_OBJECT);
		CNetObject* pSecond = AddElement(ELEMENT_OBJECT);
		// When two elements share a name, the lookup returns the one named last. Renaming that one
		// to 'box' leaves 'crate' with no match instead of falling back to the first element, and
		// assigning nil removes 'box' as well.
		ExpectBothFromLua(Get(pFirst) + ".name = 'crate'\n" + Get(pSecond) +
				".name = 'crate'\ntest.record(getElementFromName('crate').id)\n" + Get(pSecond) +
				".name = 'box'\ntest.record(getElementFromName('crate'), " + Get(pSecond) + ".name)\n" + Get(pSecond) +
				".name = nil\ntest.record(" + Get(pSecond) + ".name, getElementFromName('box'))",
			Texts{Id(pSecond), "nil", "box", "nil", "nil"});
	}

	TEST_F(CElementFixture, RegisterAndDestroy)
	{
		// Registering gives a local element an id and the registered flag. Destroying it clears
		// both, removes it from the type list, and makes a second registerNetObject return false.
		ExpectBothFromLua("local e = test.newElement(ELEMENT_OBJECT)\ntest.record(registerNetObject(e), e.isLocal, "
						  "e.netFlags.registered, #getElementsByType(ELEMENT_OBJECT))\ntest.record(destroyElement(e), "
						  "e.id, e.netFlags.registered, #getElementsByType(ELEMENT_OBJECT), registerNetObject(e))",
			Texts{"true", "false", "true", "1", "true", "-1", "false", "0", "false"});
		ExpectBothFromLua("test.record(addToWorld(test.newElement(ELEMENT_PICKUP)))", Texts{"true"});
		// addToWorld ran once in each language, so two pickups now exist, and a single Lua count
		// checks both.
		EXPECT_EQ(RecordLua("test.record(#getElementsByType(ELEMENT_PICKUP))"), Texts{"2"});
	}

	TEST_F(CElementFixture, SyncerFollowsNumbersClientsAndTheForcedFlag)
	{
		CNetObject* pCar = AddElement(ELEMENT_VEHICLE);
		std::string car = Get(pCar);
		// The syncer can be assigned a Client, a number or nil. After setSyncer(..., true) the
		// plain assignments are ignored and syncerId stays 0, while setSyncer without the flag
		// moves the syncer and clears forcedSyncer.
		ExpectBothFromLua("local e = " + car +
				"\ne.syncer = getClient(1)\ntest.record(e.syncerId, e.syncer.name)\ne.syncerId = 0\n"
				"test.record(e.syncer.name)\ne.syncer = 1\ntest.record(e.syncerId)\ne.syncer = nil\n"
				"test.record(e.syncer, e.syncerId)\ne:setSyncer(getClient(0), true)\ne.syncer = getClient(1)\n"
				"e.syncerId = 1\ntest.record(e.syncerId, e.netFlags.forcedSyncer)\ne:setSyncer(getClient(1))\n"
				"test.record(e.syncerId, e.netFlags.forcedSyncer)\ne:setSyncer(nil)\ntest.record(e.syncerId)",
			Texts{"1", "bob", "alice", "1", "nil", "-1", "0", "true", "1", "false", "-1"});
	}

	TEST_F(CElementFixture, ParentsHoldEightChildren)
	{
		CNetObject* pParent = AddElement(ELEMENT_VEHICLE);
		std::string code = "local p = " + Get(pParent) + "\n";
		// Nine objects are given the same parent, one more than the eight it holds.
		for (int i = 0; i < 9; ++i)
			code += Get(AddElement(ELEMENT_OBJECT)) + ".parent = p\n";
		// The same index is 1-based in Lua and 0-based in JavaScript, but whichever child it
		// picks, its parent is p.
		ExpectBothFromLua(code + "test.record(#p.children, p.children[2].parent.id)", Texts{"8", Id(pParent)});
		// The ninth was refused and stays without a parent.
		EXPECT_EQ(m_Elements.back()->GetParent(), nullptr);
		// Unparenting one of the eight children leaves seven, and that child's parent reads nil.
		ExpectBothFromLua(Get(m_Elements[1]) + ".parent = nil\ntest.record(#" + Get(pParent) + ".children, " +
				Get(m_Elements[1]) + ".parent)",
			Texts{"7", "nil"});
	}

	TEST_F(CElementFixture, PositionAndRotationNeedAKindThatHasThem)
	{
		CNetObject* pBlip = AddElement(ELEMENT_BLIP);
		CNetObject* pObject = AddElement(ELEMENT_OBJECT);
		// A blip has no position or rotation, so both reading and writing fail. An object has
		// them, but a table of two numbers is not a Vector3D.
		ExpectErrorFromLua("local v = " + Get(pBlip) + ".position", "Unable to get position");
		ExpectErrorFromLua(Get(pBlip) + ".position = {1, 2, 3}", "Unable to set position");
		ExpectErrorFromLua("local v = " + Get(pBlip) + ".rotation", "Unable to get rotation");
		ExpectErrorFromLua(Get(pBlip) + ":setRotation({1, 2, 3})", "Unable to set the rotation");
		ExpectErrorFromLua(Get(pObject) + ".position = {1, 2}", "Expected Vector3D for argument 1");
		ExpectBothFromLua("local e = " + Get(pObject) +
				"\ne.position = {1, 2, 3}\ne:setRotation({4, 5, 6})\ntest.record(e.position.x, e.position.z, "
				"e.rotation.y, e:getRotation().z)",
			Texts{"1", "3", "5", "6"});
	}

	TEST_F(CElementFixture, ElementDataIsStored)
	{
		CNetObject* pCar = AddElement(ELEMENT_VEHICLE);
		// The value stored with a third argument of false still reads back. removeData reports
		// whether the key was there, so the second removal is false.
		ExpectBothFromLua("local e = " + Get(pCar) +
				"\ne:setData('fuel', 40)\ne:setData('quiet', 'x', false)\ntest.record(e:getData('fuel'), "
				"e:getData('quiet'), e:removeData('fuel'), e:removeData('fuel'), e:getData('fuel') == nil)\n"
				"e:removeAllData()\ntest.record(e:getData('quiet') == nil)",
			Texts{"40", "x", "true", "false", "true", "true"});
		// A Client is rejected as element data.
		ExpectErrorFromLua(Get(pCar) + ":setData('who', getClient(0))", "data is not storable");
		ExpectErrorFromLua(Get(pCar) + ":getData(1)", "Expected string for argument 1");
	}

	TEST_F(CElementFixture, ExistenceIsPerClient)
	{
		CNetObject* pCar = AddElement(ELEMENT_VEHICLE);
		// A vehicle exists for every client by default but is not yet created for any.
		// setExistsFor changes only the named client, and clearExistsFor restores the default.
		ExpectBothFromLua("local e = " + Get(pCar) +
				"\ntest.record(e:existsFor(getClient(1)), e:isCreatedFor(getClient(1)))\n"
				"e:setExistsFor(getClient(1), false)\ntest.record(e:existsFor(getClient(1)), e:existsFor(getClient(0)))\n"
				"e:clearExistsFor()\ntest.record(e:existsFor(getClient(1)))",
			Texts{"true", "false", "false", "true", "true"});
		ExpectErrorFromLua(Get(pCar) + ":setExistsFor(getClient(1))", "Expected boolean for argument 2");
		ExpectErrorFromLua(Get(pCar) + ":existsFor(" + Get(pCar) + ")", "Expected Client for argument 1");
	}

	TEST_F(CElementFixture, NetObjectFlagsReadAndWriteTheBits)
	{
		CNetObject* pCar = AddElement(ELEMENT_VEHICLE);
		ExpectBothFromLua("local f = " + Get(pCar) +
				".netFlags\ntest.record(f.registered, f.deleting, f.onAllDimensions, f.forcedSyncer, f.findSyncer, "
				"f.sendSync, f.distanceStreaming, f.alwaysExistForSyncer, f.defaultExistance, f.transient, "
				"f.onlySyncIfDetached, f.networked)",
			Texts{"true", "false", "false", "false", "true", "true", "false", "false", "true", "false", "false", "true"});
		ExpectBothFromLua("local f = " + Get(pCar) +
				".netFlags\nf.transient = true\nf.sendSync = false\ntest.record(f.transient, f.sendSync)",
			Texts{"true", "false"});
		// Writes through netFlags reach the C++ object's flag bits.
		EXPECT_TRUE(pCar->HasFlag(NETOBJECT_TRANSIENT));
		// registered is read-only from scripts: the write fails with this message and the flag
		// stays set.
		EXPECT_EQ(RecordLua(Protected(Get(pCar) + ".netFlags.registered = false")),
			Texts{"property 'registered' readonly"});
		EXPECT_TRUE(pCar->HasFlag(NETOBJECT_REGISTERED));
		ExpectErrorFromLua(Get(pCar) + ".netFlags.transient = 1", "Expected boolean for argument 1");
	}

	TEST_F(CElementFixture, PlayersOfClients)
	{
		CNetObject* pPlayer = AddElement(ELEMENT_PLAYER);
		// Linking the player element to alice makes the link visible both ways, through
		// Client.player and through getClientFromPlayerElement.
		m_pAlice->SetPlayer(pPlayer);
		ExpectBothFromLua("test.record(getClient(0).player.id, getClient(0).player.name, getClient(1).player, "
						  "getClientFromPlayerElement(" +
				Get(pPlayer) + ").name)",
			Texts{Id(pPlayer), "alice", "nil", "alice"});
		m_Net.m_Sent.clear();
		// Despawning bob, who has no player, does not stop the script. Despawning alice
		// unregisters her player element, leaves no players and resets her player id.
		EXPECT_EQ(RecordLua("getClient(1):despawnPlayer() getClient(0):despawnPlayer() "
							"test.record(getClient(0).player, #getElementsByType(ELEMENT_PLAYER))"),
			(Texts{"nil", "0"}));
		EXPECT_EQ(m_pAlice->GetPlayerId(), kInvalidNetworkId);
		EXPECT_FALSE(pPlayer->HasFlag(NETOBJECT_REGISTERED));
		ExpectErrorFromLua("getClientFromPlayerElement(getClient(0))", "Expected Element for argument 1");
	}

	TEST_F(CElementFixture, ElementNativesCheckTheirArguments)
	{
		CNetObject* pCar = AddElement(ELEMENT_VEHICLE);
		std::string car = Get(pCar);
		// Each native names the first wrong argument by its expected type and position, and a
		// property setter counts the assigned value as argument 1.
		const std::pair<std::string, const char*> cases[] = {
			{"getElementFromId('x')", "Expected integer for argument 1"},
			{"getElementFromName(1)", "Expected string for argument 1"},
			{"getElementsByType()", "Expected integer for argument 1"},
			{"registerNetObject(getClient(0))", "Expected Element for argument 1"},
			{"destroyElement(nil)", "Expected Element for argument 1"},
			{car + ":isType('car')", "Expected integer for argument 1"},
			{car + ".dimension = 'one'", "Expected integer for argument 1"},
			{car + ".parent = getClient(0)", "Expected Element for argument 1"},
			{car + ".syncer = 'bob'", "Expected Client for argument 1"},
			{car + ".name = 5", "Expected string for argument 1"},
			{car + ".resource = getClient(0)", "Expected Resource for argument 1"},
			{car + ".streamInDistance = 'far'", "Expected number for argument 1"},
			{car + ":setSyncer(getClient(0), 1)", "Expected boolean for argument 2"},
		};
		for (const auto& [call, message] : cases)
			ExpectErrorFromLua(call, message);
	}
}
