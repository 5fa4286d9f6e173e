// The game's element functions and the members of the element kinds' classes, called from
// both languages in the real server with its own element manager.
#include <algorithm>
#include <array>
#include <cstring>
#include <regex>

#include "Network/MessageIds.h"
#include "Server/Elements/Blip.h"
#include "Server/Elements/Marker.h"
#include "Server/Elements/Pickup.h"
#include "Server/Elements/Player.h"
#include "Server/Elements/Train.h"
#include "support/StreamHelpers.h"
#include "unit/server/ServerFixture.h"

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;
	using Bytes = std::vector<uint8_t>;

	namespace
	{
		// Little-endian bytes of a message payload.
		class PayloadBytes
		{
		public:
			// Appends one byte as given and returns the builder, so a whole payload is written as
			// one chain such as PayloadBytes().I32(id).U8(1).
			PayloadBytes& U8(uint8_t value)
			{
				m_Bytes.push_back(value);
				return *this;
			}
			// Writes the lowest byte first by shifting 0, 8, 16 and 24 bits, so 0x11223344 becomes
			// the bytes 44 33 22 11.
			PayloadBytes& U32(uint32_t value)
			{
				for (int shift = 0; shift < 32; shift += 8)
					m_Bytes.push_back(static_cast<uint8_t>(value >> shift));
				return *this;
			}
			// The signed value is converted to unsigned modulo 2^32 before it is written, so -1 is
			// written as FF FF FF FF and an id keeps its exact bit pattern.
			PayloadBytes& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
			// Copies the float's bit pattern with memcpy and writes it as a U32, so 1.0f, whose
			// bits are 0x3F800000, becomes 00 80 3F in the last three bytes after a leading 00.
			PayloadBytes& F32(float value)
			{
				uint32_t bits;
				std::memcpy(&bits, &value, sizeof(bits));
				return U32(bits);
			}
			// Lets a finished chain be compared with, or stored as, the Bytes of a sent message
			// without an explicit call.
			operator Bytes() const { return m_Bytes; }

		private:
			// The bytes in call order; the builder never clears or reorders them.
			Bytes m_Bytes;
		};

		// How one language spells the markers of a snippet written once for both: "let " declares
		// a local, "@" calls a method, NIL is the null value, V(x, y, z) a position and LEN(e)
		// the length of an array.
		struct tDialect
		{
			// Each field is used as the replacement text of one regex in Spell; "$1" in position
			// and length is the regex back-reference to the captured argument.
			const char* local;
			const char* method;
			const char* null;
			const char* position; // $1: the three numbers
			const char* length;   // $1: the array
		};

		// Lua writes a position as a table constructor and a length with the # operator, so V(1,
		// 2, 3) becomes {1, 2, 3} and LEN(x) becomes #x.
		constexpr tDialect kLua{"local ", ":", "nil", "{$1}", "#$1"};
		// JavaScript writes a position as an array literal; the length wraps the argument in
		// parentheses so that .length applies to the whole expression and not just its last part.
		constexpr tDialect kJS{"var ", ".", "null", "[$1]", "($1).length"};

		// Applies five regex passes in a fixed order. "@" is rewritten before LEN, so
		// LEN(v@getOccupants()) already holds the language's method syntax when it is matched. V
		// only matches an argument without parentheses, while LEN allows one nested pair. For
		// example, LEN(getElementFromId(5).children) becomes "#getElementFromId(5).children" in
		// Lua and "(getElementFromId(5).children).length" in JavaScript. Deeper nesting is left as
		// written.
		std::string Spell(const std::string& code, const tDialect& dialect)
		{
			// The word boundary keeps the rewrite to a "let " that starts a word, so text such as
			// "outlet " is left alone.
			std::string text = std::regex_replace(code, std::regex(R"(\blet )"), dialect.local);
			// Every "@" in the snippet is rewritten, including one inside a quoted string, so
			// snippets use "@" only for method calls.
			text = std::regex_replace(text, std::regex("@"), dialect.method);
			text = std::regex_replace(text, std::regex(R"(\bNIL\b)"), dialect.null);
			text = std::regex_replace(text, std::regex(R"(\bV\(([^()]*)\))"), dialect.position);
			return std::regex_replace(text, std::regex(R"(\bLEN\(((?:[^()]|\([^()]*\))*)\))"), dialect.length);
		}

		std::string ForLua(const std::string& code)
		{
			return Spell(code, kLua);
		}

		std::string ForJS(const std::string& code)
		{
			return Spell(code, kJS);
		}
	}

	// Runs snippets in both script languages against the game server's own element manager, so
	// elements made by scripts and by the C++ helpers share one registry and one set of sent
	// messages.
	class CGameElementFixture : public CServerFixture
	{
	protected:
		void SetUp() override
		{
			// The base setup runs first because the wiring below uses m_pServer, both clients and
			// both environments.
			CServerFixture::SetUp();
			// The game server's own manager, with the element kinds and their classes.
			COrdexServerManager& manager = m_pServer->GetManager();
			// The server, and each client, is pointed at the same manager that Manager() returns,
			// so ids recorded by a script resolve through FindNetObject here.
			m_pServer->SetNetObjectMgr(&manager);
			m_pAlice->SetManager(&manager);
			m_pBob->SetManager(&manager);
			// The scripts run as if a resource had made them; an element records its owner.
			m_pLuaEnvironment->SetOwner(m_pLuaOwner, nullptr);
			m_pJSEnvironment->SetOwner(m_pJSOwner, nullptr);
		}

		COrdexServerManager& Manager() { return m_pServer->GetManager(); }

		// Runs the snippet in each language; each run must record the expected texts.
		void ExpectEach(const std::string& code, const Texts& expected)
		{
			// The same source is translated separately for each language, and the translated text
			// is printed on failure, so a mismatch shows the exact code that ran.
			EXPECT_EQ(RecordLua(ForLua(code)), expected) << "Lua: " << ForLua(code);
			EXPECT_EQ(RecordJS(ForJS(code)), expected) << "JavaScript: " << ForJS(code);
		}

		// The error each language's run of the statement ends in.
		void ExpectErrorEach(const std::string& code, const std::string& message)
		{
			// Protected and Catch turn the error into a recorded text, so each language must
			// record exactly one text, the message, and nothing else.
			EXPECT_EQ(RecordLua(Protected(ForLua(code))), Texts{message}) << "Lua: " << ForLua(code);
			EXPECT_EQ(RecordJS(Catch(ForJS(code))), Texts{message}) << "JavaScript: " << ForJS(code);
		}

		// Runs the snippet in one language; what it recorded.
		Texts RecordIn(bool lua, const std::string& code) { return lua ? RecordLua(ForLua(code)) : RecordJS(ForJS(code)); }

		// The element whose id a snippet recorded.
		template<class T = CNetObject>
		T* Recorded(const std::string& id)
		{
			// std::stoi throws if the recorded text is not a number, for example "nil". If no
			// element has the id, or it is not a T, the dynamic_cast gives null; that null is
			// returned after a non-fatal failure is reported.
			T* pElement = dynamic_cast<T*>(Manager().FindNetObject(std::stoi(id)));
			EXPECT_TRUE(pElement) << "element " << id;
			return pElement;
		}

		// The payloads of the messages with the id sent to the peer, in order, and forgets
		// every message.
		std::vector<Bytes> TakePayloads(uint32_t id, void* peer)
		{
			// Only messages with both the given id and the given peer are returned, in the order
			// they were sent.
			std::vector<Bytes> payloads;
			for (const Testing::tSentMessage& message : m_Net.m_Sent)
			{
				if (message.m_uiId == id && message.m_pPeer == peer)
					payloads.push_back(message.m_Payload);
			}
			// Every message is cleared, including those of other ids and peers, so the next call
			// sees only traffic from later steps.
			m_Net.m_Sent.clear();
			return payloads;
		}

		// Alice gets a player at the origin and the element, so she hears of its changes.
		void CreateForAlice(CNetObject* pElement)
		{
			// A player is spawned only when Alice has none, so calling this once per language
			// reuses the first player.
			if (!m_pAlice->GetPlayer())
				Manager().SpawnPlayer(m_pAlice, {});
			Manager().SendCreatePacket(m_pAlice, pElement);
			// Creation is checked for client index 0, Alice's index. The ASSERT returns only from
			// this helper, so the calling test goes on.
			ASSERT_TRUE(pElement->IsCreatedFor(0));
			// The create traffic is dropped so later payload checks see only the messages caused
			// by the script under test.
			m_Net.m_Sent.clear();
		}

		// A vehicle made by a script of the language, created for Alice; its id as the
		// script sees it.
		std::string VehicleForAlice(bool lua, int32_t model = 400)
		{
			// The call text is valid in both languages as written, so it is run without Spell.
			std::string call = "test.record(ordex.createVehicle(" + std::to_string(model) + ").id)";
			Texts ids = lua ? RecordLua(call) : RecordJS(call);
			EXPECT_EQ(ids.size(), 1u);
			// ids.at(0) throws if the script recorded nothing; the EXPECT above has already
			// reported the size by then.
			CreateForAlice(Recorded(ids.at(0)));
			return ids.at(0);
		}

		// There is one owner per language so a test can tell which environment made an element.
		Strong<CThing> m_pLuaOwner = Strong<CThing>::Adopt(new CThing(nullptr));
		Strong<CThing> m_pJSOwner = Strong<CThing>::Adopt(new CThing(nullptr));
	};

	TEST_F(CGameElementFixture, TheGameNamespaceListsTheKindClassesAfterWorld)
	{
		// Classes are compared by position, so the order in which the namespace lists them is part
		// of what this test checks.
		ReflectedNamespace* pGame = m_pServer->GetScripting().GetGlobal().AddNamespace("ordex");
		const std::pair<const char*, const char*> expected[] = {{"World", ""}, {"Entity", "Element"},
			{"Physical", "Entity"}, {"Ped", "Physical"}, {"Player", "Ped"}, {"Vehicle", "Physical"}, {"Train", "Vehicle"},
			{"Blip", "Element"}, {"Object", "Physical"}, {"Building", "Entity"}, {"Pickup", "Element"},
			{"Marker", "Element"}, {"CarGenerator", "Element"}};
		const auto& classes = pGame->GetClasses();
		ASSERT_EQ(classes.size(), std::size(expected));
		for (size_t i = 0; i < classes.size(); ++i)
		{
			EXPECT_STREQ(classes[i]->GetName(), expected[i].first);
			ReflectedClass* pBase = classes[i]->GetBaseClass();
			// World has no base class, so a null base is compared as the empty string.
			EXPECT_STREQ(pBase ? pBase->GetName() : "", expected[i].second) << expected[i].first;
		}
		// Index 6 is Train, the deepest chain (Train, Vehicle, Physical, Entity, Element), so it
		// must also be an instance of the bindings' element class.
		EXPECT_TRUE(classes[6]->IsA(m_pServer->GetBindings().GetElementClass()));
	}

	TEST_F(CGameElementFixture, EachCreateFunctionMakesItsKindForTheCallingResource)
	{
		struct
		{
			const char* call;
			int32_t type;
			const char* className;
		} cases[] = {
			{"ordex.createVehicle(124)", ELEMENT_TRAIN, "Train"},
			{"ordex.createVehicle(400, V(1, 2, 3))", ELEMENT_VEHICLE, "Vehicle"},
			{"ordex.createBuilding(5, V(1, 2, 3))", ELEMENT_BUILDING, "Building"},
			{"game.createObject(6, V(1, 2, 3))", ELEMENT_OBJECT, "Object"},
			{"ordex.createPed(7, V(1, 2, 3))", ELEMENT_PED, "Ped"},
			{"ordex.createPlayer(8, V(1, 2, 3))", ELEMENT_PLAYER, "Player"},
			{"ordex.createBlip(0, V(1, 2, 3))", ELEMENT_BLIP, "Blip"},
			{"ordex.createPickup(9, V(1, 2, 3))", ELEMENT_PICKUP, "Pickup"},
			{"ordex.createSphere(V(1, 2, 3))", ELEMENT_MARKER, "Marker"},
		};
		for (const auto& entry : cases)
		{
			// Each run records three texts: the id, the numeric type and isLocal. isLocal must be
			// false because the server made the element.
			std::string code = std::string("let e = ") + entry.call + "\ntest.record(e.id, e.type, e.isLocal)";
			// Each language runs the snippet itself, so every case makes two elements, one owned
			// by each language's owner.
			for (bool lua : {true, false})
			{
				Texts recorded = RecordIn(lua, code);
				ASSERT_EQ(recorded.size(), 3u) << entry.call << (lua ? " (Lua)" : " (JavaScript)");
				EXPECT_EQ(recorded[1], std::to_string(entry.type)) << entry.call;
				EXPECT_EQ(recorded[2], "false") << entry.call;
				CNetObject* pElement = Recorded(recorded[0]);
				ASSERT_TRUE(pElement);
				EXPECT_STREQ(pElement->GetReflectedClass()->GetName(), entry.className);
				EXPECT_EQ(pElement->GetResource(), lua ? m_pLuaOwner.Get() : m_pJSOwner.Get()) << entry.call;
				CVector3D position;
				ASSERT_TRUE(pElement->GetPosition(position));
				CVector3D expected = entry.type == ELEMENT_TRAIN ? CVector3D() : CVector3D(1, 2, 3);
				EXPECT_EQ(position, expected) << entry.call;
			}
		}
		// A train reports its own type while isType also accepts ELEMENT_VEHICLE, and its
		// modelIndex is the 124 it was made with.
		ExpectEach("let t = ordex.createVehicle(124)\ntest.record(t.type, t@isType(ELEMENT_VEHICLE), t.modelIndex)",
			Texts{"2190", "true", "124"});
		ExpectEach("let p = ordex.createPed(7)\nlet q = ordex.createPlayer(8)\ntest.record(p.skin, q.skin)",
			Texts{"7", "8"});
		// A ped and a player made with the same model still differ in ped type: 21 for createPed
		// and 0 for createPlayer.
		EXPECT_EQ(Recorded<CServerPed>(RecordLua("test.record(ordex.createPed(1).id)").at(0))->GetPedType(), 21u);
		EXPECT_EQ(Recorded<CServerPed>(RecordLua("test.record(ordex.createPlayer(1).id)").at(0))->GetPedType(), 0u);
	}

	TEST_F(CGameElementFixture, AVehicleTakesColoursFromTheGamesTableWhenItsModelIsSet)
	{
		const std::vector<tVehicleColourDefinition>* p400 = m_pServer->GetVehicleColours().GetDefinitions(400);
		const std::vector<tVehicleColourDefinition>* p401 = m_pServer->GetVehicleColours().GetDefinitions(401);
		ASSERT_TRUE(p400 && p401);
		// A vehicle matches a definition only when all four palette bytes equal the definition's
		// colours, each narrowed to uint8_t.
		auto isOneOf = [](const CServerVehicle* pVehicle, const std::vector<tVehicleColourDefinition>& definitions) {
			return std::any_of(definitions.begin(), definitions.end(), [&](const tVehicleColourDefinition& definition) {
				for (size_t i = 0; i < 4; ++i)
				{
					if (pVehicle->GetColours()[i] != static_cast<uint8_t>(definition.m_auiColours[i]))
						return false;
				}
				return true;
			});
		};
		// The colours are picked at random, so eight runs test the rule that each pick comes from
		// model 400's list and that a new vehicle never starts with RGB colours.
		for (int run = 0; run < 8; ++run)
		{
			auto* pVehicle = Recorded<CServerVehicle>(RecordJS("test.record(ordex.createVehicle(400).id)").at(0));
			ASSERT_TRUE(pVehicle);
			EXPECT_TRUE(isOneOf(pVehicle, *p400));
			EXPECT_FALSE(pVehicle->HasRGBColours());
		}

		// Clients of a vehicle hear of the new model; its new colours reach them later.
		std::string id = VehicleForAlice(true);
		EXPECT_EQ(RecordLua("local v = getElementFromId(" + id + ")\nv.modelIndex = 401\ntest.record(v.modelIndex)"),
			Texts{"401"});
		EXPECT_TRUE(isOneOf(Recorded<CServerVehicle>(id), *p401));
		// The only message is the model change; the colours picked for model 401 are not sent by
		// their own message here.
		EXPECT_EQ(TakeIds(), std::vector<uint32_t>{SERVER_MODEL_CHANGED});

		// A model the table does not know keeps the colours it has.
		EXPECT_EQ(RecordLua("test.record(ordex.createVehicle(999).colour1)"), Texts{"0"});
		EXPECT_TRUE(m_Log.Contains("Cannot randomise car colour 999!"));
	}

	TEST_F(CGameElementFixture, BlipsHoldAnIconOrAColour)
	{
		struct
		{
			const char* call;
			uint32_t value;
			uint8_t flags;
			uint8_t size;
		} cases[] = {
			{"ordex.createBlip(0, V(1, 2, 3), 2, 77)", 77, CServerBlip::FLAG_0, 2},
			{"ordex.createBlip(5, V(1, 2, 3))", 5, CServerBlip::FLAG_0 | CServerBlip::FLAG_ICON, 2},
			{"ordex.createBlip(5, V(1, 2, 3), 4, 77)", 5, CServerBlip::FLAG_0 | CServerBlip::FLAG_ICON, 4},
			{"ordex.createBlip(0, V(1, 2, 3))", 0, CServerBlip::FLAG_0, 2},
			{"ordex.createBlipAttachedTo(car, 0, 3, 9)", 9, CServerBlip::FLAG_0, 3},
			{"ordex.createBlipAttachedTo(car, 12)", 12, CServerBlip::FLAG_0 | CServerBlip::FLAG_ICON, 2},
			{"ordex.createBlipAttachedTo(car, 12, 2, 9, false, true)", 12, CServerBlip::FLAG_1 | CServerBlip::FLAG_ICON, 2},
			{"ordex.createBlipAttachedTo(car, 0, 2, 9, true, true)", 9, CServerBlip::FLAG_0 | CServerBlip::FLAG_1, 2},
		};
		for (const auto& entry : cases)
		{
			// The car sits at (4, 5, 6), so an attached blip is expected to report the car as its
			// parent and the car's position. A free blip reports -1 and (1, 2, 3).
			std::string code = std::string("let car = ordex.createVehicle(400, V(4, 5, 6))\nlet b = ") + entry.call +
				"\ntest.record(b.id, b.parent and b.parent.id or -1, car.id)";
			// Lua's and-or idiom has no JavaScript twin.
			std::string js = std::regex_replace(ForJS(code), std::regex(R"(b\.parent and b\.parent\.id or -1)"),
				"b.parent ? b.parent.id : -1");
			for (const Texts& recorded : {RecordLua(ForLua(code)), RecordJS(js)})
			{
				ASSERT_EQ(recorded.size(), 3u) << entry.call;
				auto* pBlip = Recorded<CServerBlip>(recorded[0]);
				ASSERT_TRUE(pBlip);
				EXPECT_EQ(pBlip->GetValue(), entry.value) << entry.call;
				EXPECT_EQ(pBlip->GetBlipFlags(), entry.flags) << entry.call;
				EXPECT_EQ(pBlip->GetSize(), entry.size) << entry.call;
				// Whether a case is attached is decided from its call text.
				bool attached = std::string(entry.call).find("Attached") != std::string::npos;
				EXPECT_EQ(recorded[1], attached ? recorded[2] : "-1") << entry.call;
				CVector3D position;
				pBlip->GetPosition(position);
				EXPECT_EQ(position, attached ? CVector3D(4, 5, 6) : CVector3D(1, 2, 3)) << entry.call;
			}
		}
	}

	TEST_F(CGameElementFixture, AParentWithEightChildrenTakesNoBlip)
	{
		std::string car = RecordLua("test.record(ordex.createVehicle(400).id)").at(0);
		// The loop uses Lua syntax, so this line runs only through RecordLua, without Spell.
		std::string eight = "for i = 1, 8 do ordex.createBlipAttachedTo(getElementFromId(" + car + "), 1) end";
		ASSERT_EQ(RecordLua(eight + " test.record(getBlipCount())"), Texts{"8"});
		// The ninth child is refused. The next line shows that the count and the parent's children
		// are still 8 in both languages, so the refused blip was not kept.
		ExpectErrorEach("ordex.createBlipAttachedTo(getElementFromId(" + car + "), 1)", "Failed to create blip");
		ExpectEach("test.record(getBlipCount(), LEN(getElementFromId(" + car + ").children))", Texts{"8", "8"});
	}

	TEST_F(CGameElementFixture, PickupsAndSpheres)
	{
		std::string code = "let a = ordex.createPickup(9, V(1, 2, 3))\nlet b = ordex.createPickup(10, V(1, 2, 3), 3)\n"
						   "let s = ordex.createSphere(V(1, 2, 3))\nlet t = ordex.createSphere(V(1, 2, 3), 7.5)\n"
						   "test.record(a.id, b.id, s.id, t.id)";
		for (const Texts& ids : {RecordLua(ForLua(code)), RecordJS(ForJS(code))})
		{
			ASSERT_EQ(ids.size(), 4u);
			// A pickup made without a type gets type 2; an explicit third argument, 3, is stored
			// as given.
			EXPECT_EQ(Recorded<CServerPickup>(ids[0])->GetPickupType(), 2);
			EXPECT_EQ(Recorded<CServerPickup>(ids[0])->GetModel(), 9);
			EXPECT_EQ(Recorded<CServerPickup>(ids[1])->GetPickupType(), 3);
			// A sphere without a radius gets 3.0; 7.5 is kept.
			EXPECT_EQ(Recorded<CServerMarker>(ids[2])->GetRadius(), 3.0f);
			EXPECT_EQ(Recorded<CServerMarker>(ids[3])->GetRadius(), 7.5f);
		}
		ExpectErrorEach("ordex.createPickup(9, V(0, 0, 0), 0)", "Pickup type 0 is invalid");
		// Four of each: two pickups and two spheres from each of the two languages. The refused
		// type-0 pickup was not counted.
		ExpectEach("test.record(getPickupCount(), getMarkerCount())", Texts{"4", "4"});
	}

	TEST_F(CGameElementFixture, CreateFunctionsFailWhenTheWorldIsFull)
	{
		std::vector<Strong<CNetObject>> filler;
		// Blips are made and registered directly until the manager reaches capacity. They are kept
		// in filler so that their strong references outlive the test.
		while (Manager().GetCount() < CNetObjectMgr::kCapacity)
		{
			filler.push_back(Manager().Create(ELEMENT_BLIP));
			ASSERT_TRUE(Manager().RegisterNetObject(filler.back()));
		}
		const std::pair<std::string, const char*> cases[] = {
			{"ordex.createVehicle(400)", "Failed to create vehicle"},
			{"ordex.createVehicle(124)", "Failed to create vehicle"},
			{"ordex.createBuilding(1)", "Failed to create building"},
			{"ordex.createObject(1)", "Failed to create object"},
			{"ordex.createPed(1)", "Failed to create ped"},
			{"ordex.createPlayer(1)", "Failed to create player"},
			{"ordex.createBlip(1, V(0, 0, 0))", "Failed to create blip"},
			{"ordex.createBlipAttachedTo(getElementFromId(" + std::to_string(filler[0]->GetNetworkId()) + "), 1)",
				"Failed to create blip"},
			{"ordex.createPickup(1)", "Failed to create pickup"},
			{"ordex.createSphere(V(0, 0, 0))", "Failed to create marker"},
		};
		for (const auto& [call, message] : cases)
			ExpectErrorEach(call, message);
		// The refused blip did not stay with its would-be parent.
		EXPECT_EQ(filler[0]->GetChildCount(), 0u);
		// No failed call added an element, so the count is still exactly the capacity.
		EXPECT_EQ(Manager().GetCount(), CNetObjectMgr::kCapacity);
	}

	TEST_F(CGameElementFixture, CreateFunctionsCheckTheirArguments)
	{
		const std::pair<std::string, const char*> cases[] = {
			{"ordex.createVehicle()", "Expected integer for argument 1"},
			{"ordex.createVehicle('car')", "Expected integer for argument 1"},
			{"ordex.createVehicle(400, 5)", "Expected Vector3D for argument 2"},
			{"ordex.createObject(1, V(1, 2))", "Expected Vector3D for argument 2"},
			{"ordex.createBlip(1)", "Expected Vector3D for argument 2"},
			{"ordex.createBlip(1, V(0, 0, 0), 'big')", "Expected integer for argument 3"},
			{"ordex.createBlipAttachedTo(getClient(0), 1)", "Expected Element for argument 1"},
			{"ordex.createBlipAttachedTo(NIL, 1)", "Expected Element for argument 1"},
			{"ordex.createPickup(1, V(0, 0, 0), 'x')", "Expected integer for argument 3"},
			{"ordex.createSphere(V(0, 0, 0), 'wide')", "Expected number for argument 2"},
			{"spawnPlayer(NIL, V(0, 0, 0))", "Expected Client for argument 1"},
			{"spawnPlayer(getClient(0))", "Expected Vector3D for argument 2"},
			{"spawnPlayer(getClient(0), V(0, 0, 0), 'north')", "Expected number for argument 3"},
			{"fadeCamera(getClient(0))", "Expected boolean for argument 2"},
			{"fadeCamera(getClient(0), true, 1, 'red')", "Expected integer for argument 4"},
		};
		for (const auto& [call, message] : cases)
			ExpectErrorEach(call, message);
		// Every case failed before making anything, in both languages, so the manager is empty.
		EXPECT_EQ(Manager().GetCount(), 0u);
	}

	TEST_F(CGameElementFixture, SetColoursAndSetRGBColoursSendTheColoursInUse)
	{
		for (bool lua : {true, false})
		{
			std::string vehicle = VehicleForAlice(lua);
			std::string v = "getElementFromId(" + vehicle + ")";
			int32_t id = std::stoi(vehicle);
			auto* pVehicle = Recorded<CServerVehicle>(vehicle);
			// Runs one snippet and returns only the colour messages sent to Alice's peer; all
			// other traffic is discarded.
			auto run = [&](const std::string& code) {
				RecordIn(lua, code);
				return TakePayloads(SERVER_VEHICLE_COLOURS, kAlicePeer);
			};
			// These are the colours picked at random when the vehicle was made; they are captured
			// before RGB colours replace them.
			std::array<uint8_t, 4> palette = pVehicle->GetColours();

			// Missing RGB colours are opaque black.
			EXPECT_EQ(run(v + "@setRGBColours(0x11223344, 0x55667788)"),
				(std::vector<Bytes>{
					PayloadBytes().I32(id).U8(1).U32(0x11223344).U32(0x55667788).U32(0xFF000000).U32(0xFF000000)}));
			// Setting the same RGB colours again sends nothing.
			EXPECT_EQ(run(v + "@setRGBColours(0x11223344, 0x55667788)"), std::vector<Bytes>{});
			// The same palette as before still switches back from RGB colours.
			std::string same = std::to_string(palette[0]) + ", " + std::to_string(palette[1]) + ", " +
				std::to_string(palette[2]) + ", " + std::to_string(palette[3]);
			// The palette equals the stored one, but the mode changes from RGB to palette, so a
			// message is still sent and HasRGBColours becomes false.
			EXPECT_EQ(run(v + "@setColours(" + same + ")"),
				(std::vector<Bytes>{
					PayloadBytes().I32(id).U8(0).U8(palette[0]).U8(palette[1]).U8(palette[2]).U8(palette[3])}));
			EXPECT_FALSE(pVehicle->HasRGBColours());
			EXPECT_EQ(run(v + "@setColours(" + same + ")"), std::vector<Bytes>{});
			// Missing palette colours are 0.
			EXPECT_EQ(run(v + "@setColours(1, 2)"),
				(std::vector<Bytes>{PayloadBytes().I32(id).U8(0).U8(1).U8(2).U8(0).U8(0)}));
			// The first assignment changes colour 3 from 0 to 9 and sends once; the second finds 9
			// already stored and sends nothing.
			EXPECT_EQ(run(v + ".colour3 = 9\n" + v + ".colour3 = 9"),
				(std::vector<Bytes>{PayloadBytes().I32(id).U8(0).U8(1).U8(2).U8(9).U8(0)}));
			EXPECT_EQ(RecordIn(lua,
						  "test.record(" + v + ".colour1, " + v + ".colour2, " + v + ".colour3, " + v + ".colour4)"),
				(Texts{"1", "2", "9", "0"}));
			// Setting one palette colour leaves RGB colouring on.
			EXPECT_EQ(run(v + "@setRGBColours(1, 2, 3, 4)\n" + v + ".colour1 = 7"),
				(std::vector<Bytes>{PayloadBytes().I32(id).U8(1).U32(1).U32(2).U32(3).U32(4),
					PayloadBytes().I32(id).U8(1).U32(1).U32(2).U32(3).U32(4)}));
			// Randomising switches back to palette mode; the expected payload is built from the
			// colours the vehicle holds after the call.
			std::vector<Bytes> randomised = run(v + "@randomiseColours()");
			const std::array<uint8_t, 4>& picked = pVehicle->GetColours();
			EXPECT_EQ(randomised,
				(std::vector<Bytes>{PayloadBytes().I32(id).U8(0).U8(picked[0]).U8(picked[1]).U8(picked[2]).U8(picked[3])}));
		}
	}

	TEST_F(CGameElementFixture, LockStatusAboveSixIsRefused)
	{
		for (bool lua : {true, false})
		{
			std::string vehicle = VehicleForAlice(lua);
			std::string v = "getElementFromId(" + vehicle + ")";
			int32_t id = std::stoi(vehicle);
			// locked = true gives status 2. Status 6 is set twice but sent once, and locked =
			// false gives status 1, so exactly three messages are sent, each holding the id and
			// one status byte.
			std::string code = v + ".locked = true\ntest.record(" + v + ".locked, " + v + ".lockedStatus)\n" + v +
				".lockedStatus = 6\n" + v + ".lockedStatus = 6\n" + v + ".locked = false\ntest.record(" + v + ".locked, " +
				v + ".lockedStatus)";
			EXPECT_EQ(RecordIn(lua, code), (Texts{"true", "2", "false", "1"}));
			EXPECT_EQ(TakePayloads(SERVER_VEHICLE_LOCKED, kAlicePeer),
				(std::vector<Bytes>{PayloadBytes().I32(id).U8(2), PayloadBytes().I32(id).U8(6),
					PayloadBytes().I32(id).U8(1)}));
			std::string refused = v + ".lockedStatus = 7";
			// Status 7 raises an error and is not stored: the status stays 1 and no message of any
			// kind is sent.
			EXPECT_EQ(lua ? RecordLua(Protected(ForLua(refused))) : RecordJS(Catch(ForJS(refused))),
				Texts{"invalid vehicle lock status"});
			EXPECT_EQ(Recorded<CServerVehicle>(vehicle)->GetLockedStatus(), 1u);
			EXPECT_EQ(TakeIds(), std::vector<uint32_t>{});
		}
	}

	TEST_F(CGameElementFixture, VehicleEngineRepairAndGrip)
	{
		std::string id = VehicleForAlice(true);
		std::string v = "getElementFromId(" + id + ")";
		auto* pVehicle = Recorded<CServerVehicle>(id);
		// The health is lowered first so that fix() has something to restore.
		pVehicle->SetHealth(250.0f);
		// ExpectEach runs this twice. The engine turns on only in the first run, fix() sends in
		// both runs, and strongGrip sends nothing, which gives the three ids checked below.
		ExpectEach(v + ".engine = true\n" + v + "@fix()\n" + v + ".strongGrip = true\ntest.record(" + v + ".engine, " + v +
				".strongGrip)",
			Texts{"true", "true"});
		EXPECT_EQ(pVehicle->GetHealth(), CServerVehicle::kFullHealth);
		// The engine changed once; the repair was sent each time; the grip travels only in
		// the create record.
		EXPECT_EQ(TakeIds(), (std::vector<uint32_t>{SERVER_VEHICLE_ENGINE, SERVER_VEHICLE_FIXED, SERVER_VEHICLE_FIXED}));
	}

	TEST_F(CGameElementFixture, EntityAndPhysicalMembers)
	{
		std::string id = VehicleForAlice(false);
		std::string v = "getElementFromId(" + id + ")";
		// m is taken while the heading is 0.5. The heading then becomes 1.5 and assigning m
		// restores it. The interior is set to 3 in both runs.
		ExpectEach(v + ".interior = 3\n" + v + ".heading = 0.5\nlet m = " + v + ".matrix\n" + v + ".heading = 1.5\n" + v +
				".matrix = m\n" + v + ".velocity = V(1, 2, 3)\n" + v + ".turnVelocity = V(4, 5, 6)\n" + "test.record(" + v +
				".interior, " + v + ".velocity.y, " + v + ".turnVelocity.z, " + v + ".matrix.m44)",
			Texts{"3", "2", "6", "1"});
		// The stored transform came back with the heading it had.
		EXPECT_NEAR(Recorded<CServerVehicle>(id)->GetHeading(), 0.5f, 1e-5f);
		// Only the interior is sent; the rest reaches clients in the element's records.
		EXPECT_EQ(TakePayloads(SERVER_INTERIOR_CHANGED, kAlicePeer),
			(std::vector<Bytes>{PayloadBytes().I32(std::stoi(id)).U8(3), PayloadBytes().I32(std::stoi(id)).U8(3)}));
	}

	TEST_F(CGameElementFixture, PedMembers)
	{
		for (bool lua : {true, false})
		{
			std::string car = VehicleForAlice(lua);
			// The snippet records 26 texts: 13 from the first record, 7 after warpIntoVehicle, 1
			// after the first giveWeapon, 2 after the second and 3 after leaving the vehicle. The
			// null value is recorded as "nil" in both languages.
			std::string code = "let p = ordex.createPed(7)\nlet v = getElementFromId(" + car +
				")\ntest.record(p.id, p.skin, p.vehicle, p.seat, p.health, p.armour, p.weapon, p.weaponAmmunition, "
				"p.weaponClipAmmunition, p.weaponState, p.isEnteringVehicle, p.isExitingVehicle, p.heading)\n"
				"p@warpIntoVehicle(v, 2)\ntest.record(p.vehicle.id, p.seat, v@getOccupant(2).id, v@getOccupant(0), "
				"LEN(v@getOccupants()), v@getOccupant(9), v@getOccupant(-1))\n"
				"p@giveWeapon(22, 50)\ntest.record(p.weapon)\np@giveWeapon(23, 60, true)\n"
				"test.record(p.weapon, p.weaponAmmunition)\np@warpIntoVehicle(NIL, 0)\n"
				"test.record(p.vehicle, p.seat, LEN(v@getOccupants()))";
			Texts recorded = RecordIn(lua, code);
			ASSERT_EQ(recorded.size(), 26u) << (lua ? "Lua" : "JavaScript");
			std::string ped = recorded[0];
			EXPECT_EQ(Texts(recorded.begin() + 1, recorded.end()),
				(Texts{"7", "nil", "-1", "100", "0", "0", "0", "0", "0", "false", "false", "0", car, "2", ped, "nil", "1",
					"nil", "nil", "0", "23", "60", "nil", "-1", "0"}));
			CNetObject* pPed = Recorded(ped);
			ASSERT_TRUE(pPed);
			CreateForAlice(pPed);
			std::string skin = "getElementFromId(" + ped + ").skin = 9";
			RecordIn(lua, skin);
			EXPECT_EQ(TakePayloads(SERVER_MODEL_CHANGED, kAlicePeer),
				(std::vector<Bytes>{PayloadBytes().I32(std::stoi(ped)).I32(9)}));
			std::string weapon = "getElementFromId(" + ped + ")@giveWeapon(4, 5)";
			RecordIn(lua, weapon);
			// The given weapon is sent as the id, the weapon, the ammunition, and a byte that is 0
			// when no third argument is passed.
			EXPECT_EQ(TakePayloads(SERVER_WEAPON_GIVEN, kAlicePeer),
				(std::vector<Bytes>{PayloadBytes().I32(std::stoi(ped)).I32(4).I32(5).U8(0)}));
		}
		ExpectErrorEach("ordex.createPed(1)@warpIntoVehicle(ordex.createObject(1), 0)", "Expected Vehicle for argument 1");
		ExpectErrorEach("ordex.createPed(1)@giveWeapon(1)", "Expected integer for argument 2");
	}

	TEST_F(CGameElementFixture, PedsBeingSeatedOrLeaving)
	{
		std::string ped = RecordLua("test.record(ordex.createPed(1).id)").at(0);
		auto* pPed = Recorded<CServerPed>(ped);
		const std::pair<eVehicleEnteringState, Texts> cases[] = {
			{VEHICLE_STATE_NONE, {"false", "false"}},
			{VEHICLE_STATE_ENTERING, {"true", "false"}},
			{VEHICLE_STATE_ENTERING_SEAT, {"true", "false"}},
			{VEHICLE_STATE_IN_VEHICLE, {"false", "false"}},
			{VEHICLE_STATE_EXITING, {"false", "true"}},
		};
		for (const auto& [state, expected] : cases)
		{
			// The state is set with no vehicle. Both ENTERING states count as entering, only
			// EXITING counts as exiting, and IN_VEHICLE counts as neither.
			pPed->SetVehicleEnteringState(nullptr, 0, state);
			ExpectEach("let p = getElementFromId(" + ped + ")\ntest.record(p.isEnteringVehicle, p.isExitingVehicle)",
				expected);
		}
	}

	TEST_F(CGameElementFixture, TrainMembersAreStored)
	{
		ExpectEach("let t = ordex.createVehicle(124)\ntest.record(t.track, t.trackPosition, t.speed, t.derailed, "
				   "t.headlights, t.taillights)\nt.track = 3\nt.trackPosition = 0.5\nt.speed = 2.5\nt.derailed = true\n"
				   "t.headlights = false\nt.taillights = false\ntest.record(t.track, t.trackPosition, t.speed, t.derailed, "
				   "t.headlights, t.taillights, t.lockedStatus)",
			Texts{"0", "0", "0", "false", "true", "true", "3", "0.5", "2.5", "true", "false", "false", "1"});
		// None of these members sends a message. The train was never created for a client, so
		// nothing would reach one in any case.
		EXPECT_EQ(TakeIds(), std::vector<uint32_t>{});
	}

	TEST_F(CGameElementFixture, SpawnPlayerGivesTheClientANewPlayer)
	{
		// The arguments are the client, the position, heading 1.5, model 7 and interior 2. The
		// player is synced by client 0 with forcedSyncer set, and it becomes that client's player.
		ExpectEach("let p = spawnPlayer(getClient(0), V(1, 2, 3), 1.5, 7, 2, 0)\ntest.record(p.type, p.syncerId, "
				   "p.modelIndex, p.interior, p.heading, p.position.z, p.netFlags.forcedSyncer, "
				   "getClient(0).player.id == p.id, getPlayerCount())",
			Texts{"94", "0", "7", "2", "1.5", "3", "true", "true", "1"});
		CNetObject* pPlayer = m_pAlice->GetPlayer();
		ASSERT_TRUE(pPlayer);
		EXPECT_STREQ(pPlayer->GetReflectedClass()->GetName(), "Player");
		EXPECT_TRUE(pPlayer->IsCreatedFor(0));
		// The client got its player, named after it, then everyone heard whose it is and the
		// client that it is its own.
		std::vector<uint32_t> ids = TakeIds();
		ASSERT_GE(ids.size(), 4u);
		// Only the last four ids are checked, so any earlier traffic may vary; their order is the
		// creation, the name, the owner change seen by all, and the client's own-player message.
		EXPECT_EQ(std::vector<uint32_t>(ids.end() - 4, ids.end()),
			(std::vector<uint32_t>{SERVER_CREATE_ELEMENTS, SERVER_ELEMENT_NAME_CHANGED, SERVER_CLIENT_PLAYER_CHANGED,
				SERVER_YOUR_PLAYER}));
	}

	TEST_F(CGameElementFixture, ASecondSpawnReplacesThePlayerForEveryone)
	{
		std::string first = RecordLua(ForLua("test.record(spawnPlayer(getClient(0), V(0, 0, 0)).id)")).at(0);
		// Bob gets a player and is sent the first player, so that both clients know it before it
		// is replaced.
		Manager().SpawnPlayer(m_pBob, {});
		Strong<CNetObject> pFirst = Recorded(first);
		Manager().SendCreatePacket(m_pBob, pFirst);
		ASSERT_TRUE(pFirst->IsCreatedFor(1));
		// The old player ends unregistered with id -1. The player count is still 2 because Bob's
		// player remains and Alice's new one replaced her old one.
		ExpectEach("let old = getClient(0).player\nlet p = spawnPlayer(getClient(0), V(1, 0, 0))\n"
				   "test.record(old.id, old.netFlags.registered, p.id == getClient(0).player.id, getPlayerCount())",
			Texts{"-1", "false", "true", "2"});
		EXPECT_FALSE(pFirst->IsCreatedFor(0));
		EXPECT_FALSE(pFirst->IsCreatedFor(1));
		EXPECT_TRUE(m_pAlice->GetPlayer()->IsCreatedFor(0));
		// Only Alice is sent the new player at once; Bob is not.
		EXPECT_FALSE(m_pAlice->GetPlayer()->IsCreatedFor(1)) << "Bob gets the new player at his next streaming pass";
	}

	TEST_F(CGameElementFixture, ElementListsAndCounts)
	{
		Strong<CNetObject> pBlip = Manager().Create(ELEMENT_BLIP);
		ASSERT_TRUE(Manager().RegisterNetObject(pBlip));
		// Each of the two runs makes nine elements; the second spawnPlayer for client 1 replaces
		// the player from the first run.
		ExpectEach("ordex.createVehicle(124)\nordex.createVehicle(400)\nordex.createPed(1)\nordex.createPlayer(1)\n"
				   "ordex.createObject(1)\nordex.createBuilding(1)\nordex.createPickup(1)\nordex.createSphere(V(0, 0, 0))\n"
				   "spawnPlayer(getClient(1), V(0, 0, 0))",
			Texts{});
		// Two runs each made nine elements, and one player replaced another.
		ExpectEach("test.record(getElementCount() == LEN(getElements()), getElementCount(), getPhysicalCount(), "
				   "getPedCount(), getPlayerCount(), getVehicleCount(), getTrainCount(), getObjectCount(), "
				   "getBuildingCount(), getBlipCount(), getPickupCount(), getMarkerCount())",
			Texts{"true", "18", "11", "5", "3", "4", "2", "2", "2", "1", "2", "2"});
		ExpectEach("test.record(LEN(getPhysicals()), LEN(getPeds()), LEN(getPlayers()), LEN(getVehicles()), "
				   "LEN(getTrains()), LEN(getObjects()), LEN(getBuildings()), LEN(getBlips()), LEN(getPickups()), "
				   "LEN(getMarkers()))",
			Texts{"11", "5", "3", "4", "2", "2", "2", "1", "2", "2"});
	}

	TEST_F(CGameElementFixture, FadeCameraSendsItsFlagsDurationAndColour)
	{
		// The payload is a flag byte and the duration as a float. When a nonzero colour is given,
		// the flag byte has bit 2 set and the colour follows, so true with colour 0xFF0000FF gives
		// 3. Colour 0 sends no colour. The duration defaults to 1.0, and the integer 2 is sent as
		// 2.0f.
		const std::pair<const char*, Bytes> cases[] = {
			{"fadeCamera(getClient(0), true)", PayloadBytes().U8(1).F32(1.0f)},
			{"fadeCamera(getClient(0), false, 0.5)", PayloadBytes().U8(0).F32(0.5f)},
			{"ordex.fadeCamera(getClient(0), true, 2.5, 0xFF0000FF)", PayloadBytes().U8(3).F32(2.5f).U32(0xFF0000FF)},
			{"game.fadeCamera(getClient(0), false, 2, 0)", PayloadBytes().U8(0).F32(2.0f)},
		};
		for (const auto& [call, payload] : cases)
		{
			for (bool lua : {true, false})
			{
				// The call texts need no translation, and the plain, ordex. and game. forms each
				// send the same message.
				EXPECT_EQ(RecordIn(lua, call), Texts{});
				EXPECT_EQ(TakePayloads(SERVER_CAMERA_FADE, kAlicePeer), std::vector<Bytes>{payload}) << call;
			}
		}
	}

	TEST_F(CGameElementFixture, CameraInteriorAndTrainersOfClients)
	{
		ExpectEach("getClient(0).cameraInterior = 4\ntest.record(getClient(0).cameraInterior, getClient(1).cameraInterior)",
			Texts{"4", "0"});
		// The interior is sent in both runs even though the second run sets the same 4; each
		// payload is the single interior byte.
		EXPECT_EQ(TakePayloads(SERVER_CAMERA_INTERIOR, kAlicePeer), (std::vector<Bytes>{Bytes{4}, Bytes{4}}));
		EXPECT_EQ(RecordLua("getClient(1).trainers = true\ntest.record(getClient(1).trainers)"), Texts{"true"});
		// The first client-1 assignment sets trainers to true, a value it already holds, so
		// nothing is sent. Setting false twice sends one byte, 0, to Bob's peer.
		EXPECT_EQ(TakeIds(), std::vector<uint32_t>{}) << "an unchanged value is not sent";
		EXPECT_EQ(RecordJS("getClient(1).trainers = false\ngetClient(1).trainers = false\n"
						   "test.record(getClient(1).trainers)"),
			Texts{"false"});
		EXPECT_EQ(TakePayloads(SERVER_TRAINERS, kBobPeer), std::vector<Bytes>{Bytes{0}});
		ExpectErrorEach("getClient(0).cameraInterior = 'hall'", "Expected integer for argument 1");
	}

	TEST_F(CGameElementFixture, NewPedsAndPlayersAreAnnouncedWhenInTheWorld)
	{
		// Each environment gets its own handler. One Lua run then fires each spawn to both, Lua's
		// handler first, so every spawn adds six texts.
		ASSERT_TRUE(CScriptingFixture::Run(m_pLuaEnvironment,
			"addEventHandler('OnPedSpawn', function(e, ped) test.record('lua', ped.type, ped.id ~= -1) end)", "test.lua"));
		ASSERT_TRUE(CScriptingFixture::Run(m_pJSEnvironment,
			"addEventHandler('OnPedSpawn', function(e, ped) { test.record('js', ped.type, ped.id != -1); });", "test.js"));
		// Three spawns are announced: the ped, the made player and the spawned player. The vehicle
		// and the object fire no OnPedSpawn, and each announced element already has an id other
		// than -1.
		EXPECT_EQ(RecordLua("ordex.createPed(1) ordex.createPlayer(1) spawnPlayer(getClient(0), {0, 0, 0}) "
							"ordex.createVehicle(400) ordex.createObject(1)"),
			(Texts{"lua", "30", "true", "js", "30", "true", "lua", "94", "true", "js", "94", "true", "lua", "94", "true",
				"js", "94", "true"}));
	}
}
