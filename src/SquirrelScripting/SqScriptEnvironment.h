#pragma once

#include <memory>

#include "SquirrelScripting/SqScripting.h"

namespace Vantor3D
{
	// A resource's thread of the engine's VM, with its own root table (a whitelist of the
	// VM's) and its own constants table (the define list and the resource's own constants).
	class CSqScriptEnvironment : public CScriptEnvironment
	{
	public:
		explicit CSqScriptEnvironment(CSqScripting* pEngine);
		~CSqScriptEnvironment() override;

		// Builds the thread and its tables; false (logged) on failure.
		bool Initialise();

		// Functions made in the environment keep working; the thread goes with the last reference.
		void Destroy() override {}
		bool DoFile(Stream* pSource, const char* name) override;

		HSQUIRRELVM GetThread() const { return m_pThread; }
		CSqScripting* GetEngine() const { return m_pEngine; }
		bool IsUsable() const { return *m_pEngineAlive && m_pThread; }

		// Script code of the environment runs for the lifetime of an entry: the environment is
		// on the engine's stack and its constants table is the VM's. The table the code ran
		// with (constants it declared included) stays the environment's.
		class CEntry
		{
		public:
			explicit CEntry(CSqScriptEnvironment* pEnvironment);
			~CEntry();
			CEntry(const CEntry&) = delete;
			CEntry& operator=(const CEntry&) = delete;

		private:
			CSqScriptEnvironment* m_pEnvironment;
			tSquirrelStrongReference m_SavedConstants;
		};

	private:
		// Puts the environment's constants table in place and returns the one it replaced.
		tSquirrelStrongReference InstallConstants();
		// Keeps the table the code ran with (the constants it declared included) as the
		// environment's and puts the saved one back.
		void RestoreConstants(tSquirrelStrongReference& saved);

		CSqScripting* m_pEngine;
		std::shared_ptr<const bool> m_pEngineAlive;
		HSQUIRRELVM m_pThread = nullptr;
		tSquirrelStrongReference m_ThreadReference;
		tSquirrelStrongReference m_Constants;
	};
}
