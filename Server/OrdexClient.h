#pragma once

#include <cstdint>

#include "Multiplayer/NetMachine.h"

namespace Vantor3D
{
	// A client of the Ordex titles: a net machine that must prove its game files first, with
	// the camera interior and trainers setting of its game.
	class COrdexClient : public CNetMachine
	{
	public:
		using CNetMachine::CNetMachine;

		// Until the client's anticheat answer matched, the answer is all it may send.
		bool HasPassedAnticheat() const { return m_bAnticheatPassed; }
		void SetAnticheatPassed() { m_bAnticheatPassed = true; }

		uint8_t GetCameraInterior() const { return m_ucCameraInterior; }
		// Keeps what the client reported of its camera; nothing is sent.
		void SetCameraInterior(uint8_t interior) { m_ucCameraInterior = interior; }
		// Moves the client's camera to the interior (message 151).
		void SendCameraInterior(uint8_t interior);

		bool HasTrainers() const { return m_bTrainers; }
		// The value the client starts with; nothing is sent.
		void InitialiseTrainers(bool trainers) { m_bTrainers = trainers; }
		// When it changes, the client is told (message 153).
		void SetTrainers(bool trainers);

	private:
		bool m_bAnticheatPassed = false;
		uint8_t m_ucCameraInterior = 0;
		bool m_bTrainers = true;
	};
}
