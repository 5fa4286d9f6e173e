#pragma once

#include <js/Promise.h>
#include <jsapi.h>

#include <deque>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "Scripting/Scripting.h"

namespace Vantor3D
{
	class CJSReferenceable;
	class CJSScriptEnvironment;
	class CJSScriptingClass;

	// The class of every global object.
	extern const JSClass kJSGlobalClass;

	// What a native trampoline calls: the function, its user data and, for methods and class
	// property accessors, the class `this` must belong to.
	struct tJSNativeBinding
	{
		const ScriptFunction* pFunction;
		void* pUser;
		ReflectedClass* pThisClass; // null for namespace functions and properties
	};

	// The names of things a class keeps for the engine: its JSClass must stay at one address
	// for as long as any object of it may be finalised.
	struct tJSClassRecord
	{
		static constexpr size_t kMaximumName = 63;

		JSClass jsClass;
		char name[kMaximumName + 1];
	};

	class CJSScripting : public CScriptingVM
	{
	public:
		explicit CJSScripting(CScripting* pScripting);
		~CJSScripting() override;

		bool DefineClasses() override;
		void CollectGarbage() override;
		Strong<CScriptEnvironment> CreateEnvironment(const char* name) override;

		JSContext* GetJSContext() const { return m_pContext; }
		// The global of the compartment every class and wrapper object lives in.
		JSObject* GetHomeGlobal() const { return m_pHomeGlobal ? m_pHomeGlobal->get() : nullptr; }
		CJSScriptingClass* GetReferenceableClass() const { return m_pReferenceable.get(); }
		// The engine class of a reflected class, or null.
		CJSScriptingClass* GetClass(const ReflectedClass* pClass) const;
		const tJSNativeBinding* GetBinding(const ScriptFunction* pFunction, void* pUser, ReflectedClass* pThisClass);

		// Logs the pending exception ("%s", then "File: %s Line: %d Column: %d") and clears it.
		void HandleError();
		// Logs a value as if it had been thrown.
		void ReportValue(JS::HandleValue value);

		std::unordered_set<CJSReferenceable*>& GetLiveRecords() { return m_LiveRecords; }
		// A native object whose script object was finalised with nothing else holding it; it
		// is destroyed at the next safe point.
		void DeferDestruction(CBaseObject* pNative) { m_PendingDestruction.emplace_back(pNative); }
		// Destroys the deferred native objects that are still unclaimed.
		void DestroyPending();
		void DeferClassRecord(std::unique_ptr<tJSClassRecord> pRecord);

		// Runs promise jobs and reports rejections nobody handled; called whenever the last
		// script entry on the stack returns.
		void RunJobs();
		// Forgets the jobs and rejections of a stopped script entry: none of it runs again.
		void DropJobs();
		void EnqueueJob(JS::HandleObject job);
		void TrackRejection(JS::HandleObject promise, bool handled);

		static CJSScripting* FromContext(JSContext* pContext);

		// The first script entry of a call from native code remembers the process's size, so
		// the memory guard can tell how much the running script made it grow.
		void BeginOutermostEntry();

	private:
		class CJobQueue;

		bool Start();
		bool DefineClass(ReflectedClass* pClass);
		static void UpdateWeakPointers(JSTracer* pTracer, void* pData);
		static void CheckMemory(JSContext* pContext, JSGCStatus status, JS::GCReason reason, void* pData);
		static bool Interrupt(JSContext* pContext);
		// The watchdog's wake-up: the context runs the interrupt callback soon (any thread).
		static void RequestInterrupt(void* pContext);

		JSContext* m_pContext = nullptr;
		bool m_bStartFailed = false;
		bool m_bClassesRequested = false;
		bool m_bRunningJobs = false;
		bool m_bOverMemory = false;
		size_t m_uiResidentAtEntry = 0;
		std::unique_ptr<JS::PersistentRootedObject> m_pHomeGlobal;
		std::unique_ptr<CJSScriptingClass> m_pReferenceable;
		std::unique_ptr<CJobQueue> m_pJobQueue;
		std::deque<JS::PersistentRootedObject> m_Jobs;
		std::vector<JS::PersistentRootedObject> m_Rejections;
		std::unordered_set<CJSReferenceable*> m_LiveRecords;
		std::vector<Weak<CBaseObject>> m_PendingDestruction;
		std::map<std::tuple<const ScriptFunction*, void*, ReflectedClass*>, std::unique_ptr<tJSNativeBinding>> m_Bindings;
		// Freed only with the engine: objects of a destroyed class may be finalised any time
		// until the context goes.
		std::vector<std::unique_ptr<tJSClassRecord>> m_DeferredClasses;
	};

	// Pushes an environment for a script entry; when the last one returns, pending promise
	// jobs run.
	class CJSEntry
	{
	public:
		CJSEntry(CJSScripting* pEngine, CScriptEnvironment* pEnvironment) : m_pEngine(pEngine)
		{
			if (!m_pEngine->IsRunning())
				m_pEngine->BeginOutermostEntry();
			m_pEngine->PushEnvironment(pEnvironment);
		}
		~CJSEntry()
		{
			// Asked before the pop, which may end the stopped entry.
			bool stopped = m_pEngine->MustStop();
			m_pEngine->PopEnvironment();
			if (!m_pEngine->IsRunning())
			{
				if (stopped)
					m_pEngine->DropJobs();
				m_pEngine->RunJobs();
				m_pEngine->DestroyPending();
			}
		}
		CJSEntry(const CJSEntry&) = delete;
		CJSEntry& operator=(const CJSEntry&) = delete;

	private:
		CJSScripting* m_pEngine;
	};
}
