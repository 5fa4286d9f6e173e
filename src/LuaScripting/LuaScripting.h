#pragma once

#include <cstddef>
#include <lua.hpp>
#include <memory>

#include "Scripting/Scripting.h"
#include "Scripting/SignalWakeUp.h"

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
		// A coroutine looks whether its script entry must stop once per this many
		// instructions: seldom enough to cost little, often enough to stop within
		// microseconds. The state's own thread looks only when woken.
		static constexpr int kWatchInstructions = 10000;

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

		// The count hook: raises the stop of a stopped entry as an error on every further
		// instruction; otherwise takes itself out (or back to its long count, in a coroutine).
		static void Watch(lua_State* pState, lua_Debug* pDebug);
		// A new coroutine counts its instructions for the watchdog.
		static void WatchThread(lua_State* pThread);

	private:
		static void* Allocate(void* pData, void* pBlock, size_t oldSize, size_t newSize);
		static int Panic(lua_State* pState);
		static int BuildClasses(lua_State* pState);
		// The wake-up's signal handler: the state counts instructions from now on.
		static void OnWakeUp(void* pEngine);

		lua_State* m_pState = nullptr;
		size_t m_uiAllocated = 0;
		// A stop wakes the state through a signal to the thread that runs the scripts.
		std::unique_ptr<CSignalWakeUp> m_pWakeUp;
	};

	// Logs the error object on top of the stack as "SCRIPT ERROR: %s" and pops it.
	void LogLuaError(lua_State* pState);
}
