#pragma once

#include <cstdint>
#include <vector>

namespace Vantor3D
{
	class CScriptEnvironment;

	// How long script code ran, per environment. Every moment counts for the innermost
	// environment that runs, across all engines, so a handler that another resource's script
	// triggered counts for its own resource. Off, it costs a branch per entry; on, a counter
	// read per entry and per exit. Main thread only.
	class CScriptTime
	{
	public:
		void SetEnabled(bool enabled) { m_bEnabled = enabled; }
		bool IsEnabled() const { return m_bEnabled; }

		// Script code of the environment starts running, and the innermost one stops.
		void Enter(CScriptEnvironment* pEnvironment);
		void Leave();

	private:
		// Charges the innermost environment with the time since the last change.
		void Charge(uint64_t now);

		bool m_bEnabled = false;
		// Borrowed: the engines hold each environment for as long as its code runs.
		std::vector<CScriptEnvironment*> m_Running;
		uint64_t m_uiSince = 0;
	};
}
