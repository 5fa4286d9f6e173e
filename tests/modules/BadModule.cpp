// Modules that go wrong at load, one per BAD_KIND: each registers something first, so the
// server must take it back.
//   1: exports no RegisterModule;
//   2: calls SetError after registering a function, a class and a define;
//   3: throws out of RegisterModule after registering a function;
//   4: registers one name twice and reports the refusal.
#include <stdexcept>

#include "ModuleInterface.h"

#ifndef BAD_KIND
#error BAD_KIND names the way the module goes wrong
#endif

#if BAD_KIND == 1
MODULE_DEFINE_NAME("bad_none")
#else

namespace
{
	bool Callable(INativeState* state, int32_t, void*)
	{
		state->ReturnStringZ("still callable");
		return true;
	}
}

#if BAD_KIND == 2
MODULE_DEFINE_NAME("bad_fails")
#elif BAD_KIND == 3
MODULE_DEFINE_NAME("bad_throws")
#else
MODULE_DEFINE_NAME("bad_twice")
#endif

MODULE_EXPORT ModuleHandle RegisterModule(ModuleNamespaceHandle, IModuleInterface* module)
{
	IScripting* scripting = nullptr;
	IReflectedNamespace* global = nullptr;
	module->SetInternalName(MODULE_NAME);
	IReflectedNamespace* ns = nullptr;
	module->GetNamespace(&ns);
	ns->RegisterFunction("callable", "", Callable, nullptr);
	module->GetScripting(&scripting);
	scripting->GetGlobal(&global);
	global->RegisterFunction(BAD_KIND == 2 ? "badFailsGlobal" : "badOtherGlobal", "", Callable, nullptr);
	global->Release();
#if BAD_KIND == 2
	IReflectedClass* pClass = nullptr;
	ns->NewClass(&pClass, "Half", nullptr);
	pClass->RegisterFunction("method", "t", Callable, nullptr);
	pClass->Release();
	IDefineHandlers* defines = nullptr;
	scripting->GetDefineHandlers(&defines);
	defines->DefineSigned("BAD_FAILS_DEFINE", 7);
	defines->Release();
	module->SetError("bad_fails gave up");
#elif BAD_KIND == 3
	scripting->Release();
	ns->Release();
	throw std::runtime_error("bad_throws gave up");
#else
	if (ns->RegisterFunction("callable", "", Callable, nullptr) == MODULE_E_REFUSED)
		module->SetError("bad_twice: the name callable was refused");
#endif
	scripting->Release();
	ns->Release();
	return nullptr;
}
#endif
