#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "PasswordVerifier.h"
#include "SessionMessages.h"
#include "Network/NetSystem.h"

namespace Vantor3D
{
	class CBaseServer;
	class CClientSessions;
	class CNetMachine;
	class Stream;

	// Message 1 from a peer without a client record, from the first check to the last join
	// message: ban, protocol and client version, password, name, game, duplicate names and free
	// slots, in that order; each refusal is logged and the peer told to go with its reason.
	// An accepted client gets its record in the lowest free slot, "OnPlayerJoin" and the join
	// messages, and then waits for its ready message.
	// The password is verified on a thread of its own; the handshake waits for the answer and
	// goes on with the checks after it on the main thread.
	class CHandshake
	{
	public:
		// Verifications one address may have running or queued on the verifier at once, and all
		// addresses together: a burst of handshakes from one address then delays only that
		// address's own, and the verifier's queue stays short. The others wait their turn here.
		static constexpr size_t kMaximumVerificationsPerAddress = 2;
		static constexpr size_t kMaximumVerificationsInFlight = 8;
		// bcrypt reads no further than the first 72 bytes of a password, so no more is kept
		// while a handshake waits.
		static constexpr size_t kVerifiedPasswordLength = 72;

		CHandshake(CBaseServer& server, CClientSessions& sessions) : m_Server(server), m_Sessions(sessions) {}
		CHandshake(const CHandshake&) = delete;
		CHandshake& operator=(const CHandshake&) = delete;

		void Handle(void* peer, Stream* pStream);
		// Goes on with the handshakes whose password has been verified and hands waiting ones
		// to the verifier.
		void Process();
		// The peer left: a handshake of its that waits for its password is forgotten.
		void Forget(void* peer);
		// Whether the peer's handshake waits for its password.
		bool IsVerifying(void* peer) const { return m_Tickets.contains(peer); }

	private:
		// A handshake whose password is being verified or waits to be.
		struct tPending
		{
			void* m_pPeer = nullptr; // null once the peer left
			CIPAddress m_Address;
			std::string m_Text;
			tHandshakeMessage m_Handshake;
			bool m_bSubmitted = false;
		};

		// False, with the warning logged and the reason set, when the handshake is refused:
		// the checks before the password, and those after it.
		bool CheckClient(const tHandshakeMessage& handshake, const std::string& address, uint32_t& reason);
		bool CheckAdmission(const tHandshakeMessage& handshake, const std::string& address, uint32_t& reason);
		// The password was accepted (or none is needed): the last checks, then the client joins.
		void Admit(void* peer, const CIPAddress& address, const std::string& text, const tHandshakeMessage& handshake);
		// "WRONG PASSWORD": logged, and the peer told to go.
		void RefusePassword(void* peer, const std::string& address);
		void Verify(void* peer, const CIPAddress& address, const std::string& text, tHandshakeMessage& handshake);
		void SubmitWaiting();
		void Accept(void* peer, const CIPAddress& address, const std::string& text, const tHandshakeMessage& handshake);
		void SendConfigurationVariables(CNetMachine* pClient);
		void SendWelcome(CNetMachine* pClient);
		void SendClientList(CNetMachine* pClient);
		void SendClientAdded(CNetMachine* pNewClient);

		CBaseServer& m_Server;
		CClientSessions& m_Sessions;
		std::unordered_map<uint64_t, tPending> m_Pending; // by ticket
		std::unordered_map<void*, uint64_t> m_Tickets;    // the ticket of each waiting peer
		std::deque<uint64_t> m_Waiting;                   // not yet submitted, in arrival order
		std::unordered_map<std::string, size_t> m_SubmittedByAddress;
		size_t m_uiSubmitted = 0;
		uint64_t m_uiNextTicket = 0;
		CPasswordVerifier m_Verifier;
		std::vector<CPasswordVerifier::tResult> m_Results;
	};
}
