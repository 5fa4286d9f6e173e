#pragma once

// Local entity adoption and the fourth title's session layer seen from the bot: the client
// messages written with the server's own records, readable lines for the answers (112, 133 to
// 137, 142, 143), and a one-line form of each client message for the command line.

#include <cstdint>
#include <string>
#include <vector>

#include "BotSession.h"
#include "Engine/Mathematics/Vector.h"
#include "Server/Elements/PeerRecords.h"

namespace Vantor3D
{
	class CBotClient;
	class CBotWorld;
	struct tReceivedMessage;

	// What a bot reports of a vehicle or ped its game made on its own.
	struct tLocalEntity
	{
		int32_t m_iType = 0; // vehicle (142) or ped (30)
		tLocalEntityHead m_Head;
		int32_t m_iModel = 0;
		uint8_t m_ucCreationKind = 0;
		CVector3D m_Position;
	};

	// 111 or 116: the head, then the element's create and sync records as world's game writes
	// them. False for another type or when the bot is not connected.
	bool SendLocalEntity(CBotClient& bot, CBotWorld& world, const tLocalEntity& entity);
	// 133 (untagged) or 143 (tagged), written as given: the declared length need not match.
	bool SendSessionRelay(CBotClient& bot, const tSessionRelayRecord& record);
	// 138
	bool SendSessionState(CBotClient& bot, const tSessionStateRecord& record);
	// 139 (a request) or 152 (the bot entered a session).
	bool SendEpisode(CBotClient& bot, uint32_t id, int8_t episode);
	// 140: with no bytes and flags 0, the published block is withdrawn.
	bool SendSessionData(CBotClient& bot, const tSessionBlockRecord& block);
	// 141
	bool SendSessionQuery(CBotClient& bot, uint16_t index);

	// Each decoder reads one payload whole; false when it is short or malformed.
	bool DecodeCreationAnswer(const tPayload& payload, tCreationAnswerRecord& answer);
	// 133 or 143 as the id says.
	bool DecodeSessionRelay(uint32_t id, const tPayload& payload, tSessionRelayRecord& record);
	// 134 to 137 as the id says.
	bool DecodeSessionOrder(uint32_t id, const tPayload& payload, tSessionOrderRecord& order);
	bool DecodeSessionAnswer(const tPayload& payload, tSessionAnswerRecord& answer);
	// A readable line for 112, 133 to 137, 142 and 143; empty for other ids or undecodable
	// payloads.
	std::string DescribePeerMessage(const tReceivedMessage& message);

	// One client message as a line of words: "vehicle LOCAL TOKEN MODEL KIND X Y Z", "ped LOCAL
	// TOKEN MODEL X Y Z", "relay INDEX HEX", "tagged TAG INDEX HEX", "state EPISODE MODE",
	// "request EPISODE", "publish [HEX]", "query INDEX", "enter EPISODE". Relays declare the
	// length of their bytes.
	struct tPeerLine
	{
		uint32_t m_uiId = 0;
		tLocalEntity m_Entity;       // 111 and 116
		tSessionRelayRecord m_Relay; // 133 and 143
		tSessionStateRecord m_State; // 138
		int8_t m_cEpisode = 0;       // 139 and 152
		tSessionBlockRecord m_Block; // 140
		uint16_t m_usIndex = 0;      // 141
	};
	// False for a line that is not one of the forms above.
	bool ParsePeerLine(const std::string& text, tPeerLine& line);
	bool SendPeerLine(CBotClient& bot, CBotWorld& world, const tPeerLine& line);
}
