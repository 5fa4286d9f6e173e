#include <cstdio>

#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "Squirrel/SquirrelStdLib.h"
#include "SquirrelScripting/SqScripting.h"

namespace Vantor3D
{
	namespace
	{
		// Every native closure of the binding carries two free variables, last on its stack:
		// the ScriptFunction (or the class or namespace) and its user data.
		constexpr SQInteger kFreeVariables = 2;

		// Runs a native on the values from first to last with pThis as `this`; onResult gets
		// the results while the call's frame still holds them.
		template<class OnResult>
		bool RunNative(HSQUIRRELVM v, const ScriptFunction* pFunction, void* pUser, CBaseObject* pThis, SQInteger first,
			SQInteger last, OnResult&& onResult)
		{
			CSqScripting* pEngine = CSqScripting::FromVM(v);
			CNativeCallFrames::CScope frame(pEngine->GetCallFrames());
			if (!SqUtil::CreateArguments(v, first, last, frame.GetArguments()))
				return false;
			CNativeState& state = frame.BeginCall(pEngine->GetScripting(), pEngine->GetCurrentEnvironment());
			state.SetThis(pThis);
			if (!pFunction->Call(&state, int(last >= first ? last - first + 1 : 0), pUser))
				return false;
			return onResult(state.m_RVal);
		}

		struct tClosureData
		{
			void* pFirst;
			void* pSecond;
			SQInteger lastArgument;
		};

		tClosureData GetClosureData(HSQUIRRELVM v)
		{
			SQInteger top = sq_gettop(v);
			tClosureData data{nullptr, nullptr, top - kFreeVariables};
			sq_getuserpointer(v, top - 1, &data.pFirst);
			sq_getuserpointer(v, top, &data.pSecond);
			return data;
		}

		// Runs the native and returns its first result from the closure.
		SQInteger Invoke(HSQUIRRELVM v, const ScriptFunction* pFunction, void* pUser, CBaseObject* pThis, SQInteger first,
			SQInteger last)
		{
			bool pushed = false;
			bool succeeded = RunNative(v, pFunction, pUser, pThis, first, last, [&](CReturnValue& results) {
				pushed = results.GetCount() > 0;
				return !pushed || SqUtil::PushResult(v, results);
			});
			if (!succeeded)
				return sq_throwerror(v, GetErrorText());
			return pushed ? 1 : 0;
		}

		// The engine's standard "does not exist" failure of an index.
		SQInteger MissingIndex(HSQUIRRELVM v)
		{
			sq_pushnull(v);
			return sq_throwobject(v);
		}

		SQInteger RequireInstance(HSQUIRRELVM v)
		{
			return sq_throwerror(v, "the object is not a class instance");
		}

		SQInteger StaticFunction(HSQUIRRELVM v)
		{
			tClosureData data = GetClosureData(v);
			return Invoke(v, static_cast<const ScriptFunction*>(data.pFirst), data.pSecond, nullptr, 2, data.lastArgument);
		}

		// Methods: `this` is an instance; natives check its class themselves.
		SQInteger ThisFunction(HSQUIRRELVM v)
		{
			if (sq_gettype(v, 1) != OT_INSTANCE)
				return RequireInstance(v);
			tClosureData data = GetClosureData(v);
			return Invoke(v, static_cast<const ScriptFunction*>(data.pFirst), data.pSecond, SqUtil::GetObject(v, 1), 2,
				data.lastArgument);
		}

		// Binds the object a constructor or clone hook made to the instance at 1.
		bool BindResult(HSQUIRRELVM v, CArgument* pResult)
		{
			CBaseObject* pObject = nullptr;
			if (pResult && (pResult->GetType() == ARGUMENT_OBJECT || pResult->GetType() == ARGUMENT_NETOBJECT))
				pObject = static_cast<CArgumentObject*>(pResult)->GetObject();
			tSqClassData* pClassData =
				pObject ? CSqScripting::FromVM(v)->GetClassData(pObject->GetReflectedClass()) : nullptr;
			if (!pClassData)
			{
				SetErrorText("Class not part of reflection");
				return false;
			}
			SqUtil::BindInstance(v, 1, pObject, pClassData);
			return true;
		}

		// "constructor" of an instance being made: the native's object becomes the instance's.
		SQInteger ConstructorTrampoline(HSQUIRRELVM v)
		{
			if (sq_gettype(v, 1) != OT_INSTANCE)
				return RequireInstance(v);
			tClosureData data = GetClosureData(v);
			if (!RunNative(v, static_cast<const ScriptFunction*>(data.pFirst), data.pSecond, nullptr, 2, data.lastArgument,
					[v](CReturnValue& results) { return BindResult(v, results.Get(0)); }))
				return sq_throwerror(v, GetErrorText());
			return 0;
		}

		// "_cloned"(original) of a new copy: the clone hook copies the original's object.
		SQInteger CloneTrampoline(HSQUIRRELVM v)
		{
			if (sq_gettype(v, 1) != OT_INSTANCE)
				return RequireInstance(v);
			tClosureData data = GetClosureData(v);
			CBaseObject* pSource = data.lastArgument >= 2 ? SqUtil::GetObject(v, 2) : nullptr;
			if (!pSource)
				return sq_throwerror(v, "instances of this class cannot be cloned");
			if (!RunNative(v, static_cast<const ScriptFunction*>(data.pFirst), data.pSecond, pSource, 2, 1,
					[v](CReturnValue& results) { return BindResult(v, results.Get(0)); }))
				return sq_throwerror(v, GetErrorText());
			return 0;
		}

		SQInteger RaiseFreeText(HSQUIRRELVM v)
		{
			const SQChar* text = nullptr;
			sq_getstring(v, sq_gettop(v), &text);
			return sq_throwerror(v, text);
		}

		SQInteger ReturnFreeValue(HSQUIRRELVM v)
		{
			sq_push(v, sq_gettop(v));
			return 1;
		}

		// "_get"(key) and "_set"(key, value) of namespaces (no `this` for the native) and of
		// instances: a property reads through its getter and writes through its setter; any
		// other key is missing.
		template<class Owner, bool IsInstance, bool IsSet>
		SQInteger AccessMember(HSQUIRRELVM v)
		{
			auto* pOwner = static_cast<Owner*>(GetClosureData(v).pFirst);
			const SQChar* name = nullptr;
			ReflectedProperty* pProperty = SQ_SUCCEEDED(sq_getstring(v, 2, &name)) ? pOwner->FindProperty(name) : nullptr;
			if (!pProperty || (IsSet && pProperty->IsReadOnly()))
				return MissingIndex(v);
			if (IsInstance && sq_gettype(v, 1) != OT_INSTANCE)
				return RequireInstance(v);
			CBaseObject* pThis = IsInstance ? SqUtil::GetObject(v, 1) : nullptr;
			const ScriptFunction& accessor = IsSet ? pProperty->setter : pProperty->getter;
			return Invoke(v, &accessor, pProperty->pUser, pThis, 3, IsSet ? 3 : 2);
		}

		// Pushes a native closure with its two free variables, named name.
		void PushClosure(HSQUIRRELVM v, SQFUNCTION trampoline, const void* pFirst, const void* pSecond, const char* name,
			const char* typeMask = nullptr)
		{
			sq_pushuserpointer(v, const_cast<void*>(pFirst));
			sq_pushuserpointer(v, const_cast<void*>(pSecond));
			sq_newclosure(v, trampoline, kFreeVariables);
			sq_setnativeclosurename(v, -1, name);
			if (typeMask)
				sq_setparamscheck(v, SQ_MATCHTYPEMASKSTRING, typeMask);
		}

		// A closure that raises text, or that returns value, whatever it is called with.
		void PushTextClosure(HSQUIRRELVM v, SQFUNCTION trampoline, const char* text, const char* name)
		{
			sq_pushuserpointer(v, nullptr);
			sq_pushstring(v, text, -1);
			sq_newclosure(v, trampoline, kFreeVariables);
			sq_setnativeclosurename(v, -1, name);
		}

		// Sets slot name of the object at idx to the value on top (popped).
		void SetSlot(HSQUIRRELVM v, SQInteger idx, const char* name, bool isStatic = false)
		{
			if (idx < 0)
				idx = sq_gettop(v) + idx + 1;
			sq_pushstring(v, name, -1);
			sq_push(v, -2);
			sq_remove(v, -3);
			sq_newslot(v, idx, isStatic ? SQTrue : SQFalse);
		}
	}

	namespace SqUtil
	{
		bool NewClass(HSQUIRRELVM v, ReflectedClass* pClass, tSqClassData* pClassData)
		{
			CSqScripting* pEngine = CSqScripting::FromVM(v);
			if (ReflectedClass* pBase = pClass->GetBaseClass())
				pEngine->GetClassData(pBase)->klass.Push(v);
			if (SQ_FAILED(sq_newclass(v, pClass->GetBaseClass() ? SQTrue : SQFalse)))
				return false;
			SQInteger klass = sq_gettop(v);
			sq_settypetag(v, klass, pClassData);
			// Script classes cannot extend native ones: their instances would have no object.
			PushTextClosure(v, RaiseFreeText, "this class cannot be inherited", "_inherited");
			SetSlot(v, klass, "_inherited");
			if (const ReflectedHook* pClone = pClass->FindCloneHook())
				PushClosure(v, CloneTrampoline, &pClone->function, pClone->pUser, "_cloned");
			else
				PushTextClosure(v, RaiseFreeText, "instances of this class cannot be cloned", "_cloned");
			SetSlot(v, klass, "_cloned");
			if (pClass->HasConstructor())
			{
				const ReflectedHook& constructor = pClass->GetConstructor();
				PushClosure(v, ConstructorTrampoline, &constructor.function, constructor.pUser, "constructor");
				SetSlot(v, klass, "constructor");
			}
			if (const ReflectedHook* pToString = pClass->FindToStringHook())
			{
				PushClosure(v, ThisFunction, &pToString->function, pToString->pUser, "_tostring");
				SetSlot(v, klass, "_tostring");
			}
			sq_pushuserpointer(v, nullptr);
			sq_pushstring(v, pClass->GetName(), -1);
			sq_newclosure(v, ReturnFreeValue, kFreeVariables);
			sq_setnativeclosurename(v, -1, "_typeof");
			SetSlot(v, klass, "_typeof");
			PushClosure(v, AccessMember<ReflectedClass, true, false>, pClass, nullptr, "_get", "x.");
			SetSlot(v, klass, "_get");
			PushClosure(v, AccessMember<ReflectedClass, true, true>, pClass, nullptr, "_set", "x..");
			SetSlot(v, klass, "_set");
			for (const auto& pMethod : pClass->GetFunctions())
			{
				PushClosure(v, ThisFunction, &pMethod->function, pMethod->pUser, pMethod->function.GetName());
				SetSlot(v, klass, pMethod->function.GetName());
			}
			return true;
		}

		bool ExposeNamespace(HSQUIRRELVM v, SQInteger idx, const ReflectedNamespace& ns)
		{
			CSqScripting* pEngine = CSqScripting::FromVM(v);
			if (idx < 0)
				idx = sq_gettop(v) + idx + 1;
			for (const auto& pFunction : ns.GetFunctions())
			{
				PushClosure(v, StaticFunction, &pFunction->function, pFunction->pUser, pFunction->function.GetName());
				SetSlot(v, idx, pFunction->function.GetName(), true);
			}
			for (const auto& pClass : ns.GetClasses())
			{
				tSqClassData* pData = pEngine->GetClassData(pClass.get());
				if (!pData)
					return false;
				pData->klass.Push(v);
				SetSlot(v, idx, pClass->GetName());
			}
			for (const auto& pChild : ns.GetNamespaces())
			{
				sq_newtable(v);
				if (!ExposeNamespace(v, -1, *pChild))
				{
					sq_pop(v, 1);
					return false;
				}
				if (pChild->HasAlias())
				{
					sq_push(v, -1);
					SetSlot(v, idx, pChild->GetAlias());
				}
				SetSlot(v, idx, pChild->GetName());
			}
			sq_newtable(v);
			PushClosure(v, AccessMember<ReflectedNamespace, false, false>, &ns, nullptr, "_get", "..");
			SetSlot(v, -2, "_get");
			PushClosure(v, AccessMember<ReflectedNamespace, false, true>, &ns, nullptr, "_set", "...");
			SetSlot(v, -2, "_set");
			return SQ_SUCCEEDED(sq_setdelegate(v, idx));
		}
	}
}
