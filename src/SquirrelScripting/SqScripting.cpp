/*
 * Owns the engine's Squirrel VM. The VM is opened with a memory cap, print handlers and compile
 * and runtime error handlers, and the blob, math, system and string libraries plus the restricted
 * standard streams are registered into its root table. A watchdog wake-up is hooked to it. Strong
 * references always hold values through the main VM, which they find from any thread through the
 * shared foreign pointer. Each reflected class gets one Squirrel class, with its base defined
 * first. The class data goes both into the class's user data and into a tag set that FindClassData
 * checks. Teardown stops wake-ups, drops class data, marks shutdown, then closes the VM.
 */
#include "SquirrelScripting/SqScripting.h"

#include <cstdarg>
#include <cstdio>

#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Scripting/SqScripting.h"
#include "Squirrel/SquirrelStdLib.h"
#include "SquirrelScripting/SqScriptEnvironment.h"

namespace Vantor3D
{
	namespace
	{
		void LogFormatted(eLogType type, const SQChar* format, va_list arguments)
		{
			char text[CSqScripting::kMaximumMessage];
			// vsnprintf cuts longer messages to kMaximumMessage minus one bytes plus the
			// terminator.
			vsnprintf(text, sizeof(text), format, arguments);
			// Squirrel code ends what it prints with a line feed; the log makes one line of it.
			if (Context* pLog = GetContext())
				pLog->LogText(type, text);
		}

		void DestroyClassData(void** ppData)
		{
			auto* pData = static_cast<tSqClassData*>(*ppData);
			// Releases the Squirrel class before the record is freed, and nulls the slot so the
			// user data no longer points at it.
			pData->klass.Clear();
			delete pData;
			*ppData = nullptr;
		}
	}

	void tSquirrelStrongReference::Set(HSQUIRRELVM vm, SQInteger idx)
	{
		// Clearing first lets a reference be set again without leaking the previous value.
		Clear();
		// Even when vm is a thread, the reference belongs to the main VM, which outlives every
		// thread.
		v = CSqScripting::FromVM(vm)->GetVM();
		sq_getstackobj(vm, idx, &object);
		sq_addref(v, &object);
	}

	void tSquirrelStrongReference::Clear()
	{
		// Only a set reference is released; resetting afterwards makes a second Clear harmless.
		if (v)
			sq_release(v, &object);
		v = nullptr;
		sq_resetobject(&object);
	}

	CSqScripting::CSqScripting(CScripting* pScripting) : CScriptingVM(pScripting, kSquirrelEngineId)
	{
		m_pVM = sq_open(kInitialStack);
		// Threads share this pointer, which is how FromVM finds the engine from any of them.
		sq_setsharedforeignptr(m_pVM, this);
		sq_setmemorylimit(m_pVM, kMaximumMemory);
		sq_setprintfunc(m_pVM, Print, PrintError);
		sq_setcompilererrorhandler(m_pVM, CompileError);
		// The main VM gets the same runtime error handler as the environment threads.
		PrepareThread(m_pVM);
		sq_pushroottable(m_pVM);
		sqstd_register_bloblib(m_pVM);
		SqUtil::RegisterStandardStreams(m_pVM);
		sqstd_register_mathlib(m_pVM);
		sqstd_register_systemlib(m_pVM);
		sqstd_register_stringlib(m_pVM);
		sq_pop(m_pVM, 1);
		// Created last, once m_pVM is ready, because the handler sets the budget on it.
		m_pWakeUp = std::make_unique<CSignalWakeUp>(GetScripting()->GetWatchdog(), OnWakeUp, this);
	}

	CSqScripting::~CSqScripting()
	{
		// The wake-up goes first so no signal touches a VM being closed, and class data goes next,
		// while its klass references can still be released.
		m_pWakeUp.reset();
		RemoveClassData();
		// What the engine handed out lets go of nothing from here on: the VM goes as a whole,
		// and every instance lets go of its object while the objects still exist.
		MarkShutDown();
		sq_close(m_pVM);
	}

	void CSqScripting::OnWakeUp(void* pEngine)
	{
		// The script stops at its next loop or call: setting the budget from the thread that
		// runs the scripts needs no lock.
		auto* pSq = static_cast<CSqScripting*>(pEngine);
		if (pSq->MustStop())
			sq_setoperationlimit(pSq->m_pVM, 1);
	}

	CSqScripting* CSqScripting::FromVM(HSQUIRRELVM v)
	{
		return static_cast<CSqScripting*>(sq_getsharedforeignptr(v));
	}

	void CSqScripting::PrepareThread(HSQUIRRELVM thread)
	{
		sq_newclosure(thread, RuntimeError, 0);
		// sq_seterrorhandler pops the closure pushed just before it.
		sq_seterrorhandler(thread);
	}

	void CSqScripting::Print(HSQUIRRELVM, const SQChar* format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		LogFormatted(LOGTYPE_INFO, format, arguments);
		va_end(arguments);
	}

	void CSqScripting::PrintError(HSQUIRRELVM, const SQChar* format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		LogFormatted(LOGTYPE_ERROR, format, arguments);
		va_end(arguments);
	}

	void CSqScripting::CompileError(HSQUIRRELVM, const SQChar* description, const SQChar* source, SQInteger line,
		SQInteger column)
	{
		if (Context* pLog = GetContext())
			pLog->LogError("sqvm: '%s' (Ln:%d Col:%d) : %s.", source, static_cast<int>(line), static_cast<int>(column),
				description);
	}

	SQInteger CSqScripting::RuntimeError(HSQUIRRELVM v)
	{
		CSqScripting* pEngine = FromVM(v);
		// Whatever a stopped entry ends with, the stop is what is said about it, once.
		if (pEngine->MustStop())
		{
			// The stop is reported to the watchdog with the current environment, and the error
			// itself is not logged.
			pEngine->GetScripting()->GetWatchdog().ReportStop(pEngine->GetCurrentEnvironment());
			return 0;
		}
		Context* pLog = GetContext();
		if (!pLog)
			return 0;
		const SQChar* message = nullptr;
		// Only an error value at index 2 that is a string is logged; other error values produce
		// just the stack dump.
		if (sq_gettop(v) >= 2 && SQ_SUCCEEDED(sq_getstring(v, 2, &message)))
			pLog->LogError("sqvm: %s.", message);
		pLog->LogError("Stack Dump:");
		SQStackInfos info;
		char line[kMaximumMessage];
		// Starting at level 1 leaves out the handler's own frame; the loop ends at the first level
		// sq_stackinfos cannot describe.
		for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &info)); ++level)
		{
			snprintf(line, sizeof(line), "[%d]: function [%s()] %s line [%d]\n", static_cast<int>(level),
				info.funcname ? info.funcname : "unknown_function", info.source ? info.source : "unknown_source_file",
				static_cast<int>(info.line));
			pLog->LogText(LOGTYPE_ERROR, line);
		}
		return 0;
	}

	tSqClassData* CSqScripting::GetClassData(const ReflectedClass* pClass) const
	{
		if (!pClass)
			return nullptr;
		// const_cast is needed because the class's user data is reached through a non-const
		// accessor.
		return static_cast<tSqClassData*>(const_cast<ReflectedClass*>(pClass)->GetUserData().Get(kSquirrelEngineId));
	}

	tSqClassData* CSqScripting::FindClassData(SQUserPointer typeTag) const
	{
		// Only tags recorded by DefineClass are turned back into class data, so a pointer from
		// another class is never dereferenced.
		return m_ClassTags.count(typeTag) ? static_cast<tSqClassData*>(typeTag) : nullptr;
	}

	bool CSqScripting::DefineClass(ReflectedClass* pClass)
	{
		if (GetClassData(pClass))
			return true;
		ReflectedClass* pBase = pClass->GetBaseClass();
		if (pBase)
		{
			// The base's result is checked through its class data, so NewClass can rely on the
			// base having a Squirrel class.
			DefineClass(pBase);
			tSqClassData* pSqType = GetClassData(pBase);
			VANTOR_ASSERT(pSqType);
			if (!pSqType)
				return false;
		}
		// The unique_ptr frees the record if NewClass fails; on success ownership moves to the
		// class's user data with DestroyClassData.
		auto pData = std::make_unique<tSqClassData>(tSqClassData{pClass, {}});
		SQInteger top = sq_gettop(m_pVM);
		if (!SqUtil::NewClass(m_pVM, pClass, pData.get()))
		{
			sq_settop(m_pVM, top);
			return false;
		}
		pData->klass.Set(m_pVM, -1);
		sq_settop(m_pVM, top);
		m_ClassTags.insert(pData.get());
		pClass->GetUserData().Add(kSquirrelEngineId, DestroyClassData, pData.release());
		return true;
	}

	bool CSqScripting::DefineClasses()
	{
		bool defined = true;
		GetScripting()->GetGlobal().VisitClasses([this, &defined](ReflectedClass* pClass) {
			// DefineClass is called before the &&, so every class is tried even after a failure;
			// returning true keeps the visit going.
			defined = DefineClass(pClass) && defined;
			return true;
		});
		return defined;
	}

	void CSqScripting::CollectGarbage()
	{
		sq_collectgarbage(m_pVM);
	}

	Strong<CScriptEnvironment> CSqScripting::CreateEnvironment(const char*)
	{
		Strong<CSqScriptEnvironment> pEnvironment = Strong<CSqScriptEnvironment>::Adopt(new CSqScriptEnvironment(this));
		// A failed Initialise drops the only strong reference, so the half-built environment goes
		// away.
		if (!pEnvironment->Initialise())
			return nullptr;
		return pEnvironment;
	}

	std::unique_ptr<CScriptingVM> CreateSqScripting(CScripting* pScripting)
	{
		return std::make_unique<CSqScripting>(pScripting);
	}
}
