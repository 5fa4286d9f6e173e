/*
 * Loads each configured native module as a shared library, calls its RegisterModule with a fresh
 * module interface, and keeps a record of every library it mapped, whether or not registration
 * succeeded. Load walks the sources in order and logs a summary. LoadModule maps the library,
 * looks up its symbols and registers it, then settles the context's held registrations with
 * EndRegistration before storing the record. Unregister calls each registered module's
 * UnregisterModule at most once. The destructor runs Unregister before unmapping the libraries in
 * reverse load order, so no library is unmapped while a registered callback could still be called.
 */
#include "NativeModules.h"

#include <dlfcn.h>

#include "Engine/Context.h"
#include "Engine/NativeState.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	namespace
	{
		template<class... Args>
		void Log(eLogType type, const char* format, Args... arguments)
		{
			// Without an engine context the message is dropped.
			if (Context* pContext = GetContext())
				pContext->LogMessage(type, format, arguments...);
		}

		// RegisterModule with no exception let through: one counts as a failed registration.
		ModuleHandle CallRegister(RegisterModuleFunction registerModule, ModuleNamespaceHandle ns,
			IModuleInterface* pInterface, CModuleContext& context)
		{
			try
			{
				return registerModule(ns, pInterface);
			}
			catch (...)
			{
				// Failure is recorded on the context, not just signalled by the null return.
				// LoadModule judges success by m_bFailed alone, so a module whose RegisterModule
				// returns null normally still counts as registered.
				SetErrorText("RegisterModule threw an exception");
				context.m_bFailed = true;
				return nullptr;
			}
		}
	}

	CNativeModules::~CNativeModules()
	{
		// Modules already unregistered are skipped, so an earlier explicit Unregister leaves
		// nothing to repeat here.
		Unregister();
		for (auto it = m_Modules.rbegin(); it != m_Modules.rend(); ++it)
			dlclose(it->pLibrary);
	}

	void CNativeModules::Load(CScripting& scripting, const std::vector<const char*>& sources)
	{
		Log(LOGTYPE_INFO, "%s", "Loading modules...");
		int loaded = 0;
		int failed = 0;
		for (const char* source : sources)
		{
			if (LoadModule(scripting, source))
				++loaded;
			else
				++failed;
		}
		// For example, three sources with one failure log "2/3 Modules loaded, 1 failed" as a
		// warning.
		Log(failed == 0 ? LOGTYPE_INFO : LOGTYPE_WARN, "%i/%i Modules loaded, %i failed", loaded,
			static_cast<int>(sources.size()), failed);
	}

	bool CNativeModules::LoadModule(CScripting& scripting, const char* source)
	{
		if (!source)
		{
			Log(LOGTYPE_ERROR, "%s", "Error loading module: attribute src not defined!");
			return false;
		}
		auto fail = [source] {
			Log(LOGTYPE_ERROR, "Error loading module %s!", source);
			return false;
		};
		std::string path = std::string(source) + ".so";
		// RTLD_NOW resolves every symbol now, so a missing dependency fails here rather than at
		// the first call. RTLD_LOCAL keeps this library's symbols out of lookups for libraries
		// loaded later.
		void* pLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (!pLibrary)
		{
			Log(LOGTYPE_WARN, "Module %s failed to load!", path.c_str());
			return fail();
		}
		auto registerModule = reinterpret_cast<RegisterModuleFunction>(dlsym(pLibrary, "RegisterModule"));
		if (!registerModule)
		{
			Log(LOGTYPE_WARN, "'RegisterModule' undefined in module %s!", path.c_str());
			// Nothing of the library is used without RegisterModule, so it is unmapped at once and
			// no record is kept.
			dlclose(pLibrary);
			return fail();
		}
		tModule module;
		module.source = source;
		module.pLibrary = pLibrary;
		module.pContext = std::make_unique<CModuleContext>(scripting);
		CModuleContext& context = *module.pContext;
		ModuleNamespaceHandle ns = nullptr;
		// MODULE_NAME is read as a pointer to a string. When the symbol is absent or holds null,
		// ns stays null.
		auto* ppName = static_cast<const char* const*>(dlsym(pLibrary, "MODULE_NAME"));
		if (ppName && *ppName)
			ns = scripting.GetModuleNamespace()->AddNamespace(*ppName);

		IModuleInterface* pInterface = CreateModuleInterface(context);
		ModuleHandle handle = CallRegister(registerModule, ns, pInterface, context);
		// The interface is released as soon as RegisterModule returns. The context it refers to is
		// owned by the module record and lives on.
		pInterface->Release();
		bool registered = !context.m_bFailed;
		if (!registered)
		{
			// Nothing of a failed registration stays callable; the library stays mapped until
			// shutdown all the same, for objects it made may still reach its code.
			Log(LOGTYPE_WARN, "Module %s failed to register: %s", path.c_str(), GetErrorText());
		}
		context.EndRegistration(registered);
		module.registered = registered;
		module.handle = handle;
		if (registered)
			module.unregister = reinterpret_cast<UnregisterModuleFunction>(dlsym(pLibrary, "UnregisterModule"));
		// The record is kept even on failure, so the library stays mapped until the destructor.
		m_Modules.push_back(std::move(module));
		if (!registered)
			return fail();
		Log(LOGTYPE_INFO, "Loaded module %s", source);
		return true;
	}

	void CNativeModules::Unregister()
	{
		for (tModule& module : m_Modules)
		{
			if (!module.registered)
				continue;
			// The flag is cleared before the call, so a throwing or repeated Unregister never
			// calls the same module twice.
			module.registered = false;
			if (!module.unregister)
				continue;
			try
			{
				module.unregister(module.handle);
			}
			catch (...)
			{
				Log(LOGTYPE_ERROR, "UnregisterModule of module %s threw an exception", module.source.c_str());
			}
		}
	}

}
