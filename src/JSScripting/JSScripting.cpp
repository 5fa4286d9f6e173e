#include "JSScripting/JSScripting.h"

#include <js/CallAndConstruct.h>
#include <js/ContextOptions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Object.h>
#include <js/Realm.h>
#include <js/RealmOptions.h>
#include <js/Stack.h>
#include <js/Zone.h>
#include <jsfriendapi.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Engine/Context.h"
#include "JSScripting/JSScriptEnvironment.h"
#include "JSScripting/JSScriptingClass.h"
#include "Scripting/JSScripting.h"

namespace Vantor3D
{
	namespace
	{
		// The engine's collected heap is limited for the whole process; a script that
		// allocates beyond it gets an out-of-memory error instead of taking the server down.
		constexpr uint32_t kMaximumHeapBytes = 0x2000000;
		constexpr uint32_t kMaximumNurseryBytes = 0x1000000;
		// The collected heap is not all a script can allocate: array elements and string
		// characters live outside it. A script entry that makes the process grow by more than
		// this is stopped, so a runaway allocation fails that script instead of the server.
		constexpr size_t kMaximumEntryGrowth = 512 * 1024 * 1024;
		// Deep recursion ends in "too much recursion" long before the thread's stack does
		// (the main thread has at least 8 MB).
		constexpr size_t kNativeStackQuota = 2 * 1024 * 1024;

		bool g_bEngineInitialised = false;

		// The process's resident size, from /proc; 0 when it cannot be read.
		size_t GetResidentBytes()
		{
			FILE* pFile = fopen("/proc/self/statm", "r");
			if (!pFile)
				return 0;
			unsigned long pages = 0;
			unsigned long resident = 0;
			int read = fscanf(pFile, "%lu %lu", &pages, &resident);
			fclose(pFile);
			return read == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
		}

		void ShutDownEngine()
		{
			JS_ShutDown();
		}

		// JS_Init runs once per process; JS_ShutDown at exit.
		bool InitialiseEngine()
		{
			if (g_bEngineInitialised)
				return true;
			if (!JS_Init())
			{
				if (Context* pContext = GetContext())
					pContext->LogError("Unable to initialise the JavaScript engine");
				return false;
			}
			g_bEngineInitialised = true;
			std::atexit(ShutDownEngine);
			return true;
		}

		// The environment of a compartment keeps one reference from its compartment.
		void DestroyCompartment(JS::GCContext*, JS::Compartment* pCompartment)
		{
			if (auto* pEnvironment = static_cast<CJSScriptEnvironment*>(JS_GetCompartmentPrivate(pCompartment)))
			{
				JS_SetCompartmentPrivate(pCompartment, nullptr);
				pEnvironment->Release();
			}
		}

		void TrackPromiseRejection(JSContext* pContext, bool, JS::HandleObject promise,
			JS::PromiseRejectionHandlingState state, void*)
		{
			CJSScripting::FromContext(pContext)->TrackRejection(promise,
				state == JS::PromiseRejectionHandlingState::Handled);
		}
	}

	// Promise jobs wait until the script entry that made them returns, then run in order.
	class CJSScripting::CJobQueue : public JS::JobQueue
	{
	public:
		explicit CJobQueue(CJSScripting* pEngine) : m_pEngine(pEngine) {}

		JSObject* getIncumbentGlobal(JSContext* pContext) override { return JS::CurrentGlobalOrNull(pContext); }
		bool enqueuePromiseJob(JSContext*, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
			JS::HandleObject) override
		{
			m_pEngine->EnqueueJob(job);
			return true;
		}
		void runJobs(JSContext*) override { m_pEngine->RunJobs(); }
		bool empty() const override { return m_pEngine->m_Jobs.empty(); }

	private:
		// Only the debugger saves queues; this server runs none.
		js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext*) override { return js::MakeUnique<SavedJobQueue>(); }

		CJSScripting* m_pEngine;
	};

	const JSClass kJSGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

	CJSScripting::CJSScripting(CScripting* pScripting) : CScriptingVM(pScripting, kSpiderMonkeyEngineId)
	{
	}

	CJSScripting::~CJSScripting()
	{
		RemoveClassData();
		if (!m_pContext)
			return;
		GetScripting()->GetWatchdog().RemoveWakeUp(m_pContext);
		m_pReferenceable.reset();
		m_Jobs.clear();
		m_Rejections.clear();
		m_pHomeGlobal.reset();
		JS_RemoveWeakPointerZonesCallback(m_pContext, UpdateWeakPointers);
		JS::SetJobQueue(m_pContext, nullptr);
		// The last collection finalises every script object; the native objects nothing else
		// holds go with them.
		JS_DestroyContext(m_pContext);
		m_pContext = nullptr;
		MarkShutDown();
		DestroyPending();
		m_DeferredClasses.clear();
	}

	CJSScripting* CJSScripting::FromContext(JSContext* pContext)
	{
		return static_cast<CJSScripting*>(JS_GetContextPrivate(pContext));
	}

	bool CJSScripting::Start()
	{
		if (m_pContext)
			return true;
		if (m_bStartFailed || !InitialiseEngine())
			return false;
		m_pContext = JS_NewContext(kMaximumHeapBytes);
		if (!m_pContext)
		{
			m_bStartFailed = true;
			if (Context* pContext = GetContext())
				pContext->LogError("Unable to create the JavaScript context");
			return false;
		}
		JS_SetGCParameter(m_pContext, JSGC_MAX_NURSERY_BYTES, kMaximumNurseryBytes);
		JS_SetNativeStackQuota(m_pContext, kNativeStackQuota);
		JS_SetContextPrivate(m_pContext, this);
		m_pJobQueue = std::make_unique<CJobQueue>(this);
		JS::SetJobQueue(m_pContext, m_pJobQueue.get());
		JS::SetPromiseRejectionTrackerCallback(m_pContext, TrackPromiseRejection);
		JS_SetDestroyCompartmentCallback(m_pContext, DestroyCompartment);
		JS_AddWeakPointerZonesCallback(m_pContext, UpdateWeakPointers, this);
		JS_SetGCCallback(m_pContext, CheckMemory, this);
		JS_AddInterruptCallback(m_pContext, Interrupt);
		if (!JS::InitSelfHostedCode(m_pContext))
		{
			JS_DestroyContext(m_pContext);
			m_pContext = nullptr;
			m_bStartFailed = true;
			if (Context* pContext = GetContext())
				pContext->LogError("Unable to initialise the JavaScript engine's self-hosted code");
			return false;
		}
		GetScripting()->GetWatchdog().AddWakeUp(RequestInterrupt, m_pContext);

		JS::RealmOptions options;
		options.creationOptions().setNewCompartmentAndZone();
		JS::RootedObject global(m_pContext,
			JS_NewGlobalObject(m_pContext, &kJSGlobalClass, nullptr, JS::DontFireOnNewGlobalHook, options));
		if (!global)
		{
			HandleError();
			return false;
		}
		m_pHomeGlobal = std::make_unique<JS::PersistentRootedObject>(m_pContext, global);
		JSAutoRealm realm(m_pContext, global);
		if (!JS::InitRealmStandardClasses(m_pContext))
		{
			HandleError();
			return false;
		}
		m_pReferenceable = std::make_unique<CJSScriptingClass>(this, nullptr, "Referenceable");
		if (!m_pReferenceable->Initialise(nullptr))
		{
			HandleError();
			return false;
		}
		return !m_bClassesRequested || DefineClasses();
	}

	CJSScriptingClass* CJSScripting::GetClass(const ReflectedClass* pClass) const
	{
		if (!pClass)
			return nullptr;
		return static_cast<CJSScriptingClass*>(
			const_cast<ReflectedClass*>(pClass)->GetUserData().Get(kSpiderMonkeyEngineId));
	}

	const tJSNativeBinding* CJSScripting::GetBinding(const ScriptFunction* pFunction, void* pUser,
		ReflectedClass* pThisClass)
	{
		auto& pBinding = m_Bindings[{pFunction, pUser, pThisClass}];
		if (!pBinding)
			pBinding = std::make_unique<tJSNativeBinding>(tJSNativeBinding{pFunction, pUser, pThisClass});
		return pBinding.get();
	}

	bool CJSScripting::DefineClass(ReflectedClass* pClass)
	{
		if (GetClass(pClass))
			return true;
		// A base class comes first, wherever its namespace is.
		ReflectedClass* pBase = pClass->GetBaseClass();
		if (pBase && !DefineClass(pBase))
			return false;
		CJSScriptingClass* pParent = pBase ? GetClass(pBase) : m_pReferenceable.get();
		JS::RootedObject parentPrototype(m_pContext, pParent ? pParent->GetPrototype() : nullptr);
		if (!parentPrototype)
		{
			JS_ReportErrorASCII(m_pContext, "no parent prototype");
			return false;
		}
		auto pJSClass = std::make_unique<CJSScriptingClass>(this, pClass, pClass->GetName());
		if (!pJSClass->Initialise(parentPrototype))
			return false;
		pClass->GetUserData().Add(kSpiderMonkeyEngineId, CJSScriptingClass::Destroy, pJSClass.release());
		return true;
	}

	bool CJSScripting::DefineClasses()
	{
		if (!m_pContext)
		{
			// Classes are made when the engine starts with the first environment.
			m_bClassesRequested = true;
			return true;
		}
		JSAutoRealm realm(m_pContext, GetHomeGlobal());
		bool defined =
			GetScripting()->GetGlobal().VisitClasses([this](ReflectedClass* pClass) { return DefineClass(pClass); });
		if (!defined)
			HandleError();
		return defined;
	}

	void CJSScripting::CollectGarbage()
	{
		if (!m_pContext)
			return;
		JS_GC(m_pContext);
		if (!IsRunning())
			DestroyPending();
	}

	Strong<CScriptEnvironment> CJSScripting::CreateEnvironment(const char* name)
	{
		if (!Start())
			return nullptr;
		Strong<CJSScriptEnvironment> pEnvironment = Strong<CJSScriptEnvironment>::Adopt(new CJSScriptEnvironment(this));
		if (!pEnvironment->Initialise(name))
		{
			HandleError();
			// Unrooted, the half-made global and its compartment go with the next collection.
			pEnvironment->Destroy();
			return nullptr;
		}
		return pEnvironment;
	}

	void CJSScripting::HandleError()
	{
		// Whatever a stopped entry ends with, the stop is what is said about it, once.
		if (MustStop())
		{
			JS_ClearPendingException(m_pContext);
			GetScripting()->GetWatchdog().ReportStop(GetCurrentEnvironment());
			return;
		}
		Context* pLog = GetContext();
		if (!JS_IsExceptionPending(m_pContext))
		{
			// Out of memory and the memory guard end a script without an exception.
			if (pLog)
				pLog->LogError("Script terminated");
			return;
		}
		// The exception is taken into the current realm. An environment that could not be
		// made (a full heap) leaves none entered: its error is read in the home global's.
		std::optional<JSAutoRealm> homeRealm;
		if (!JS::CurrentGlobalOrNull(m_pContext))
		{
			if (!GetHomeGlobal())
			{
				JS_ClearPendingException(m_pContext);
				if (pLog)
					pLog->LogError("Unable to describe a script error");
				return;
			}
			homeRealm.emplace(m_pContext, GetHomeGlobal());
		}
		JS::ExceptionStack exception(m_pContext);
		if (!JS::StealPendingExceptionStack(m_pContext, &exception))
			return;
		JS::ErrorReportBuilder report(m_pContext);
		if (!report.init(m_pContext, exception, JS::ErrorReportBuilder::WithSideEffects))
		{
			JS_ClearPendingException(m_pContext);
			if (pLog)
				pLog->LogError("Unable to describe a script error");
			return;
		}
		if (!pLog)
			return;
		pLog->LogError("%s", report.toStringResult().c_str());
		if (report.report() && report.report()->filename)
			pLog->LogError("File: %s Line: %d Column: %d", report.report()->filename,
				static_cast<int>(report.report()->lineno), static_cast<int>(report.report()->column));
	}

	void CJSScripting::ReportValue(JS::HandleValue value)
	{
		JS_SetPendingException(m_pContext, value);
		HandleError();
	}

	void CJSScripting::DeferClassRecord(std::unique_ptr<tJSClassRecord> pRecord)
	{
		m_DeferredClasses.push_back(std::move(pRecord));
	}

	void CJSScripting::EnqueueJob(JS::HandleObject job)
	{
		m_Jobs.emplace_back(m_pContext, job);
	}

	void CJSScripting::TrackRejection(JS::HandleObject promise, bool handled)
	{
		if (!handled)
		{
			m_Rejections.emplace_back(m_pContext, promise);
			return;
		}
		auto found = std::find_if(m_Rejections.begin(), m_Rejections.end(),
			[&](const JS::PersistentRootedObject& pending) { return pending.get() == promise.get(); });
		if (found != m_Rejections.end())
			m_Rejections.erase(found);
	}

	void CJSScripting::RunJobs()
	{
		if (m_bRunningJobs || !m_pContext)
			return;
		m_bRunningJobs = true;
		while (!m_Jobs.empty() && !MustStop())
		{
			JS::RootedObject job(m_pContext, m_Jobs.front());
			m_Jobs.pop_front();
			// A job runs as part of the environment whose compartment made it.
			auto* pEnvironment = static_cast<CJSScriptEnvironment*>(JS_GetCompartmentPrivate(JS::GetCompartment(job)));
			CEnvironmentScope scope(this, pEnvironment);
			JSAutoRealm realm(m_pContext, job);
			JS::RootedValue function(m_pContext, JS::ObjectValue(*job));
			JS::RootedValue result(m_pContext);
			if (!JS::Call(m_pContext, JS::UndefinedHandleValue, function, JS::HandleValueArray::empty(), &result))
				HandleError();
			// A stopped job leaves nothing behind that runs.
			if (MustStop())
				DropJobs();
		}
		if (MustStop())
			DropJobs();
		// What is still rejected without a handler once every reaction ran is reported.
		while (!m_Rejections.empty())
		{
			JS::RootedObject promise(m_pContext, m_Rejections.front());
			m_Rejections.erase(m_Rejections.begin());
			JSAutoRealm realm(m_pContext, promise);
			JS::RootedValue reason(m_pContext, JS::GetPromiseResult(promise));
			ReportValue(reason);
		}
		m_bRunningJobs = false;
	}

	void CJSScripting::DropJobs()
	{
		m_Jobs.clear();
		m_Rejections.clear();
	}

	void CJSScripting::DestroyPending()
	{
		while (!m_PendingDestruction.empty())
		{
			CBaseObject* pNative = m_PendingDestruction.back();
			m_PendingDestruction.pop_back();
			if (pNative && pNative->GetRefCount() == 0 && !pNative->GetJSScriptReference())
				pNative->Obliterate();
		}
	}

	void CJSScripting::BeginOutermostEntry()
	{
		m_bOverMemory = false;
		m_uiResidentAtEntry = GetResidentBytes();
	}

	void CJSScripting::CheckMemory(JSContext* pContext, JSGCStatus status, JS::GCReason, void* pData)
	{
		auto* pEngine = static_cast<CJSScripting*>(pData);
		if (status != JSGC_END || !pEngine->IsRunning() || pEngine->m_uiResidentAtEntry == 0)
			return;
		if (GetResidentBytes() > pEngine->m_uiResidentAtEntry + kMaximumEntryGrowth)
		{
			pEngine->m_bOverMemory = true;
			JS_RequestInterruptCallback(pContext);
		}
	}

	void CJSScripting::RequestInterrupt(void* pContext)
	{
		JS_RequestInterruptCallback(static_cast<JSContext*>(pContext));
	}

	bool CJSScripting::Interrupt(JSContext* pContext)
	{
		CJSScripting* pEngine = FromContext(pContext);
		if (pEngine->MustStop())
		{
			pEngine->GetScripting()->GetWatchdog().ReportStop(pEngine->GetCurrentEnvironment());
			return false;
		}
		if (!pEngine->m_bOverMemory)
			return true;
		pEngine->m_bOverMemory = false;
		if (Context* pLog = GetContext())
			pLog->LogError("Script stopped: it made the server grow by more than %zu MB", kMaximumEntryGrowth >> 20);
		return false;
	}

	void CJSScripting::UpdateWeakPointers(JSTracer* pTracer, void* pData)
	{
		auto* pEngine = static_cast<CJSScripting*>(pData);
		for (CJSReferenceable* pRecord : pEngine->m_LiveRecords)
			pRecord->UpdateWeakPointer(pTracer);
	}

	std::unique_ptr<CScriptingVM> CreateJSScripting(CScripting* pScripting)
	{
		return std::make_unique<CJSScripting>(pScripting);
	}
}
