/*
 * Dispatches the fourth title's session messages: each handler reads one record, updates the
 * session fields the client carries, and then answers, relays to another client or stays silent.
 * Relay, data and query handling run only with native multiplayer on. A session request goes first
 * to the optional script event, then to either a quick match or a plain episode assignment. The
 * static senders set the client's fields before sending, so later relays and queries see the new
 * episode.
 */
#include "DunSessions.h"

#include "OrdexClient.h"
#include "OrdexSettings.h"
#include "Elements/PeerRecords.h"
#include "Engine/Argument.h"
#include "Engine/RecordStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "Scripting/EventHandlers.h"

namespace Vantor3D
{
	namespace
	{
		// The session orders go reliably on channel 0 as every other game message.
		template<class Record>
		void SendRecord(COrdexClient* pClient, uint32_t id, const Record& record)
		{
			Packet packet(id);
			if (WriteRecord(&packet, record))
				pClient->SendPacket(&packet);
		}

		// Both in session within different episodes: the two sessions are apart.
		bool AreApart(const tDunSession& first, const tDunSession& second)
		{
			// A side that is out of session never counts as apart, so relays still reach clients
			// that have not entered an episode.
			return first.m_bInSession && second.m_bInSession && first.m_iEpisode != second.m_iEpisode;
		}
	}

	bool CDunSessions::Handle(COrdexClient* pClient, uint32_t id, Stream* pStream)
	{
		tDunSession& session = pClient->GetDunSession();
		switch (id)
		{
			case CLIENT_SESSION_RELAY:
			case CLIENT_SESSION_TAGGED_RELAY:
			{
				tSessionRelayRecord record;
				// The tag is set from the message id before the read, and it later picks which of
				// the two relay ids goes out.
				record.m_bTagged = id == CLIENT_SESSION_TAGGED_RELAY;
				if (m_Settings.m_bNativeMultiplayer && ReadRecord(pStream, record))
					Relay(pClient, record);
				return true;
			}
			case CLIENT_SESSION_STATE:
			{
				tSessionStateRecord record;
				if (ReadRecord(pStream, record))
				{
					session.m_iEpisode = record.m_cEpisode;
					session.m_iGameMode = record.m_cGameMode;
				}
				return true;
			}
			case CLIENT_SESSION_REQUEST: HandleRequest(pClient, pStream); return true;
			case CLIENT_SESSION_DATA: HandleData(pClient, pStream); return true;
			case CLIENT_SESSION_DATA_QUERY: HandleQuery(pClient, pStream); return true;
			case CLIENT_SESSION_ENTER:
			{
				tEpisodeRecord record;
				// Only a malformed enter message makes Handle return false; every other id,
				// malformed or unknown, reports true.
				if (!ReadRecord(pStream, record))
					return false;
				session.m_bInSession = true;
				session.m_iEpisode = record.m_cEpisode;
				return true;
			}
			default: return true;
		}
	}

	COrdexClient* CDunSessions::Find(uint16_t index) const
	{
		// dynamic_cast yields null both for an empty entry and for one that is not an Ordex
		// client.
		return dynamic_cast<COrdexClient*>(m_Clients.Get(index));
	}

	void CDunSessions::Relay(COrdexClient* pSender, tSessionRelayRecord& record)
	{
		COrdexClient* pTarget = Find(record.m_usIndex);
		// The console has no peer, and a client needs no server to talk to itself.
		if (!record.HasRelayableLength() || !pTarget || pTarget == pSender || pTarget->IsConsole() ||
			AreApart(pSender->GetDunSession(), pTarget->GetDunSession()))
			return;
		// The index is rewritten from the target to the sender, so the receiver learns who sent
		// the data.
		record.m_usIndex = static_cast<uint16_t>(pSender->GetIndex());
		// Relayed ids are the same both ways.
		Packet packet(record.m_bTagged ? SERVER_SESSION_TAGGED_RELAY : SERVER_SESSION_RELAY);
		// Sent at low priority and unsequenced on the relay channel, unlike the orders, which go
		// through SendRecord.
		if (WriteRecord(&packet, record))
			pTarget->SendPacket(&packet, PACKETPRIORITY_LOW, PACKETFLAG_UNSEQUENCED, kSessionRelayChannel);
	}

	void CDunSessions::HandleRequest(COrdexClient* pClient, Stream* pStream)
	{
		tEpisodeRecord request;
		if (!ReadRecord(pStream, request))
			return;
		// A handler may send the client away; its record must outlive the trigger.
		Strong<COrdexClient> pKeep(pClient);
		if (m_pRequestSession)
		{
			CArgumentArray arguments(2);
			arguments.AddObject(pClient);
			arguments.AddNumber(int32_t{request.m_cEpisode});
			bool prevented = false;
			// A handler that sets prevented takes the request over: neither a quick match nor an
			// assignment is sent.
			m_pRequestSession->Trigger(arguments, prevented);
			if (prevented)
				return;
		}
		// Example: a configured episode of 2 overrides a requested 5; with -1 configured, the
		// requested 5 is used.
		int32_t episode = m_Settings.m_iDunEpisode != -1 ? m_Settings.m_iDunEpisode : request.m_cEpisode;
		// A configured game mode forces a quick match only with native multiplayer on; otherwise
		// the client just gets its episode.
		if (m_Settings.m_iDunGameMode != -1 && m_Settings.m_bNativeMultiplayer)
		{
			SendToSession(pClient, SERVER_QUICK_MATCH, m_Settings.m_iDunGameMode, episode);
			return;
		}
		tDunSession& session = pClient->GetDunSession();
		// The game mode is reset to -1, since an assignment carries an episode and no game mode.
		session.m_iGameMode = -1;
		session.m_iEpisode = episode;
		tSessionOrderRecord order;
		order.m_uiId = SERVER_SESSION_ASSIGNMENT;
		order.m_uiEpisode = static_cast<uint32_t>(episode);
		SendRecord(pClient, order.m_uiId, order);
	}

	void CDunSessions::HandleData(COrdexClient* pClient, Stream* pStream)
	{
		tSessionBlockRecord block;
		if (!m_Settings.m_bNativeMultiplayer || !ReadRecord(pStream, block))
			return;
		tDunSession& session = pClient->GetDunSession();
		// A block without the present flag clears the published state, though its data is still
		// stored.
		session.m_bDataPresent = block.IsPresent();
		session.m_Data = std::move(block.m_Data);
	}

	void CDunSessions::HandleQuery(COrdexClient* pClient, Stream* pStream)
	{
		tSessionQueryRecord query;
		if (!m_Settings.m_bNativeMultiplayer || !ReadRecord(pStream, query))
			return;
		const COrdexClient* pQueried = Find(query.m_usIndex);
		if (!pQueried)
			return;
		const tDunSession& session = pQueried->GetDunSession();
		tSessionAnswerRecord answer;
		answer.m_usIndex = query.m_usIndex;
		// The queried index is echoed so the asker can match the answer; the data is copied only
		// when present.
		answer.m_Block.m_ucFlags = session.m_bDataPresent ? tSessionBlockRecord::kPresent : 0;
		if (session.m_bDataPresent)
			answer.m_Block.m_Data = session.m_Data;
		SendRecord(pClient, SERVER_SESSION_DATA_ANSWER, answer);
	}

	void CDunSessions::SendToSession(COrdexClient* pClient, uint32_t id, int32_t gameMode, int32_t episode)
	{
		tDunSession& session = pClient->GetDunSession();
		session.m_iGameMode = gameMode;
		session.m_iEpisode = episode;
		tSessionOrderRecord order;
		order.m_uiId = id;
		order.m_uiGameMode = static_cast<uint32_t>(gameMode);
		// Negative values such as -1 go out as their unsigned wrap, 4294967295.
		order.m_uiEpisode = static_cast<uint32_t>(episode);
		SendRecord(pClient, id, order);
	}

	void CDunSessions::JoinSession(COrdexClient* pClient, const COrdexClient* pHost)
	{
		tDunSession& session = pClient->GetDunSession();
		// Copying the host's fields gives both clients the same episode, which is what AreApart
		// compares.
		session.m_iGameMode = pHost->GetDunSession().m_iGameMode;
		session.m_iEpisode = pHost->GetDunSession().m_iEpisode;
		tSessionOrderRecord order;
		order.m_uiId = SERVER_JOIN_SESSION;
		order.m_uiGameMode = static_cast<uint32_t>(session.m_iGameMode);
		order.m_uiEpisode = static_cast<uint32_t>(session.m_iEpisode);
		order.m_uiHost = static_cast<uint32_t>(pHost->GetIndex());
		SendRecord(pClient, order.m_uiId, order);
	}
}
