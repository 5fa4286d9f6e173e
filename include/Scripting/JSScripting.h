#pragma once

#include <memory>

#include "Scripting/ScriptingVM.h"

namespace Vantor3D
{
	// The JavaScript engine (SpiderMonkey): one context for the process, one global in its own
	// compartment per environment. It registers with the host under kSpiderMonkeyEngineId.
	// Only one may exist at a time, on the thread that runs every script.
	std::unique_ptr<CScriptingVM> CreateJSScripting(CScripting* pScripting);
}
