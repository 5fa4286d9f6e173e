#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Argument.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "Engine/ScriptStream.h"
#include "Scripting/JSScripting.h"
#include "Scripting/LuaScripting.h"
#include "Scripting/Scripting.h"
#include "Scripting/SqScripting.h"
#include "unit/engine/EngineTestSupport.h"

namespace ScriptingTest
{
	using namespace Vantor3D;

	// JavaScript that runs body and records the message of whatever it throws ('no error'
	// when nothing is thrown).
	std::string Catch(const std::string& body);
	// Lua that runs body under pcall and records its error message without the position Lua
	// puts in front of errors raised by natives ('no error' when there is none).
	std::string Protected(const std::string& body);
	// What scripts handed to test.record, as text: strings as they are, numbers in decimal,
	// booleans as true/false, nil as nil, anything else its type name.
	std::vector<std::string> RecordedTexts(const CArgumentArray& recorded);
	// Ends the environment, if any, and lets go of it.
	void DestroyEnvironment(Strong<CScriptEnvironment>& pEnvironment);
	// A "record" native (user data: the array) that appends every argument to the array.
	bool RecordArguments(CNativeState* pState, int argumentCount, void* pUser);
	// A value's type code and encoding, to compare values whole.
	std::string Encoding(const CArgument* pArgument);

	// A counted object of the test class "Thing" that scripts can see.
	class CThing : public CBaseObject
	{
	public:
		explicit CThing(ReflectedClass* pClass, int* pDestroyed = nullptr) : m_pDestroyed(pDestroyed)
		{
			SetReflectedClass(pClass);
		}
		~CThing() override
		{
			if (m_pDestroyed)
				++*m_pDestroyed;
		}

		int32_t m_iValue = 0;

	private:
		int* m_pDestroyed;
	};

	// The host with every engine, a "test" namespace of natives and one environment per
	// engine, logging into memory.
	class CScriptingFixture : public ::testing::Test
	{
	public:
		void SetUp() override;
		void TearDown() override;

		bool RunJS(const std::string& code, const char* name = "test.js") { return Run(m_pJSEnvironment, code, name); }
		bool RunLua(const std::string& code, const char* name = "test.lua") { return Run(m_pLuaEnvironment, code, name); }
		bool RunSq(const std::string& code, const char* name = "test.nut") { return Run(m_pSqEnvironment, code, name); }
		static bool Run(CScriptEnvironment* pEnvironment, const std::string& code, const char* name);

		bool Logged(const std::string& text) const { return m_Log.Contains(text); }
		// Everything the scripts handed to test.record, as text (RecordedTexts).
		std::vector<std::string> Recorded() const { return RecordedTexts(*m_pRecorded); }
		// Runs the snippet in one language and returns what it recorded.
		std::vector<std::string> RecordJS(const std::string& code);
		std::vector<std::string> RecordLua(const std::string& code);
		std::vector<std::string> RecordSq(const std::string& code);
		std::string GetLog() const { return m_Log.GetText(); }

		Strong<CThing> NewThing() { return Strong<CThing>::Adopt(new CThing(m_pThingClass)); }
		// A thing stands in for a resource: the registries only compare resource pointers.
		static CResource* AsResource(CThing* pThing) { return reinterpret_cast<CResource*>(pThing); }
		// A new environment of the engine whose scripts belong to the stand-in resource.
		Strong<CScriptEnvironment> ResourceEnvironment(CScriptingVM* pVM, CThing* pResource);

		// What the scripts hand to test.record, in order.
		Strong<CArgumentArray> m_pRecorded = Strong<CArgumentArray>::Adopt(new CArgumentArray());

		EngineTest::CCapturedLog m_Log;
		CDefineHandlers m_Defines;
		std::unique_ptr<CScripting> m_pScripting;
		std::unique_ptr<CScriptingVM> m_pLua;
		std::unique_ptr<CScriptingVM> m_pJS;
		std::unique_ptr<CScriptingVM> m_pSq;
		Strong<CScriptEnvironment> m_pLuaEnvironment;
		Strong<CScriptEnvironment> m_pJSEnvironment;
		Strong<CScriptEnvironment> m_pSqEnvironment;
		ReflectedClass* m_pThingClass = nullptr;
		ReflectedClass* m_pDerivedClass = nullptr;
		ReflectedClass* m_pOtherClass = nullptr;
		Strong<CThing> m_pSameThing;
		Strong<CFunction> m_pStoredFunction;
		int m_iThingsDestroyed = 0;
		std::vector<Strong<CScriptEnvironment>> m_ResourceEnvironments;

	protected:
		// Lets a fixture register more of the script interface before the engines build
		// their classes.
		virtual void RegisterNatives() {}

	private:
		void RegisterTestNatives();
	};
}
