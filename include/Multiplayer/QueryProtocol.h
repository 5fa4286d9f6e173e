#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vantor3D
{
	class Stream;

	// Server browsers ask with one datagram and get one back. Both start with the marker
	// 0xFFFF and the magic "QGP\0".
	constexpr uint8_t kQueryMarkerByte = 0xFF;
	constexpr char kQueryMagic[4] = {'Q', 'G', 'P', '\0'};
	constexpr uint8_t kQueryVersion = 1;
	constexpr uint8_t kQueryKindInformation = 1;
	constexpr uint8_t kAnswerKindInformation = 0x81;
	constexpr uint8_t kAnswerKindShort = 0x80;
	constexpr uint8_t kAnswerPasswordSet = 5;
	constexpr uint8_t kAnswerPasswordNotSet = 4;

	// Bounds of the snapshot, so its size never depends on what scripts put in the server.
	constexpr size_t kQuerySnapshotTextLimit = 255;
	constexpr size_t kQuerySnapshotEntryLimit = 256;
	// A query string carries at most 254 bytes; counts are one byte.
	constexpr size_t kQueryStringLimit = 254;
	constexpr size_t kQueryCountLimit = 255;
	// The largest payload of one IPv4 UDP datagram: an answer that would outgrow it lists
	// fewer players and rules rather than not arriving at all.
	constexpr size_t kMaximumQueryAnswer = 65507;

	enum eQueryFlags : uint8_t
	{
		QUERYFLAG_INFORMATION = 1,
		QUERYFLAG_PLAYERS = 2,
		QUERYFLAG_RESERVED = 4,
		QUERYFLAG_RULES = 8,
		QUERYFLAG_ALL = 15,
	};

	enum eQueryInformation : uint8_t
	{
		QUERYINFO_PRODUCT = 1,
		QUERYINFO_PASSWORD = 2,
		QUERYINFO_SERVER_NAME = 4,
		QUERYINFO_GAME_MODE = 8,
		QUERYINFO_MAP_NAME = 16,
		QUERYINFO_PLAYERS = 32,
		QUERYINFO_MAXIMUM_PLAYERS = 64,
		QUERYINFO_ALL = 127,
	};

	enum eQueryPlayerSelector : uint8_t
	{
		QUERYPLAYER_SLOT = 1,
		QUERYPLAYER_NAME = 2,
		QUERYPLAYER_ALL = 3,
		// One more (ignored) byte follows the selector.
		QUERYPLAYER_EXTRA = 64,
	};

	struct tQueryRequest
	{
		uint8_t m_ucVersion = kQueryVersion;
		uint8_t m_ucKind = kQueryKindInformation;
		uint8_t m_ucFlags = 0;
		uint8_t m_ucInformation = 0;
		uint8_t m_ucPlayerSelector = 0;
	};

	// The request of a whole datagram, marker included. False when it gets no answer: the
	// marker, magic or version do not match, or it ends before a field it must carry.
	bool ParseQueryRequest(const uint8_t* data, size_t length, tQueryRequest& request);
	// The request as a client sends it; the fields its kind and bits call for, nothing more.
	bool WriteQueryRequest(Stream* pStream, const tQueryRequest& request);

	struct tQueryPlayer
	{
		uint8_t m_ucSlot = 0;
		std::string m_Name;
	};

	struct tQueryRule
	{
		std::string m_Name;
		std::string m_Value;
	};

	// What answers are built from. The main thread refreshes it every frame.
	struct tQuerySnapshot
	{
		uint8_t m_ucGame = 0;
		std::string m_ProductName;
		bool m_bPassword = false;
		std::string m_ServerName;
		std::string m_GameMode;
		std::string m_MapName;
		uint8_t m_ucPlayers = 0;
		uint8_t m_ucMaximumPlayers = 0;
		std::vector<tQueryPlayer> m_Players; // the console never appears here
		std::vector<tQueryRule> m_Rules;
		// Addresses of the connected clients (IPv4, network byte order): each has shown that it
		// receives what is sent to it, so its answers are not held to the bound of unverified
		// sources.
		std::vector<uint32_t> m_ClientAddresses;
	};

	// Stores text in a snapshot field, cut to the snapshot's bound.
	void AssignQueryText(std::string& field, std::string_view text);

	// What the reader makes of an answer; fields the answer does not carry stay empty.
	struct tQueryAnswer
	{
		uint8_t m_ucKind = 0;
		uint8_t m_ucGame = 0;
		uint8_t m_ucFlags = 0;
		uint8_t m_ucInformation = 0;
		std::string m_ProductName;
		uint8_t m_ucPassword = 0;
		std::string m_ServerName;
		std::string m_GameMode;
		std::string m_MapName;
		uint8_t m_ucPlayers = 0;
		uint8_t m_ucMaximumPlayers = 0;
		uint8_t m_ucPlayerSelector = 0;
		std::vector<tQueryPlayer> m_Players;
		std::vector<tQueryRule> m_Rules;
	};

	// The answer to a parsed request, at most limit bytes (and never above kMaximumQueryAnswer):
	// the lists are cut to fit. False when not even the part before the lists fits.
	bool WriteQueryAnswer(Stream* pStream, const tQueryRequest& request, const tQuerySnapshot& snapshot,
		size_t limit = kMaximumQueryAnswer);
	// False for an answer that is cut short or malformed.
	bool ReadQueryAnswer(const uint8_t* data, size_t length, tQueryAnswer& answer);
}
