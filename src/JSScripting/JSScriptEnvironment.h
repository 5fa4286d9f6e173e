#pragma once

#include <jsapi.h>

#include <memory>

#include "Scripting/ScriptingVM.h"

namespace Vantor3D
{
	class CJSScripting;

	// A resource's global object, in its own compartment.
	class CJSScriptEnvironment : public CScriptEnvironment
	{
	public:
		explicit CJSScriptEnvironment(CJSScripting* pEngine);

		// Creates the global with the standard library, "console", "collectGarbage", the
		// defines and the reflected tree; false with a pending exception on failure.
		bool Initialise(const char* name);

		void Destroy() override;
		bool DoFile(Stream* pSource, const char* name) override;

		CJSScripting* GetEngine() const { return m_pEngine; }
		// Null once the environment was destroyed.
		JSObject* GetGlobal() const { return m_pGlobal ? m_pGlobal->get() : nullptr; }

	private:
		bool DefineConsole(JS::HandleObject global);
		bool DefineDefines(JS::HandleObject global);

		CJSScripting* m_pEngine;
		std::shared_ptr<const bool> m_pEngineAlive;
		std::unique_ptr<JS::PersistentRootedObject> m_pGlobal;
	};
}
