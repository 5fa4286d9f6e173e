/*
 * Builds each script environment's own global table and runs script files in it. Build, run
 * protected by the engine from Initialise, copies a fixed list of base functions and library
 * members from the state's globals, adds its own load, print and debug.setupvalue, the integer
 * defines and the reflected root namespace, and keeps the table by registry reference. DoFile
 * loads a text chunk from a stream and makes that table its first upvalue, its _ENV, before the
 * engine runs it.
 */
#include "LuaScripting/LuaScriptEnvironment.h"

#include <string>

#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/VantorStream.h"
#include "LuaScripting/LuaScripting.h"
#include "LuaScripting/LuaUtil.h"

namespace Vantor3D
{
	namespace
	{
		// Scripts reach Lua in pieces of this size.
		constexpr size_t kReadBlock = 512;

		struct tLibrary
		{
			const char* name;
			std::initializer_list<const char*> members;
		};

		const char* const kGlobals[] = {
			"assert",
			"collectgarbage",
			"error",
			"getmetatable",
			"ipairs",
			"next",
			"pairs",
			"pcall",
			"rawequal",
			"rawlen",
			"rawget",
			"rawset",
			"select",
			"setmetatable",
			"tonumber",
			"tostring",
			"xpcall",
			"type",
			"_VERSION",
		};

		// Exactly these library members reach a resource. Left out on purpose: whatever opens
		// files by name (io.input, io.output with a name), blocks the main thread on standard
		// input (io.read, io.stdin, debug.debug), or reaches the engine's own tables and
		// native closures (debug.getregistry; debug.setupvalue on native functions).
		const tLibrary kLibraries[] = {
			{"string",
				{"byte", "char", "dump", "find", "format", "gmatch", "gsub", "len", "lower", "match", "rep", "reverse",
					"sub", "upper", "pack", "packsize", "unpack"}},
			{"table", {"concat", "insert", "pack", "unpack", "remove", "move", "sort"}},
			{"math",
				{"abs", "acos", "asin", "atan", "ceil", "cos", "deg", "exp", "tointeger", "floor", "fmod", "ult", "log",
					"max", "min", "modf", "random", "randomseed", "rad", "sin", "sqrt", "tan", "type", "pi", "huge",
					"maxinteger", "mininteger"}},
			{"os", {"clock", "date", "difftime", "exit", "setlocale", "time"}},
			{"debug",
				{"getuservalue", "gethook", "getinfo", "getlocal", "getmetatable", "getupvalue", "upvaluejoin", "upvalueid",
					"setuservalue", "sethook", "setlocal", "setmetatable", "traceback"}},
			{"utf8", {"char", "charpattern", "codepoint", "codes", "len", "offset"}},
			{"coroutine", {"create", "resume", "running", "status", "wrap", "yield", "isyieldable"}},
			{"io", {"close", "flush", "type", "write", "stdout", "stderr"}},
		};

		struct tReader
		{
			// The block lives in the reader, so the piece handed to lua_load stays valid until the
			// next read.
			Stream* pStream;
			char block[kReadBlock];
		};

		const char* ReadStream(lua_State*, void* pData, size_t* pSize)
		{
			auto* pReader = static_cast<tReader*>(pData);
			*pSize = pReader->pStream->Read(pReader->block, sizeof(pReader->block));
			// A read of 0 bytes ends the chunk.
			return *pSize > 0 ? pReader->block : nullptr;
		}

		// Chunks given as reader functions: each call hands the next piece (slot 5 keeps it).
		const char* ReadFunction(lua_State* pState, void*, size_t* pSize)
		{
			// SandboxLoad sets the top to 5, so slot 5 holds the latest piece and keeps its string
			// alive while Lua reads it.
			constexpr int kPieceSlot = 5;
			luaL_checkstack(pState, 2, "too many nested functions");
			lua_pushvalue(pState, 1);
			lua_call(pState, 0, 1);
			if (lua_isnil(pState, -1))
			{
				lua_pop(pState, 1);
				*pSize = 0;
				return nullptr;
			}
			if (!lua_isstring(pState, -1))
				luaL_error(pState, "reader function must return a string");
			lua_replace(pState, kPieceSlot);
			return lua_tolstring(pState, kPieceSlot, pSize);
		}

		// load(chunk [, chunkname [, mode [, env]]]): always text, never precompiled chunks;
		// the chunk's _ENV is env when given, else the environment's table (upvalue 1).
		int SandboxLoad(lua_State* pState)
		{
			size_t length;
			const char* text = lua_tolstring(pState, 1, &length);
			// A string or number chunk names itself by default.
			const char* chunkName = luaL_optstring(pState, 2, text);
			// isnone, not isnil: an explicit nil env gives the chunk a nil _ENV.
			bool hasEnvironment = !lua_isnone(pState, 4);
			int status;
			if (text)
				status = luaL_loadbufferx(pState, text, length, chunkName, "t");
			else
			{
				chunkName = luaL_optstring(pState, 2, "=(load)");
				luaL_checktype(pState, 1, LUA_TFUNCTION);
				lua_settop(pState, 5);
				status = lua_load(pState, ReadFunction, nullptr, chunkName, "t");
			}
			if (status != LUA_OK)
			{
				// Failure returns nil and the message, as Lua's own load does.
				lua_pushnil(pState);
				lua_insert(pState, -2);
				return 2;
			}
			if (hasEnvironment)
				lua_pushvalue(pState, 4);
			else
				lua_pushvalue(pState, lua_upvalueindex(1));
			// A chunk with no upvalues leaves the pushed value unused, so it is popped.
			if (!lua_setupvalue(pState, -2, 1))
				lua_pop(pState, 1);
			return 1;
		}

		// print(...): every argument through the environment's tostring, joined by tabs, one
		// log line at information level.
		int SandboxPrint(lua_State* pState)
		{
			int count = lua_gettop(pState);
			luaL_Buffer buffer;
			luaL_buffinit(pState, &buffer);
			for (int i = 1; i <= count; ++i)
			{
				// tostring is read from the environment table for each argument, so a script that
				// replaces it changes print.
				lua_getfield(pState, lua_upvalueindex(1), "tostring");
				lua_pushvalue(pState, i);
				lua_call(pState, 1, 1);
				size_t length;
				const char* text = lua_tolstring(pState, -1, &length);
				if (!text)
					return luaL_error(pState, "'tostring' must return a string to 'print'");
				if (i > 1)
					luaL_addchar(&buffer, '\t');
				luaL_addvalue(&buffer);
			}
			luaL_pushresult(&buffer);
			if (Context* pLog = GetContext())
				pLog->LogMessage(LOGTYPE_INFO, "%s", lua_tostring(pState, -1));
			return 0;
		}

		// debug.setupvalue for Lua functions only: the upvalues of native closures are the
		// engine's own bookkeeping.
		int SandboxSetUpvalue(lua_State* pState)
		{
			luaL_checktype(pState, 1, LUA_TFUNCTION);
			// Native closures are refused before the original runs.
			if (lua_iscfunction(pState, 1))
				return luaL_argerror(pState, 1, "Lua function expected");
			lua_pushvalue(pState, lua_upvalueindex(1));
			// The original setupvalue, upvalue 1, goes below the arguments so all of them pass
			// through and all its results come back.
			lua_insert(pState, 1);
			lua_call(pState, lua_gettop(pState) - 1, LUA_MULTRET);
			return lua_gettop(pState);
		}

		void CopyField(lua_State* pState, int from, int to, const char* name)
		{
			// A missing member copies nil, which sets nothing.
			lua_getfield(pState, from, name);
			lua_setfield(pState, to, name);
		}

		void BuildLibraries(lua_State* pState, int table, int globals)
		{
			for (const tLibrary& library : kLibraries)
			{
				lua_getfield(pState, globals, library.name);
				int source = lua_gettop(pState);
				lua_newtable(pState);
				int copy = lua_gettop(pState);
				for (const char* member : library.members)
					CopyField(pState, source, copy, member);
				// The listed members leave setupvalue out; the wrapped one takes its place and
				// reaches the original only through its upvalue.
				if (std::string(library.name) == "debug")
				{
					lua_getfield(pState, source, "setupvalue");
					lua_pushcclosure(pState, SandboxSetUpvalue, 1);
					lua_setfield(pState, copy, "setupvalue");
				}
				lua_setfield(pState, table, library.name);
				lua_pop(pState, 1);
			}
		}

		void BuildDefines(lua_State* pState, int table, CDefineHandlers* pDefines)
		{
			if (!pDefines)
				return;
			for (const CDefineHandlers::IntDefine& define : pDefines->GetDefines())
			{
				// Signed defines are read as 32-bit, so a stored 4294967295 becomes -1; unsigned
				// ones keep it.
				lua_Integer value = define.isUnsigned ? static_cast<lua_Integer>(define.value)
													  : static_cast<lua_Integer>(static_cast<int32_t>(define.value));
				lua_pushinteger(pState, value);
				lua_setfield(pState, table, define.name.c_str());
			}
		}
	}

	CLuaScriptEnvironment::CLuaScriptEnvironment(CLuaScripting* pEngine)
		: m_pEngine(pEngine), m_pEngineAlive(pEngine->GetLifetime())
	{
	}

	CLuaScriptEnvironment::~CLuaScriptEnvironment()
	{
		if (*m_pEngineAlive)
			luaL_unref(m_pEngine->GetState(), LUA_REGISTRYINDEX, m_iTable);
	}

	int CLuaScriptEnvironment::Build(lua_State* pState)
	{
		auto* pEnvironment = static_cast<CLuaScriptEnvironment*>(lua_touserdata(pState, 1));
		CLuaScripting* pEngine = pEnvironment->m_pEngine;
		// Drops the light userdata argument, so globals and table get fixed indices.
		lua_settop(pState, 0);
		lua_rawgeti(pState, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
		int globals = lua_gettop(pState);
		lua_newtable(pState);
		int table = lua_gettop(pState);
		for (const char* name : kGlobals)
			CopyField(pState, globals, table, name);
		lua_pushvalue(pState, table);
		lua_pushcclosure(pState, SandboxLoad, 1);
		lua_setfield(pState, table, "load");
		lua_pushvalue(pState, table);
		lua_pushcclosure(pState, SandboxPrint, 1);
		lua_setfield(pState, table, "print");
		lua_pushvalue(pState, table);
		// _G names the environment table, not the state's globals.
		lua_setfield(pState, table, "_G");
		BuildLibraries(pState, table, globals);
		BuildDefines(pState, table, pEngine->GetScripting()->GetDefines());
		// Root true lets scripts create new globals, kept in the namespace storage.
		LuaUtil::ExposeNamespace(pState, table, pEngine->GetScripting()->GetGlobal(), true);
		// The table stays on the stack while this copy is popped into the reference.
		lua_pushvalue(pState, table);
		pEnvironment->m_iTable = luaL_ref(pState, LUA_REGISTRYINDEX);
		return 0;
	}

	bool CLuaScriptEnvironment::Initialise()
	{
		return m_pEngine->Protect(Build, this);
	}

	bool CLuaScriptEnvironment::DoFile(Stream* pSource, const char* name)
	{
		if (!*m_pEngineAlive)
			return false;
		lua_State* pState = m_pEngine->GetState();
		// Room for the chunk and the table.
		if (!lua_checkstack(pState, 2))
			return false;
		tReader reader{pSource, {}};
		if (lua_load(pState, ReadStream, &reader, name, "t") != LUA_OK)
		{
			LogLuaError(pState);
			return false;
		}
		// The table pushed here becomes the chunk's first upvalue, its _ENV.
		PushTable(pState);
		if (!lua_setupvalue(pState, -2, 1))
			lua_pop(pState, 1);
		return m_pEngine->Call(this, 0);
	}
}
