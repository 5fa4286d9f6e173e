/*
 * Converts values between Lua and the engine's argument objects, and builds Lua's view of
 * reflected classes and namespaces. A native object reaches Lua as a userdata wrapper holding a
 * shared handle and one counted reference on the object. A weak-valued registry cache keyed by
 * object address hands out the same userdata for the same object, and the class's __gc gives both
 * back. Conversion from Lua (AddValue, AddTable) never raises a Lua error: it spends a value
 * budget, limits depth and reports through the error text. Conversion to Lua (PushValue) may
 * raise, so InvokeNative, the bridge every native closure goes through, runs it under lua_pcall.
 * InitialiseCache must run before any wrapper is pushed, and DefineClass must run for a class
 * before PushObject or ExposeNamespace can use it.
 */
#include "LuaScripting/LuaUtil.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "LuaScripting/LuaFunction.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

namespace Vantor3D
{
	namespace
	{
		// Marks our userdata; no pointer a Lua library stores in its own userdata can equal it.
		constexpr uint64_t kWrapperMagic = 0x5A454C4B4F52554Cull;
		// The registry key of the table of wrapper userdata by native object (weak values).
		const char kCacheKey = 0;

		// Lua integers in [-2^31, 2^31 - 2] become 32-bit arguments; the rest 64-bit ones.
		constexpr lua_Integer kSmallestInteger = -2147483648LL;
		// Inclusive bounds: 2147483646 still goes as a 32-bit number, while 2147483647 and
		// -2147483649 go as 64-bit ones.
		constexpr lua_Integer kLargestInteger = 2147483646LL;

		// One budget is shared by a whole conversion, nested values included, so a wide or deep
		// table cannot turn into an unbounded number of arguments.
		struct tBudget
		{
			size_t remaining = LuaUtil::kMaximumConvertedValues;
		};

		// Records the message for GetErrorText, which InvokeNative raises once the native frame
		// has been left.
		bool Refuse(const char* message)
		{
			SetErrorText(message);
			return false;
		}

		CLuaScripting* GetEngine(lua_State* pState)
		{
			return CLuaScripting::FromState(pState);
		}

		tLuaWrapper* GetWrapper(lua_State* pState, int index)
		{
			// The exact size and the marker together set our wrappers apart from any other full
			// userdata, such as the files of the io library.
			if (lua_type(pState, index) != LUA_TUSERDATA || lua_rawlen(pState, index) != sizeof(tLuaWrapper))
				return nullptr;
			auto* pWrapper = static_cast<tLuaWrapper*>(lua_touserdata(pState, index));
			return pWrapper->magic == kWrapperMagic ? pWrapper : nullptr;
		}

		// Declared here because AddValue and AddTable call each other for nested tables.
		bool AddValue(lua_State* pState, int index, CArgumentArray& to, unsigned depth, tBudget& budget);

		// Keys of maps are strings: numbers are written the way Lua writes them.
		bool GetKey(lua_State* pState, int index, std::string& key)
		{
			switch (lua_type(pState, index))
			{
				case LUA_TSTRING:
				{
					size_t length;
					const char* text = lua_tolstring(pState, index, &length);
					key.assign(text, length);
					return true;
				}
				case LUA_TNUMBER:
				{
					char text[64];
					// An integer key 3 becomes "3" and a float key 1.5 becomes "1.5", so t[3] and
					// t["3"] land on the same map key.
					if (lua_isinteger(pState, index))
						snprintf(text, sizeof(text), "%" PRId64, static_cast<int64_t>(lua_tointeger(pState, index)));
					else
						snprintf(text, sizeof(text), "%.14g", static_cast<double>(lua_tonumber(pState, index)));
					key = text;
					return true;
				}
				default: return false;
			}
		}

		bool AddTable(lua_State* pState, int index, CArgumentArray& to, unsigned depth, tBudget& budget)
		{
			// Room for four slots covers the key, the value and what the nested AddValue pushes.
			if (depth >= kMaximumArgumentDepth || !lua_checkstack(pState, 4))
				return Refuse("Value nested too deeply");
			// A table with a border above zero is taken as an array of elements 1..length; any
			// other keys it has are not converted.
			size_t length = lua_rawlen(pState, index);
			if (length > 0)
			{
				// Refused before any element is read: {10, 20} costs one value for the table
				// itself and one per element, three in all.
				if (length > budget.remaining)
					return Refuse("Value too large to convert");
				// Each element is converted at the top of the stack and popped again, so the stack
				// is the same after each step.
				Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray(length));
				for (size_t i = 1; i <= length; ++i)
				{
					lua_rawgeti(pState, index, static_cast<lua_Integer>(i));
					bool added = AddValue(pState, lua_gettop(pState), *pArray, depth + 1, budget);
					lua_pop(pState, 1);
					if (!added)
						return false;
				}
				to.Append(std::move(pArray));
				return true;
			}
			// A table with no border, the empty table included, becomes a map.
			Strong<CArgumentMap> pMap = Strong<CArgumentMap>::Adopt(new CArgumentMap());
			std::string key;
			// A one-slot array that AddValue can append to; it is emptied after each entry is
			// moved into the map.
			CArgumentArray value(1);
			lua_pushnil(pState);
			// lua_next leaves the key at -2 and the value at -1; popping only the value keeps the
			// key for the next step.
			while (lua_next(pState, index) != 0)
			{
				// Entries with keys that are neither strings nor numbers are left out.
				if (GetKey(pState, -2, key))
				{
					if (!AddValue(pState, lua_gettop(pState), value, depth + 1, budget))
					{
						// Pops the value and the key, which ends the traversal and leaves the
						// stack as it was on entry.
						lua_pop(pState, 2);
						return false;
					}
					pMap->Set(key, value.Get(0));
					value.Clear();
				}
				lua_pop(pState, 1);
			}
			to.Append(std::move(pMap));
			return true;
		}

		bool AddValue(lua_State* pState, int index, CArgumentArray& to, unsigned depth, tBudget& budget)
		{
			// Every value costs one, scalars included, whatever its depth.
			if (budget.remaining == 0)
				return Refuse("Value too large to convert");
			--budget.remaining;
			switch (lua_type(pState, index))
			{
				case LUA_TNIL:
				// An absent argument becomes null like nil, so a call with fewer arguments than
				// expected still sees a value.
				case LUA_TNONE: to.AddNull(); return true;
				case LUA_TBOOLEAN: to.AddBoolean(lua_toboolean(pState, index) != 0); return true;
				// A light userdata has no counterpart among the arguments.
				case LUA_TLIGHTUSERDATA: to.AddUndefined(); return true;
				case LUA_TNUMBER:
					if (lua_isinteger(pState, index))
					{
						lua_Integer value = lua_tointeger(pState, index);
						if (value >= kSmallestInteger && value <= kLargestInteger)
							to.AddNumber(static_cast<int32_t>(value));
						else
							to.AddNumber(static_cast<int64_t>(value));
					}
					else
						to.AddNumber(static_cast<double>(lua_tonumber(pState, index)));
					return true;
				case LUA_TSTRING:
				{
					size_t length;
					const char* text = lua_tolstring(pState, index, &length);
					to.AddString(text, length);
					return true;
				}
				case LUA_TTABLE: return AddTable(pState, index, to, depth, budget);
				case LUA_TFUNCTION:
				{
					lua_pushvalue(pState, index);
					// The function is kept in the registry so it outlives this call; the wrapper
					// is bound to the environment that is current now.
					int reference = LuaUtil::SafeReference(pState);
					if (reference == LUA_NOREF)
						return Refuse("not enough memory");
					CLuaScripting* pEngine = GetEngine(pState);
					auto* pEnvironment = static_cast<CLuaScriptEnvironment*>(pEngine->GetCurrentEnvironment());
					Strong<CLuaFunction> pFunction =
						Strong<CLuaFunction>::Adopt(new CLuaFunction(pEngine, pEnvironment, reference));
					to.Append(Strong<CArgument>::Adopt(new CArgumentFunction(pFunction)));
					return true;
				}
				case LUA_TUSERDATA:
					if (GetWrapper(pState, index))
					{
						// Maths objects cross by value, every other object as itself.
						if (CBaseObject* pObject = LuaUtil::GetObject(pState, index))
							to.Append(Reflection::ToArgument(pObject, GetEngine(pState)->GetScripting()));
						else
							to.AddNull();
						return true;
					}
					// Userdata that is not ours continues to the registry reference below, as
					// threads do.
					[[fallthrough]];
				default:
				{
					lua_pushvalue(pState, index);
					int reference = LuaUtil::SafeReference(pState);
					if (reference == LUA_NOREF)
						return Refuse("not enough memory");
					// The value stays in the registry and comes back to Lua unchanged through
					// Push.
					to.Append(Strong<CArgument>::Adopt(new CArgumentLuaRef(pState, reference)));
					return true;
				}
			}
		}

		// Run only under lua_pcall from SafeReference, so a memory error in luaL_ref is caught
		// there.
		int Reference(lua_State* pState)
		{
			lua_pushinteger(pState, luaL_ref(pState, LUA_REGISTRYINDEX));
			return 1;
		}

		void PushValue(lua_State* pState, const CArgument* pArgument, unsigned depth);

		// Pushes a new userdata of the class with its finaliser in place; it stands for nothing
		// until Attach.
		tLuaWrapper* NewWrapper(lua_State* pState, const tLuaClassData* pClassData)
		{
			// Raises a Lua error when the stack cannot grow; callers must be in protected code.
			luaL_checkstack(pState, 4, nullptr);
			auto* pWrapper = static_cast<tLuaWrapper*>(lua_newuserdata(pState, sizeof(tLuaWrapper)));
			*pWrapper = {kWrapperMagic, nullptr};
			// The class table is the wrapper's metatable, which gives it __gc, __index and the
			// methods at once.
			lua_rawgeti(pState, LUA_REGISTRYINDEX, pClassData->reference);
			lua_setmetatable(pState, -2);
			return pWrapper;
		}

		// The userdata takes a handle and one counted reference on the object.
		void Attach(tLuaWrapper* pWrapper, CBaseObject* pObject)
		{
			// The first wrapper of an object creates its link; every later wrapper acquires a
			// handle from the same link.
			if (!pObject->GetScriptReference())
				pObject->AddScriptReference(new CLuaObjectLink(pObject));
			pWrapper->pHandle = static_cast<CLuaObjectLink*>(pObject->GetScriptReference())->Acquire();
			// Matched by the Release in ObjectCollect.
			pObject->AddRef();
		}

		// Remembers the userdata on top of the stack as the object's.
		void CacheWrapper(lua_State* pState, CBaseObject* pObject)
		{
			// Keyed by the object's address as a light userdata; the stack is the same afterwards,
			// with the userdata still on top.
			lua_rawgetp(pState, LUA_REGISTRYINDEX, &kCacheKey);
			lua_pushvalue(pState, -2);
			lua_rawsetp(pState, -2, pObject);
			lua_pop(pState, 1);
		}

		// Vectors and matrices reach Lua as new objects of their class.
		template<class Value>
		void PushMathsValue(lua_State* pState, ReflectedClass* pClass, const Value& source)
		{
			// A class without class data, because DefineClass never ran for it, yields nil.
			CLuaScripting* pEngine = GetEngine(pState);
			tLuaClassData* pClassData = pEngine->GetClassData(pClass);
			if (!pClassData)
			{
				lua_pushnil(pState);
				return;
			}
			// The userdata exists before the object, so a Lua error can never strand it.
			tLuaWrapper* pWrapper = NewWrapper(pState, pClassData);
			CBaseObject* pObject = nullptr;
			{
				// Strong gives up its own reference at the end of this block, so once Attach has
				// run the wrapper's reference is what keeps the object alive.
				Strong<CBaseObject> pMade = Reflection::Construct(pEngine->GetScripting(), pClass);
				if (pMade)
				{
					// The cast relies on the class being constructed as the CObjectValue of this
					// value type.
					static_cast<CObjectValue<Value>*>(pMade.Get())->m_Value = source;
					Attach(pWrapper, pMade);
					pObject = pMade;
				}
			}
			if (!pObject)
			{
				// The unattached userdata is left to the collector, which finds a null handle.
				luaL_error(pState, "%s", GetErrorText());
				return;
			}
			CacheWrapper(pState, pObject);
		}

		void PushArray(lua_State* pState, const CArgumentArray* pArray, unsigned depth)
		{
			// Array element i goes to Lua index i + 1.
			lua_createtable(pState, static_cast<int>(pArray->GetCount()), 0);
			for (size_t i = 0; i < pArray->GetCount(); ++i)
			{
				PushValue(pState, pArray->Get(i), depth + 1);
				lua_rawseti(pState, -2, static_cast<lua_Integer>(i + 1));
			}
		}

		void PushMap(lua_State* pState, const CArgumentMap* pMap, unsigned depth)
		{
			lua_createtable(pState, 0, static_cast<int>(pMap->GetCount()));
			for (const auto& [key, pValue] : *pMap)
			{
				// Map keys are always strings on the Lua side, including ones GetKey made from
				// numbers.
				lua_pushlstring(pState, key.data(), key.size());
				PushValue(pState, pValue, depth + 1);
				lua_rawset(pState, -3);
			}
		}

		int CallFunctionValue(lua_State* pState)
		{
			// Upvalue 1 is the function's wrapper; its object is null once the function has been
			// destroyed.
			CBaseObject* pFunction = LuaUtil::GetObject(pState, lua_upvalueindex(1));
			if (!pFunction)
				return luaL_error(pState, "function no longer exists");
			// Arguments start at 1, since a function value is called without a receiver.
			return LuaUtil::InvokeNative(pState, &GetEngine(pState)->GetFunctionCall(), pFunction, 0, 1);
		}

		void PushFunction(lua_State* pState, CFunction* pFunction)
		{
			if (!pFunction)
			{
				lua_pushnil(pState);
				return;
			}
			// The closure keeps the function's userdata, and so the function, alive.
			LuaUtil::PushObject(pState, pFunction);
			// PushObject pushes nil when the function's class has no class data; the nil is left
			// as the result.
			if (lua_isnil(pState, -1))
				return;
			lua_pushcclosure(pState, CallFunctionValue, 1);
		}

		// Pushes a value that needs no allocation; false for the others.
		bool PushScalar(lua_State* pState, const CArgument* pArgument)
		{
			// These pushes raise no Lua error, which RunNative relies on to push results outside
			// protected code.
			switch (pArgument->GetType())
			{
				case ARGUMENT_NIL:
				// Both null and undefined reach Lua as nil.
				case ARGUMENT_UNDEFINED: lua_pushnil(pState); return true;
				case ARGUMENT_BOOLEAN: lua_pushboolean(pState, static_cast<const CArgumentBoolean*>(pArgument)->m_Value); return true;
				case ARGUMENT_INTEGER: lua_pushinteger(pState, static_cast<const CArgumentInteger*>(pArgument)->m_Value); return true;
				case ARGUMENT_LONGINTEGER:
					lua_pushinteger(pState, static_cast<const CArgumentLongInteger*>(pArgument)->m_Value);
					return true;
				case ARGUMENT_FLOAT: lua_pushnumber(pState, static_cast<const CArgumentFloat*>(pArgument)->m_Value); return true;
				case ARGUMENT_DOUBLE: lua_pushnumber(pState, static_cast<const CArgumentDouble*>(pArgument)->m_Value); return true;
				default: return false;
			}
		}

		void PushValue(lua_State* pState, const CArgument* pArgument, unsigned depth)
		{
			if (!pArgument)
			{
				lua_pushnil(pState);
				return;
			}
			// Depth grows by one with each array or map level; unlike AddTable, this raises a Lua
			// error rather than returning a refusal.
			if (depth >= kMaximumArgumentDepth || !lua_checkstack(pState, 4))
			{
				luaL_error(pState, "Value nested too deeply");
				return;
			}
			if (PushScalar(pState, pArgument))
				return;
			const ReflectedNamespace& global = GetEngine(pState)->GetScripting()->GetGlobal();
			switch (pArgument->GetType())
			{
				case ARGUMENT_STRING:
				{
					auto* pString = static_cast<const CArgumentString*>(pArgument);
					lua_pushlstring(pState, pString->GetString(), pString->GetLength());
					break;
				}
				case ARGUMENT_OBJECT:
				case ARGUMENT_NETOBJECT:
					LuaUtil::PushObject(pState, static_cast<const CArgumentObject*>(pArgument)->GetObject());
					break;
				case ARGUMENT_VECTOR2D:
					PushMathsValue(pState, global.m_pVector2DClass, static_cast<const CArgumentVector2D*>(pArgument)->m_Value);
					break;
				case ARGUMENT_VECTOR3D:
					PushMathsValue(pState, global.m_pVector3DClass, static_cast<const CArgumentVector3D*>(pArgument)->m_Value);
					break;
				case ARGUMENT_MATRIX4X4:
					PushMathsValue(
						pState, global.m_pMatrix4x4Class, static_cast<const CArgumentMatrix4x4*>(pArgument)->m_Value);
					break;
				case ARGUMENT_LUAREF: static_cast<const CArgumentLuaRef*>(pArgument)->Push(pState); break;
				case ARGUMENT_ARRAY: PushArray(pState, static_cast<const CArgumentArray*>(pArgument), depth); break;
				case ARGUMENT_MAP: PushMap(pState, static_cast<const CArgumentMap*>(pArgument), depth); break;
				case ARGUMENT_FUNCTION: PushFunction(pState, static_cast<const CArgumentFunction*>(pArgument)->GetFunction()); break;
				case ARGUMENT_BYTES:
				{
					auto* pBytes = static_cast<const CArgumentBytes*>(pArgument);
					lua_pushlstring(pState, reinterpret_cast<const char*>(pBytes->GetData()), pBytes->GetLength());
					break;
				}
				default: lua_pushnil(pState); break;
			}
		}

		// Runs under lua_pcall from InvokeNative; argument 1 is the CArgument as a light userdata.
		int PushProtected(lua_State* pState)
		{
			PushValue(pState, static_cast<const CArgument*>(lua_touserdata(pState, 1)), 0);
			return 1;
		}

		// The C++ half of a native call: nothing here raises a Lua error. A result that needs no
		// allocation is pushed here; any other comes back with one reference for the caller.
		bool RunNative(lua_State* pState, const ScriptFunction* pFunction, void* pUser, int thisIndex, int firstArgument,
			int& pushed, CArgument*& pResult)
		{
			CLuaScripting* pEngine = GetEngine(pState);
			int top = lua_gettop(pState);
			// For example, top 3 and firstArgument 2 give two arguments; firstArgument top + 1
			// gives none, as property getters use.
			int count = top >= firstArgument ? top - firstArgument + 1 : 0;
			// The frame's scope ends on every return from here, before InvokeNative raises any
			// error.
			CNativeCallFrames::CScope frame(pEngine->GetCallFrames());
			CArgumentArray& values = frame.GetArguments();
			tBudget budget;
			for (int i = firstArgument; i <= top; ++i)
			{
				// A refused value leaves its message in the error text and aborts the call before
				// the native runs.
				if (!AddValue(pState, i, values, 0, budget))
					return false;
			}
			CNativeState& state = frame.BeginCall(pEngine->GetScripting(), pEngine->GetCurrentEnvironment());
			// Index 0 means no receiver.
			state.SetThis(thisIndex ? LuaUtil::GetObject(pState, thisIndex) : nullptr);
			if (!pFunction->Call(&state, count, pUser))
				return false;
			// Only the first return value reaches Lua; further ones are dropped.
			CArgument* pFirst = state.m_RVal.Get(0);
			pushed = pFirst ? 1 : 0;
			if (pFirst && !PushScalar(pState, pFirst))
			{
				pResult = pFirst;
				// The extra reference keeps the result alive after the frame and its return values
				// are gone; InvokeNative releases it.
				pResult->AddRef();
			}
			return true;
		}

		int StaticFunction(lua_State* pState)
		{
			// Upvalue 1 is the native and upvalue 2 its user data, as PushFunctionClosure sets
			// them; arguments start at 1.
			auto* pFunction = static_cast<const ScriptFunction*>(lua_touserdata(pState, lua_upvalueindex(1)));
			return LuaUtil::InvokeNative(pState, pFunction, lua_touserdata(pState, lua_upvalueindex(2)), 0, 1);
		}

		// Methods: argument 1 is the object; natives check its class themselves.
		int ThisFunction(lua_State* pState)
		{
			auto* pFunction = static_cast<const ScriptFunction*>(lua_touserdata(pState, lua_upvalueindex(1)));
			// The object is passed as the receiver, not as an argument, so arguments start at 2.
			return LuaUtil::InvokeNative(pState, pFunction, lua_touserdata(pState, lua_upvalueindex(2)), 1, 2);
		}

		// Calling a class table constructs an instance; the table itself is no argument.
		int ConstructorCall(lua_State* pState)
		{
			auto* pFunction = static_cast<const ScriptFunction*>(lua_touserdata(pState, lua_upvalueindex(1)));
			return LuaUtil::InvokeNative(pState, pFunction, lua_touserdata(pState, lua_upvalueindex(2)), 0, 2);
		}

		void PushFunctionClosure(lua_State* pState, const ScriptFunction* pFunction, void* pUser, lua_CFunction trampoline)
		{
			// Only pointers are stored, so the native and its user data must outlive every closure
			// made from them.
			lua_pushlightuserdata(pState, const_cast<ScriptFunction*>(pFunction));
			lua_pushlightuserdata(pState, pUser);
			lua_pushcclosure(pState, trampoline, 2);
		}

		// The name of a key for messages.
		const char* KeyName(lua_State* pState, int index)
		{
			// A non-string key is named by its type, so t[1] = v on a wrapper says "property
			// 'number' not found".
			return lua_type(pState, index) == LUA_TSTRING ? lua_tostring(pState, index) : luaL_typename(pState, index);
		}

		int ObjectIndex(lua_State* pState)
		{
			// Upvalue 1 is the class, upvalue 2 its class table.
			auto* pClass = static_cast<ReflectedClass*>(lua_touserdata(pState, lua_upvalueindex(1)));
			if (lua_type(pState, 2) == LUA_TSTRING)
			{
				if (ReflectedProperty* pProperty = pClass->FindProperty(lua_tostring(pState, 2)))
					return LuaUtil::InvokeNative(pState, &pProperty->getter, pProperty->pUser, 1, lua_gettop(pState) + 1);
			}
			// Any other key is looked up raw in the class table, which holds the methods, is_a and
			// the entries copied from the bases.
			lua_settop(pState, 2);
			lua_rawget(pState, lua_upvalueindex(2));
			return 1;
		}

		int ObjectNewIndex(lua_State* pState)
		{
			auto* pClass = static_cast<ReflectedClass*>(lua_touserdata(pState, lua_upvalueindex(1)));
			ReflectedProperty* pProperty =
				lua_type(pState, 2) == LUA_TSTRING ? pClass->FindProperty(lua_tostring(pState, 2)) : nullptr;
			// Objects take no new fields: only properties of the class can be assigned.
			if (!pProperty)
				return luaL_error(pState, "property '%s' not found", KeyName(pState, 2));
			if (pProperty->IsReadOnly())
				return luaL_error(pState, "property '%s' readonly", pProperty->name.c_str());
			// The value becomes the setter's only argument; returning 0 drops whatever the setter
			// pushed.
			lua_settop(pState, 3);
			LuaUtil::InvokeNative(pState, &pProperty->setter, pProperty->pUser, 1, 3);
			return 0;
		}

		int ObjectIsA(lua_State* pState)
		{
			lua_settop(pState, 2);
			// Walks from the value's metatable through the _base chain, so an object of a derived
			// class is_a each of its bases.
			if (!lua_getmetatable(pState, 1))
			{
				lua_pushboolean(pState, 0);
				return 1;
			}
			// The walk stops when _base is nil, which happens at a class without a base.
			while (lua_istable(pState, -1))
			{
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
			tLuaWrapper* pWrapper = GetWrapper(pState, 1);
			// Upvalue 1 is the class name, used only in this message.
			if (!pWrapper)
				return luaL_error(pState, "%s expected, got %s", lua_tostring(pState, lua_upvalueindex(1)),
					luaL_typename(pState, 1));
			tLuaHandle* pHandle = pWrapper->pHandle;
			// Clearing the handle first makes a second run of __gc on the same userdata do
			// nothing.
			pWrapper->pHandle = nullptr;
			if (!pHandle)
				return 0;
			// The object pointer is null when the object was destroyed first, because
			// ~CLuaObjectLink clears it.
			CBaseObject* pObject = pHandle->pObject;
			ReleaseHandle(pHandle);
			if (pObject)
				pObject->Release();
			return 0;
		}

		// Namespace metatables: properties through their natives, everything else in the
		// storage table (upvalue 2). Only the root namespace takes new names: the globals
		// a resource's scripts create.
		int NamespaceIndex(lua_State* pState)
		{
			auto* pNamespace = static_cast<ReflectedNamespace*>(lua_touserdata(pState, lua_upvalueindex(1)));
			if (lua_type(pState, 2) == LUA_TSTRING)
			{
				if (ReflectedProperty* pProperty = pNamespace->FindProperty(lua_tostring(pState, 2)))
					return LuaUtil::InvokeNative(pState, &pProperty->getter, pProperty->pUser, 0, lua_gettop(pState) + 1);
			}
			lua_settop(pState, 2);
			// Functions, classes and child namespaces set on the table itself never reach here,
			// since __index runs only for absent keys.
			lua_rawget(pState, lua_upvalueindex(2));
			return 1;
		}

		int NamespaceNewIndex(lua_State* pState)
		{
			auto* pNamespace = static_cast<ReflectedNamespace*>(lua_touserdata(pState, lua_upvalueindex(1)));
			ReflectedProperty* pProperty =
				lua_type(pState, 2) == LUA_TSTRING ? pNamespace->FindProperty(lua_tostring(pState, 2)) : nullptr;
			lua_settop(pState, 3);
			// __newindex runs only for keys absent from the table, so names set on it by
			// ExposeNamespace are replaced directly rather than rejected.
			if (pProperty && pProperty->IsReadOnly())
				return luaL_error(pState, "property '%s' readonly", pProperty->name.c_str());
			if (pProperty)
			{
				LuaUtil::InvokeNative(pState, &pProperty->setter, pProperty->pUser, 0, 3);
				return 0;
			}
			// Upvalue 3 is the root flag from ExposeNamespace; outside the root an unknown name is
			// an error.
			if (!lua_toboolean(pState, lua_upvalueindex(3)))
				return luaL_error(pState, "property '%s' not found", KeyName(pState, 2));
			// New names live in the storage table, which NamespaceIndex reads back.
			lua_rawset(pState, lua_upvalueindex(2));
			return 0;
		}

		// Takes the value from the top of the stack and pops it; table must be an absolute index,
		// since the name is pushed above it.
		void SetField(lua_State* pState, int table, const char* name)
		{
			lua_pushstring(pState, name);
			lua_insert(pState, -2);
			lua_rawset(pState, table);
		}

		// Frees the class table's registry reference and the data when the class's user data for
		// this engine is removed.
		void DestroyClassData(void** ppData)
		{
			auto* pData = static_cast<tLuaClassData*>(*ppData);
			luaL_unref(pData->pState, LUA_REGISTRYINDEX, pData->reference);
			delete pData;
			*ppData = nullptr;
		}
	}

	CLuaObjectLink::~CLuaObjectLink()
	{
		// Wrappers that outlive the object still share the handle; with its object pointer null,
		// GetObject gives them null.
		m_pHandle->pObject = nullptr;
		ReleaseHandle(m_pHandle);
	}

	void ReleaseHandle(tLuaHandle* pHandle)
	{
		// The link and every wrapper each count once; the handle goes with the last of them.
		if (--pHandle->references == 0)
			delete pHandle;
	}

	namespace LuaUtil
	{
		bool CreateArgument(lua_State* pState, int index, CArgumentArray& to)
		{
			tBudget budget;
			// The index is made absolute because conversion pushes values, which would shift a
			// relative index such as -1.
			return AddValue(pState, lua_absindex(pState, index), to, 0, budget);
		}

		void PushArgument(lua_State* pState, const CArgument* pArgument)
		{
			PushValue(pState, pArgument, 0);
		}

		bool IsWrapper(lua_State* pState, int index)
		{
			return GetWrapper(pState, index) != nullptr;
		}

		CBaseObject* GetObject(lua_State* pState, int index)
		{
			tLuaWrapper* pWrapper = GetWrapper(pState, index);
			// Null for anything but our wrapper, for a wrapper already collected or not yet
			// attached, and for one whose object is gone.
			return pWrapper && pWrapper->pHandle ? pWrapper->pHandle->pObject : nullptr;
		}

		int SafeReference(lua_State* pState)
		{
			// Pops the value on top in every outcome; the reference is LUA_NOREF when the stack
			// cannot grow or luaL_ref fails.
			if (!lua_checkstack(pState, 2))
			{
				lua_pop(pState, 1);
				return LUA_NOREF;
			}
			lua_pushcfunction(pState, Reference);
			// The function goes below the value, which becomes its only argument.
			lua_insert(pState, -2);
			if (lua_pcall(pState, 1, 1, 0) != LUA_OK)
			{
				// Pops the error object that lua_pcall left.
				lua_pop(pState, 1);
				return LUA_NOREF;
			}
			int reference = static_cast<int>(lua_tointeger(pState, -1));
			lua_pop(pState, 1);
			return reference;
		}

		void PushObject(lua_State* pState, CBaseObject* pObject)
		{
			tLuaClassData* pClassData = pObject ? GetEngine(pState)->GetClassData(pObject->GetReflectedClass()) : nullptr;
			if (!pClassData)
			{
				lua_pushnil(pState);
				return;
			}
			luaL_checkstack(pState, 4, nullptr);
			lua_rawgetp(pState, LUA_REGISTRYINDEX, &kCacheKey);
			// rawgetp gives nil for an object never cached; GetObject of nil is null, so the test
			// below fails and a new wrapper is made.
			lua_rawgetp(pState, -1, pObject);
			lua_remove(pState, -2);
			// The same object gives the same userdata while that is alive.
			if (GetObject(pState, -1) == pObject)
				return;
			lua_pop(pState, 1);
			tLuaWrapper* pWrapper = NewWrapper(pState, pClassData);
			Attach(pWrapper, pObject);
			CacheWrapper(pState, pObject);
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
			// PushValue can raise for deep values or lack of memory; under lua_pcall the result is
			// still released before the error goes on.
			int status = lua_pcall(pState, 1, 1, 0);
			pResult->Release();
			if (status != LUA_OK)
				return lua_error(pState);
			return 1;
		}

		void DefineClass(lua_State* pState, ReflectedClass* pClass)
		{
			CLuaScripting* pEngine = GetEngine(pState);
			// Defining a class is done once per class; a class reached again as a base is skipped
			// here.
			if (pEngine->GetClassData(pClass))
				return;
			ReflectedClass* pBase = pClass->GetBaseClass();
			// The base is defined first so its class table exists to be copied.
			if (pBase)
				DefineClass(pState, pBase);
			luaL_checkstack(pState, 8, nullptr);
			lua_newtable(pState);
			int table = lua_gettop(pState);
			if (tLuaClassData* pBaseData = pBase ? pEngine->GetClassData(pBase) : nullptr)
			{
				lua_rawgeti(pState, LUA_REGISTRYINDEX, pBaseData->reference);
				int base = lua_gettop(pState);
				lua_pushnil(pState);
				// Each base entry, methods, __gc and __index included, is copied; the class's own
				// fields set afterwards replace the inherited ones.
				while (lua_next(pState, base) != 0)
				{
					lua_pushvalue(pState, -2);
					lua_insert(pState, -2);
					lua_rawset(pState, table);
				}
				// The base table is left on top by the loop and stored as _base, which ObjectIsA
				// follows.
				SetField(pState, table, "_base");
			}
			lua_pushstring(pState, pClass->GetName());
			SetField(pState, table, "__name");
			if (pClass->HasConstructor())
			{
				lua_newtable(pState);
				const ReflectedHook& constructor = pClass->GetConstructor();
				PushFunctionClosure(pState, &constructor.function, constructor.pUser, ConstructorCall);
				// Counted from the top after the closure is pushed, this is the absolute index of
				// the new metatable.
				SetField(pState, lua_gettop(pState) - 1, "__call");
				// Only a class with a constructor has a metatable, which makes its table callable.
				lua_setmetatable(pState, table);
			}
			lua_pushstring(pState, pClass->GetName());
			lua_pushcclosure(pState, ObjectCollect, 1);
			SetField(pState, table, "__gc");
			lua_pushcfunction(pState, ObjectIsA);
			SetField(pState, table, "is_a");
			lua_pushlightuserdata(pState, pClass);
			lua_pushvalue(pState, table);
			// The closure keeps the class table itself as upvalue 2 for the raw lookups in
			// ObjectIndex.
			lua_pushcclosure(pState, ObjectIndex, 2);
			SetField(pState, table, "__index");
			lua_pushlightuserdata(pState, pClass);
			lua_pushcclosure(pState, ObjectNewIndex, 1);
			SetField(pState, table, "__newindex");
			if (const ReflectedHook* pToString = pClass->FindToStringHook())
			{
				PushFunctionClosure(pState, &pToString->function, pToString->pUser, ThisFunction);
				SetField(pState, table, "__tostring");
			}
			for (const auto& pMethod : pClass->GetFunctions())
			{
				PushFunctionClosure(pState, &pMethod->function, pMethod->pUser, ThisFunction);
				SetField(pState, table, pMethod->function.GetName());
			}
			// Pops the finished class table into the registry; DestroyClassData frees the
			// reference.
			int reference = luaL_ref(pState, LUA_REGISTRYINDEX);
			auto pData = std::make_unique<tLuaClassData>(tLuaClassData{pState, reference, {}});
			// Names longer than 63 characters are cut to fit the buffer.
			snprintf(pData->name, sizeof(pData->name), "%s", pClass->GetName());
			pClass->GetUserData().Add(kLuaEngineId, DestroyClassData, pData.release());
		}

		void ExposeNamespace(lua_State* pState, int table, const ReflectedNamespace& ns, bool root)
		{
			CLuaScripting* pEngine = GetEngine(pState);
			// Made absolute because pushing functions and tables would shift a relative index.
			table = lua_absindex(pState, table);
			luaL_checkstack(pState, 8, nullptr);
			for (const auto& pFunction : ns.GetFunctions())
			{
				PushFunctionClosure(pState, &pFunction->function, pFunction->pUser, StaticFunction);
				SetField(pState, table, pFunction->function.GetName());
			}
			for (const auto& pClass : ns.GetClasses())
			{
				tLuaClassData* pData = pEngine->GetClassData(pClass.get());
				// Classes must go through DefineClass before their namespace is exposed; otherwise
				// this raises a Lua error.
				if (!pData)
					luaL_error(pState, "Class %s is not defined", pClass->GetName());
				lua_rawgeti(pState, LUA_REGISTRYINDEX, pData->reference);
				SetField(pState, table, pClass->GetName());
			}
			for (const auto& pChild : ns.GetNamespaces())
			{
				lua_newtable(pState);
				// Child namespaces never take new names, since root is false for them.
				ExposeNamespace(pState, -1, *pChild, false);
				if (pChild->HasAlias())
				{
					// An alias shares the same table as the child's name.
					lua_pushvalue(pState, -1);
					SetField(pState, table, pChild->GetAlias());
				}
				SetField(pState, table, pChild->GetName());
			}
			lua_newtable(pState);
			int metatable = lua_gettop(pState);
			lua_newtable(pState);
			int storage = lua_gettop(pState);
			lua_pushlightuserdata(pState, const_cast<ReflectedNamespace*>(&ns));
			lua_pushvalue(pState, storage);
			lua_pushcclosure(pState, NamespaceIndex, 2);
			SetField(pState, metatable, "__index");
			lua_pushlightuserdata(pState, const_cast<ReflectedNamespace*>(&ns));
			lua_pushvalue(pState, storage);
			lua_pushboolean(pState, root);
			lua_pushcclosure(pState, NamespaceNewIndex, 3);
			SetField(pState, metatable, "__newindex");
			// Pops the storage table, which lives on as an upvalue of both closures; setting the
			// metatable then pops it, so the stack ends as it began.
			lua_pop(pState, 1);
			lua_setmetatable(pState, table);
		}

		void InitialiseCache(lua_State* pState)
		{
			lua_newtable(pState);
			lua_newtable(pState);
			// Weak values let the collector reclaim a wrapper Lua no longer uses; PushObject then
			// makes a new one.
			lua_pushliteral(pState, "v");
			lua_setfield(pState, -2, "__mode");
			lua_setmetatable(pState, -2);
			// Only the address of kCacheKey identifies the table in the registry.
			lua_rawsetp(pState, LUA_REGISTRYINDEX, &kCacheKey);
		}
	}
}
