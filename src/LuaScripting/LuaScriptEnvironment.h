#pragma once

#include <lua.hpp>

#include <memory>

#include "Scripting/ScriptingVM.h"

namespace Vantor3D
{
	class CLuaScripting;

	// A resource's sandbox table: the _ENV of every chunk it loads.
	class CLuaScriptEnvironment : public CScriptEnvironment
	{
	public:
		explicit CLuaScriptEnvironment(CLuaScripting* pEngine);
		~CLuaScriptEnvironment() override;

		// Builds the sandbox table; false (logged) on failure.
		bool Initialise();

		// Functions made in the environment keep working; the table goes with the last reference.
		void Destroy() override {}
		bool DoFile(Stream* pSource, const char* name) override;

		// Pushes the sandbox table.
		void PushTable(lua_State* pState) const { lua_rawgeti(pState, LUA_REGISTRYINDEX, m_iTable); }

	private:
		static int Build(lua_State* pState);

		CLuaScripting* m_pEngine;
		std::shared_ptr<const bool> m_pEngineAlive;
		int m_iTable = LUA_NOREF;
	};
}
