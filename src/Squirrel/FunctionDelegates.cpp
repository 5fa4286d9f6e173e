// Built-in methods of functions, classes, instances, generators, threads and weak references.

#include "Array.h"
#include "BaseLib.h"
#include "Class.h"
#include "WeakRef.h"

namespace Squirrel
{
	namespace
	{
		SQInteger ValueWeakRef(HSQUIRRELVM v)
		{
			// Returns a weak reference to the value the method was called on.
			return Return(v, WeakRefOf(Argument(v, 1)));
		}

		SQInteger ValueToString(HSQUIRRELVM v)
		{
			return Return(v, v->ToString(CValue(Argument(v, 1))));
		}

		// ---- functions -----------------------------------------------------------------------

		// Calls the function with the values from first on the stack: 'this' then the arguments.
		SQInteger CallArguments(HSQUIRRELVM v, int64_t first, int64_t count, bool bRaiseError)
		{
			// The function goes at start, followed by the count values from first, whose first one
			// is 'this'; the stack is cut back to start after the call, so the call leaves nothing
			// behind.
			int64_t start = v->Top();
			v->Push(Argument(v, 1));
			for (int64_t i = 0; i < count; ++i)
				v->Push(CValue(v->Slot(first + i)));
			CValue result = v->Call(start, count, bRaiseError);
			v->SetTop(start);
			return Return(v, result);
		}

		SQInteger ClosureCall(HSQUIRRELVM v, bool bRaiseError)
		{
			// Everything from the second argument to the top is passed on: the environment used as
			// 'this', followed by the arguments.
			int64_t first = v->Absolute(2);
			return CallArguments(v, first, v->Top() - first, bRaiseError);
		}

		SQInteger ClosureArrayCall(HSQUIRRELVM v, bool bRaiseError)
		{
			CValue arguments = Argument(v, 2);
			CArray* pArray = arguments.Array();
			int64_t first = v->Top();
			// Each array element is pushed, so the array's first element is the 'this' of the
			// call.
			for (size_t i = 0; i < pArray->Size(); ++i)
				v->Push(CValue((*pArray)[i]));
			// An empty array would leave no 'this', so the root table is pushed in its place.
			if (v->Top() == first)
				v->Push(v->m_root);
			return CallArguments(v, first, v->Top() - first, bRaiseError);
		}

		SQInteger ClosureCallRaise(HSQUIRRELVM v)
		{
			return ClosureCall(v, true);
		}

		SQInteger ClosurePCall(HSQUIRRELVM v)
		{
			return ClosureCall(v, false);
		}

		SQInteger ClosureACall(HSQUIRRELVM v)
		{
			return ClosureArrayCall(v, true);
		}

		SQInteger ClosurePACall(HSQUIRRELVM v)
		{
			return ClosureArrayCall(v, false);
		}

		SQInteger ClosureSetRoot(HSQUIRRELVM v)
		{
			CValue& self = Argument(v, 1);
			if (self.type != OT_CLOSURE)
				v->RaiseFormatted("only script functions have a root table");
			self.Closure()->m_root.Reset(CWeakRef::Of(Argument(v, 2)));
			return 0;
		}

		SQInteger ClosureGetRoot(HSQUIRRELVM v)
		{
			CValue& self = Argument(v, 1);
			// The VM's root table is the fallback when the closure has no root, or when its weak
			// reference gives null.
			if (self.type == OT_CLOSURE && self.Closure()->m_root)
			{
				CValue root = self.Closure()->m_root->Target();
				if (!root.IsNull())
					return Return(v, root);
			}
			return Return(v, v->m_root);
		}

		SQInteger ClosureBindEnv(HSQUIRRELVM v)
		{
			CValue& env = Argument(v, 2);
			// The environment must be a table, a class or an instance.
			if (env.type != OT_TABLE && env.type != OT_CLASS && env.type != OT_INSTANCE)
				v->RaiseFormatted("invalid environment");
			CValue& self = Argument(v, 1);
			CValue bound;
			if (self.type == OT_CLOSURE)
			{
				// The original stays unbound and a bound clone is returned; the clone holds the
				// environment only through a weak reference.
				Ref<CClosure> pClone = self.Closure()->Clone();
				pClone->m_env.Reset(CWeakRef::Of(env));
				bound = CValue(pClone);
			}
			else
			{
				Ref<CNativeClosure> pClone = self.NativeClosure()->Clone();
				pClone->m_env.Reset(CWeakRef::Of(env));
				bound = CValue(pClone);
			}
			return Return(v, bound);
		}

		SQInteger ClosureGetInfos(HSQUIRRELVM v)
		{
			CSharedState* pShared = v->Shared();
			CValue& self = Argument(v, 1);
			Ref<CTable> pInfos(CTable::Create(pShared, 6));
			auto set = [&](const char* key, const SQObject& value) {
				pInfos->NewSlot(CValue(pShared->String(key)), value);
			};
			if (self.type == OT_CLOSURE)
			{
				CFunctionProto* pProto = self.Closure()->Proto();
				set("native", CValue::Bool(false));
				set("name", pProto->m_name);
				set("src", pProto->m_source);
				Ref<CArray> pParameters(CArray::Create(pShared, 0));
				// The parameter names are the first m_nParameters debug locals, 'this' included,
				// up to as many records as exist.
				for (int i = 0; i < pProto->m_nParameters && size_t(i) < pProto->m_locals.Size(); ++i)
					pParameters->Values().Push(pProto->m_locals[size_t(i)].name);
				// A varargs function lists its vargv and then "...".
				if (pProto->m_bVarargs)
				{
					pParameters->Values().Push(CValue(pShared->String("vargv")));
					pParameters->Values().Push(CValue(pShared->String("...")));
				}
				set("parameters", CValue(pParameters));
				Ref<CArray> pDefaults(CArray::Create(pShared, 0));
				// The defaults are read from the closure, so they are its current values rather
				// than anything stored in the prototype.
				for (int i = 0; i < pProto->m_nDefaults; ++i)
					pDefaults->Values().Push(self.Closure()->Default(size_t(i)));
				set("defparams", CValue(pDefaults));
				set("varargs", CValue::Integer(pProto->m_bVarargs ? 1 : 0));
			}
			else
			{
				CNativeClosure* pNative = self.NativeClosure();
				set("native", CValue::Bool(true));
				set("name", pNative->m_name);
				set("paramscheck", CValue::Integer(pNative->m_nParamsCheck));
				Ref<CArray> pChecks(CArray::Create(pShared, 0));
				for (uint32_t check : pNative->m_typeChecks)
					pChecks->Values().Push(CValue::Integer(check));
				set("typecheck", CValue(pChecks));
			}
			return Return(v, CValue(pInfos));
		}

		// ---- classes and instances -----------------------------------------------------------

		SQInteger ClassInstance(HSQUIRRELVM v)
		{
			return Return(v, CValue(CInstance::Create(v->Shared(), Argument(v, 1).Class())));
		}

		CValue* MemberAttributes(HSQUIRRELVM v)
		{
			CClass* pClass = Argument(v, 1).Class();
			CValue& member = Argument(v, 2);
			// A null member selects the class's own attributes; any other member must exist, or
			// "wrong index" is raised.
			if (member.IsNull())
				return &pClass->m_attributes;
			CValue* pAttributes = pClass->Attributes(member);
			if (!pAttributes)
				v->RaiseFormatted("wrong index");
			return pAttributes;
		}

		SQInteger ClassGetAttributes(HSQUIRRELVM v)
		{
			return Return(v, CValue(*MemberAttributes(v)));
		}

		SQInteger ClassSetAttributes(HSQUIRRELVM v)
		{
			CValue* pAttributes = MemberAttributes(v);
			// The old attributes are returned after the new ones are stored.
			CValue previous = *pAttributes;
			*pAttributes = Argument(v, 3);
			return Return(v, previous);
		}

		SQInteger RawIn(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), key = Argument(v, 2);
			return Return(v, CValue::Bool(v->Exists(self, key)));
		}

		SQInteger RawGet(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), key = Argument(v, 2), result;
			// A failed lookup raises a missing index error instead of returning a value.
			if (!v->Get(self, key, result, true))
				v->RaiseIndexMissing(key);
			return Return(v, result);
		}

		SQInteger ClassRawSet(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), key = Argument(v, 2), value = Argument(v, 3);
			v->NewSlot(self, key, value, false, true);
			return Return(v, self);
		}

		SQInteger ClassNewMember(HSQUIRRELVM v, bool bRaw)
		{
			CValue self = Argument(v, 1), key = Argument(v, 2), value = Argument(v, 3), attributes;
			SQInteger count = ArgumentCount(v);
			// The fourth argument gives the attributes, and the fifth makes the member static
			// unless it is false.
			if (count > 3)
				attributes = Argument(v, 4);
			bool bStatic = count > 4 && !IsFalse(Argument(v, 5));
			CClass* pClass = self.Class();
			CValue meta = pClass->MetaMethod(MT_NEWMEMBER);
			// newmember hands the key, value, attributes and static flag to the class's
			// MT_NEWMEMBER metamethod when there is one and then sets no attributes itself;
			// rawnewmember always adds the slot directly.
			if (!bRaw && !meta.IsNull())
			{
				CallFunction(v, meta, self, {key, value, attributes, CValue::Bool(bStatic)});
				return 0;
			}
			v->NewSlot(self, key, value, bStatic, true);
			if (count > 3)
			{
				// Attributes are stored only when they were passed and the class has attributes
				// for the new key.
				if (CValue* pAttributes = pClass->Attributes(key))
					*pAttributes = attributes;
			}
			return 0;
		}

		SQInteger ClassNewMemberMeta(HSQUIRRELVM v)
		{
			return ClassNewMember(v, false);
		}

		SQInteger ClassRawNewMember(HSQUIRRELVM v)
		{
			return ClassNewMember(v, true);
		}

		SQInteger ClassGetBase(HSQUIRRELVM v)
		{
			return Return(v, CValue(Argument(v, 1).Class()->Base()));
		}

		SQInteger InstanceGetClass(HSQUIRRELVM v)
		{
			return Return(v, CValue(Argument(v, 1).Instance()->Class()));
		}

		SQInteger InstanceRawSet(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1), key = Argument(v, 2), value = Argument(v, 3);
			if (!v->Set(self, key, value, true))
				v->RaiseIndexMissing(key);
			return Return(v, self);
		}

		// ---- generators, threads and weak references -------------------------------------------

		SQInteger GeneratorGetStatus(HSQUIRRELVM v)
		{
			static const char* const kStates[] = {"suspended", "running", "dead"};
			// The generator's m_state indexes the names in the order suspended, running, dead.
			return Return(v, CValue(v->Shared()->String(kStates[Argument(v, 1).Generator()->m_state])));
		}

		// Copies the thread's last error to the caller and raises it there.
		[[noreturn]] void RaiseThreadError(HSQUIRRELVM v, CThread* pThread)
		{
			// The error and its reported flag are copied into the calling VM before the rethrow,
			// so the caller's handlers see the thread's error.
			CValue error = pThread->m_lastError;
			v->m_lastError = error;
			v->m_bErrorReported = pThread->m_bErrorReported;
			throw SScriptError();
		}

		SQInteger ThreadCall(HSQUIRRELVM v)
		{
			CValue self = Argument(v, 1);
			CThread* pThread = self.Thread();
			// Only an idle thread that has a function can be started.
			if (pThread->m_state != CThread::kIdle)
				v->RaiseFormatted("wrong status");
			if (pThread->m_threadFunction.IsNull())
				v->RaiseFormatted("the thread has no function");
			// The thread's stack is emptied, then filled with its function, the root table as
			// 'this' and the caller's arguments from the second on; thread.call(1, 2) has three
			// arguments and pushes root, 1 and 2, which matches the count passed to StartThread.
			pThread->SetTop(0);
			pThread->Push(pThread->m_threadFunction);
			pThread->Push(pThread->m_root);
			SQInteger count = ArgumentCount(v);
			for (SQInteger i = 2; i <= count; ++i)
				pThread->Push(CValue(Argument(v, i)));
			CValue result;
			try
			{
				result = pThread->StartThread(0, count, true);
			}
			catch (const SScriptError&)
			{
				RaiseThreadError(v, pThread);
			}
			return Return(v, result);
		}

		SQInteger ThreadWakeUp(HSQUIRRELVM v, bool bThrow)
		{
			CValue self = Argument(v, 1);
			CThread* pThread = self.Thread();
			// A thread that is not suspended cannot be woken, and the error names its current
			// state.
			if (pThread->m_state != CThread::kSuspended)
			{
				static const char* const kStates[] = {"idle", "running", "suspended"};
				v->RaiseFormatted("cannot wakeup a %s thread", kStates[pThread->m_state]);
			}
			CValue value;
			// Without a second argument the thread is woken with null.
			if (ArgumentCount(v) > 1)
				value = Argument(v, 2);
			// The flag is true for wakeup; for wakeupthrow it becomes false only when a third
			// argument is given and it is false.
			bool bRaiseError = !bThrow || ArgumentCount(v) < 3 || !IsFalse(Argument(v, 3));
			CValue result;
			try
			{
				result = pThread->WakeUp(value, bThrow, bRaiseError);
			}
			catch (const SScriptError&)
			{
				RaiseThreadError(v, pThread);
			}
			return Return(v, result);
		}

		SQInteger ThreadWakeUpValue(HSQUIRRELVM v)
		{
			return ThreadWakeUp(v, false);
		}

		SQInteger ThreadWakeUpThrow(HSQUIRRELVM v)
		{
			return ThreadWakeUp(v, true);
		}

		SQInteger ThreadGetStatus(HSQUIRRELVM v)
		{
			static const char* const kStates[] = {"idle", "running", "suspended"};
			return Return(v, CValue(v->Shared()->String(kStates[Argument(v, 1).Thread()->m_state])));
		}

		SQInteger ThreadGetStackInfos(HSQUIRRELVM v)
		{
			return Return(v, StackInfosTable(v, Argument(v, 1).Thread(), IntegerArgument(v, 2), false));
		}

		SQInteger WeakRefRef(HSQUIRRELVM v)
		{
			// No type mask names weak references: checked here.
			CValue& self = Argument(v, 1);
			if (self.type != OT_WEAKREF)
				v->RaiseFormatted("the object must be a weakref");
			return Return(v, self.WeakRef()->Target());
		}
	}

	void RegisterFunctionDelegates(CSharedState* pShared)
	{
		// Each entry gives a name, a function, a parameter count and a type mask; as with
		// m_nParamsCheck, a negative count means at least that many with 'this' counted, so call
		// needs the function and an environment, and acall exactly those two.
		RegisterFunctions(pShared, pShared->m_defaultDelegates[DD_CLOSURE].Table(),
			{
				{"call", ClosureCallRaise, -2, "c"},
				{"pcall", ClosurePCall, -2, "c"},
				{"acall", ClosureACall, 2, "ca"},
				{"pacall", ClosurePACall, 2, "ca"},
				{"weakref", ValueWeakRef, 1, nullptr},
				{"tostring", ValueToString, 1, "."},
				{"setroot", ClosureSetRoot, 2, "ct"},
				{"getroot", ClosureGetRoot, 1, "c"},
				{"bindenv", ClosureBindEnv, 2, "c x|y|t"},
				{"getinfos", ClosureGetInfos, 1, "c"},
			});
		RegisterFunctions(pShared, pShared->m_defaultDelegates[DD_CLASS].Table(),
			{
				{"getattributes", ClassGetAttributes, 2, "y."},
				{"setattributes", ClassSetAttributes, 3, "y.."},
				{"rawget", RawGet, 2, "y"},
				{"rawset", ClassRawSet, 3, "y"},
				{"rawin", RawIn, 2, "y"},
				{"weakref", ValueWeakRef, 1, nullptr},
				{"tostring", ValueToString, 1, "."},
				{"instance", ClassInstance, 1, "y"},
				{"getbase", ClassGetBase, 1, "y"},
				{"newmember", ClassNewMemberMeta, -3, "y"},
				{"rawnewmember", ClassRawNewMember, -3, "y"},
			});
		RegisterFunctions(pShared, pShared->m_defaultDelegates[DD_INSTANCE].Table(),
			{
				{"getclass", InstanceGetClass, 1, "x"},
				{"rawget", RawGet, 2, "x"},
				{"rawset", InstanceRawSet, 3, "x"},
				{"rawin", RawIn, 2, "x"},
				{"weakref", ValueWeakRef, 1, nullptr},
				{"tostring", ValueToString, 1, "."},
			});
		RegisterFunctions(pShared, pShared->m_defaultDelegates[DD_GENERATOR].Table(),
			{
				{"getstatus", GeneratorGetStatus, 1, "g"},
				{"weakref", ValueWeakRef, 1, nullptr},
				{"tostring", ValueToString, 1, "."},
			});
		// call and wakeup take -1, so the thread itself is the only value they require.
		RegisterFunctions(pShared, pShared->m_defaultDelegates[DD_THREAD].Table(),
			{
				{"call", ThreadCall, -1, "v"},
				{"wakeup", ThreadWakeUpValue, -1, "v"},
				{"wakeupthrow", ThreadWakeUpThrow, -2, "v.b"},
				{"getstatus", ThreadGetStatus, 1, "v"},
				{"getstackinfos", ThreadGetStackInfos, 2, "vn"},
				{"weakref", ValueWeakRef, 1, nullptr},
				{"tostring", ValueToString, 1, "."},
			});
		RegisterFunctions(pShared, pShared->m_defaultDelegates[DD_WEAKREF].Table(),
			{
				{"ref", WeakRefRef, 1, nullptr},
				{"weakref", ValueWeakRef, 1, nullptr},
				{"tostring", ValueToString, 1, "."},
			});
	}
}
