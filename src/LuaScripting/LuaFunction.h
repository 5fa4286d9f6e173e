#pragma once

#include <lua.hpp>

#include <memory>

#include "Engine/Argument.h"
#include "Engine/Function.h"

namespace Vantor3D
{
	class CLuaScripting;
	class CLuaScriptEnvironment;

	// A Lua function held by native code (a registry reference), run in its environment.
	class CLuaFunction : public CFunction
	{
	public:
		// Takes over the registry reference.
		CLuaFunction(CLuaScripting* pEngine, CLuaScriptEnvironment* pEnvironment, int reference);
		~CLuaFunction() override;

		bool Call(const CArgumentArray& arguments, CReturnValue* pResults) override;

	private:
		static int CallProtected(lua_State* pState);

		CLuaScripting* m_pEngine;
		std::shared_ptr<const bool> m_pEngineAlive;
		Strong<CLuaScriptEnvironment> m_pEnvironment;
		int m_iReference;
		const CArgumentArray* m_pArguments = nullptr; // during a call
		bool m_bWantResult = false;
	};

	// A Lua value with no other argument form (a thread, a foreign userdata); it never travels.
	class CArgumentLuaRef : public CArgument
	{
	public:
		// Takes over the registry reference.
		CArgumentLuaRef(lua_State* pState, int reference);
		~CArgumentLuaRef() override;

		// Pushes the value; may raise Lua errors.
		void Push(lua_State* pState) const;

		bool Read(Stream*) override { return false; }
		Strong<CArgument> Clone() const override;

	private:
		lua_State* m_pState;
		std::shared_ptr<const bool> m_pEngineAlive;
		int m_iReference;
	};
}
