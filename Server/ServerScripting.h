#pragma once

#include <memory>

#include "Engine/DefineHandlers.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	// The server's scripting host with its define list and its engines: Lua, JavaScript, then
	// Squirrel.
	class CServerScripting
	{
	public:
		CServerScripting();
		CServerScripting(const CServerScripting&) = delete;
		CServerScripting& operator=(const CServerScripting&) = delete;

		CScripting& GetHost() { return *m_pHost; }
		CDefineHandlers& GetDefines() { return m_Defines; }
		// Ends the engines, once every resource has stopped: what scripts still hold (a
		// resource kept by its own export, an element in a closure) is let go of while what it
		// points to still exists. Functions that native code keeps do nothing from then on.
		void ShutDownEngines();

	private:
		// Destroyed in reverse: Squirrel's instances and JavaScript's script objects go first, Lua's wrappers
		// then let go of what they hold; the engines leave the host before it goes, the host
		// before the define list it reads.
		CDefineHandlers m_Defines;
		std::unique_ptr<CScripting> m_pHost;
		std::unique_ptr<CScriptingVM> m_pLua;
		std::unique_ptr<CScriptingVM> m_pJS;
		std::unique_ptr<CScriptingVM> m_pSq;
	};
}
