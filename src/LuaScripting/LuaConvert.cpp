/*
 * Converts values both ways between the Lua stack and the engine's argument objects, and gives
 * native objects a Lua form as userdata wrappers. Lua to native runs CreateArgument or
 * CreateArguments into AddValue, which recurses through AddTable under a depth limit and a shared
 * count of converted values, and reports failure as error text plus false. Native to Lua runs
 * PushArgument into PushValue, which raises Lua errors, so callers push inside protected calls.
 * NewWrapper, Attach and CacheWrapper build a wrapper, and PushObject reuses the cached one,
 * keeping one userdata per live object in a weak-valued registry table that InitialiseCache must
 * create first.
 */
#include "LuaScripting/LuaUtil.h"

#include <cinttypes>
#include <cstdio>
#include <string>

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
		constexpr lua_Integer kLargestInteger = 2147483646LL;

		// One counter per converted value tree: every value AddValue meets, tables included, takes
		// one, so a table of three numbers costs four.
		struct tBudget
		{
			size_t remaining = LuaUtil::kMaximumConvertedValues;
		};

		// Records the message as error text and returns false, so a failing conversion can end in
		// a single return.
		bool Refuse(const char* message)
		{
			SetErrorText(message);
			return false;
		}

		CLuaScripting* GetEngine(lua_State* pState)
		{
			return CLuaScripting::FromState(pState);
		}

		// The conversions append to argument arrays (nested values) or to a native call's
		// arguments (the values of the call itself): both take the same operations.
		template<class Target>
		bool AddValue(lua_State* pState, int index, Target& to, unsigned depth, tBudget& budget);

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
				// Numbers are formatted with snprintf rather than lua_tolstring, which would turn
				// the key into a string in place and upset the lua_next walk in AddTable; integer
				// 3 gives "3", 0.5 gives "0.5".
				case LUA_TNUMBER:
				{
					char text[64];
					if (lua_isinteger(pState, index))
						snprintf(text, sizeof(text), "%" PRId64, static_cast<int64_t>(lua_tointeger(pState, index)));
					else
						snprintf(text, sizeof(text), "%.14g", static_cast<double>(lua_tonumber(pState, index)));
					key = text;
					return true;
				}
				// Booleans, tables and other key types give false, so AddTable skips the entry.
				default: return false;
			}
		}

		template<class Target>
		bool AddTable(lua_State* pState, int index, Target& to, unsigned depth, tBudget& budget)
		{
			// The top value is depth 0 and each element one more; the four slots cover what the
			// walk pushes at this level.
			if (depth >= kMaximumArgumentDepth || !lua_checkstack(pState, 4))
				return Refuse("Value nested too deeply");
			// A raw length above zero makes the table an array of elements 1 to length and drops
			// any other keys; only a table whose raw length is zero becomes a map.
			size_t length = lua_rawlen(pState, index);
			if (length > 0)
			{
				// Refused before allocating: with 10 values left, a 20-element array fails here,
				// not after converting ten.
				if (length > budget.remaining)
					return Refuse("Value too large to convert");
				Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray(length));
				for (size_t i = 1; i <= length; ++i)
				{
					lua_rawgeti(pState, index, static_cast<lua_Integer>(i));
					// The absolute index from lua_gettop stays valid while AddValue pushes.
					bool added = AddValue(pState, lua_gettop(pState), *pArray, depth + 1, budget);
					// Popped before the check, so a failure still leaves the stack as it was.
					lua_pop(pState, 1);
					if (!added)
						return false;
				}
				to.Append(std::move(pArray));
				return true;
			}
			Strong<CArgumentMap> pMap = Strong<CArgumentMap>::Adopt(new CArgumentMap());
			std::string key;
			// A one-slot scratch array: AddValue appends into it, the map takes slot 0, and Clear
			// empties it for the next entry.
			CArgumentArray value(1);
			// nil starts the lua_next walk; each step leaves the key at -2 and the value on top.
			lua_pushnil(pState);
			while (lua_next(pState, index) != 0)
			{
				// Entries with keys that are neither strings nor numbers are left out.
				if (GetKey(pState, -2, key))
				{
					if (!AddValue(pState, lua_gettop(pState), value, depth + 1, budget))
					{
						// Pops value and key, since the loop is left before lua_next can pop them.
						lua_pop(pState, 2);
						return false;
					}
					pMap->Set(key, value.Get(0));
					value.Clear();
				}
				// Pops the value only, keeping the key for the next lua_next.
				lua_pop(pState, 1);
			}
			to.Append(std::move(pMap));
			return true;
		}

		template<class Target>
		bool AddValue(lua_State* pState, int index, Target& to, unsigned depth, tBudget& budget)
		{
			// The budget is checked and spent before the type is looked at.
			if (budget.remaining == 0)
				return Refuse("Value too large to convert");
			--budget.remaining;
			switch (lua_type(pState, index))
			{
				case LUA_TNIL:
				case LUA_TNONE: to.AddNull(); return true;
				case LUA_TBOOLEAN: to.AddBoolean(lua_toboolean(pState, index) != 0); return true;
				// Light userdata have no argument form and cross as undefined.
				case LUA_TLIGHTUSERDATA: to.AddUndefined(); return true;
				case LUA_TNUMBER:
					if (lua_isinteger(pState, index))
					{
						lua_Integer value = lua_tointeger(pState, index);
						// Example: 5 becomes a 32-bit number, 3000000000 and -3000000000 64-bit
						// ones.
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
					// SafeReference consumes this copy and returns its registry reference, which
					// the CLuaFunction then owns; on failure the copy is already popped.
					lua_pushvalue(pState, index);
					int reference = LuaUtil::SafeReference(pState);
					if (reference == LUA_NOREF)
						return Refuse("not enough memory");
					CLuaScripting* pEngine = GetEngine(pState);
					// The function is tied to the environment current while converting, and later
					// runs in it.
					auto* pEnvironment = static_cast<CLuaScriptEnvironment*>(pEngine->GetCurrentEnvironment());
					Strong<CLuaFunction> pFunction =
						Strong<CLuaFunction>::Adopt(new CLuaFunction(pEngine, pEnvironment, reference));
					to.Append(Strong<CArgument>::Adopt(new CArgumentFunction(pFunction)));
					return true;
				}
				case LUA_TUSERDATA:
					// Only userdata carrying the wrapper mark are engine objects; any other
					// userdata falls through and is held by reference.
					if (LuaUtil::GetWrapper(pState, index))
					{
						// Maths objects cross by value, every other object as itself.
						if (CBaseObject* pObject = LuaUtil::GetObject(pState, index))
							to.Append(Reflection::ToArgument(pObject, GetEngine(pState)->GetScripting()));
						else
							to.AddNull();
						return true;
					}
					[[fallthrough]];
				default:
				{
					// Threads, foreign userdata and any remaining type are kept by registry
					// reference in a CArgumentLuaRef, which pushes the same value back later.
					lua_pushvalue(pState, index);
					int reference = LuaUtil::SafeReference(pState);
					if (reference == LUA_NOREF)
						return Refuse("not enough memory");
					to.Append(Strong<CArgument>::Adopt(new CArgumentLuaRef(pState, reference)));
					return true;
				}
			}
		}

		// Runs under lua_pcall from SafeReference, so a memory error inside luaL_ref ends that
		// protected call instead of unwinding native frames; it pops the value and returns its
		// reference as an integer.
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
			// luaL_checkstack raises a Lua error on failure, so only callers that may raise use
			// NewWrapper.
			luaL_checkstack(pState, 4, nullptr);
			// Exactly the wrapper's size; GetWrapper later checks this size and the magic.
			auto* pWrapper = static_cast<tLuaWrapper*>(lua_newuserdata(pState, sizeof(tLuaWrapper)));
			*pWrapper = {kWrapperMagic, nullptr};
			// The class table becomes the metatable, supplying __gc, __index and the methods; it
			// is set only after the userdata is filled in.
			lua_rawgeti(pState, LUA_REGISTRYINDEX, pClassData->reference);
			lua_setmetatable(pState, -2);
			return pWrapper;
		}

		// The userdata takes a handle and one counted reference on the object.
		void Attach(tLuaWrapper* pWrapper, CBaseObject* pObject)
		{
			// One link per object, made on its first wrap; later wrappers share it.
			if (!pObject->GetScriptReference())
				pObject->AddScriptReference(new CLuaObjectLink(pObject));
			// The wrapper holds the link's handle; the link's destructor clears the handle's
			// object, so every wrapper reads null once the object is gone.
			pWrapper->pHandle = static_cast<CLuaObjectLink*>(pObject->GetScriptReference())->Acquire();
			// Matched by the Release in the class's __gc finaliser.
			pObject->AddRef();
		}

		// Remembers the userdata on top of the stack as the object's.
		void CacheWrapper(lua_State* pState, CBaseObject* pObject)
		{
			// Expects the wrapper on top and leaves it there; the cache key is the object pointer
			// as light userdata.
			lua_rawgetp(pState, LUA_REGISTRYINDEX, &kCacheKey);
			lua_pushvalue(pState, -2);
			lua_rawsetp(pState, -2, pObject);
			lua_pop(pState, 1);
		}

		// Vectors and matrices reach Lua as new objects of their class.
		template<class Value>
		void PushMathsValue(lua_State* pState, ReflectedClass* pClass, const Value& source)
		{
			CLuaScripting* pEngine = GetEngine(pState);
			tLuaClassData* pClassData = pEngine->GetClassData(pClass);
			// A class with no Lua class data pushes nil rather than raising.
			if (!pClassData)
			{
				lua_pushnil(pState);
				return;
			}
			// The userdata exists before the object, so a Lua error can never strand it.
			tLuaWrapper* pWrapper = NewWrapper(pState, pClassData);
			CBaseObject* pObject = nullptr;
			{
				// The inner block drops the Strong reference before luaL_error can jump, while the
				// reference Attach added keeps the object alive for the wrapper.
				Strong<CBaseObject> pMade = Reflection::Construct(pEngine->GetScripting(), pClass);
				if (pMade)
				{
					// The constructed object is taken to be a CObjectValue of this value type, and
					// the value is copied in.
					static_cast<CObjectValue<Value>*>(pMade.Get())->m_Value = source;
					Attach(pWrapper, pMade);
					pObject = pMade;
				}
			}
			if (!pObject)
			{
				// The wrapper stays behind with a null handle, so its finaliser does nothing.
				luaL_error(pState, "%s", GetErrorText());
				return;
			}
			// The wrapper is left on top as the pushed value.
			CacheWrapper(pState, pObject);
		}

		void PushArray(lua_State* pState, const CArgumentArray* pArray, unsigned depth)
		{
			// Array part sized for every element; native element i goes to Lua index i + 1.
			lua_createtable(pState, static_cast<int>(pArray->GetCount()), 0);
			for (size_t i = 0; i < pArray->GetCount(); ++i)
			{
				PushValue(pState, pArray->Get(i), depth + 1);
				lua_rawseti(pState, -2, static_cast<lua_Integer>(i + 1));
			}
		}

		void PushMap(lua_State* pState, const CArgumentMap* pMap, unsigned depth)
		{
			// Keys always go in as strings, so a map built from key "3" comes back as t["3"], not
			// t[3].
			lua_createtable(pState, 0, static_cast<int>(pMap->GetCount()));
			for (const auto& [key, pValue] : *pMap)
			{
				lua_pushlstring(pState, key.data(), key.size());
				PushValue(pState, pValue, depth + 1);
				lua_rawset(pState, -3);
			}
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
			// PushObject left nil when the function's class has no Lua class data, and that nil
			// stands as the result.
			if (lua_isnil(pState, -1))
				return;
			// Pops the userdata into the closure's one upvalue, read by CallFunctionValue.
			lua_pushcclosure(pState, LuaUtil::CallFunctionValue, 1);
		}

		void PushValue(lua_State* pState, const CArgument* pArgument, unsigned depth)
		{
			if (!pArgument)
			{
				lua_pushnil(pState);
				return;
			}
			// Raising here leaves every nested PushArray and PushMap at once; stack room is
			// checked again for each value.
			if (depth >= kMaximumArgumentDepth || !lua_checkstack(pState, 4))
			{
				luaL_error(pState, "Value nested too deeply");
				return;
			}
			// Scalars go first and need no reflection lookup.
			if (LuaUtil::PushScalar(pState, pArgument))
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
					// Both object kinds go through PushObject, so an object already in Lua comes
					// back as the same userdata.
					LuaUtil::PushObject(pState, static_cast<const CArgumentObject*>(pArgument)->GetObject());
					break;
				case ARGUMENT_VECTOR2D:
					PushMathsValue(pState, global.m_pVector2DClass,
						static_cast<const CArgumentVector2D*>(pArgument)->m_Value);
					break;
				case ARGUMENT_VECTOR3D:
					PushMathsValue(pState, global.m_pVector3DClass,
						static_cast<const CArgumentVector3D*>(pArgument)->m_Value);
					break;
				case ARGUMENT_MATRIX4X4:
					PushMathsValue(pState, global.m_pMatrix4x4Class,
						static_cast<const CArgumentMatrix4x4*>(pArgument)->m_Value);
					break;
				case ARGUMENT_LUAREF: static_cast<const CArgumentLuaRef*>(pArgument)->Push(pState); break;
				case ARGUMENT_ARRAY: PushArray(pState, static_cast<const CArgumentArray*>(pArgument), depth); break;
				case ARGUMENT_MAP: PushMap(pState, static_cast<const CArgumentMap*>(pArgument), depth); break;
				case ARGUMENT_FUNCTION:
					PushFunction(pState, static_cast<const CArgumentFunction*>(pArgument)->GetFunction());
					break;
				case ARGUMENT_BYTES:
				{
					auto* pBytes = static_cast<const CArgumentBytes*>(pArgument);
					lua_pushlstring(pState, reinterpret_cast<const char*>(pBytes->GetData()), pBytes->GetLength());
					break;
				}
				// Types with no Lua form become nil.
				default: lua_pushnil(pState); break;
			}
		}
	}

	CLuaObjectLink::~CLuaObjectLink()
	{
		// Every wrapper still holding the handle now reads a null object, so PushObject builds a
		// fresh wrapper for a new object at this address.
		m_pHandle->pObject = nullptr;
		// Drops the link's own share; the handle lives on until the last wrapper's finaliser
		// releases it.
		ReleaseHandle(m_pHandle);
	}

	void ReleaseHandle(tLuaHandle* pHandle)
	{
		// One share for the link and one per wrapper; freed at zero.
		if (--pHandle->references == 0)
			delete pHandle;
	}

	namespace LuaUtil
	{
		tLuaWrapper* GetWrapper(lua_State* pState, int index)
		{
			// A full userdata of the wrapper's size must also carry the magic, so foreign userdata
			// of the same size are rejected.
			if (lua_type(pState, index) != LUA_TUSERDATA || lua_rawlen(pState, index) != sizeof(tLuaWrapper))
				return nullptr;
			auto* pWrapper = static_cast<tLuaWrapper*>(lua_touserdata(pState, index));
			return pWrapper->magic == kWrapperMagic ? pWrapper : nullptr;
		}

		// Pushes a value that needs no allocation; false for the others.
		bool PushScalar(lua_State* pState, const CArgument* pArgument)
		{
			// Integer and long integer both become Lua integers, float and double Lua floats, and
			// nil and undefined both nil.
			switch (pArgument->GetType())
			{
				case ARGUMENT_NIL:
				case ARGUMENT_UNDEFINED: lua_pushnil(pState); return true;
				case ARGUMENT_BOOLEAN:
					lua_pushboolean(pState, static_cast<const CArgumentBoolean*>(pArgument)->m_Value);
					return true;
				case ARGUMENT_INTEGER:
					lua_pushinteger(pState, static_cast<const CArgumentInteger*>(pArgument)->m_Value);
					return true;
				case ARGUMENT_LONGINTEGER:
					lua_pushinteger(pState, static_cast<const CArgumentLongInteger*>(pArgument)->m_Value);
					return true;
				case ARGUMENT_FLOAT:
					lua_pushnumber(pState, static_cast<const CArgumentFloat*>(pArgument)->m_Value);
					return true;
				case ARGUMENT_DOUBLE:
					lua_pushnumber(pState, static_cast<const CArgumentDouble*>(pArgument)->m_Value);
					return true;
				default: return false;
			}
		}

		bool CreateArgument(lua_State* pState, int index, CReturnValue& to)
		{
			tBudget budget;
			// Absolute index, since AddValue pushes while it works; one budget covers the whole
			// value.
			return AddValue(pState, lua_absindex(pState, index), to, 0, budget);
		}

		bool CreateArguments(lua_State* pState, int first, CNativeArguments& to)
		{
			// Each argument gets its own budget; the top is read once, before any conversion
			// pushes.
			for (int index = first, top = lua_gettop(pState); index <= top; ++index)
			{
				tBudget budget;
				if (!AddValue(pState, index, to, 0, budget))
					return false;
			}
			return true;
		}

		void PushArgument(lua_State* pState, const CArgument* pArgument)
		{
			PushValue(pState, pArgument, 0);
		}

		bool IsWrapper(lua_State* pState, int index)
		{
			return LuaUtil::GetWrapper(pState, index) != nullptr;
		}

		CBaseObject* GetObject(lua_State* pState, int index)
		{
			tLuaWrapper* pWrapper = LuaUtil::GetWrapper(pState, index);
			// Null for non-wrappers, for wrappers not yet attached or already finalised, and for
			// destroyed objects.
			return pWrapper && pWrapper->pHandle ? pWrapper->pHandle->pObject : nullptr;
		}

		int SafeReference(lua_State* pState)
		{
			// Expects the value on top and consumes it on every path; the two slots hold the
			// helper and its result.
			if (!lua_checkstack(pState, 2))
			{
				lua_pop(pState, 1);
				return LUA_NOREF;
			}
			lua_pushcfunction(pState, Reference);
			// Moves the helper below the value, making the value its one argument.
			lua_insert(pState, -2);
			if (lua_pcall(pState, 1, 1, 0) != LUA_OK)
			{
				// Pops the error message; the value was already consumed by the call.
				lua_pop(pState, 1);
				return LUA_NOREF;
			}
			int reference = static_cast<int>(lua_tointeger(pState, -1));
			lua_pop(pState, 1);
			return reference;
		}

		void PushObject(lua_State* pState, CBaseObject* pObject)
		{
			// A null object, or a class not defined for Lua, pushes nil.
			tLuaClassData* pClassData = pObject ? GetEngine(pState)->GetClassData(pObject->GetReflectedClass()) : nullptr;
			if (!pClassData)
			{
				lua_pushnil(pState);
				return;
			}
			luaL_checkstack(pState, 4, nullptr);
			// Leaves only the cached entry, or nil, on top.
			lua_rawgetp(pState, LUA_REGISTRYINDEX, &kCacheKey);
			lua_rawgetp(pState, -1, pObject);
			lua_remove(pState, -2);
			// The same object gives the same userdata while that is alive.
			if (GetObject(pState, -1) == pObject)
				return;
			// Pops nil or a stale wrapper whose object is gone or different; the new wrapper then
			// replaces the entry.
			lua_pop(pState, 1);
			tLuaWrapper* pWrapper = NewWrapper(pState, pClassData);
			Attach(pWrapper, pObject);
			CacheWrapper(pState, pObject);
		}

		void InitialiseCache(lua_State* pState)
		{
			// Weak values let a wrapper be collected and finalised while still listed; this must
			// run once per state before PushObject.
			lua_newtable(pState);
			lua_newtable(pState);
			lua_pushliteral(pState, "v");
			lua_setfield(pState, -2, "__mode");
			lua_setmetatable(pState, -2);
			lua_rawsetp(pState, LUA_REGISTRYINDEX, &kCacheKey);
		}
	}
}
