#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Reflection.h"
#include "Engine/VantorReference.h"
#include "Scripting/NativeCallFrames.h"

namespace Vantor3D
{
	class CArgumentArray;
	class CNativeState;
	class CResource;
	class CReturnValue;
	class CScripting;
	class Stream;

	// One resource's isolated global scope in one script engine.
	class CScriptEnvironment : public CBaseObject
	{
	public:
		// Ends the environment: the engine lets go of its global scope. Functions made in it
		// keep working while native code holds them. The holder drops its reference after.
		virtual void Destroy() = 0;
		// Loads and runs one script; name appears in error messages. Errors are logged.
		virtual bool DoFile(Stream* pSource, const char* name) = 0;

		// The resource that created the environment (not owned), null once it is gone.
		CBaseObject* GetOwner() const { return m_pOwner; }
		CResource* GetResource() const { return m_pOwner ? m_pResource : nullptr; }
		// Set by the resource right after it creates the environment; pOwner is the resource
		// itself as a counted object, so a function that outlives its resource sees none.
		void SetOwner(CBaseObject* pOwner, CResource* pResource)
		{
			m_pOwner = pOwner;
			m_pResource = pOwner ? pResource : nullptr;
		}
		template<class TResource>
		void SetOwner(TResource* pResource)
		{
			SetOwner(pResource, pResource);
		}

		// Counter ticks (Clock) the environment's code has run, when the host measures it.
		uint64_t GetRunTime() const { return m_uiRunTime; }
		void AddRunTime(uint64_t ticks) { m_uiRunTime += ticks; }

	private:
		Weak<CBaseObject> m_pOwner;
		CResource* m_pResource = nullptr;
		uint64_t m_uiRunTime = 0;
	};

	// The resource whose script made a native call: the owner of the calling environment;
	// null from outside any resource.
	CResource* GetCallingResource(const CNativeState* pState);

	// One script engine. It registers itself with the host when created and leaves the host
	// when destroyed.
	class CScriptingVM
	{
	public:
		CScriptingVM(CScripting* pScripting, uint32_t engineId);
		virtual ~CScriptingVM();
		CScriptingVM(const CScriptingVM&) = delete;
		CScriptingVM& operator=(const CScriptingVM&) = delete;

		// Builds the engine's class object of every reflected class that has none yet.
		virtual bool DefineClasses() = 0;
		// A full collection of the engine.
		virtual void CollectGarbage() = 0;
		// A new, initialised environment for a resource, or null (the error is logged).
		virtual Strong<CScriptEnvironment> CreateEnvironment(const char* name) = 0;

		CScripting* GetScripting() const { return m_pScripting; }
		uint32_t GetId() const { return m_uiId; }
		// Calls a CFunction with the native state's arguments (user data: the CFunction); the
		// bindings use it for function values handed to scripts.
		const ScriptFunction& GetFunctionCall() const { return m_FunctionCall; }

		// The environment whose script code runs now (the innermost), or null.
		CScriptEnvironment* GetCurrentEnvironment() const
		{
			return m_EnvironmentStack.empty() ? nullptr : m_EnvironmentStack.back().Get();
		}
		bool IsRunning() const { return !m_EnvironmentStack.empty(); }
		// Script code of the environment runs from here until the pop; the host's watchdog
		// counts the entry.
		void PushEnvironment(CScriptEnvironment* pEnvironment);
		void PopEnvironment();
		// The script entry under way was stopped (it ran too long, or the server stops):
		// nothing more of it may run.
		bool MustStop() const;
		CNativeCallFrames& GetCallFrames() { return m_CallFrames; }

		// Shared with what the engine hands out (functions, environments, script values):
		// reads false once the engine has shut down, so what outlives it does nothing.
		std::shared_ptr<const bool> GetLifetime() const { return m_pAlive; }

	protected:
		// Runs every engine data destructor of this engine in the reflected tree; each engine
		// calls it before it shuts down.
		void RemoveClassData();
		// Each engine calls it once its state is gone.
		void MarkShutDown() { *m_pAlive = false; }

	private:
		CScripting* m_pScripting;
		uint32_t m_uiId;
		ScriptFunction m_FunctionCall;
		std::vector<Strong<CScriptEnvironment>> m_EnvironmentStack;
		CNativeCallFrames m_CallFrames;
		std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
	};

	// Pushes an environment on its engine's stack for the duration of a scope.
	class CEnvironmentScope
	{
	public:
		CEnvironmentScope(CScriptingVM* pVM, CScriptEnvironment* pEnvironment) : m_pVM(pVM)
		{
			m_pVM->PushEnvironment(pEnvironment);
		}
		~CEnvironmentScope() { m_pVM->PopEnvironment(); }
		CEnvironmentScope(const CEnvironmentScope&) = delete;
		CEnvironmentScope& operator=(const CEnvironmentScope&) = delete;

	private:
		CScriptingVM* m_pVM;
	};
}
