/*
 * Exposes the command registry to scripts as four global functions, and each native gets the
 * CCommandHandlers object back as its user pointer from RegisterFunctions. Every native reads its
 * arguments from the native state and returns false when an argument fails its check. Otherwise it
 * pushes one boolean result. Handlers are added and removed under the calling resource, so one
 * resource's calls act on its own entries.
 */
#include "Engine/NativeState.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	namespace
	{
		CCommandHandlers* Registry(void* pUser)
		{
			return static_cast<CCommandHandlers*>(pUser);
		}

		bool NativeAddCommandHandler(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			// The function is checked only when the name passed, so a bad first argument fails
			// before argument 1 is looked at.
			CFunction* pFunction = name ? pState->CheckFunction(1) : nullptr;
			if (!pFunction)
				return false;
			bool replace = false;
			// The third argument is optional; when it is absent, replace stays false.
			if (pState->GetArgumentCount() > 2 && !pState->CheckBoolean(2, replace))
				return false;
			pState->m_RVal.AddBoolean(
				Registry(pUser)->AddScriptCommandHandler(name, GetCallingResource(pState), pFunction, replace));
			return true;
		}

		bool NativeRemoveCommandHandler(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			if (!name)
				return false;
			pState->m_RVal.AddBoolean(Registry(pUser)->RemoveCommandHandler(name, GetCallingResource(pState)));
			return true;
		}

		bool NativeHasCommandHandler(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			if (!name)
				return false;
			pState->m_RVal.AddBoolean(Registry(pUser)->HasCommandHandler(name));
			return true;
		}

		// A console line run on behalf of the calling resource: restricted commands only for a
		// privileged one.
		bool NativeConsoleCommand(CNativeState* pState, int, void* pUser)
		{
			const char* line = pState->CheckString(0);
			if (!line)
				return false;
			// Privilege comes from the calling resource, not from anything the script passes in.
			bool privileged = Registry(pUser)->IsPrivileged(GetCallingResource(pState));
			pState->m_RVal.AddBoolean(Registry(pUser)->ConsoleCommand(line, privileged));
			return true;
		}
	}

	void CCommandHandlers::RegisterFunctions(CScripting* pScripting)
	{
		ReflectedNamespace& global = pScripting->GetGlobal();
		// Each native receives this object as pUser. With the mask letters from the documentation
		// legend, 'sc|b' means string, callback and an optional bool.
		global.RegisterFunction("addCommandHandler", "sc|b", NativeAddCommandHandler, this);
		global.RegisterFunction("removeCommandHandler", "s", NativeRemoveCommandHandler, this);
		global.RegisterFunction("hasCommandHandler", "s", NativeHasCommandHandler, this);
		global.RegisterFunction("consoleCommand", "s", NativeConsoleCommand, this);
	}
}
