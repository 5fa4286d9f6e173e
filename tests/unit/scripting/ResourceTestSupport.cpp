/*
 * Support code for resource manager tests. SetUp mounts the temporary folder as the file system
 * and builds the scripting core with a global native, record, that appends every argument it gets
 * to a shared array. It then creates the Lua and JavaScript engines and the manager, and only
 * after that asks the core to define classes. Tests write meta files and resource files into the
 * folder, then check the captured log and the recorded values as text. TearDown drops the manager
 * first, then empties the recorded array, then removes the engines.
 */
#include "unit/scripting/ResourceTestSupport.h"

#include <algorithm>

#include "Engine/FileSystem.h"
#include "Engine/NativeState.h"
#include "Scripting/JSScripting.h"
#include "Scripting/LuaScripting.h"

namespace ResourceTest
{
	namespace
	{
		// Appends each argument in call order to the array passed as the user pointer, so one call
		// with three values adds three entries.
		bool Record(CNativeState* pState, int, void* pUser)
		{
			for (size_t i = 0; i < pState->GetArgumentCount(); ++i)
				static_cast<CArgumentArray*>(pUser)->Add(pState->GetArgument(i));
			return true;
		}

		std::string AsText(const CArgument* pValue)
		{
			switch (pValue->GetType())
			{
				case ARGUMENT_STRING: return static_cast<const CArgumentString*>(pValue)->GetString();
				case ARGUMENT_BOOLEAN: return static_cast<const CArgumentBoolean*>(pValue)->m_Value ? "true" : "false";
				case ARGUMENT_INTEGER: return std::to_string(static_cast<const CArgumentInteger*>(pValue)->m_Value);
				case ARGUMENT_LONGINTEGER: return std::to_string(static_cast<const CArgumentLongInteger*>(pValue)->m_Value);
				case ARGUMENT_DOUBLE:
					// Doubles are truncated toward zero through int64_t, so 2.9 becomes "2" and
					// -2.9 becomes "-2".
					return std::to_string(static_cast<int64_t>(static_cast<const CArgumentDouble*>(pValue)->m_Value));
				case ARGUMENT_NIL:
				case ARGUMENT_UNDEFINED: return "nil";
				// Any other type comes back as its type name rather than as a value.
				default: return pValue->GetTypeName();
			}
		}
	}

	std::string Meta(const std::string& body)
	{
		return "<meta>\n" + body + "\n</meta>\n";
	}

	void CResourceFixture::SetUp()
	{
		auto pFileSystem = std::make_unique<CFileSystem>();
		// Files written through Write and WriteResource are relative to this folder, which is
		// mounted with a trailing slash.
		pFileSystem->Mount(std::make_unique<CMountedPath>(m_Folder.Path() + "/"));
		GetContext()->SetFileSystem(std::move(pFileSystem));
		m_pScripting = std::make_unique<CScripting>(&m_Defines);
		m_pScripting->GetGlobal().RegisterFunction("record", "*", Record, m_pRecorded.Get());
		m_pLua = CreateLuaScripting(m_pScripting.get());
		m_pJS = CreateJSScripting(m_pScripting.get());
		// NewManager is virtual, so a derived fixture can build a different manager here.
		m_pManager = NewManager();
		ASSERT_TRUE(m_pScripting->DefineClasses());
	}

	std::unique_ptr<CResourceMgr> CResourceFixture::NewManager()
	{
		return std::make_unique<CResourceMgr>(m_pScripting.get(), &m_Commands, true);
	}

	void CResourceFixture::TearDown()
	{
		// The manager goes first, then the recorded values, then the JavaScript and Lua engines;
		// the scripting core is left to its member's destructor.
		m_pManager.reset();
		m_pRecorded->Clear();
		m_pJS.reset();
		m_pLua.reset();
	}

	void CResourceFixture::WriteResource(const std::string& name, const std::string& meta,
		const std::vector<std::pair<std::string, std::string>>& files) const
	{
		Write("resources/" + name + "/meta.xml", meta);
		for (const auto& [path, content] : files)
			Write("resources/" + name + "/" + path, content);
	}

	::testing::AssertionResult CResourceFixture::LoggedInOrder(const std::vector<std::string>& texts) const
	{
		const std::string log = m_Log.GetText();
		size_t next = 0;
		for (const std::string& text : texts)
		{
			size_t position = log.find(text);
			if (position == std::string::npos)
				return ::testing::AssertionFailure() << "the log lacks \"" << text << "\"";
			if (position < next)
				return ::testing::AssertionFailure() << "\"" << text << "\" comes too early";
			// Each later text must start at or after the end of the previous match. For the log
			// "ab" and the texts {"a", "b"}, "a" is found at 0, next becomes 1, and "b" at 1
			// passes. Only the first occurrence of each text is checked.
			next = position + text.size();
		}
		return ::testing::AssertionSuccess();
	}

	std::vector<std::string> CResourceFixture::Recorded() const
	{
		std::vector<std::string> texts;
		for (size_t i = 0; i < m_pRecorded->GetCount(); ++i)
			texts.push_back(AsText(m_pRecorded->Get(i)));
		return texts;
	}

	std::vector<std::string> CResourceFixture::ResourceNames() const
	{
		std::vector<std::string> names;
		for (const Strong<CResource>& pResource : m_pManager->GetResources())
			names.push_back(pResource->GetName());
		// Sorted, so tests compare names without depending on the manager's order.
		std::sort(names.begin(), names.end());
		return names;
	}
}
