#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/DefineHandlers.h"
#include "Module/ModuleInterface.h"

namespace Vantor3D
{
	class CScripting;
	class ReflectedNamespace;

	// A native of a module as the reflection layer calls it: the module's callbacks (the
	// setter only for a property) and its user pointer.
	struct tModuleNative
	{
		struct CModuleContext* pContext;
		ModuleNative callback;
		ModuleNative setter;
		void* pUser;
	};

	// What the server keeps of one module load for as long as the library stays mapped: the
	// scripting host its interfaces reach, its namespace, the natives it registered and,
	// while RegisterModule runs, how to take every registration back should it fail.
	struct CModuleContext
	{
		explicit CModuleContext(CScripting& scripting) : m_Scripting(scripting) {}
		CModuleContext(const CModuleContext&) = delete;
		CModuleContext& operator=(const CModuleContext&) = delete;

		// Keeps the native for the library's lifetime; the reflection layer points to it.
		tModuleNative* AddNative(ModuleNative callback, ModuleNative setter, void* pUser);
		// Remembers how to take a registration back while RegisterModule runs.
		void AddUndo(std::function<void()> undo);
		// A define of the module: held back while RegisterModule runs, as defines cannot be
		// taken back.
		void Define(const char* name, bool isUnsigned, uint32_t value);
		// RegisterModule has returned: what it registered stays for good, or, when it failed,
		// is taken back, newest first. Later registrations stay at once.
		void EndRegistration(bool keep);

		CScripting& m_Scripting;
		ReflectedNamespace* m_pNamespace = nullptr;
		bool m_bRegistering = true;
		// SetError was called during RegisterModule.
		bool m_bFailed = false;

	private:
		std::vector<std::unique_ptr<tModuleNative>> m_Natives;
		std::vector<std::function<void()>> m_Undo;
		std::vector<CDefineHandlers::IntDefine> m_PendingDefines;
	};

	// The module interface of one load (count 1); the context outlives it.
	IModuleInterface* CreateModuleInterface(CModuleContext& context);
}
