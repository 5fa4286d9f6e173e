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
			LuaUtil::InitialiseCache(pState);
			return 0;
		}
	}

	void LogLuaError(lua_State* pState)
	{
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
	}

	CLuaScripting::~CLuaScripting()
	{
		RemoveClassData();
		if (m_pState)
			lua_close(m_pState);
		MarkShutDown();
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
		pScripting->GetGlobal().VisitClasses(
			[pState](ReflectedClass* pClass)
			{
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
		Strong<CLuaScriptEnvironment> pEnvironment =
			Strong<CLuaScriptEnvironment>::Adopt(new CLuaScriptEnvironment(this));
		if (!pEnvironment->Initialise())
			return nullptr;
		return pEnvironment;
	}

	bool CLuaScripting::Call(CLuaScriptEnvironment* pEnvironment, int argumentCount)
	{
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
