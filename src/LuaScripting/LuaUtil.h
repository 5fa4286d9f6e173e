#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

#include "Engine/Argument.h"

namespace Vantor3D
{
	class CNativeArguments;
	class CReturnValue;
	class ReflectedClass;
	class ReflectedNamespace;
	class ScriptFunction;

	// Shared between a native object and every userdata that stands for it: the object clears
	// it when it goes, so a userdata never reaches a destroyed object.
	struct tLuaHandle
	{
		CBaseObject* pObject;
		int references;
	};

	// The userdata of a wrapped native object. It owns one counted reference on the object.
	struct tLuaWrapper
	{
		uint64_t magic;
		tLuaHandle* pHandle;
	};

	// What a native object carries in its Lua slot.
	class CLuaObjectLink : public IUserData
	{
	public:
		// The link owns the first reference of its handle.
		explicit CLuaObjectLink(CBaseObject* pObject) : m_pHandle(new tLuaHandle{pObject, 1}) {}
		~CLuaObjectLink() override;

		tLuaHandle* Acquire()
		{
			++m_pHandle->references;
			return m_pHandle;
		}

	private:
		tLuaHandle* m_pHandle;
	};

	void ReleaseHandle(tLuaHandle* pHandle);

	// Lua values and argument values, both ways, and the closures natives run through.
	// Functions that may raise Lua errors say so: they must run where no C++ object with a
	// destructor would be skipped by the error.
	namespace LuaUtil
	{
		// A conversion stops at this many values in all.
		constexpr size_t kMaximumConvertedValues = 1 << 20;

		// Converts the value at index and appends it. Raises no Lua error; false with the
		// error text set when the value nests too deeply or is too large.
		bool CreateArgument(lua_State* pState, int index, CReturnValue& to);
		// Converts the values from first to the top into the arguments of a native call, each
		// as CreateArgument would. Raises no Lua error; false with the error text set.
		bool CreateArguments(lua_State* pState, int first, CNativeArguments& to);
		// Pushes an argument value; may raise Lua errors.
		void PushArgument(lua_State* pState, const CArgument* pArgument);
		// Pushes the userdata of a native object (nil for null or an object scripts cannot
		// see); may raise Lua errors.
		void PushObject(lua_State* pState, CBaseObject* pObject);
		// The wrapper userdata at index (checked by size and mark), or null.
		tLuaWrapper* GetWrapper(lua_State* pState, int index);
		// The native object of the wrapper userdata at index, or null.
		CBaseObject* GetObject(lua_State* pState, int index);
		bool IsWrapper(lua_State* pState, int index);

		// Pushes a value that needs no allocation (and so raises no Lua error); false for the others.
		bool PushScalar(lua_State* pState, const CArgument* pArgument);
		// Pops a value into the registry without raising a Lua error; LUA_NOREF on failure.
		int SafeReference(lua_State* pState);

		// Runs a native on the values from firstArgument to the top, with the object at
		// thisIndex (0 for none) as `this`; pushes its first result and returns how many
		// results it pushed. Raises the native's error.
		int InvokeNative(lua_State* pState, const ScriptFunction* pFunction, void* pUser, int thisIndex, int firstArgument);

		// Creates the registry table that finds an object's userdata; once per state.
		void InitialiseCache(lua_State* pState);
		// The closure of a CFunction handed to Lua as a function value (upvalue 1: its userdata).
		int CallFunctionValue(lua_State* pState);
		// Builds the class table of a reflected class (bases first); may raise Lua errors.
		void DefineClass(lua_State* pState, ReflectedClass* pClass);
		// Fills the table at index with a namespace's functions, classes and child namespaces
		// and gives it the namespace's metatable; may raise Lua errors.
		void ExposeNamespace(lua_State* pState, int table, const ReflectedNamespace& ns, bool root);
	}
}
