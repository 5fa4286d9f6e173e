#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Reflection.h"
#include "Scripting/ScriptTime.h"
#include "Scripting/ScriptWatchdog.h"
#include "Scripting/ScriptingVM.h"

namespace Vantor3D
{
	class CDefineHandlers;

	// Engine ids: the CRC-32 of each engine's name; resources find an engine by it.
	constexpr uint32_t kLuaEngineId = 0xEE3C71CB;          // "Lua"
	constexpr uint32_t kSpiderMonkeyEngineId = 0x071F870A; // "SpiderMonkey"
	constexpr uint32_t kSquirrelEngineId = 0xF1941F25;     // "Squirrel"

	// The scripting host: the reflected script interface, the script engines and the define
	// list every script sees.
	class CScripting : public CReflectionRoot
	{
	public:
		static constexpr size_t kMaximumVMs = 16;

		// Builds the root namespace with the "reflection" and "module" namespaces, the
		// "Function" class, the platform namespaces and the general script library. The define
		// list is borrowed and must outlive the host.
		explicit CScripting(CDefineHandlers* pDefines);
		~CScripting();
		CScripting(const CScripting&) = delete;
		CScripting& operator=(const CScripting&) = delete;

		// Engines register themselves on creation, in the order Lua, SpiderMonkey, Squirrel.
		void AddVM(uint32_t engineId, CScriptingVM* pVM);
		void RemoveVM(CScriptingVM* pVM);
		CScriptingVM* GetVM(uint32_t engineId) const;
		size_t GetVMCount() const { return m_VMCount; }
		CScriptingVM* GetVMAt(size_t index) const { return m_rgVMs[index].pVM; }

		// Every engine builds its classes, in registration order; logs "Unable to define all
		// classes" and fails when one cannot.
		bool DefineClasses();
		// A full collection of every engine, in registration order.
		void CollectGarbage();

		ReflectedNamespace* GetReflectionNamespace() const { return m_pReflectionNamespace; }
		ReflectedNamespace* GetModuleNamespace() const { return m_pModuleNamespace; }
		ReflectedClass* GetTextReaderClass() const { return m_pTextReaderClass; }
		void SetTextReaderClass(ReflectedClass* pClass) { m_pTextReaderClass = pClass; }
		CDefineHandlers* GetDefines() const { return m_pDefines; }
		// Stops script entries that run too long or while the server stops; every engine
		// marks its entries with it.
		CScriptWatchdog& GetWatchdog() { return m_Watchdog; }
		// How long each environment's code ran, when the operator's metrics ask for it.
		CScriptTime& GetScriptTime() { return m_ScriptTime; }

	private:
		struct VMEntry
		{
			uint32_t engineId;
			CScriptingVM* pVM; // not owned
		};

		size_t m_VMCount = 0;
		VMEntry m_rgVMs[kMaximumVMs] = {};
		ReflectedNamespace* m_pReflectionNamespace;
		ReflectedNamespace* m_pModuleNamespace;
		ReflectedClass* m_pTextReaderClass = nullptr;
		CDefineHandlers* m_pDefines;
		CScriptWatchdog m_Watchdog;
		CScriptTime m_ScriptTime;
	};
}
