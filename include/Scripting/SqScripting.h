#pragma once

#include <memory>

#include "Scripting/ScriptingVM.h"

namespace Vantor3D
{
	// The Squirrel engine (our own): one VM for the process, one thread with its own root and
	// constants tables per environment. It registers with the host under kSquirrelEngineId.
	std::unique_ptr<CScriptingVM> CreateSqScripting(CScripting* pScripting);
}
