#include "SquirrelScripting/SqScripting.h"

#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Scripting/SqScripting.h"
#include "Squirrel/SquirrelStdLib.h"
#include "SquirrelScripting/SqScriptEnvironment.h"

namespace Vantor3D
{
	namespace
	{
		// A script that never returns is woken with this signal on the thread that runs it:
		// the handler exhausts the VM's operation budget, so the script stops at its next
		// loop or call. Setting the budget from the thread itself needs no lock. Nothing else
		// in the server uses the signal.
		constexpr int kWakeSignal = SIGVTALRM;
		constexpr size_t kMaximumWatchedEngines = 16;
		std::array<std::atomic<CSqScripting*>, kMaximumWatchedEngines> g_WatchedEngines{};

		void OnWakeSignal(int)
		{
			for (std::atomic<CSqScripting*>& watched : g_WatchedEngines)
			{
				CSqScripting* pEngine = watched.load();
				if (pEngine && pEngine->RunsOnThisThread() && pEngine->MustStop())
					sq_setoperationlimit(pEngine->GetVM(), 1);
			}
		}

		void InstallWakeSignal()
		{
			static std::once_flag s_Once;
			std::call_once(s_Once, [] {
				struct sigaction action
				{
				};
				action.sa_handler = OnWakeSignal;
				sigemptyset(&action.sa_mask);
				action.sa_flags = SA_RESTART;
				sigaction(kWakeSignal, &action, nullptr);
			});
		}

		void LogFormatted(eLogType type, const SQChar* format, va_list arguments)
		{
			char text[CSqScripting::kMaximumMessage];
			vsnprintf(text, sizeof(text), format, arguments);
			if (Context* pLog = GetContext())
				pLog->LogMessage(type, "%s", text);
		}

		void DestroyClassData(void** ppData)
		{
			auto* pData = static_cast<tSqClassData*>(*ppData);
			pData->klass.Clear();
			delete pData;
			*ppData = nullptr;
		}
	}

	void tSquirrelStrongReference::Set(HSQUIRRELVM vm, SQInteger idx)
	{
		Clear();
		v = CSqScripting::FromVM(vm)->GetVM();
		sq_getstackobj(vm, idx, &object);
		sq_addref(v, &object);
	}

	void tSquirrelStrongReference::Clear()
	{
		if (v)
			sq_release(v, &object);
		v = nullptr;
		sq_resetobject(&object);
	}

	CSqScripting::CSqScripting(CScripting* pScripting)
		: CScriptingVM(pScripting, kSquirrelEngineId), m_Thread(pthread_self())
	{
		m_pVM = sq_open(kInitialStack);
		sq_setsharedforeignptr(m_pVM, this);
		sq_setmemorylimit(m_pVM, kMaximumMemory);
		sq_setprintfunc(m_pVM, Print, PrintError);
		sq_setcompilererrorhandler(m_pVM, CompileError);
		PrepareThread(m_pVM);
		sq_pushroottable(m_pVM);
		sqstd_register_bloblib(m_pVM);
		SqUtil::RegisterStandardStreams(m_pVM);
		sqstd_register_mathlib(m_pVM);
		sqstd_register_systemlib(m_pVM);
		sqstd_register_stringlib(m_pVM);
		sq_pop(m_pVM, 1);
		InstallWakeSignal();
		for (std::atomic<CSqScripting*>& watched : g_WatchedEngines)
		{
			CSqScripting* pFree = nullptr;
			if (watched.compare_exchange_strong(pFree, this))
			{
				GetScripting()->GetWatchdog().AddWakeUp(Wake, this);
				break;
			}
		}
	}

	CSqScripting::~CSqScripting()
	{
		GetScripting()->GetWatchdog().RemoveWakeUp(this);
		for (std::atomic<CSqScripting*>& watched : g_WatchedEngines)
		{
			CSqScripting* pMine = this;
			watched.compare_exchange_strong(pMine, nullptr);
		}
		RemoveClassData();
		// Every instance lets go of its object here, while the objects still exist.
		sq_close(m_pVM);
		MarkShutDown();
	}

	bool CSqScripting::RunsOnThisThread() const
	{
		return pthread_equal(m_Thread, pthread_self()) != 0;
	}

	void CSqScripting::Wake(void* pEngine)
	{
		pthread_kill(static_cast<CSqScripting*>(pEngine)->m_Thread, kWakeSignal);
	}

	CSqScripting* CSqScripting::FromVM(HSQUIRRELVM v)
	{
		return static_cast<CSqScripting*>(sq_getsharedforeignptr(v));
	}

	void CSqScripting::PrepareThread(HSQUIRRELVM thread)
	{
		sq_newclosure(thread, RuntimeError, 0);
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
			pEngine->GetScripting()->GetWatchdog().ReportStop(pEngine->GetCurrentEnvironment());
			return 0;
		}
		Context* pLog = GetContext();
		if (!pLog)
			return 0;
		const SQChar* message = nullptr;
		if (sq_gettop(v) >= 2 && SQ_SUCCEEDED(sq_getstring(v, 2, &message)))
			pLog->LogError("sqvm: %s.", message);
		pLog->LogError("Stack Dump:");
		SQStackInfos info;
		char line[kMaximumMessage];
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
		return static_cast<tSqClassData*>(const_cast<ReflectedClass*>(pClass)->GetUserData().Get(kSquirrelEngineId));
	}

	tSqClassData* CSqScripting::FindClassData(SQUserPointer typeTag) const
	{
		return m_ClassTags.count(typeTag) ? static_cast<tSqClassData*>(typeTag) : nullptr;
	}

	bool CSqScripting::DefineClass(ReflectedClass* pClass)
	{
		if (GetClassData(pClass))
			return true;
		ReflectedClass* pBase = pClass->GetBaseClass();
		if (pBase)
		{
			DefineClass(pBase);
			tSqClassData* pSqType = GetClassData(pBase);
			VANTOR_ASSERT(pSqType);
			if (!pSqType)
				return false;
		}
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
		if (!pEnvironment->Initialise())
			return nullptr;
		return pEnvironment;
	}

	std::unique_ptr<CScriptingVM> CreateSqScripting(CScripting* pScripting)
	{
		return std::make_unique<CSqScripting>(pScripting);
	}
}
