/*
 * Exposes reflected natives, classes and namespaces to scripts. Each native function gets a
 * reserved slot that points at a binding record the engine keeps. When the function is called,
 * MethodFunction reads that record and CallNative checks the receiver, converts the arguments into
 * a call frame, runs the native and converts its result back. DefineNamespace copies a reflected
 * namespace tree onto a script object. MethodConstruct finds the class record through the callee's
 * prototype, and ConstructObject makes the new object and binds it to the native object that the
 * constructor returns.
 */
#include "JSScripting/JSUtil.h"

#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Wrapper.h>
#include <jsfriendapi.h>

#include <string>

#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "JSScripting/JSScripting.h"
#include "JSScripting/JSScriptingClass.h"

namespace Vantor3D
{
	namespace JSUtil
	{
		namespace
		{
			CJSScripting* GetEngine(JSContext* pContext)
			{
				return CJSScripting::FromContext(pContext);
			}

			// The native state's `this` for a method: the receiver must be an instance of the
			// method's class.
			bool GetReceiver(JSContext* pContext, const JS::CallArgs& arguments, ReflectedClass* pThisClass,
				CBaseObject*& pThis)
			{
				// A wrapper is opened only when the unwrap check allows it; a primitive `this` or
				// a refused unwrap gives null, which fails the class test below.
				JSObject* pReceiver =
					arguments.thisv().isObject() ? js::CheckedUnwrapStatic(&arguments.thisv().toObject()) : nullptr;
				CJSReferenceable* pRecord = CJSReferenceable::FromObject(pReceiver);
				ReflectedClass* pClass = pRecord ? pRecord->GetClass()->GetReflectedClass() : nullptr;
				if (!pClass || !pClass->IsA(pThisClass))
				{
					std::string name;
					// The callee's name goes into the message; an anonymous function leaves the
					// name empty, and a failed conversion returns with its own pending error.
					JS::RootedString id(pContext, JS_GetFunctionId(JS_GetObjectFunction(&arguments.callee())));
					JS::RootedValue idValue(pContext, id ? JS::StringValue(id) : JS::UndefinedValue());
					if (id && !ToUTF8(pContext, idValue, name))
						return false;
					JS_ReportErrorUTF8(pContext, "'%s' called on an object that does not implement interface %s.",
						name.c_str(), pThisClass->GetName());
					return false;
				}
				// pRecord is non-null here, because a null record leaves pClass null and takes the
				// error branch.
				pThis = pRecord->GetNative();
				return true;
			}

			// Converts the arguments, runs the native and hands back its first result.
			bool CallNative(JSContext* pContext, const JS::CallArgs& arguments, const ScriptFunction* pFunction,
				void* pUser, ReflectedClass* pThisClass)
			{
				CJSScripting* pEngine = GetEngine(pContext);
				CBaseObject* pThis = nullptr;
				if (pThisClass && !GetReceiver(pContext, arguments, pThisClass, pThis))
					return false;
				CNativeCallFrames::CScope frame(pEngine->GetCallFrames());
				if (!AddJSArguments(pContext, arguments, frame.GetArguments()))
					return false;
				CNativeState& state = frame.BeginCall(pEngine->GetScripting(), pEngine->GetCurrentEnvironment());
				state.SetThis(pThis);
				// The native gets the count the script passed, not the declared length; a false
				// return becomes a script exception carrying the engine's error text.
				if (!pFunction->Call(&state, static_cast<int>(arguments.length()), pUser))
					return Fail(pContext, GetErrorText());
				return GetJSResult(pContext, state.m_RVal, arguments.rval());
			}

			bool MethodFunction(JSContext* pContext, unsigned argc, JS::Value* vp)
			{
				JS::CallArgs arguments = JS::CallArgsFromVp(argc, vp);
				// NewNativeFunction filled this slot with a record from the engine's binding map.
				const JS::Value& slot = js::GetFunctionNativeReserved(&arguments.callee(), kBindingSlot);
				auto* pBinding = static_cast<const tJSNativeBinding*>(slot.toPrivate());
				return CallNative(pContext, arguments, pBinding->pFunction, pBinding->pUser, pBinding->pThisClass);
			}

			// Creates the new object of a construction and binds it to the native's result.
			bool ConstructObject(JSContext* pContext, const JS::CallArgs& arguments, CJSScriptingClass* pClass)
			{
				CJSScripting* pEngine = GetEngine(pContext);
				ReflectedClass* pReflected = pClass->GetReflectedClass();
				if (!pReflected || !pReflected->HasConstructor())
					return Fail(pContext, "Illegal constructor.");
				// A script class that extends this one gives its own prototype.
				JS::RootedObject newTarget(pContext, &arguments.newTarget().toObject());
				// newTarget differs from the callee when a script subclass constructs through
				// super(); for a plain `new X()` they are the same object.
				bool derived = newTarget != &arguments.callee();
				JS::RootedObject prototype(pContext, pClass->GetPrototype());
				if (derived)
				{
					JS::RootedValue targetPrototype(pContext);
					// A non-object "prototype" keeps the class's own one; either way the prototype
					// is wrapped, because the subclass may live in another compartment.
					if (!JS_GetProperty(pContext, newTarget, "prototype", &targetPrototype))
						return false;
					if (targetPrototype.isObject())
						prototype = &targetPrototype.toObject();
					if (!JS_WrapObject(pContext, &prototype))
						return false;
				}
				// The object exists before the native constructor runs; if that constructor fails,
				// nothing roots the object and the collector takes it.
				JS::RootedObject object(pContext, JS_NewObjectWithGivenProto(pContext, pClass->GetJSClass(), prototype));
				if (!object)
					return false;

				CNativeState state(pEngine->GetScripting(), pEngine->GetCurrentEnvironment(), nullptr);
				if (!AddJSArguments(pContext, arguments, state.GetArguments()))
					return false;
				const ReflectedHook& constructor = pReflected->GetConstructor();
				if (!constructor.function.Call(&state, static_cast<int>(arguments.length()), constructor.pUser))
					return Fail(pContext, GetErrorText());
				// Only the first return value counts, and it must be an object whose reflected
				// class has a class in this engine.
				CArgument* pResult = state.m_RVal.Get(0);
				CBaseObject* pNative =
					pResult && pResult->IsObject() ? static_cast<CArgumentObject*>(pResult)->GetObject() : nullptr;
				CJSScriptingClass* pOwnClass = pNative ? pEngine->GetClass(pNative->GetReflectedClass()) : nullptr;
				if (!pOwnClass)
					return Fail(pContext, "Constructor failed!");
				// A native that hands out an object it already gave to scripts gives that object.
				if (pNative->GetJSScriptReference())
					return Return(pContext, pNative, arguments.rval());
				if (!pOwnClass->Set(object, pNative, !derived))
					return Fail(pContext, "CJSScriptingClass::Set returned null!");
				arguments.rval().setObject(*object);
				return true;
			}
		}

		bool CallFunctionValue(JSContext* pContext, unsigned argc, JS::Value* vp)
		{
			JS::CallArgs arguments = JS::CallArgsFromVp(argc, vp);
			// The callee's slot holds the native CFunction, which becomes the user data of the
			// engine's shared function-call native; no receiver class is checked.
			auto* pFunction =
				static_cast<CFunction*>(js::GetFunctionNativeReserved(&arguments.callee(), kFunctionSlot).toPrivate());
			return CallNative(pContext, arguments, &GetEngine(pContext)->GetFunctionCall(), pFunction, nullptr);
		}

		JSObject* NewNativeFunction(JSContext* pContext, const char* name, const ScriptFunction* pFunction, void* pUser,
			ReflectedClass* pThisClass)
		{
			// The script-visible length comes from the signature's required argument count.
			int arity = Reflection::GetRequiredArgumentCount(pFunction->GetSignature());
			JSFunction* pNative = js::NewFunctionWithReserved(pContext, MethodFunction, arity, 0, name);
			if (!pNative)
				return nullptr;
			JSObject* pObject = JS_GetFunctionObject(pNative);
			// Records are shared per (function, user data, class) triple, so redefining the same
			// native reuses one record.
			const tJSNativeBinding* pBinding = GetEngine(pContext)->GetBinding(pFunction, pUser, pThisClass);
			js::SetFunctionNativeReserved(pObject, kBindingSlot, JS::PrivateValue(const_cast<tJSNativeBinding*>(pBinding)));
			return pObject;
		}

		bool DefineNamespace(JSContext* pContext, JS::HandleObject target, const ReflectedNamespace& ns)
		{
			CJSScripting* pEngine = GetEngine(pContext);
			for (const auto& pClass : ns.GetClasses())
			{
				CJSScriptingClass* pJSClass = pEngine->GetClass(pClass.get());
				if (!pJSClass)
				{
					JS_ReportErrorUTF8(pContext, "Class %s is not defined", pClass->GetName());
					return false;
				}
				JS::RootedObject constructor(pContext, pJSClass->GetConstructor());
				// Constructors are made in another compartment, so each is wrapped before it goes
				// on the target; unlike functions they are defined writable.
				if (!JS_WrapObject(pContext, &constructor) ||
					!JS_DefineProperty(pContext, target, pClass->GetName(), constructor, 0))
					return false;
			}
			for (const auto& pFunction : ns.GetFunctions())
			{
				const char* name = pFunction->function.GetName();
				JS::RootedObject function(pContext,
					NewNativeFunction(pContext, name, &pFunction->function, pFunction->pUser, nullptr));
				if (!function || !JS_DefineProperty(pContext, target, name, function, JSPROP_READONLY))
					return false;
			}
			for (const auto& pProperty : ns.GetProperties())
			{
				// The accessors get the names "get x" and "set x"; a read-only property gets only
				// a getter and a null setter.
				std::string getterName = "get " + pProperty->name;
				std::string setterName = "set " + pProperty->name;
				JS::RootedObject getter(pContext,
					NewNativeFunction(pContext, getterName.c_str(), &pProperty->getter, pProperty->pUser, nullptr));
				JS::RootedObject setter(pContext);
				if (!pProperty->IsReadOnly())
					setter = NewNativeFunction(pContext, setterName.c_str(), &pProperty->setter, pProperty->pUser, nullptr);
				if (!getter || (!pProperty->IsReadOnly() && !setter) ||
					!JS_DefineProperty(pContext, target, pProperty->name.c_str(), getter, setter, 0))
					return false;
			}
			for (const auto& pChild : ns.GetNamespaces())
			{
				JS::RootedObject child(pContext, JS_NewPlainObject(pContext));
				// An alias puts the same child object under a second name; the child is filled in
				// after it is attached, recursing once for each nesting level.
				if (!child || !JS_DefineProperty(pContext, target, pChild->GetName(), child, 0) ||
					(pChild->HasAlias() && !JS_DefineProperty(pContext, target, pChild->GetAlias(), child, 0)) ||
					!DefineNamespace(pContext, child, *pChild))
					return false;
			}
			return true;
		}

		bool MethodConstruct(JSContext* pContext, unsigned argc, JS::Value* vp)
		{
			JS::CallArgs arguments = JS::CallArgsFromVp(argc, vp);
			JS::RootedObject callee(pContext, &arguments.callee());
			JS::RootedValue prototype(pContext);
			// The class is found through the callee's prototype; a prototype not made by a
			// scripting class gives no record.
			if (!JS_GetProperty(pContext, callee, "prototype", &prototype))
				return false;
			CJSReferenceable* pRecord =
				prototype.isObject() ? CJSReferenceable::FromObject(&prototype.toObject()) : nullptr;
			if (!pRecord)
				return Fail(pContext, "Illegal constructor.");
			if (!arguments.isConstructing())
			{
				JS_ReportErrorUTF8(pContext, "Constructor %s requires 'new'", pRecord->GetClass()->GetName());
				return false;
			}
			return ConstructObject(pContext, arguments, pRecord->GetClass());
		}
	}
}
