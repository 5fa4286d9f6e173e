/*
 * Gives scripts read-only platform facts in two namespaces, platform and sdl, both served by the
 * same three getters. The getters return a fixed platform name, a modifier state of zero and a
 * millisecond tick count.
 */
#include "Engine/Argument.h"
#include "Engine/NativeState.h"
#include "Engine/Threading.h"
#include "Scripting/ScriptLibrary.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	namespace
	{
		bool GetPlatformName(CNativeState* pState, int, void*)
		{
			pState->m_RVal.AddString("Linux");
			return true;
		}

		// No keyboard modifiers exist on a server.
		bool GetModState(CNativeState* pState, int, void*)
		{
			pState->m_RVal.AddNumber(static_cast<int32_t>(0));
			return true;
		}

		// Milliseconds since process start; wraps after about 24.8 days.
		bool GetTicks(CNativeState* pState, int, void*)
		{
			pState->m_RVal.AddNumber(static_cast<int32_t>(Clock::GetMilliseconds()));
			return true;
		}
	}

	void RegisterPlatformNamespaces(CScripting* pScripting)
	{
		ReflectedNamespace* pPlatform = pScripting->GetGlobal().AddNamespace("platform");
		// A null user pointer is passed because the getters keep no state.
		pPlatform->AddProperty(nullptr, "name", ARGUMENT_STRING, GetPlatformName, nullptr);
		pPlatform->AddProperty(nullptr, "modState", ARGUMENT_INTEGER, GetModState, nullptr);
		pPlatform->AddProperty(nullptr, "ticks", ARGUMENT_INTEGER, GetTicks, nullptr);

		// The sdl namespace repeats the same values under other names.
		ReflectedNamespace* pSdl = pScripting->GetGlobal().AddNamespace("sdl");
		pSdl->AddProperty(nullptr, "platform", ARGUMENT_STRING, GetPlatformName, nullptr);
		// Here the modifier state is a function taking no arguments, not a property, so scripts
		// call sdl.getModState().
		pSdl->RegisterFunction("getModState", "", GetModState);
		pSdl->AddProperty(nullptr, "ticks", ARGUMENT_INTEGER, GetTicks, nullptr);
	}
}
