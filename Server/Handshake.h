#pragma once

#include <cstdint>
#include <string>

namespace Vantor3D
{
	class CBaseServer;
	class CClientSessions;
	class CNetMachine;
	class Stream;
	struct CIPAddress;
	struct tHandshakeMessage;

	// Message 1 from a peer without a client record, from the first check to the last join
	// message: ban, protocol and client version, password, name, game, duplicate names and free
	// slots, in that order; each refusal is logged and the peer told to go with its reason.
	// An accepted client gets its record in the lowest free slot, "OnPlayerJoin" and the join
	// messages, and then waits for its ready message.
	class CHandshake
	{
	public:
		CHandshake(CBaseServer& server, CClientSessions& sessions) : m_Server(server), m_Sessions(sessions) {}
		CHandshake(const CHandshake&) = delete;
		CHandshake& operator=(const CHandshake&) = delete;

		void Handle(void* peer, Stream* pStream);

	private:
		// False, with the warning logged and the reason set, when the handshake is refused.
		bool Check(const tHandshakeMessage& handshake, const std::string& address, uint32_t& reason);
		void Accept(void* peer, const CIPAddress& address, const std::string& text, const tHandshakeMessage& handshake);
		void SendConfigurationVariables(CNetMachine* pClient);
		void SendWelcome(CNetMachine* pClient);
		void SendClientList(CNetMachine* pClient);
		void SendClientAdded(CNetMachine* pNewClient);

		CBaseServer& m_Server;
		CClientSessions& m_Sessions;
	};
}
