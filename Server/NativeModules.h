#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ModuleInterfaceImpl.h"

namespace Vantor3D
{
	class CScripting;

	// The native modules the configuration lists: loaded before the engines build their
	// classes, unregistered once the engines are gone, unmapped last of all, when nothing the
	// modules registered can be called any more.
	class CNativeModules
	{
	public:
		CNativeModules() = default;
		CNativeModules(const CNativeModules&) = delete;
		CNativeModules& operator=(const CNativeModules&) = delete;
		// Unregisters what is still registered and closes every library, newest first.
		~CNativeModules();

		// Loads each module in order ("" for an entry without src), with the log lines of each
		// and the loaded/failed summary.
		void Load(CScripting& scripting, const std::vector<const char*>& sources);
		// Calls UnregisterModule of every registered module, in load order, once.
		void Unregister();

	private:
		struct tModule
		{
			std::string source;
			void* pLibrary = nullptr;
			// Null for a module whose registration failed: it stays mapped, unregistered.
			UnregisterModuleFunction unregister = nullptr;
			ModuleHandle handle = nullptr;
			bool registered = false;
			std::unique_ptr<CModuleContext> pContext;
		};

		// One module; false when it failed (logged).
		bool LoadModule(CScripting& scripting, const char* source);

		std::vector<tModule> m_Modules;
	};
}
