/*
 * Sends the peer and session client messages and reads the server's answers, using the server's
 * own record types in both directions. Outgoing records go through SendRecord, and incoming
 * payloads go through DecodeWhole, which rejects any bytes left after the record. ParsePeerLine
 * turns a line of words into a tPeerLine: the first word picks the message id and the member to
 * fill. SendPeerLine dispatches on that id to the matching typed sender. DescribePeerMessage turns
 * decoded answers into one readable line.
 */
#include "BotPeerMessages.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "BotClient.h"
#include "BotElements.h"
#include "BotText.h"
#include "Engine/Hash.h"
#include "Engine/RecordStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "Server/Elements/Entity.h"

namespace Vantor3D
{
	namespace
	{
		// Wraps one record in a packet of the given id. A record that fails to write is never
		// sent.
		template<class Record>
		bool SendRecord(CBotClient& bot, uint32_t id, const Record& record)
		{
			Packet packet(id);
			return WriteRecord(&packet, record) && bot.Send(&packet);
		}

		// The record from the whole payload: nothing may be left over.
		template<class Record>
		bool DecodeWhole(const tPayload& payload, Record& record)
		{
			// The stream reads straight from the payload bytes, and the record's Read must consume
			// all of them. A record followed by extra bytes therefore fails just as a short one
			// does.
			CMemoryStream stream(payload.data(), payload.size());
			CRecordReader reader(&stream);
			return record.Read(reader) && reader.IsAtEnd();
		}

		std::string Hex(const std::vector<uint8_t>& data)
		{
			return HexDigits(data.data(), data.size(), false);
		}

		bool DescribeAnswer(const tPayload& payload, std::string& text)
		{
			tCreationAnswerRecord answer;
			if (!DecodeCreationAnswer(payload, answer))
				return false;
			// The token is cast to unsigned long long so it matches %llu whatever type uint64_t is
			// on the platform.
			AppendFormat(text, "type %u local %u token %llu element %d", answer.m_uiType, answer.m_Head.m_uiLocalId,
				static_cast<unsigned long long>(answer.m_Head.m_ulToken), answer.m_iElement);
			return true;
		}

		bool DescribeRelay(uint32_t id, const tPayload& payload, std::string& text)
		{
			tSessionRelayRecord record;
			if (!DecodeSessionRelay(id, payload, record))
				return false;
			// Untagged relays have no tag, so the tag is printed only when the record says it
			// carries one.
			if (record.m_bTagged)
				AppendFormat(text, "tag %u ", record.m_usTag);
			AppendFormat(text, "from %u length %u data %s", record.m_usIndex, record.m_usLength,
				Hex(record.m_Data).c_str());
			return true;
		}

		bool DescribeOrder(uint32_t id, const tPayload& payload, std::string& text)
		{
			tSessionOrderRecord order;
			if (!DecodeSessionOrder(id, payload, order))
				return false;
			// The id decides which fields are printed: the game mode is left out for an
			// assignment, and the host is shown only for a join. Episode and game mode are printed
			// as signed numbers.
			if (id != SERVER_SESSION_ASSIGNMENT)
				AppendFormat(text, "game mode %d ", static_cast<int32_t>(order.m_uiGameMode));
			AppendFormat(text, "episode %d", static_cast<int32_t>(order.m_uiEpisode));
			if (id == SERVER_JOIN_SESSION)
				AppendFormat(text, " host %u", order.m_uiHost);
			return true;
		}

		bool DescribeSessionAnswer(const tPayload& payload, std::string& text)
		{
			tSessionAnswerRecord answer;
			if (!DecodeSessionAnswer(payload, answer))
				return false;
			AppendFormat(text, "client %u", answer.m_usIndex);
			// An absent block is still a valid answer and still produces a description.
			if (answer.m_Block.IsPresent())
				AppendFormat(text, " data %s", Hex(answer.m_Block.m_Data).c_str());
			else
				text += " no data";
			return true;
		}

		// A whole number within [minimum, maximum].
		bool ParseNumber(const std::string& word, long long minimum, long long maximum, long long& value)
		{
			char* end = nullptr;
			// errno is cleared first because strtoll only sets it, on overflow, so a stale value
			// from earlier code would reject a good number.
			errno = 0;
			// Base 0 accepts decimal, 0x hex and leading-zero octal: "0x1F" gives 31 and "010"
			// gives 8. The empty check is needed because strtoll leaves end at the terminator of
			// an empty string. The end check rejects trailing characters, as in "12abc".
			value = strtoll(word.c_str(), &end, 0);
			return !word.empty() && *end == '\0' && errno == 0 && value >= minimum && value <= maximum;
		}

		template<class T>
		bool ParseAs(std::istringstream& words, long long minimum, long long maximum, T& value)
		{
			std::string word;
			long long number = 0;
			if (!(words >> word) || !ParseNumber(word, minimum, maximum, number))
				return false;
			// The range check has already run, so the cast to T keeps the value. Callers pass T's
			// own bounds, except INT64_MAX for the u64 token, which is the most a long long can
			// hold.
			value = static_cast<T>(number);
			return true;
		}

		bool ParseFloat(std::istringstream& words, float& value)
		{
			std::string word;
			if (!(words >> word))
				return false;
			char* end = nullptr;
			// The word is never empty here, so the end test alone rejects trailing characters.
			// Spellings that strtof itself accepts, such as "inf", pass.
			value = strtof(word.c_str(), &end);
			return *end == '\0';
		}

		// Pairs of hex digits; an absent word is no bytes.
		bool ParseHex(std::istringstream& words, std::vector<uint8_t>& data)
		{
			std::string word;
			// A missing word means no bytes, which is how "publish" with no hex produces an empty
			// block.
			if (!(words >> word))
				return true;
			if (word.size() % 2 != 0)
				return false;
			for (size_t i = 0; i < word.size(); i += 2)
			{
				long long byte = 0;
				// Each pair is parsed as hex by prefixing 0x, so "0aff" gives 10 and then 255. A
				// pair such as "zz" fails on the trailing-character check. Bytes are appended, so
				// this relies on ParsePeerLine resetting the line first.
				if (!ParseNumber("0x" + word.substr(i, 2), 0, 255, byte))
					return false;
				data.push_back(static_cast<uint8_t>(byte));
			}
			return true;
		}

		bool ParseEntity(std::istringstream& words, tLocalEntity& entity)
		{
			// Words come in the order local id, token, model. The caller sets m_iType first,
			// because only a vehicle reads a creation kind before the three coordinates.
			if (!ParseAs(words, 0, UINT32_MAX, entity.m_Head.m_uiLocalId) ||
				!ParseAs(words, 0, INT64_MAX, entity.m_Head.m_ulToken) ||
				!ParseAs(words, INT32_MIN, INT32_MAX, entity.m_iModel))
				return false;
			if (entity.m_iType == ELEMENT_VEHICLE && !ParseAs(words, 0, UINT8_MAX, entity.m_ucCreationKind))
				return false;
			return ParseFloat(words, entity.m_Position.x) && ParseFloat(words, entity.m_Position.y) &&
				ParseFloat(words, entity.m_Position.z);
		}

		bool ParseRelay(std::istringstream& words, tSessionRelayRecord& relay)
		{
			// A tagged relay reads its tag before the index, matching the form "tagged TAG INDEX
			// HEX".
			if (relay.m_bTagged && !ParseAs(words, 0, UINT16_MAX, relay.m_usTag))
				return false;
			if (!ParseAs(words, 0, UINT16_MAX, relay.m_usIndex) || !ParseHex(words, relay.m_Data) ||
				relay.m_Data.size() > UINT16_MAX)
				return false;
			// The declared length is set to the actual byte count, so every relay built from a
			// line declares the length of its own bytes.
			relay.m_usLength = static_cast<uint16_t>(relay.m_Data.size());
			return true;
		}

		bool ParseWords(const std::string& verb, std::istringstream& words, tPeerLine& line)
		{
			// Each verb sets the id first, and fills the one field that SendPeerLine reads for
			// that id.
			if (verb == "vehicle" || verb == "ped")
			{
				bool vehicle = verb == "vehicle";
				line.m_uiId = vehicle ? CLIENT_VEHICLE_CREATION_REQUEST : CLIENT_PED_CREATION_REQUEST;
				line.m_Entity.m_iType = vehicle ? ELEMENT_VEHICLE : ELEMENT_PED;
				return ParseEntity(words, line.m_Entity);
			}
			if (verb == "relay" || verb == "tagged")
			{
				line.m_Relay.m_bTagged = verb == "tagged";
				line.m_uiId = line.m_Relay.m_bTagged ? CLIENT_SESSION_TAGGED_RELAY : CLIENT_SESSION_RELAY;
				return ParseRelay(words, line.m_Relay);
			}
			if (verb == "state")
			{
				line.m_uiId = CLIENT_SESSION_STATE;
				return ParseAs(words, INT8_MIN, INT8_MAX, line.m_State.m_cEpisode) &&
					ParseAs(words, INT8_MIN, INT8_MAX, line.m_State.m_cGameMode);
			}
			if (verb == "request" || verb == "enter")
			{
				line.m_uiId = verb == "request" ? CLIENT_SESSION_REQUEST : CLIENT_SESSION_ENTER;
				return ParseAs(words, INT8_MIN, INT8_MAX, line.m_cEpisode);
			}
			if (verb == "publish")
			{
				line.m_uiId = CLIENT_SESSION_DATA;
				if (!ParseHex(words, line.m_Block.m_Data) || line.m_Block.m_Data.size() > UINT8_MAX)
					return false;
				// The flags mark the block present only when bytes were given. "publish" on its
				// own yields no bytes and flags 0.
				line.m_Block.m_ucFlags = line.m_Block.m_Data.empty() ? 0 : tSessionBlockRecord::kPresent;
				return true;
			}
			if (verb == "query")
			{
				line.m_uiId = CLIENT_SESSION_DATA_QUERY;
				return ParseAs(words, 0, UINT16_MAX, line.m_usIndex);
			}
			// An unknown verb fails and leaves the id at 0, for which SendPeerLine sends nothing.
			return false;
		}
	}

	bool SendLocalEntity(CBotClient& bot, CBotWorld& world, const tLocalEntity& entity)
	{
		// The type is checked before NewElement, so no element is made for any other type.
		if (entity.m_iType != ELEMENT_VEHICLE && entity.m_iType != ELEMENT_PED)
			return false;
		// The world builds a real element of the type, so the bytes after the head come from the
		// element's own create and sync writers rather than being written by hand.
		Strong<CNetObject> pElement = world.NewElement(entity.m_iType);
		auto* pEntity = dynamic_cast<CServerEntity*>(pElement.Get());
		// The build fails when the world's element for the type is not a CServerEntity, since only
		// entities take a model, creation kind and position here.
		if (!pEntity)
			return false;
		pEntity->SetModelIndex(entity.m_iModel);
		pEntity->SetCreationKind(entity.m_ucCreationKind);
		pEntity->SetPosition(entity.m_Position);
		Packet packet(entity.m_iType == ELEMENT_VEHICLE ? CLIENT_VEHICLE_CREATION_REQUEST : CLIENT_PED_CREATION_REQUEST);
		// Wire order is the head record, then the create record, then the sync record. Any failed
		// write stops before anything is sent.
		return WriteRecord(&packet, entity.m_Head) && pEntity->WriteCreatePacket(&packet) &&
			pEntity->WriteSyncPacket(&packet) && bot.Send(&packet);
	}

	bool SendSessionRelay(CBotClient& bot, const tSessionRelayRecord& record)
	{
		return SendRecord(bot, record.m_bTagged ? CLIENT_SESSION_TAGGED_RELAY : CLIENT_SESSION_RELAY, record);
	}

	bool SendSessionState(CBotClient& bot, const tSessionStateRecord& record)
	{
		return SendRecord(bot, CLIENT_SESSION_STATE, record);
	}

	bool SendEpisode(CBotClient& bot, uint32_t id, int8_t episode)
	{
		tEpisodeRecord record;
		record.m_cEpisode = episode;
		return SendRecord(bot, id, record);
	}

	bool SendSessionData(CBotClient& bot, const tSessionBlockRecord& block)
	{
		return SendRecord(bot, CLIENT_SESSION_DATA, block);
	}

	bool SendSessionQuery(CBotClient& bot, uint16_t index)
	{
		tSessionQueryRecord query;
		query.m_usIndex = index;
		return SendRecord(bot, CLIENT_SESSION_DATA_QUERY, query);
	}

	bool DecodeCreationAnswer(const tPayload& payload, tCreationAnswerRecord& answer)
	{
		return DecodeWhole(payload, answer);
	}

	bool DecodeSessionRelay(uint32_t id, const tPayload& payload, tSessionRelayRecord& record)
	{
		// The flag is set before decoding, so the record is already the right variant when its
		// Read runs.
		record.m_bTagged = id == SERVER_SESSION_TAGGED_RELAY;
		return DecodeWhole(payload, record);
	}

	bool DecodeSessionOrder(uint32_t id, const tPayload& payload, tSessionOrderRecord& order)
	{
		// The id is stored before decoding, so the record already knows which of the four orders
		// it holds when its Read runs.
		order.m_uiId = id;
		return DecodeWhole(payload, order);
	}

	bool DecodeSessionAnswer(const tPayload& payload, tSessionAnswerRecord& answer)
	{
		return DecodeWhole(payload, answer);
	}

	std::string DescribePeerMessage(const tReceivedMessage& message)
	{
		std::string text;
		bool described = false;
		switch (message.m_uiId)
		{
			case SERVER_CREATION_ANSWER: described = DescribeAnswer(message.m_Payload, text); break;
			case SERVER_SESSION_RELAY:
			case SERVER_SESSION_TAGGED_RELAY: described = DescribeRelay(message.m_uiId, message.m_Payload, text); break;
			case SERVER_SESSION_ASSIGNMENT:
			case SERVER_QUICK_MATCH:
			case SERVER_HOST_SESSION:
			case SERVER_JOIN_SESSION: described = DescribeOrder(message.m_uiId, message.m_Payload, text); break;
			case SERVER_SESSION_DATA_ANSWER: described = DescribeSessionAnswer(message.m_Payload, text); break;
			default: break;
		}
		// Text written before a failed decode is dropped, so the caller gets either a full line or
		// an empty string.
		return described ? text : std::string();
	}

	bool ParsePeerLine(const std::string& text, tPeerLine& line)
	{
		std::istringstream words(text);
		std::string verb;
		std::string rest;
		// The line is reset first because ParseHex appends to the byte vectors, and fields from an
		// earlier parse must not carry into this one.
		line = tPeerLine();
		// The verb must read, the remaining words must fit its form, and no word may be left over.
		// For example, "query 5" gives id CLIENT_SESSION_DATA_QUERY with index 5, while "query 5
		// 6" fails.
		return (words >> verb) && ParseWords(verb, words, line) && !(words >> rest);
	}

	bool SendPeerLine(CBotClient& bot, CBotWorld& world, const tPeerLine& line)
	{
		// Dispatches on the id that ParsePeerLine chose. A default-constructed line has id 0,
		// sends nothing and returns false.
		switch (line.m_uiId)
		{
			case CLIENT_VEHICLE_CREATION_REQUEST:
			case CLIENT_PED_CREATION_REQUEST: return SendLocalEntity(bot, world, line.m_Entity);
			case CLIENT_SESSION_RELAY:
			case CLIENT_SESSION_TAGGED_RELAY: return SendSessionRelay(bot, line.m_Relay);
			case CLIENT_SESSION_STATE: return SendSessionState(bot, line.m_State);
			case CLIENT_SESSION_REQUEST:
			case CLIENT_SESSION_ENTER: return SendEpisode(bot, line.m_uiId, line.m_cEpisode);
			case CLIENT_SESSION_DATA: return SendSessionData(bot, line.m_Block);
			case CLIENT_SESSION_DATA_QUERY: return SendSessionQuery(bot, line.m_usIndex);
			default: return false;
		}
	}
}
