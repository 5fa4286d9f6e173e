#pragma once

#include <memory>

#include "Scripting/ScriptingVM.h"

namespace Vantor3D
{
	// The Lua engine: one state for the process, one sandbox table per environment. It
	// registers with the host under kLuaEngineId.
	std::unique_ptr<CScriptingVM> CreateLuaScripting(CScripting* pScripting);
}
