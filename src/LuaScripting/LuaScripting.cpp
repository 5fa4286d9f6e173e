#include "LuaScripting/LuaScripting.h"

#include <cstdio>
#include <cstdlib>

#include "Engine/Context.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaUtil.h"
#include "Scripting/LuaScripting.h"

namespace Vantor3D
{
	namespace
	{
		struct tOpener
		{
			const char* name;
			lua_CFunction open;
			std::initializer_list<const char*> removed;
		};

		// The state's own libraries, less what no resource may reach even through them.
		const tOpener kOpeners[] = {
			{"_G", luaopen_base, {"dofile", "loadfile", "load", "print"}},
			{LUA_TABLIBNAME, luaopen_table, {}},
			{LUA_STRLIBNAME, luaopen_string, {}},
			{LUA_UTF8LIBNAME, luaopen_utf8, {}},
			{LUA_MATHLIBNAME, luaopen_math, {}},
			{LUA_COLIBNAME, luaopen_coroutine, {}},
			{LUA_DBLIBNAME, luaopen_debug, {}},
			{LUA_OSLIBNAME, luaopen_os, {"execute", "getenv", "remove", "rename", "tmpname"}},
			{LUA_IOLIBNAME, luaopen_io, {"lines", "open", "popen", "tmpfile"}},
		};

		// coroutine.create and coroutine.wrap (upvalue 1: the library's own): the new thread
		// counts its instructions from the start, since no signal reaches a thread that is
		// not the state's own.
		int CreateWatchedThread(lua_State* pState)
		{
			lua_pushvalue(pState, lua_upvalueindex(1));
			lua_insert(pState, 1);
			lua_call(pState, lua_gettop(pState) - 1, 1);
			lua_State* pThread = lua_tothread(pState, -1);
			// What wrap makes is a function whose first upvalue is the thread.
			if (!pThread && lua_getupvalue(pState, -1, 1))
			{
				pThread = lua_tothread(pState, -1);
				lua_pop(pState, 1);
			}
			if (pThread)
				CLuaScripting::WatchThread(pThread);
			return 1;
		}

		int OpenLibraries(lua_State* pState)
		{
			for (const tOpener& opener : kOpeners)
			{
				luaL_requiref(pState, opener.name, opener.open, 1);
				for (const char* name : opener.removed)
				{
					lua_pushnil(pState);
					lua_setfield(pState, -2, name);
				}
				lua_pop(pState, 1);
			}
			lua_getglobal(pState, LUA_COLIBNAME);
			for (const char* name : {"create", "wrap"})
			{
				lua_getfield(pState, -1, name);
				lua_pushcclosure(pState, CreateWatchedThread, 1);
				lua_setfield(pState, -2, name);
			}
			lua_pop(pState, 1);
			LuaUtil::InitialiseCache(pState);
			return 0;
		}
	}

	void LogLuaError(lua_State* pState)
	{
		// Whatever a stopped entry ends with, the stop is what is said about it, once.
		CLuaScripting* pEngine = CLuaScripting::FromState(pState);
		if (pEngine->MustStop())
		{
			pEngine->GetScripting()->GetWatchdog().ReportStop(pEngine->GetCurrentEnvironment());
			lua_pop(pState, 1);
			return;
		}
		const char* message = lua_tostring(pState, -1);
		if (Context* pLog = GetContext())
		{
			if (message)
				pLog->LogError("SCRIPT ERROR: %s", message);
			else
				pLog->LogError("SCRIPT ERROR: (error object is a %s value)", luaL_typename(pState, -1));
		}
		lua_pop(pState, 1);
	}

	CLuaScripting::CLuaScripting(CScripting* pScripting) : CScriptingVM(pScripting, kLuaEngineId)
	{
		m_pState = lua_newstate(Allocate, this);
		if (!m_pState)
			return;
		*static_cast<CLuaScripting**>(lua_getextraspace(m_pState)) = this;
		lua_atpanic(m_pState, Panic);
		Protect(OpenLibraries, nullptr);
		lua_gc(m_pState, LUA_GCCOLLECT, 0);
		// A script that never returns is woken on the thread that runs it: the state counts
		// nothing otherwise (a count hook would slow every script down). lua_sethook may be
		// called from a signal handler.
		m_pWakeUp = std::make_unique<CSignalWakeUp>(GetScripting()->GetWatchdog(), OnWakeUp, this);
	}

	CLuaScripting::~CLuaScripting()
	{
		m_pWakeUp.reset();
		RemoveClassData();
		if (m_pState)
			lua_close(m_pState);
		MarkShutDown();
	}

	void CLuaScripting::OnWakeUp(void* pEngine)
	{
		lua_sethook(static_cast<CLuaScripting*>(pEngine)->m_pState, Watch, LUA_MASKCOUNT, 1);
	}

	void CLuaScripting::WatchThread(lua_State* pThread)
	{
		lua_sethook(pThread, Watch, LUA_MASKCOUNT, kWatchInstructions);
	}

	CLuaScripting* CLuaScripting::FromState(lua_State* pState)
	{
		return *static_cast<CLuaScripting**>(lua_getextraspace(pState));
	}

	void* CLuaScripting::Allocate(void* pData, void* pBlock, size_t oldSize, size_t newSize)
	{
		auto* pEngine = static_cast<CLuaScripting*>(pData);
		size_t old = pBlock ? oldSize : 0;
		if (newSize == 0)
		{
			free(pBlock);
			pEngine->m_uiAllocated -= old;
			return nullptr;
		}
		if (newSize > old && pEngine->m_uiAllocated - old + newSize > kMaximumMemory)
			return nullptr;
		void* pResult = realloc(pBlock, newSize);
		if (pResult)
			pEngine->m_uiAllocated = pEngine->m_uiAllocated - old + newSize;
		return pResult;
	}

	int CLuaScripting::Panic(lua_State* pState)
	{
		fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(pState, -1));
		return 0;
	}

	void CLuaScripting::Watch(lua_State* pState, lua_Debug*)
	{
		CLuaScripting* pEngine = FromState(pState);
		if (!pEngine->MustStop())
		{
			// The state's own thread counts nothing again; a coroutine that took part in a
			// stopped entry counts in long steps again.
			bool own = lua_pushthread(pState) == 1;
			lua_pop(pState, 1);
			if (own)
				lua_sethook(pState, nullptr, 0, 0);
			else if (lua_gethookcount(pState) != kWatchInstructions)
				WatchThread(pState);
			return;
		}
		CScriptWatchdog& watchdog = pEngine->GetScripting()->GetWatchdog();
		watchdog.ReportStop(pEngine->GetCurrentEnvironment());
		// Every further instruction raises the stop too, so a script that catches it cannot
		// go on: the error reaches the entry's outermost call.
		lua_sethook(pState, Watch, LUA_MASKCOUNT, 1);
		lua_pushstring(pState, watchdog.DescribeStop().c_str());
		lua_error(pState);
	}

	tLuaClassData* CLuaScripting::GetClassData(const ReflectedClass* pClass) const
	{
		if (!pClass)
			return nullptr;
		return static_cast<tLuaClassData*>(const_cast<ReflectedClass*>(pClass)->GetUserData().Get(kLuaEngineId));
	}

	bool CLuaScripting::Protect(lua_CFunction function, void* pData)
	{
		if (!m_pState || !lua_checkstack(m_pState, 2))
			return false;
		lua_pushcfunction(m_pState, function);
		lua_pushlightuserdata(m_pState, pData);
		if (lua_pcall(m_pState, 1, 0, 0) != LUA_OK)
		{
			LogLuaError(m_pState);
			return false;
		}
		return true;
	}

	int CLuaScripting::BuildClasses(lua_State* pState)
	{
		auto* pScripting = static_cast<CScripting*>(lua_touserdata(pState, 1));
		pScripting->GetGlobal().VisitClasses([pState](ReflectedClass* pClass) {
			LuaUtil::DefineClass(pState, pClass);
			return true;
		});
		return 0;
	}

	bool CLuaScripting::DefineClasses()
	{
		return Protect(BuildClasses, GetScripting());
	}

	void CLuaScripting::CollectGarbage()
	{
		if (m_pState)
			lua_gc(m_pState, LUA_GCCOLLECT, 0);
	}

	Strong<CScriptEnvironment> CLuaScripting::CreateEnvironment(const char*)
	{
		if (!m_pState)
			return nullptr;
		Strong<CLuaScriptEnvironment> pEnvironment = Strong<CLuaScriptEnvironment>::Adopt(new CLuaScriptEnvironment(this));
		if (!pEnvironment->Initialise())
			return nullptr;
		return pEnvironment;
	}

	bool CLuaScripting::Call(CLuaScriptEnvironment* pEnvironment, int argumentCount)
	{
		if (MustStop())
		{
			lua_pop(m_pState, argumentCount + 1);
			return false;
		}
		CEnvironmentScope scope(this, pEnvironment);
		if (lua_pcall(m_pState, argumentCount, 0, 0) != LUA_OK)
		{
			LogLuaError(m_pState);
			return false;
		}
		return true;
	}

	std::unique_ptr<CScriptingVM> CreateLuaScripting(CScripting* pScripting)
	{
		return std::make_unique<CLuaScripting>(pScripting);
	}
}
