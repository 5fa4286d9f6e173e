#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Multiplayer/NetObjectMgr.h"
#include "Server/OrdexClient.h"
#include "Server/OrdexServer.h"
#include "support/RecordingNetSystem.h"
#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	// An element with a position and a rotation, as the kinds with a transform have.
	class CPlacedElement : public CNetObject
	{
	public:
		using CNetObject::CNetObject;

		bool GetPosition(CVector3D& position) override;
		bool SetPosition(const CVector3D& position) override;
		bool GetRotation(CVector3D& rotation) override;
		bool SetRotation(const CVector3D& rotation) override;

		CVector3D m_Position;
		CVector3D m_Rotation;
	};

	// Makes plain elements of any type code, and placed ones of the entity kinds.
	class CTestElementMgr : public CNetObjectMgr
	{
	public:
		using CNetObjectMgr::CNetObjectMgr;

		Strong<CNetObject> Create(int32_t type) override;
	};

	// The game server with the element manager the game layer would give it.
	class CTestServer : public COrdexServer
	{
	public:
		using CBaseServer::SetNetObjectMgr;
	};

	// The game server with its configuration applied but its port never opened: two joined
	// clients of the served game on a transport that keeps what they are sent, the console,
	// and one script environment per engine with a "test.record" native.
	class CServerFixture : public ::testing::Test
	{
	public:
		static void* const kAlicePeer;
		static void* const kBobPeer;

		void SetUp() override;
		void TearDown() override;

		// Runs the snippet in one language and returns what it recorded.
		std::vector<std::string> RecordJS(const std::string& code);
		std::vector<std::string> RecordLua(const std::string& code);
		// Runs the same snippet in both languages; each must record the expected texts.
		void ExpectBoth(const std::string& code, const std::vector<std::string>& expected);

		// The ids of the messages sent so far, and forgets them.
		std::vector<uint32_t> TakeIds();
		// A new element of the type, of class Element, registered unless told otherwise.
		CNetObject* AddElement(int32_t type, bool registered = true);

		// The chat messages sent so far as "peer colour text" (peer alice or bob), and forgets
		// every message.
		std::vector<std::string> TakeChats();

		EngineTest::CCapturedLog m_Log;
		Vantor3D::Testing::CRecordingNetSystem m_Net;
		std::unique_ptr<CTestServer> m_pServer;
		std::unique_ptr<CTestElementMgr> m_pManager;
		// Elements the test made (registered or not), kept alive here.
		std::vector<Strong<CNetObject>> m_Elements;
		Strong<CArgumentArray> m_pRecorded = Strong<CArgumentArray>::Adopt(new CArgumentArray());
		Strong<CScriptEnvironment> m_pLuaEnvironment;
		Strong<CScriptEnvironment> m_pJSEnvironment;
		COrdexClient* m_pAlice = nullptr;
		COrdexClient* m_pBob = nullptr;

	private:
		COrdexClient* AddClient(int32_t index, const char* name, void* peer);
		std::vector<std::string> Record(CScriptEnvironment* pEnvironment, const std::string& code, const char* name);
	};
}
