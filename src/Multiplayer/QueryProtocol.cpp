#include "Multiplayer/QueryProtocol.h"

#include <algorithm>
#include <cstring>

#include "Engine/BinaryStream.h"

namespace Vantor3D
{
	namespace
	{
		constexpr size_t kQueryMagicSize = sizeof(kQueryMagic);

		// Marker, magic and version: the start of every request and answer.
		bool WriteQueryHeader(CBinaryWriter& writer, uint8_t version)
		{
			return writer.WriteUInt8(kQueryMarkerByte) && writer.WriteUInt8(kQueryMarkerByte) &&
				writer.Write(kQueryMagic, kQueryMagicSize) && writer.WriteUInt8(version);
		}

		bool ReadQueryHeader(CBinaryReader& reader, uint8_t& version)
		{
			uint8_t header[2 + kQueryMagicSize];
			if (!reader.Read(header, sizeof(header)))
				return false;
			if (header[0] != kQueryMarkerByte || header[1] != kQueryMarkerByte)
				return false;
			if (memcmp(header + 2, kQueryMagic, kQueryMagicSize) != 0)
				return false;
			return reader.ReadUInt8(version);
		}

		size_t QueryStringSize(const std::string& text)
		{
			return 2 + std::min(text.size(), kQueryStringLimit);
		}

		// A length byte holding the text's length plus one, the text and a zero byte.
		bool WriteQueryString(CBinaryWriter& writer, const std::string& text)
		{
			size_t length = std::min(text.size(), kQueryStringLimit);
			return writer.WriteUInt8(static_cast<uint8_t>(length + 1)) && writer.Write(text.data(), length) &&
				writer.WriteUInt8(0);
		}

		bool ReadQueryString(CBinaryReader& reader, std::string& text)
		{
			uint8_t lengthPlusOne = 0;
			if (!reader.ReadUInt8(lengthPlusOne) || lengthPlusOne == 0)
				return false;
			text.resize(lengthPlusOne - 1);
			uint8_t terminator = 1;
			return reader.Read(text.data(), text.size()) && reader.ReadUInt8(terminator) && terminator == 0;
		}

		size_t PlayerEntrySize(const tQueryPlayer& player, uint8_t selector)
		{
			return ((selector & QUERYPLAYER_SLOT) ? 1 : 0) + ((selector & QUERYPLAYER_NAME) ? QueryStringSize(player.m_Name) : 0);
		}

		size_t RuleEntrySize(const tQueryRule& rule)
		{
			return QueryStringSize(rule.m_Name) + QueryStringSize(rule.m_Value);
		}

		// How many leading entries fit in the bytes left (and in one count byte).
		template<class T, class SizeOf>
		size_t CountFitting(const std::vector<T>& entries, size_t& left, SizeOf sizeOf)
		{
			size_t count = 0;
			for (const T& entry : entries)
			{
				size_t size = sizeOf(entry);
				if (count == kQueryCountLimit || size > left)
					break;
				left -= size;
				++count;
			}
			return count;
		}

		bool WriteInformation(CBinaryWriter& writer, uint8_t selector, const tQuerySnapshot& snapshot)
		{
			bool ok = writer.WriteUInt8(selector);
			if (selector & QUERYINFO_PRODUCT)
				ok = ok && WriteQueryString(writer, snapshot.m_ProductName);
			if (selector & QUERYINFO_PASSWORD)
				ok = ok && writer.WriteUInt8(snapshot.m_bPassword ? kAnswerPasswordSet : kAnswerPasswordNotSet);
			if (selector & QUERYINFO_SERVER_NAME)
				ok = ok && WriteQueryString(writer, snapshot.m_ServerName);
			if (selector & QUERYINFO_GAME_MODE)
				ok = ok && WriteQueryString(writer, snapshot.m_GameMode);
			if (selector & QUERYINFO_MAP_NAME)
				ok = ok && WriteQueryString(writer, snapshot.m_MapName);
			if (selector & QUERYINFO_PLAYERS)
				ok = ok && writer.WriteUInt8(snapshot.m_ucPlayers);
			if (selector & QUERYINFO_MAXIMUM_PLAYERS)
				ok = ok && writer.WriteUInt8(snapshot.m_ucMaximumPlayers);
			return ok;
		}

		bool ReadInformation(CBinaryReader& reader, tQueryAnswer& answer)
		{
			uint8_t selector = 0;
			if (!reader.ReadUInt8(selector))
				return false;
			answer.m_ucInformation = selector;
			bool ok = true;
			if (selector & QUERYINFO_PRODUCT)
				ok = ok && ReadQueryString(reader, answer.m_ProductName);
			if (selector & QUERYINFO_PASSWORD)
				ok = ok && reader.ReadUInt8(answer.m_ucPassword);
			if (selector & QUERYINFO_SERVER_NAME)
				ok = ok && ReadQueryString(reader, answer.m_ServerName);
			if (selector & QUERYINFO_GAME_MODE)
				ok = ok && ReadQueryString(reader, answer.m_GameMode);
			if (selector & QUERYINFO_MAP_NAME)
				ok = ok && ReadQueryString(reader, answer.m_MapName);
			if (selector & QUERYINFO_PLAYERS)
				ok = ok && reader.ReadUInt8(answer.m_ucPlayers);
			if (selector & QUERYINFO_MAXIMUM_PLAYERS)
				ok = ok && reader.ReadUInt8(answer.m_ucMaximumPlayers);
			return ok;
		}

		bool WritePlayers(CBinaryWriter& writer, uint8_t selector, size_t count, const tQuerySnapshot& snapshot)
		{
			bool ok = writer.WriteUInt8(static_cast<uint8_t>(count));
			if (count != 0)
				ok = ok && writer.WriteUInt8(selector);
			for (size_t i = 0; ok && i < count; ++i)
			{
				const tQueryPlayer& player = snapshot.m_Players[i];
				if (selector & QUERYPLAYER_SLOT)
					ok = writer.WriteUInt8(player.m_ucSlot);
				if (selector & QUERYPLAYER_NAME)
					ok = ok && WriteQueryString(writer, player.m_Name);
			}
			return ok;
		}

		bool ReadPlayers(CBinaryReader& reader, tQueryAnswer& answer)
		{
			uint8_t count = 0;
			if (!reader.ReadUInt8(count))
				return false;
			if (count == 0)
				return true;
			if (!reader.ReadUInt8(answer.m_ucPlayerSelector))
				return false;
			answer.m_Players.resize(count);
			for (tQueryPlayer& player : answer.m_Players)
			{
				if ((answer.m_ucPlayerSelector & QUERYPLAYER_SLOT) && !reader.ReadUInt8(player.m_ucSlot))
					return false;
				if ((answer.m_ucPlayerSelector & QUERYPLAYER_NAME) && !ReadQueryString(reader, player.m_Name))
					return false;
			}
			return true;
		}

		bool WriteRules(CBinaryWriter& writer, size_t count, const tQuerySnapshot& snapshot)
		{
			bool ok = writer.WriteUInt8(static_cast<uint8_t>(count));
			for (size_t i = 0; ok && i < count; ++i)
				ok = WriteQueryString(writer, snapshot.m_Rules[i].m_Name) && WriteQueryString(writer, snapshot.m_Rules[i].m_Value);
			return ok;
		}

		bool ReadRules(CBinaryReader& reader, tQueryAnswer& answer)
		{
			uint8_t count = 0;
			if (!reader.ReadUInt8(count))
				return false;
			answer.m_Rules.resize(count);
			for (tQueryRule& rule : answer.m_Rules)
			{
				if (!ReadQueryString(reader, rule.m_Name) || !ReadQueryString(reader, rule.m_Value))
					return false;
			}
			return true;
		}
	}

	bool ParseQueryRequest(const uint8_t* data, size_t length, tQueryRequest& request)
	{
		CMemoryStream stream(data, length);
		CBinaryReader reader(&stream);
		if (!ReadQueryHeader(reader, request.m_ucVersion) || request.m_ucVersion != kQueryVersion)
			return false;
		if (!reader.ReadUInt8(request.m_ucKind))
			return false;
		if (request.m_ucKind != kQueryKindInformation)
			return true;
		if (!reader.ReadUInt8(request.m_ucFlags))
			return false;
		uint8_t ignored = 0;
		if ((request.m_ucFlags & QUERYFLAG_INFORMATION) && !reader.ReadUInt8(request.m_ucInformation))
			return false;
		if ((request.m_ucFlags & QUERYFLAG_RESERVED) && !reader.ReadUInt8(ignored))
			return false;
		if (request.m_ucFlags & QUERYFLAG_PLAYERS)
		{
			if (!reader.ReadUInt8(request.m_ucPlayerSelector))
				return false;
			if ((request.m_ucPlayerSelector & QUERYPLAYER_EXTRA) && !reader.ReadUInt8(ignored))
				return false;
		}
		return true;
	}

	bool WriteQueryRequest(Stream* pStream, const tQueryRequest& request)
	{
		CBinaryWriter writer(pStream);
		bool ok = WriteQueryHeader(writer, request.m_ucVersion) && writer.WriteUInt8(request.m_ucKind);
		if (!ok || request.m_ucKind != kQueryKindInformation)
			return ok;
		ok = writer.WriteUInt8(request.m_ucFlags);
		if (request.m_ucFlags & QUERYFLAG_INFORMATION)
			ok = ok && writer.WriteUInt8(request.m_ucInformation);
		if (request.m_ucFlags & QUERYFLAG_RESERVED)
			ok = ok && writer.WriteUInt8(0);
		if (request.m_ucFlags & QUERYFLAG_PLAYERS)
		{
			ok = ok && writer.WriteUInt8(request.m_ucPlayerSelector);
			if (request.m_ucPlayerSelector & QUERYPLAYER_EXTRA)
				ok = ok && writer.WriteUInt8(0);
		}
		return ok;
	}

	void AssignQueryText(std::string& field, std::string_view text)
	{
		field.assign(text.substr(0, kQuerySnapshotTextLimit));
	}

	bool WriteQueryAnswer(Stream* pStream, const tQueryRequest& request, const tQuerySnapshot& snapshot)
	{
		CBinaryWriter writer(pStream);
		if (request.m_ucKind != kQueryKindInformation)
			return WriteQueryHeader(writer, kQueryVersion) && writer.WriteUInt8(kAnswerKindShort);

		uint8_t flags = request.m_ucFlags & QUERYFLAG_ALL;
		long start = pStream->Tell();
		bool ok = WriteQueryHeader(writer, kQueryVersion) && writer.WriteUInt8(kAnswerKindInformation) &&
			writer.WriteUInt8(snapshot.m_ucGame) && writer.WriteUInt8(flags);
		if (flags & QUERYFLAG_INFORMATION)
			ok = ok && WriteInformation(writer, request.m_ucInformation & QUERYINFO_ALL, snapshot);
		if (flags & QUERYFLAG_RESERVED)
			ok = ok && writer.WriteUInt8(0);
		if (!ok)
			return false;

		// Whatever the lists hold, the answer stays one datagram: count bytes and the
		// player selector are set aside first, then entries are taken while they fit.
		size_t used = static_cast<size_t>(pStream->Tell() - start);
		size_t left = kMaximumQueryAnswer - used - ((flags & QUERYFLAG_PLAYERS) ? 2 : 0) - ((flags & QUERYFLAG_RULES) ? 1 : 0);
		uint8_t playerSelector = request.m_ucPlayerSelector & QUERYPLAYER_ALL;
		if (flags & QUERYFLAG_PLAYERS)
		{
			size_t count = CountFitting(snapshot.m_Players, left,
				[playerSelector](const tQueryPlayer& player) { return PlayerEntrySize(player, playerSelector); });
			ok = WritePlayers(writer, playerSelector, count, snapshot);
		}
		if (ok && (flags & QUERYFLAG_RULES))
			ok = WriteRules(writer, CountFitting(snapshot.m_Rules, left, RuleEntrySize), snapshot);
		return ok;
	}

	bool ReadQueryAnswer(const uint8_t* data, size_t length, tQueryAnswer& answer)
	{
		CMemoryStream stream(data, length);
		CBinaryReader reader(&stream);
		uint8_t version = 0;
		if (!ReadQueryHeader(reader, version) || version != kQueryVersion || !reader.ReadUInt8(answer.m_ucKind))
			return false;
		if (answer.m_ucKind == kAnswerKindShort)
			return true;
		if (answer.m_ucKind != kAnswerKindInformation || !reader.ReadUInt8(answer.m_ucGame) || !reader.ReadUInt8(answer.m_ucFlags))
			return false;
		uint8_t reserved = 0;
		if ((answer.m_ucFlags & QUERYFLAG_INFORMATION) && !ReadInformation(reader, answer))
			return false;
		if ((answer.m_ucFlags & QUERYFLAG_RESERVED) && !reader.ReadUInt8(reserved))
			return false;
		if ((answer.m_ucFlags & QUERYFLAG_PLAYERS) && !ReadPlayers(reader, answer))
			return false;
		if ((answer.m_ucFlags & QUERYFLAG_RULES) && !ReadRules(reader, answer))
			return false;
		return true;
	}
}
