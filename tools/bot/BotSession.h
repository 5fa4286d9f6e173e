#pragma once

// The client session seen from the bot: decoders for what the server sends while a client
// joins and plays, the anticheat reply, and the join sequence that a real client goes through.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BotMessages.h"
#include "Engine/Hash.h"
#include "Multiplayer/NetMachine.h"

namespace Vantor3D
{
	class CBotClient;
	struct tReceivedMessage;

	using tPayload = std::vector<uint8_t>;

	// 2: who the client is and where its files are.
	struct tWelcome
	{
		uint32_t m_uiIndex = 0;
		uint16_t m_usHttpPort = 0;
		std::string m_HttpURL;
		uint16_t m_usSyncInterval = 0;
		uint8_t m_ucReserved = 0;
		uint8_t m_ucSyncMethod = 0;
	};

	// 6: a chat line; the colour field holds 1 for player chat.
	struct tChatLine
	{
		uint32_t m_uiColour = 0;
		std::string m_Text;
	};

	// 19: every client in the slots; 20: one new client (a list of one).
	struct tClientList
	{
		uint16_t m_usMaximumPlayers = 0; // 19 only
		std::vector<std::pair<uint32_t, tClientRecord>> m_Clients;
	};

	// 24: one data entry of one client; a type code of 0 means the key was removed.
	struct tClientData
	{
		int32_t m_iIndex = 0;
		std::string m_Key;
		Strong<CArgument> m_pValue; // null when removed
	};

	// 34: one client's flags.
	struct tClientFlags
	{
		int32_t m_iIndex = 0;
		uint8_t m_ucFlags = 0;
	};

	struct tClock
	{
		uint8_t m_ucHour = 0;
		uint8_t m_ucMinute = 0;
		uint16_t m_usMinuteFraction = 0;
	};

	struct tWeather
	{
		bool m_bForce = false;
		uint8_t m_ucWeather = 0;
	};

	// 8: one resource's client scripts (and maps) and the files clients download over HTTP.
	struct tResourceScript
	{
		uint8_t m_ucKind = 0; // 1 Lua, 2 Squirrel, 3 JavaScript, 4 map
		std::string m_Path;
		tPayload m_Data;
	};
	struct tResourceFile
	{
		std::string m_Path;
		std::string m_HashedName; // the file's name under htdocs/resources/<resource>/
		uint32_t m_uiSize = 0;
		uint32_t m_uiChecksum = 0; // CRC-32
	};
	struct tResourceInfo
	{
		std::string m_Name;
		std::vector<tResourceScript> m_Scripts;
		std::vector<tResourceFile> m_Files;
	};

	// 10: a script network event.
	struct tNetworkEvent
	{
		std::string m_Name;
		Strong<CArgumentArray> m_pArguments;
	};

	// Each decoder reads one payload whole; false when it is short or malformed.
	bool DecodeWelcome(const tPayload& payload, tWelcome& welcome);
	bool DecodeChat(const tPayload& payload, tChatLine& chat);
	bool DecodeClientList(const tPayload& payload, tClientList& list);
	bool DecodeClientAdded(const tPayload& payload, tClientList& list);
	bool DecodeClientRemoved(const tPayload& payload, uint32_t& index);
	bool DecodeClientData(const tPayload& payload, tClientData& data);
	bool DecodeClientDataCleared(const tPayload& payload, int32_t& index);
	bool DecodeClientFlags(const tPayload& payload, tClientFlags& flags);
	bool DecodeYourPlayer(const tPayload& payload, int32_t& elementId);
	// 17 (game mode) and 29 (server name).
	bool DecodeText(const tPayload& payload, std::string& text);
	// 30: the configuration variables in the order sent.
	bool DecodeConfigurationVariables(const tPayload& payload, std::vector<std::pair<std::string, std::string>>& variables);
	// 8: the number of resources announced.
	bool DecodeResourceCount(const tPayload& payload, uint32_t& count);
	// 8: every resource record.
	bool DecodeResourceInformation(const tPayload& payload, std::vector<tResourceInfo>& resources);
	// 9: the key of the stopped resource (CRC-32 of its lower-cased name).
	bool DecodeResourceStopped(const tPayload& payload, uint32_t& key);
	bool DecodeNetworkEvent(const tPayload& payload, tNetworkEvent& event);
	// 149: the game paths whose digests the server wants.
	bool DecodeAnticheatRequest(const tPayload& payload, std::vector<std::string>& gamePaths);
	bool DecodeClock(const tPayload& payload, tClock& clock);
	bool DecodeWeather(const tPayload& payload, tWeather& weather);
	// 109 (world timer) and 110 (bridge state).
	bool DecodeUInt64(const tPayload& payload, uint64_t& value);
	// 130: milliseconds per game minute.
	bool DecodeMinuteDuration(const tPayload& payload, uint32_t& milliseconds);

	// A readable line for a session message; empty for other ids or undecodable payloads.
	std::string DescribeSessionMessage(const tReceivedMessage& message);

	// 149: the digests of the anticheat files, in the order the server listed their paths.
	bool SendAnticheatReply(CBotClient& bot, const std::vector<CMD5Hash::Digest>& digests);

	// What a bot says and proves when it joins.
	struct tJoinRequest
	{
		tHandshake m_Handshake;
		std::vector<CMD5Hash::Digest> m_Digests;
	};

	// The whole join of one bot, driven by what it receives: handshake once connected, the
	// anticheat reply to 149, ready after the client list (19), joined at 14. Many bots can
	// join at once, each with its own sequence, stepped after every update.
	class CBotJoin
	{
	public:
		enum eStage
		{
			STAGE_CONNECTING,
			STAGE_HANDSHAKE_SENT,
			STAGE_ANTICHEAT_SENT,
			STAGE_READY_SENT,
			STAGE_JOINED,
			STAGE_FAILED, // disconnected, or a message could not be sent
		};

		CBotJoin(CBotClient& bot, tJoinRequest request) : m_Bot(bot), m_Request(std::move(request)) {}

		// Acts on the messages the bot received since the last step.
		void Step();
		eStage GetStage() const { return m_eStage; }
		bool IsFinished() const { return m_eStage == STAGE_JOINED || m_eStage == STAGE_FAILED; }

	private:
		void Act(const tReceivedMessage& message);

		CBotClient& m_Bot;
		tJoinRequest m_Request;
		eStage m_eStage = STAGE_CONNECTING;
		size_t m_uiSeen = 0; // messages of the bot's log already acted on
	};

	// Connects one bot and runs its whole join; true once the server sent join complete.
	bool JoinServer(CBotClient& bot, const char* host, uint16_t port, const tJoinRequest& request,
		std::chrono::milliseconds timeout);
}
