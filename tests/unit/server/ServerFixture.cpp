/*
 * Builds a scripting-ready server for tests. SetUp mounts the built-in archive as the file system,
 * gives the server a test element manager, and registers a test namespace with record and
 * newElement. It then parses a configuration that sets every server key away from its default,
 * adds the console and two clients (alice and bob), and opens a Lua and a JavaScript environment.
 * The Record helpers run code and collect what test.record received. TakeIds and TakeChats drain
 * the recorded network sends, and TearDown takes everything down in a fixed order.
 */
#include "unit/server/ServerFixture.h"

#include <cstdio>

#include "Engine/BinaryStream.h"
#include "Engine/ElementChunk.h"
#include "Engine/FileSystem.h"
#include "Engine/TARArchive.h"
#include "Network/MessageIds.h"
#include "Server/BuiltinArchive.h"
#include "Server/ServerConfiguration.h"
#include "support/StreamHelpers.h"

namespace ScriptingTest
{
	void* const CServerFixture::kAlicePeer = reinterpret_cast<void*>(0x1000);
	void* const CServerFixture::kBobPeer = reinterpret_cast<void*>(0x2000);

	namespace
	{
		// Every key the server namespace shows, set away from its default.
		constexpr const char* kConfiguration =
			"<server><servername>Zelkor Test</servername><gamemode>Race</gamemode><port>22010</port>"
			"<httpport>22011</httpport><httpurl>http://files.example</httpurl><rconport>23010</rconport>"
			"<rcon>true</rcon><serverbrowser>true</serverbrowser><maxplayers>16</maxplayers>"
			"<minclientversion>1.2.3.4</minclientversion><syncinterval>45</syncinterval>"
			"<syncmethod>replay</syncmethod><duplicatenames>true</duplicatenames><bindip>127.0.0.1</bindip>"
			"<streamindistance>120</streamindistance><streamoutdistance>240</streamoutdistance>"
			"<pickupstreamindistance>60</pickupstreamindistance><synclocalentities>true</synclocalentities>"
			"<cvar name='trainers' value='0'/><rule name='Owner' value='Ada'/></server>";
	}

	// Entity elements keep their position and rotation in plain fields, and each getter and setter
	// succeeds.
	bool CPlacedElement::GetPosition(CVector3D& position)
	{
		position = m_Position;
		return true;
	}

	bool CPlacedElement::SetPosition(const CVector3D& position)
	{
		m_Position = position;
		return true;
	}

	bool CPlacedElement::GetRotation(CVector3D& rotation)
	{
		rotation = m_Rotation;
		return true;
	}

	bool CPlacedElement::SetRotation(const CVector3D& rotation)
	{
		m_Rotation = rotation;
		return true;
	}

	Strong<CNetObject> CTestElementMgr::Create(int32_t type)
	{
		// Entity types get CPlacedElement so scripts can read and set positions; any other type
		// gets a plain CNetObject.
		if (IsElementType(type, ELEMENT_ENTITY))
			return Strong<CNetObject>::Adopt(new CPlacedElement(this, type));
		return Strong<CNetObject>::Adopt(new CNetObject(this, type));
	}

	void CServerFixture::SetUp()
	{
		auto pFileSystem = std::make_unique<CFileSystem>();
		auto pArchive = std::make_unique<CTARArchive>();
		// A failed archive read stops SetUp before a server exists.
		ASSERT_TRUE(pArchive->Read(Strong<Stream>::Adopt(new CMemoryStream(g_BuiltinArchive, g_BuiltinArchiveSize))));
		pFileSystem->Mount(std::move(pArchive));
		m_Log.GetContext().SetFileSystem(std::move(pFileSystem));

		m_pServer = std::make_unique<CTestServer>();
		// The test manager is given the server's client table, which is why TearDown removes it
		// before the server.
		m_pManager = std::make_unique<CTestElementMgr>(&m_Net, &m_pServer->GetClients());
		m_pServer->SetNetObjectMgr(m_pManager.get());
		ReflectedNamespace* pTest = m_pServer->GetScripting().GetGlobal().AddNamespace("test");
		// test.record stores its arguments in m_pRecorded, which Record reads back.
		pTest->RegisterFunction("record", "*", RecordArguments, m_pRecorded.Get());
		// An element of the type that nobody registered yet.
		pTest->RegisterFunction(
			"newElement", "i",
			[](CNativeState* pState, int, void* pUser) {
				int32_t type;
				if (!pState->CheckNumber(0, type))
					return false;
				// The element stays alive in m_Elements until TearDown. A non-number argument
				// makes the function return false to the script.
				pState->m_RVal.AddObject(static_cast<CServerFixture*>(pUser)->AddElement(type, false));
				return true;
			},
			this);
		std::unique_ptr<CElementChunk> pRoot = CElementChunk::Load(TestSupport::StreamOver(kConfiguration));
		ASSERT_TRUE(pRoot);
		// The configuration is parsed before any client exists; on failure the captured log is
		// printed.
		ASSERT_TRUE(m_pServer->ParseConfig(CServerConfiguration(pRoot.get()))) << m_Log.GetText();
		m_pServer->GetConsole().CreateConsoleClient();
		// Clients are added after the console client.
		m_pAlice = AddClient(0, "alice", kAlicePeer);
		m_pBob = AddClient(1, "bob", kBobPeer);

		CScripting& scripting = m_pServer->GetScripting();
		m_pLuaEnvironment = scripting.GetVM(kLuaEngineId)->CreateEnvironment("test");
		m_pJSEnvironment = scripting.GetVM(kSpiderMonkeyEngineId)->CreateEnvironment("test");
		ASSERT_TRUE(m_pLuaEnvironment);
		ASSERT_TRUE(m_pJSEnvironment);
	}

	void CServerFixture::TearDown()
	{
		m_pRecorded->Clear();
		// Order: the recorder, both environments, the kept elements, then the manager and last the
		// server.
		DestroyEnvironment(m_pLuaEnvironment);
		DestroyEnvironment(m_pJSEnvironment);
		m_Elements.clear();
		// The manager reaches the client slots while it destroys what is left.
		m_pServer->SetNetObjectMgr(nullptr);
		m_pManager.reset();
		m_pServer.reset();
	}

	COrdexClient* CServerFixture::AddClient(int32_t index, const char* name, void* peer)
	{
		auto pClient = Strong<COrdexClient>::Adopt(new COrdexClient(&m_Net));
		pClient->SetReflectedClass(m_pServer->GetBindings().GetClientClass());
		pClient->SetIndex(index);
		pClient->SetPeer(peer);
		pClient->SetName(name);
		// Clients start on another title; tests that need the fourth one switch the server's
		// setting.
		pClient->SetGame(GAME_ORDEX_ALB);
		CIPAddress address;
		address.m_usFamily = CIPAddress::kFamilyIPv4;
		// Index 0 gets one address and every other index the second.
		pClient->SetAddress(address, index == 0 ? "10.0.0.1" : "10.0.0.2");
		pClient->SetJoined(true);
		pClient->SetManager(m_pManager.get());
		pClient->SetAnticheatPassed();
		// The raw pointer is taken before the move; the client table's reference keeps the client
		// alive.
		COrdexClient* pRaw = pClient;
		m_pServer->GetClients().Place(std::move(pClient));
		return pRaw;
	}

	CNetObject* CServerFixture::AddElement(int32_t type, bool registered)
	{
		Strong<CNetObject> pElement = m_pManager->Create(type);
		pElement->SetReflectedClass(m_pServer->GetBindings().GetElementClass());
		// With registered false the manager never learns of the element, which lets tests pass
		// unknown objects to scripts.
		if (registered)
		{
			EXPECT_TRUE(m_pManager->RegisterNetObject(pElement));
		}
		m_Elements.push_back(pElement);
		return pElement;
	}

	std::vector<std::string> CServerFixture::Record(CScriptEnvironment* pEnvironment, const std::string& code,
		const char* name)
	{
		m_pRecorded->Clear();
		// A failed run is reported with the code and the log, and the recording is still returned.
		EXPECT_TRUE(CScriptingFixture::Run(pEnvironment, code, name)) << code << "\n" << m_Log.GetText();
		return RecordedTexts(*m_pRecorded);
	}

	std::vector<std::string> CServerFixture::RecordJS(const std::string& code)
	{
		return Record(m_pJSEnvironment, code, "test.js");
	}

	std::vector<std::string> CServerFixture::RecordLua(const std::string& code)
	{
		return Record(m_pLuaEnvironment, code, "test.lua");
	}

	void CServerFixture::ExpectBoth(const std::string& code, const std::vector<std::string>& expected)
	{
		EXPECT_EQ(RecordJS(code), expected) << "JavaScript: " << code;
		EXPECT_EQ(RecordLua(code), expected) << "Lua: " << code;
	}

	std::vector<uint32_t> CServerFixture::TakeIds()
	{
		// Returns the ids of everything sent so far, then clears every recorded message.
		std::vector<uint32_t> ids = m_Net.Ids();
		m_Net.m_Sent.clear();
		return ids;
	}

	std::vector<std::string> CServerFixture::TakeChats()
	{
		// Each chat payload is a text length, a colour and the text. A colour of 0xFF0000FF sent
		// to alice with the text hi yields "alice FF0000FF hi".
		std::vector<std::string> chats;
		for (const Testing::tSentMessage& message : m_Net.m_Sent)
		{
			if (message.m_uiId != SERVER_CHAT)
				continue;
			CMemoryStream stream(message.m_Payload.data(), message.m_Payload.size());
			CBinaryReader reader(&stream);
			uint32_t length = 0, colour = 0;
			reader.ReadUInt32(length);
			reader.ReadUInt32(colour);
			std::string text(length, '\0');
			reader.Read(text.data(), length);
			char prefix[48];
			// Any peer other than alice's is labelled bob.
			snprintf(prefix, sizeof(prefix), "%s %08X ", message.m_pPeer == kAlicePeer ? "alice" : "bob", colour);
			chats.push_back(prefix + text);
		}
		// Non-chat messages are cleared as well.
		m_Net.m_Sent.clear();
		return chats;
	}
}
