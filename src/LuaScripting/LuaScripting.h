#pragma once

#include <lua.hpp>

#include <cstddef>

#include "Scripting/Scripting.h"

namespace Vantor3D
{
	class CLuaScriptEnvironment;

	// The engine data of a reflected class: its class table in the registry.
	struct tLuaClassData
	{
		static constexpr size_t kMaximumName = 63;

		lua_State* pState;
		int reference;
		char name[kMaximumName + 1];
	};

	class CLuaScripting : public CScriptingVM
	{
	public:
		// The whole state may hold this much; beyond it allocations fail and the script that
		// asked gets a memory error.
		static constexpr size_t kMaximumMemory = 256 * 1024 * 1024;

		explicit CLuaScripting(CScripting* pScripting);
		~CLuaScripting() override;

		bool DefineClasses() override;
		void CollectGarbage() override;
		Strong<CScriptEnvironment> CreateEnvironment(const char* name) override;

		lua_State* GetState() const { return m_pState; }
		tLuaClassData* GetClassData(const ReflectedClass* pClass) const;

		// Runs the function below its nargs arguments on the stack in the environment,
		// without results; an error is logged as "SCRIPT ERROR: %s". Pops everything.
		bool Call(CLuaScriptEnvironment* pEnvironment, int argumentCount);

		// Runs function(pData) protected from Lua errors (memory errors included); false with
		// the error logged when one escapes.
		bool Protect(lua_CFunction function, void* pData);

		static CLuaScripting* FromState(lua_State* pState);

	private:
		static void* Allocate(void* pData, void* pBlock, size_t oldSize, size_t newSize);
		static int Panic(lua_State* pState);
		static int BuildClasses(lua_State* pState);

		lua_State* m_pState = nullptr;
		size_t m_uiAllocated = 0;
	};

	// Logs the error object on top of the stack as "SCRIPT ERROR: %s" and pops it.
	void LogLuaError(lua_State* pState);
}
