#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/DefineHandlers.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/Scripting.h"
#include "unit/engine/EngineTestSupport.h"
#include "unit/engine/TempFolder.h"

namespace ResourceTest
{
	using namespace Vantor3D;

	// A resource manager over a temporary server folder, with both script engines and a
	// native "record" through which scripts report what they saw.
	class CResourceFixture : public ::testing::Test
	{
	protected:
		void SetUp() override;
		void TearDown() override;
		// The manager under test; made before the engines build their classes.
		virtual std::unique_ptr<CResourceMgr> NewManager();

		// Writes a file under the server folder.
		void Write(const std::string& path, const std::string& content) const { m_Folder.WriteFile(path, content); }
		// A folder resource with this meta file and these files.
		void WriteResource(const std::string& name, const std::string& meta,
			const std::vector<std::pair<std::string, std::string>>& files = {}) const;

		bool Logged(const std::string& text) const { return m_Log.Contains(text); }
		// Holds when every text is in the log, each first found after the one before it; a
		// missing text fails as much as one out of order.
		::testing::AssertionResult LoggedInOrder(const std::vector<std::string>& texts) const;
		// What scripts handed to record, as text, in order.
		std::vector<std::string> Recorded() const;
		std::vector<std::string> ResourceNames() const;

		EngineTest::CCapturedLog m_Log;
		ZelkorTest::CTempFolder m_Folder;
		CDefineHandlers m_Defines;
		std::unique_ptr<CScripting> m_pScripting;
		std::unique_ptr<CScriptingVM> m_pLua;
		std::unique_ptr<CScriptingVM> m_pJS;
		CCommandHandlers m_Commands;
		std::unique_ptr<CResourceMgr> m_pManager;
		Strong<CArgumentArray> m_pRecorded = Strong<CArgumentArray>::Adopt(new CArgumentArray());
	};

	// A meta file with these lines inside its root element.
	std::string Meta(const std::string& body);
}
