/*
 * Lets native code hold and call a Lua function, or hold any other Lua value, through registry
 * references. Call stores the arguments and whether a result is wanted in the object, then runs
 * CallProtected under lua_pcall, so pushing arguments and running the function raise errors only
 * inside that protected call. Each holder keeps the engine's lifetime flag and releases its
 * reference only while the engine is alive.
 */
#include "LuaScripting/LuaFunction.h"

#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "LuaScripting/LuaUtil.h"

namespace Vantor3D
{
	CLuaFunction::CLuaFunction(CLuaScripting* pEngine, CLuaScriptEnvironment* pEnvironment, int reference)
		: m_pEngine(pEngine), m_pEngineAlive(pEngine->GetLifetime()), m_pEnvironment(pEnvironment), m_iReference(reference)
	{
		SetReflectedClass(pEngine->GetScripting()->GetFunctionClass());
	}

	CLuaFunction::~CLuaFunction()
	{
		if (*m_pEngineAlive)
			luaL_unref(m_pEngine->GetState(), LUA_REGISTRYINDEX, m_iReference);
	}

	int CLuaFunction::CallProtected(lua_State* pState)
	{
		// The object arrives as the light userdata argument pushed by Call.
		auto* pFunction = static_cast<CLuaFunction*>(lua_touserdata(pState, 1));
		const CArgumentArray& arguments = *pFunction->m_pArguments;
		// Room for the function, every argument and one more.
		luaL_checkstack(pState, static_cast<int>(arguments.GetCount()) + 2, nullptr);
		lua_rawgeti(pState, LUA_REGISTRYINDEX, pFunction->m_iReference);
		for (size_t i = 0; i < arguments.GetCount(); ++i)
			LuaUtil::PushArgument(pState, arguments.Get(i));
		int results = pFunction->m_bWantResult ? 1 : 0;
		// Errors here unwind to the lua_pcall in Call.
		lua_call(pState, static_cast<int>(arguments.GetCount()), results);
		return results;
	}

	bool CLuaFunction::Call(const CArgumentArray& arguments, CReturnValue* pResults)
	{
		if (!*m_pEngineAlive || m_pEngine->MustStop())
			return false;
		lua_State* pState = m_pEngine->GetState();
		// Three slots: the helper, the light userdata and the result.
		if (!lua_checkstack(pState, 3))
			return false;
		CEnvironmentScope scope(m_pEngine, m_pEnvironment);
		// Arguments are pushed inside the protected call: a memory error cannot escape.
		const CArgumentArray* pOuterArguments = m_pArguments;
		bool outerWantResult = m_bWantResult;
		// Saved and restored around the call, so running this same function from inside its own
		// run leaves the outer values in place once the inner call returns.
		m_pArguments = &arguments;
		m_bWantResult = pResults != nullptr;
		lua_pushcfunction(pState, CallProtected);
		lua_pushlightuserdata(pState, this);
		int status = lua_pcall(pState, 1, pResults ? 1 : 0, 0);
		m_pArguments = pOuterArguments;
		m_bWantResult = outerWantResult;
		if (status != LUA_OK)
		{
			LogLuaError(pState);
			return false;
		}
		if (!pResults)
			return true;
		// The result is converted with a fresh budget and popped whatever the outcome.
		bool converted = LuaUtil::CreateArgument(pState, -1, *pResults);
		lua_pop(pState, 1);
		return converted;
	}

	CArgumentLuaRef::CArgumentLuaRef(lua_State* pState, int reference)
		: CArgument(ARGUMENT_LUAREF), m_pState(pState), m_pEngineAlive(CLuaScripting::FromState(pState)->GetLifetime()),
		  m_iReference(reference)
	{
	}

	CArgumentLuaRef::~CArgumentLuaRef()
	{
		if (*m_pEngineAlive)
			luaL_unref(m_pState, LUA_REGISTRYINDEX, m_iReference);
	}

	void CArgumentLuaRef::Push(lua_State* pState) const
	{
		lua_rawgeti(pState, LUA_REGISTRYINDEX, m_iReference);
	}

	Strong<CArgument> CArgumentLuaRef::Clone() const
	{
		// Null when the engine is gone or there is no stack room; otherwise a second reference to
		// the same value, so each copy releases its own.
		if (!*m_pEngineAlive || !lua_checkstack(m_pState, 1))
			return nullptr;
		lua_rawgeti(m_pState, LUA_REGISTRYINDEX, m_iReference);
		int reference = LuaUtil::SafeReference(m_pState);
		if (reference == LUA_NOREF)
			return nullptr;
		return Strong<CArgument>::Adopt(new CArgumentLuaRef(m_pState, reference));
	}
}
