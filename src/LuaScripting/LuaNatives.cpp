/*
 * Builds the Lua side of reflection: class tables with their metamethods, namespace tables, and
 * the closures that call native functions. Each closure carries a light userdata pointer to its
 * reflected function, hook or property, and every call goes through InvokeNative. RunNative
 * converts the Lua arguments into a call frame, runs the native and pushes a scalar result; only
 * after it returns does InvokeNative raise an error or push a larger result in a protected call.
 * DefineClass must run for a class, and so for its bases, before ExposeNamespace lists it or
 * PushObject wraps its objects.
 */
#include "LuaScripting/LuaUtil.h"

#include <cstdio>

#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "LuaScripting/LuaScripting.h"

namespace Vantor3D
{
	namespace
	{
		int PushProtected(lua_State* pState)
		{
			// Runs under lua_pcall from InvokeNative, so a memory error while building tables or
			// wrappers becomes a status.
			LuaUtil::PushArgument(pState, static_cast<const CArgument*>(lua_touserdata(pState, 1)));
			return 1;
		}

		// Pushes the first result when that needs no allocation: a number, boolean, nil or
		// undefined, from its slot or its value; false for the others.
		bool PushScalarResult(lua_State* pState, const CReturnValue& results)
		{
			// A result held as an argument object goes through PushScalar; otherwise the slot's
			// type and value are read.
			if (const CArgument* pValue = results.GetHeld(0))
				return LuaUtil::PushScalar(pState, pValue);
			switch (results.GetType(0))
			{
				case ARGUMENT_NIL:
				case ARGUMENT_UNDEFINED: lua_pushnil(pState); return true;
				case ARGUMENT_BOOLEAN:
				{
					bool value = false;
					results.ToBoolean(0, value);
					lua_pushboolean(pState, value);
					return true;
				}
				case ARGUMENT_INTEGER:
				case ARGUMENT_LONGINTEGER:
				{
					int64_t value = 0;
					results.ToNumber(0, value);
					lua_pushinteger(pState, value);
					return true;
				}
				case ARGUMENT_FLOAT:
				case ARGUMENT_DOUBLE:
				{
					double value = 0;
					results.ToNumber(0, value);
					lua_pushnumber(pState, value);
					return true;
				}
				default: return false;
			}
		}

		// The C++ half of a native call: nothing here raises a Lua error. A result that needs no
		// allocation is pushed here; any other comes back with one reference for the caller.
		bool RunNative(lua_State* pState, const ScriptFunction* pFunction, void* pUser, int thisIndex, int firstArgument,
			int& pushed, CArgument*& pResult)
		{
			CLuaScripting* pEngine = CLuaScripting::FromState(pState);
			int top = lua_gettop(pState);
			// Example: top 4 with the first argument at 2 gives 3; a first argument above the top
			// gives 0.
			int count = top >= firstArgument ? top - firstArgument + 1 : 0;
			// The frame lives only inside RunNative, so failures return false and InvokeNative
			// raises them after the frame's destructor has run.
			CNativeCallFrames::CScope frame(pEngine->GetCallFrames());
			if (!LuaUtil::CreateArguments(pState, firstArgument, frame.GetArguments()))
				return false;
			CNativeState& state = frame.BeginCall(pEngine->GetScripting(), pEngine->GetCurrentEnvironment());
			// thisIndex 0 means no object; a value that is not a live wrapper gives a null this.
			state.SetThis(thisIndex ? LuaUtil::GetObject(pState, thisIndex) : nullptr);
			if (!pFunction->Call(&state, count, pUser))
				return false;
			CReturnValue& results = state.m_RVal;
			// At most one result reaches Lua.
			pushed = results.GetCount() > 0 ? 1 : 0;
			if (pushed && !PushScalarResult(pState, results))
			{
				pResult = results.Get(0);
				// The reference keeps the result alive after the frame that holds the results is
				// gone.
				pResult->AddRef();
			}
			return true;
		}

		// The closure of a native carries its reflected function or hook as its one upvalue,
		// so a call reads a single value to find both the native and its user data.
		template<class Reflected, int ThisIndex, int FirstArgument>
		int CallReflected(lua_State* pState)
		{
			// Only a pointer travels in the upvalue: the reflected entry must outlive every
			// closure made from it.
			auto* pReflected = static_cast<const Reflected*>(lua_touserdata(pState, lua_upvalueindex(1)));
			return LuaUtil::InvokeNative(pState, &pReflected->function, pReflected->pUser, ThisIndex, FirstArgument);
		}

		// Functions of a namespace.
		constexpr lua_CFunction StaticFunction = CallReflected<ReflectedFunction, 0, 1>;
		// Methods: argument 1 is the object; natives check its class themselves.
		template<class Reflected>
		constexpr lua_CFunction ThisFunction = CallReflected<Reflected, 1, 2>;
		// Calling a class table constructs an instance; the table itself is no argument.
		constexpr lua_CFunction ConstructorCall = CallReflected<ReflectedHook, 0, 2>;

		template<class Reflected>
		void PushFunctionClosure(lua_State* pState, const Reflected* pReflected, lua_CFunction trampoline)
		{
			lua_pushlightuserdata(pState, const_cast<Reflected*>(pReflected));
			lua_pushcclosure(pState, trampoline, 1);
		}

		// The name of a key for messages.
		const char* KeyName(lua_State* pState, int index)
		{
			// A string key names itself; any other gives its type name, such as "number".
			return lua_type(pState, index) == LUA_TSTRING ? lua_tostring(pState, index) : luaL_typename(pState, index);
		}

		// "__index" of objects (the class in upvalue 1, `this` at 1) and namespaces (the
		// namespace in upvalue 1, no `this`): a property reads through its getter, anything
		// else comes from the table in upvalue 2 (the class table, or a namespace's storage).
		template<class Owner, int ThisIndex>
		int IndexMember(lua_State* pState)
		{
			auto* pOwner = static_cast<Owner*>(lua_touserdata(pState, lua_upvalueindex(1)));
			if (lua_type(pState, 2) == LUA_TSTRING)
			{
				// A getter takes no arguments: a first argument one past the top gives a count of
				// 0.
				if (ReflectedProperty* pProperty = pOwner->FindProperty(lua_tostring(pState, 2)))
					return LuaUtil::InvokeNative(pState, &pProperty->getter, pProperty->pUser, ThisIndex,
						lua_gettop(pState) + 1);
			}
			// Leaves the key at the top, so rawget reads it from upvalue 2; for an object this
			// finds its class's methods.
			lua_settop(pState, 2);
			lua_rawget(pState, lua_upvalueindex(2));
			return 1;
		}

		// "__newindex" of objects and namespaces: a property writes through its setter. Objects
		// carry nothing else; only the root namespace (upvalue 3 true) takes new names, into its
		// storage: the globals a resource's scripts create.
		template<class Owner, int ThisIndex>
		int NewIndexMember(lua_State* pState)
		{
			auto* pOwner = static_cast<Owner*>(lua_touserdata(pState, lua_upvalueindex(1)));
			ReflectedProperty* pProperty =
				lua_type(pState, 2) == LUA_TSTRING ? pOwner->FindProperty(lua_tostring(pState, 2)) : nullptr;
			// Pads or trims to owner, key and value, so the value at 3 is the setter's one
			// argument.
			lua_settop(pState, 3);
			if (pProperty && pProperty->IsReadOnly())
				return luaL_error(pState, "property '%s' readonly", pProperty->name.c_str());
			if (pProperty)
			{
				// Setter results are dropped.
				LuaUtil::InvokeNative(pState, &pProperty->setter, pProperty->pUser, ThisIndex, 3);
				return 0;
			}
			// Object __newindex closures carry one upvalue, so upvalue 3 reads as none and false;
			// only the root namespace passes true.
			if (!lua_toboolean(pState, lua_upvalueindex(3)))
				return luaL_error(pState, "property '%s' not found", KeyName(pState, 2));
			// Key and value go into the storage table, where __index finds them later.
			lua_rawset(pState, lua_upvalueindex(2));
			return 0;
		}

		int ObjectIsA(lua_State* pState)
		{
			// Makes slot 2 exist, so a missing class compares as nil.
			lua_settop(pState, 2);
			if (!lua_getmetatable(pState, 1))
			{
				lua_pushboolean(pState, 0);
				return 1;
			}
			while (lua_istable(pState, -1))
			{
				// Example: for an object of class B derived from A, is_a(A) fails at B, then
				// B._base is A and matches; the walk ends false when _base is nil.
				if (lua_rawequal(pState, -1, 2))
				{
					lua_pushboolean(pState, 1);
					return 1;
				}
				lua_pushliteral(pState, "_base");
				lua_rawget(pState, -2);
				lua_remove(pState, -2);
			}
			lua_pushboolean(pState, 0);
			return 1;
		}

		int ObjectCollect(lua_State* pState)
		{
			tLuaWrapper* pWrapper = LuaUtil::GetWrapper(pState, 1);
			if (!pWrapper)
				return luaL_error(pState, "%s expected, got %s", lua_tostring(pState, lua_upvalueindex(1)),
					luaL_typename(pState, 1));
			tLuaHandle* pHandle = pWrapper->pHandle;
			// Cleared first, so a second finalisation of the same userdata finds null and returns.
			pWrapper->pHandle = nullptr;
			if (!pHandle)
				return 0;
			// Read before ReleaseHandle, which may free the handle.
			CBaseObject* pObject = pHandle->pObject;
			ReleaseHandle(pHandle);
			// Null when the object was destroyed while wrapped; otherwise this drops the reference
			// Attach added.
			if (pObject)
				pObject->Release();
			return 0;
		}

		void SetField(lua_State* pState, int table, const char* name)
		{
			// Expects the value on top and pops it with the name; rawset skips any metamethod.
			// table must be an absolute index.
			lua_pushstring(pState, name);
			lua_insert(pState, -2);
			lua_rawset(pState, table);
		}

		void DestroyClassData(void** ppData)
		{
			auto* pData = static_cast<tLuaClassData*>(*ppData);
			// Runs when the class's user data is destroyed, releasing the class table's registry
			// reference.
			luaL_unref(pData->pState, LUA_REGISTRYINDEX, pData->reference);
			delete pData;
			*ppData = nullptr;
		}
	}

	namespace LuaUtil
	{
		int CallFunctionValue(lua_State* pState)
		{
			// Upvalue 1 is the wrapper PushFunction stored; a destroyed function reads as null.
			CBaseObject* pFunction = LuaUtil::GetObject(pState, lua_upvalueindex(1));
			if (!pFunction)
				return luaL_error(pState, "function no longer exists");
			// The engine's generic function-call native runs with the function object as its user
			// data and every Lua argument from 1.
			return LuaUtil::InvokeNative(pState, &CLuaScripting::FromState(pState)->GetFunctionCall(), pFunction, 0, 1);
		}

		int InvokeNative(lua_State* pState, const ScriptFunction* pFunction, void* pUser, int thisIndex, int firstArgument)
		{
			int pushed = 0;
			CArgument* pResult = nullptr;
			if (!RunNative(pState, pFunction, pUser, thisIndex, firstArgument, pushed, pResult))
				return luaL_error(pState, "%s", GetErrorText());
			if (!pResult)
				return pushed;
			lua_pushcfunction(pState, PushProtected);
			lua_pushlightuserdata(pState, pResult);
			int status = lua_pcall(pState, 1, 1, 0);
			// Released whether or not the push succeeded.
			pResult->Release();
			if (status != LUA_OK)
				return lua_error(pState);
			return 1;
		}

		void DefineClass(lua_State* pState, ReflectedClass* pClass)
		{
			CLuaScripting* pEngine = CLuaScripting::FromState(pState);
			// Defining twice does nothing; bases are defined first, so their class data exists
			// below.
			if (pEngine->GetClassData(pClass))
				return;
			ReflectedClass* pBase = pClass->GetBaseClass();
			if (pBase)
				DefineClass(pState, pBase);
			luaL_checkstack(pState, 8, nullptr);
			lua_newtable(pState);
			int table = lua_gettop(pState);
			// Every base entry is copied, methods and metamethods alike, so the entries set after
			// this replace inherited ones of the same name.
			if (tLuaClassData* pBaseData = pBase ? pEngine->GetClassData(pBase) : nullptr)
			{
				lua_rawgeti(pState, LUA_REGISTRYINDEX, pBaseData->reference);
				int base = lua_gettop(pState);
				lua_pushnil(pState);
				while (lua_next(pState, base) != 0)
				{
					// A key copy goes below the value; rawset consumes copy and value and leaves
					// the key for lua_next.
					lua_pushvalue(pState, -2);
					lua_insert(pState, -2);
					lua_rawset(pState, table);
				}
				// Pops the base table into _base, which ObjectIsA walks.
				SetField(pState, table, "_base");
			}
			lua_pushstring(pState, pClass->GetName());
			SetField(pState, table, "__name");
			if (pClass->HasConstructor())
			{
				lua_newtable(pState);
				const ReflectedHook& constructor = pClass->GetConstructor();
				PushFunctionClosure(pState, &constructor, ConstructorCall);
				// The new metatable sits just below the closure; calling the class table then runs
				// the constructor, skipping the table as argument 1.
				SetField(pState, lua_gettop(pState) - 1, "__call");
				lua_setmetatable(pState, table);
			}
			lua_pushstring(pState, pClass->GetName());
			lua_pushcclosure(pState, ObjectCollect, 1);
			SetField(pState, table, "__gc");
			lua_pushcfunction(pState, ObjectIsA);
			SetField(pState, table, "is_a");
			lua_pushlightuserdata(pState, pClass);
			lua_pushvalue(pState, table);
			// Upvalue 2 is the class table itself, where IndexMember finds methods.
			lua_pushcclosure(pState, IndexMember<ReflectedClass, 1>, 2);
			SetField(pState, table, "__index");
			lua_pushlightuserdata(pState, pClass);
			lua_pushcclosure(pState, NewIndexMember<ReflectedClass, 1>, 1);
			SetField(pState, table, "__newindex");
			if (const ReflectedHook* pToString = pClass->FindToStringHook())
			{
				PushFunctionClosure(pState, pToString, ThisFunction<ReflectedHook>);
				SetField(pState, table, "__tostring");
			}
			for (const auto& pMethod : pClass->GetFunctions())
			{
				PushFunctionClosure(pState, pMethod.get(), ThisFunction<ReflectedFunction>);
				SetField(pState, table, pMethod->function.GetName());
			}
			// Pops the class table; this reference is what NewWrapper uses as metatable and
			// ExposeNamespace publishes.
			int reference = luaL_ref(pState, LUA_REGISTRYINDEX);
			auto pData = std::make_unique<tLuaClassData>(tLuaClassData{pState, reference, {}});
			// snprintf keeps the name within the fixed buffer, cutting a longer one.
			snprintf(pData->name, sizeof(pData->name), "%s", pClass->GetName());
			pClass->GetUserData().Add(kLuaEngineId, DestroyClassData, pData.release());
		}

		void ExposeNamespace(lua_State* pState, int table, const ReflectedNamespace& ns, bool root)
		{
			CLuaScripting* pEngine = CLuaScripting::FromState(pState);
			table = lua_absindex(pState, table);
			luaL_checkstack(pState, 8, nullptr);
			for (const auto& pFunction : ns.GetFunctions())
			{
				PushFunctionClosure(pState, pFunction.get(), StaticFunction);
				SetField(pState, table, pFunction->function.GetName());
			}
			for (const auto& pClass : ns.GetClasses())
			{
				tLuaClassData* pData = pEngine->GetClassData(pClass.get());
				// luaL_error does not return, so a class not yet defined stops the build.
				if (!pData)
					luaL_error(pState, "Class %s is not defined", pClass->GetName());
				lua_rawgeti(pState, LUA_REGISTRYINDEX, pData->reference);
				SetField(pState, table, pClass->GetName());
			}
			for (const auto& pChild : ns.GetNamespaces())
			{
				lua_newtable(pState);
				// A relative index is fine here, since the callee makes it absolute first.
				ExposeNamespace(pState, -1, *pChild, false);
				if (pChild->HasAlias())
				{
					// An alias shares the very table stored under the name.
					lua_pushvalue(pState, -1);
					SetField(pState, table, pChild->GetAlias());
				}
				SetField(pState, table, pChild->GetName());
			}
			lua_newtable(pState);
			int metatable = lua_gettop(pState);
			lua_newtable(pState);
			// Storage holds what root scripts assign; __index reads it for names absent from the
			// table.
			int storage = lua_gettop(pState);
			lua_pushlightuserdata(pState, const_cast<ReflectedNamespace*>(&ns));
			lua_pushvalue(pState, storage);
			lua_pushcclosure(pState, IndexMember<ReflectedNamespace, 0>, 2);
			SetField(pState, metatable, "__index");
			lua_pushlightuserdata(pState, const_cast<ReflectedNamespace*>(&ns));
			lua_pushvalue(pState, storage);
			lua_pushboolean(pState, root);
			lua_pushcclosure(pState, NewIndexMember<ReflectedNamespace, 0>, 3);
			SetField(pState, metatable, "__newindex");
			// Pops the storage table, leaving the metatable on top to be set.
			lua_pop(pState, 1);
			lua_setmetatable(pState, table);
		}
	}
}
