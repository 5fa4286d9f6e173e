#pragma once

#include <cstdint>
#include <vector>

#include "Engine/VantorReference.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"

namespace Vantor3D
{
	// Where a client of the fourth title stands in that game's own session layer.
	struct tDunSession
	{
		bool m_bInSession = false; // set once the client entered a session, never cleared
		int32_t m_iGameMode = -1;
		// Two clients that are both in session exchange relay data only within one episode.
		int32_t m_iEpisode = 0;
		bool m_bDataPresent = false;
		std::vector<uint8_t> m_Data; // the published block, at most 255 bytes
	};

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

		tDunSession& GetDunSession() { return m_DunSession; }
		const tDunSession& GetDunSession() const { return m_DunSession; }

		// The elements the server adopted from this client's game, as far as they still exist.
		std::vector<Weak<CNetObject>>& GetAdoptedElements() { return m_AdoptedElements; }

	private:
		bool m_bAnticheatPassed = false;
		uint8_t m_ucCameraInterior = 0;
		bool m_bTrainers = true;
		tDunSession m_DunSession;
		std::vector<Weak<CNetObject>> m_AdoptedElements;
	};
}
