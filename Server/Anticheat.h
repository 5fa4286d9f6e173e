#pragma once

#include <cstdint>
#include <vector>

#include "OrdexSettings.h"

namespace Vantor3D
{
	class CClientSessions;
	class CNetMachine;
	class COrdexClient;
	class CServerConfiguration;
	class Stream;

	// The anticheat gate of the game server: the game files whose MD5 digests every client must
	// match (the configuration's "anticheat" list), the request a joining client gets, and the
	// check of its answer. Until a client's answer matched, the answer (149) is all it may
	// send, and afterwards never again.
	class CAnticheat
	{
	public:
		// files is the game settings' list, which this fills from the configuration.
		CAnticheat(CClientSessions& sessions, std::vector<tAnticheatFile>& files) : m_Sessions(sessions), m_Files(files) {}
		CAnticheat(const CAnticheat&) = delete;
		CAnticheat& operator=(const CAnticheat&) = delete;

		// Reads the list and digests each file; a file that cannot be read is left out.
		void ParseConfiguration(const CServerConfiguration& configuration);
		// Message 149 with the game path of every file, to a joining client.
		void SendRequest(CNetMachine* pClient);
		// False when the message goes no further: anything but the answer before the answer
		// matched, another answer after it, or an answer that does not match (its client is
		// told to go).
		bool Admits(COrdexClient* pClient, void* peer, uint32_t id, Stream* pStream);

	private:
		// False, with the client told to go, when the answer does not match the list.
		bool HandleReply(COrdexClient* pClient, void* peer, Stream* pStream);

		CClientSessions& m_Sessions;
		std::vector<tAnticheatFile>& m_Files;
	};
}
