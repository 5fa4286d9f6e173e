#pragma once

#include "Multiplayer/NetMachine.h"

namespace Vantor3D
{
	// A client of the Ordex titles: a net machine that must prove its game files first.
	class COrdexClient : public CNetMachine
	{
	public:
		using CNetMachine::CNetMachine;

		// Until the client's anticheat answer matched, the answer is all it may send.
		bool HasPassedAnticheat() const { return m_bAnticheatPassed; }
		void SetAnticheatPassed() { m_bAnticheatPassed = true; }

		// The interior the client's camera is in, as the client last reported it.
		uint8_t GetCameraInterior() const { return m_ucCameraInterior; }
		void SetCameraInterior(uint8_t interior) { m_ucCameraInterior = interior; }

	private:
		bool m_bAnticheatPassed = false;
		uint8_t m_ucCameraInterior = 0;
	};
}
