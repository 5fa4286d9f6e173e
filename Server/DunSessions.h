#pragma once

#include <cstdint>

namespace Vantor3D
{
	class CNetMachines;
	class COrdexClient;
	class Stream;
	struct COrdexSettings;
	struct tSessionRelayRecord;

	namespace EventHandlers
	{
		class CEventType;
	}

	// The fourth title's own multiplayer session layer with the server in the middle: the
	// session fields of each client (138, 140, 152), the opaque data its clients exchange
	// (133 and 143, relayed only with native multiplayer on and only within one episode), the
	// query of a client's published block (141, answered with 142), and the session requests
	// (139) that scripts may take over through "OnRequestSession". Malformed and refused
	// messages are dropped without an answer.
	class CDunSessions
	{
	public:
		// pRequestSession may be null: requests then reach no script.
		CDunSessions(CNetMachines& clients, const COrdexSettings& settings, EventHandlers::CEventType* pRequestSession)
			: m_Clients(clients), m_Settings(settings), m_pRequestSession(pRequestSession)
		{
		}
		CDunSessions(const CDunSessions&) = delete;
		CDunSessions& operator=(const CDunSessions&) = delete;

		// One message from a client that passed the anticheat gate; ids of other messages are
		// left alone. False when the message is dropped and must go no further.
		bool Handle(COrdexClient* pClient, uint32_t id, Stream* pStream);

		// Sets the client's session game mode and episode and sends it the order: 135 (quick
		// match) or 136 (host a session).
		static void SendToSession(COrdexClient* pClient, uint32_t id, int32_t gameMode, int32_t episode);
		// The client takes the host's game mode and episode and is told to join it (137).
		static void JoinSession(COrdexClient* pClient, const COrdexClient* pHost);

	private:
		void Relay(COrdexClient* pSender, tSessionRelayRecord& record);
		void HandleRequest(COrdexClient* pClient, Stream* pStream);
		void HandleData(COrdexClient* pClient, Stream* pStream);
		void HandleQuery(COrdexClient* pClient, Stream* pStream);
		// The client at that index, console included; null for a free slot or beyond the table.
		COrdexClient* Find(uint16_t index) const;

		CNetMachines& m_Clients;
		const COrdexSettings& m_Settings;
		EventHandlers::CEventType* m_pRequestSession;
	};
}
