/*
 * Builds a resource's global object in a compartment of its own and runs scripts in it. Initialise
 * creates the global and ties the environment to that compartment through the compartment's
 * private pointer plus one reference. It then installs the standard classes, Reflect.parse,
 * collectGarbage, console, the integer defines and the reflected namespace tree. The new-global
 * hook fires only when all of these succeed. DoFile evaluates UTF-8 source in the global's realm
 * in strict mode. Destroy drops the root so that the global can be collected.
 */
#include "JSScripting/JSScriptEnvironment.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/GlobalObject.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/RealmOptions.h>
#include <js/SourceText.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Text.h"
#include "JSScripting/JSScripting.h"
#include "JSScripting/JSUtil.h"

namespace Vantor3D
{
	namespace
	{
		bool CollectGarbage(JSContext* pContext, unsigned argc, JS::Value* vp)
		{
			JS::CallArgs arguments = JS::CallArgsFromVp(argc, vp);
			JS_GC(pContext);
			arguments.rval().setUndefined();
			return true;
		}

		// console.log and friends log their first argument only.
		template<eLogType Level>
		bool ConsoleLog(JSContext* pContext, unsigned argc, JS::Value* vp)
		{
			JS::CallArgs arguments = JS::CallArgsFromVp(argc, vp);
			std::string text;
			// A missing argument reaches ToUTF8 as undefined.
			if (!JSUtil::ToUTF8(pContext, arguments.get(0), text))
				return false;
			// With no log context, the text is converted and then discarded.
			if (Context* pLog = GetContext())
				pLog->LogMessage(Level, "%s", text.c_str());
			arguments.rval().setUndefined();
			return true;
		}

		bool ConsoleAssert(JSContext* pContext, unsigned argc, JS::Value* vp)
		{
			JS::CallArgs arguments = JS::CallArgsFromVp(argc, vp);
			arguments.rval().setUndefined();
			// A truthy first argument returns before the message is converted.
			if (JS::ToBoolean(arguments.get(0)))
				return true;
			std::string text;
			if (!JSUtil::ToUTF8(pContext, arguments.get(1), text))
				return false;
			if (Context* pLog = GetContext())
				pLog->LogError("%s", text.c_str());
			return true;
		}

		const JSFunctionSpec kConsoleFunctions[] = {
			JS_FN("assert", ConsoleAssert, 2, 0),
			JS_FN("log", ConsoleLog<LOGTYPE_INFO>, 1, 0),
			JS_FN("info", ConsoleLog<LOGTYPE_INFO>, 1, 0),
			JS_FN("warn", ConsoleLog<LOGTYPE_WARN>, 1, 0),
			JS_FN("error", ConsoleLog<LOGTYPE_ERROR>, 1, 0),
			JS_FS_END,
		};
	}

	CJSScriptEnvironment::CJSScriptEnvironment(CJSScripting* pEngine)
		: m_pEngine(pEngine), m_pEngineAlive(pEngine->GetLifetime())
	{
	}

	bool CJSScriptEnvironment::Initialise(const char*)
	{
		JSContext* pContext = m_pEngine->GetJSContext();
		JS::RealmOptions options;
		// One compartment per environment is what lets the compartment's private pointer, and a
		// job's compartment, identify the environment.
		options.creationOptions().setNewCompartmentAndZone();
		JS::RootedObject global(pContext,
			JS_NewGlobalObject(pContext, &kJSGlobalClass, nullptr, JS::DontFireOnNewGlobalHook, options));
		if (!global)
			return false;
		m_pGlobal = std::make_unique<JS::PersistentRootedObject>(pContext, global);
		JSAutoRealm realm(pContext, global);
		// The compartment holds one reference; the engine drops it when it destroys the compartment.
		JS_SetCompartmentPrivate(JS::GetCompartment(global), this);
		// This reference pairs with the Release in the compartment-destroy callback, and it is
		// taken before any step that can fail.
		AddRef();

		if (!JS_DefineProperty(pContext, global, "global", global, 0) || !JS::InitRealmStandardClasses(pContext) ||
			!JS_InitReflectParse(pContext, global) ||
			!JS_DefineFunction(pContext, global, "collectGarbage", CollectGarbage, 0, 0) || !DefineConsole(global) ||
			!DefineDefines(global) || !JSUtil::DefineNamespace(pContext, global, m_pEngine->GetScripting()->GetGlobal()))
			return false;
		JS_FireOnNewGlobalObject(pContext, global);
		return true;
	}

	bool CJSScriptEnvironment::DefineConsole(JS::HandleObject global)
	{
		JSContext* pContext = m_pEngine->GetJSContext();
		JS::RootedObject console(pContext, JS_NewPlainObject(pContext));
		return console && JS_DefineFunctions(pContext, console, kConsoleFunctions) &&
			JS_DefineProperty(pContext, global, "console", console, 0);
	}

	bool CJSScriptEnvironment::DefineDefines(JS::HandleObject global)
	{
		CDefineHandlers* pDefines = m_pEngine->GetScripting()->GetDefines();
		if (!pDefines)
			return true;
		JSContext* pContext = m_pEngine->GetJSContext();
		// A name defined more than once (a header may repeat one) takes its last value, as in
		// the other languages: a read-only constant cannot be defined again with another.
		const std::vector<CDefineHandlers::IntDefine>& defines = pDefines->GetDefines();
		// Example: defines A=1, B=2, A=3 map A to 2 and B to 1; index 0 is skipped, then B=2 and
		// A=3 are defined.
		std::unordered_map<std::string_view, size_t> lastDefinition;
		for (size_t index = 0; index < defines.size(); ++index)
			lastDefinition[defines[index].name] = index;
		for (size_t index = 0; index < defines.size(); ++index)
		{
			const CDefineHandlers::IntDefine& define = defines[index];
			if (lastDefinition[define.name] != index)
				continue;
			// Unsigned defines use the overload of their own type; signed ones are cast to int32
			// first.
			bool defined = define.isUnsigned
				? JS_DefineProperty(pContext, global, define.name.c_str(), define.value, JSPROP_READONLY | JSPROP_PERMANENT)
				: JS_DefineProperty(pContext, global, define.name.c_str(), static_cast<int32_t>(define.value),
					  JSPROP_READONLY | JSPROP_PERMANENT);
			if (!defined)
				return false;
		}
		return true;
	}

	void CJSScriptEnvironment::Destroy()
	{
		// After this, GetGlobal returns null and DoFile returns false.
		m_pGlobal.reset();
	}

	bool CJSScriptEnvironment::DoFile(Stream* pSource, const char* name)
	{
		if (!*m_pEngineAlive || m_pEngine->MustStop())
			return false;
		JSContext* pContext = m_pEngine->GetJSContext();
		JS::RootedObject global(pContext, GetGlobal());
		if (!global)
			return false;
		CTextReader reader(pSource);
		reader.Load();
		CJSEntry entry(m_pEngine, this);
		JSAutoRealm realm(pContext, global);
		JS::CompileOptions options(pContext);
		// Every script runs in strict mode.
		options.setFileAndLine(name, 1).setForceStrictMode();
		JS::SourceText<mozilla::Utf8Unit> source;
		JS::RootedValue result(pContext);
		// Borrowed source points into the reader's buffer, so the reader must live until Evaluate
		// returns, as it does within this scope.
		if (!source.init(pContext, reader.GetText(), reader.GetTextLength(), JS::SourceOwnership::Borrowed) ||
			!JS::Evaluate(pContext, options, source, &result))
		{
			m_pEngine->HandleError();
			return false;
		}
		return true;
	}
}
