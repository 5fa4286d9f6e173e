// The base library: the global functions every VM has in its root table.

#include <cstring>

#include "Array.h"
#include "BaseLib.h"
#include "Class.h"
#include "Collector.h"
#include "WeakRef.h"

namespace Squirrel
{
	namespace
	{
		// Index 1 is 'this' and index 2 is the first script argument, which matches the parameter
		// counts in RegisterBaseLibrary; any value replaces the previous handler.
		SQInteger BaseSetErrorHandler(HSQUIRRELVM v)
		{
			v->m_errorHandler = Argument(v, 2);
			return 0;
		}

		SQInteger BaseSetDebugHook(HSQUIRRELVM v)
		{
			v->SetDebugHook(Argument(v, 2), nullptr);
			return 0;
		}

		SQInteger BaseEnableDebugInfo(HSQUIRRELVM v)
		{
			// Any non-null argument turns debug info on, including false or 0; only null turns it
			// off.
			v->Shared()->m_bDebugInfo = !Argument(v, 2).IsNull();
			return 0;
		}

		SQInteger BaseGetStackInfos(HSQUIRRELVM v)
		{
			return Return(v, StackInfosTable(v, v, IntegerArgument(v, 2), true));
		}

		SQInteger BaseGetRootTable(HSQUIRRELVM v)
		{
			return Return(v, v->m_root);
		}

		SQInteger BaseSetRootTable(HSQUIRRELVM v)
		{
			// The previous root is read before the swap so that it can be returned, which lets a
			// script restore it later.
			CValue previous = v->m_root;
			v->m_root = Argument(v, 2);
			return Return(v, previous);
		}

		SQInteger BaseGetConstTable(HSQUIRRELVM v)
		{
			return Return(v, v->Shared()->m_constTable);
		}

		SQInteger BaseSetConstTable(HSQUIRRELVM v)
		{
			CValue previous = v->Shared()->m_constTable;
			v->Shared()->m_constTable = Argument(v, 2);
			return Return(v, previous);
		}

		SQInteger BaseAssert(HSQUIRRELVM v)
		{
			// A value IsFalse does not accept passes with no result; otherwise the optional second
			// script argument is raised as it is, and without one a fixed message is raised.
			if (!IsFalse(Argument(v, 2)))
				return 0;
			if (ArgumentCount(v) > 2)
				v->Raise(CValue(Argument(v, 3)));
			v->RaiseFormatted("assertion failed");
		}

		SQInteger BasePrint(HSQUIRRELVM v)
		{
			CValue text = v->ToString(CValue(Argument(v, 2)));
			// The text is converted even when no print function is set, and without one the output
			// is dropped.
			if (SQPRINTFUNCTION print = v->Shared()->m_printFunction)
				print(v, "%s", text.String()->Chars());
			return 0;
		}

		SQInteger BaseError(HSQUIRRELVM v)
		{
			CValue text = v->ToString(CValue(Argument(v, 2)));
			if (SQPRINTFUNCTION error = v->Shared()->m_errorFunction)
				error(v, "%s", text.String()->Chars());
			return 0;
		}

		SQInteger BaseCompileString(HSQUIRRELVM v)
		{
			CString* pSource = Argument(v, 2).String();
			// sq_compilebuffer pushes the compiled closure on success, which is what the return of
			// 1 hands back; on failure the last error is raised instead.
			const char* name = ArgumentCount(v) > 2 ? Argument(v, 3).String()->Chars() : "unnamedbuffer";
			if (SQ_FAILED(sq_compilebuffer(v, pSource->Chars(), SQInteger(pSource->Length()), name, SQFalse)))
				v->Raise(CValue(v->m_lastError));
			return 1;
		}

		SQInteger BaseNewThread(HSQUIRRELVM v)
		{
			// sq_newthread pushes the new thread on v's stack, which the return of 1 hands back;
			// the function argument becomes the thread's function.
			HSQUIRRELVM thread = sq_newthread(v, 1024);
			thread->m_threadFunction = Argument(v, 2);
			(void)thread;
			return 1;
		}

		SQInteger BaseSuspend(HSQUIRRELVM v)
		{
			// ArgumentCount includes 'this', so more than one means suspend was given a value;
			// without one the suspend value is reset to null rather than keeping the previous one.
			if (ArgumentCount(v) > 1)
				v->m_suspendValue = Argument(v, 2);
			else
				v->m_suspendValue.SetNull();
			return sq_suspendvm(v);
		}

		SQInteger BaseArray(HSQUIRRELVM v)
		{
			// CheckedArraySize raises for a request such as array(-1) before anything is
			// allocated. The array starts empty and is then resized, filled with the third
			// argument when one is given.
			size_t size = CheckedArraySize(v, IntegerArgument(v, 2));
			Ref<CArray> pArray(CArray::Create(v->Shared(), 0));
			if (ArgumentCount(v) > 2)
				pArray->Values().Resize(size, Argument(v, 3));
			else
				pArray->Values().Resize(size);
			return Return(v, CValue(pArray));
		}

		SQInteger BaseType(HSQUIRRELVM v)
		{
			return Return(v, CValue(v->Shared()->String(TypeName(Argument(v, 2).type))));
		}

		SQInteger BaseCallee(HSQUIRRELVM v)
		{
			// The function comes from the frame at level 1. Because the value is assembled field
			// by field, its reference count is raised by hand to account for the reference the
			// returned value holds.
			SCallInfo* pFrame = v->FrameAtLevel(1);
			if (!pFrame)
				v->RaiseFormatted("no closure in the calls stack");
			CValue function;
			function.type = pFrame->pFunction->Type();
			function.value.pReference = pFrame->pFunction;
			AddRefObject(pFrame->pFunction);
			return Return(v, function);
		}

		SQInteger BaseCollectGarbage(HSQUIRRELVM v)
		{
			// A fresh collector runs over the shared state, and the count it returns becomes the
			// script's result.
			return Return(v, CValue::Integer(CCollector(v->Shared()).Collect()));
		}

		SQInteger BaseResurrectUnreachable(HSQUIRRELVM v)
		{
			return Return(v, CCollector(v->Shared()).Resurrect());
		}
	}

	void RegisterBaseLibrary(CThread* pThread)
	{
		CSharedState* pShared = pThread->Shared();
		CTable* pRoot = pThread->m_root.Table();
		// Counts include 'this': 2 means exactly one script argument and -2 means at least one. In
		// a mask '.' accepts any type for 'this', so ".n" makes array() require a number for its
		// size.
		RegisterFunctions(pShared, pRoot,
			{
				{"seterrorhandler", BaseSetErrorHandler, 2, nullptr},
				{"setdebughook", BaseSetDebugHook, 2, nullptr},
				{"enabledebuginfo", BaseEnableDebugInfo, 2, nullptr},
				{"getstackinfos", BaseGetStackInfos, 2, ".n"},
				{"getroottable", BaseGetRootTable, 1, nullptr},
				{"setroottable", BaseSetRootTable, 2, ".t"},
				{"getconsttable", BaseGetConstTable, 1, nullptr},
				{"setconsttable", BaseSetConstTable, 2, ".t"},
				{"assert", BaseAssert, -2, nullptr},
				{"print", BasePrint, 2, nullptr},
				{"error", BaseError, 2, nullptr},
				{"compilestring", BaseCompileString, -2, ".ss"},
				{"newthread", BaseNewThread, 2, ".c"},
				{"suspend", BaseSuspend, -1, nullptr},
				{"array", BaseArray, -2, ".n"},
				{"type", BaseType, 2, nullptr},
				{"callee", BaseCallee, 1, nullptr},
				{"collectgarbage", BaseCollectGarbage, 1, nullptr},
				{"resurrectunreachable", BaseResurrectUnreachable, 1, nullptr},
			});
		// The version and the sizes of characters, integers and floats are published as constants
		// so that scripts can adapt to the build.
		pRoot->NewSlot(CValue(pShared->String("_versionnumber_")), CValue::Integer(SQUIRREL_VERSION_NUMBER));
		pRoot->NewSlot(CValue(pShared->String("_version_")), CValue(pShared->String(SQUIRREL_VERSION)));
		pRoot->NewSlot(CValue(pShared->String("_charsize_")), CValue::Integer(sizeof(SQChar)));
		pRoot->NewSlot(CValue(pShared->String("_intsize_")), CValue::Integer(sizeof(SQInteger)));
		pRoot->NewSlot(CValue(pShared->String("_floatsize_")), CValue::Integer(sizeof(SQFloat)));
	}
}
