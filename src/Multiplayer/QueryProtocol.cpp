/*
 * Encodes and decodes the query protocol's datagrams: a request that names the details it wants,
 * and an answer built from a server snapshot. Every message opens with two marker bytes, the magic
 * and a version. After that comes a kind byte and, for the information kind, flag bytes whose bits
 * choose which sections follow; writers and readers take the sections in the same fixed order.
 * Strings carry a length prefix and a zero terminator. WriteQueryAnswer stays within a byte limit
 * by reserving the count bytes first, then taking leading player and rule entries while they fit.
 */
#include "Multiplayer/QueryProtocol.h"

#include <algorithm>
#include <cstring>

#include "Engine/RecordStream.h"

namespace Vantor3D
{
	namespace
	{
		constexpr size_t kQueryMagicSize = sizeof(kQueryMagic);

		// Marker, magic and version: the start of every request and answer.
		bool WriteQueryHeader(CRecordWriter& writer, uint8_t version)
		{
			return writer.UInt8(kQueryMarkerByte) && writer.UInt8(kQueryMarkerByte) &&
				writer.Bytes(kQueryMagic, kQueryMagicSize) && writer.UInt8(version);
		}

		bool ReadQueryHeader(CRecordReader& reader, uint8_t& version)
		{
			// Both marker bytes and the magic are read as one block and compared afterwards; the
			// version byte follows them.
			uint8_t header[2 + kQueryMagicSize];
			return reader.Bytes(header, sizeof(header)) &&
				reader.Check(header[0] == kQueryMarkerByte && header[1] == kQueryMarkerByte) &&
				reader.Check(memcmp(header + 2, kQueryMagic, kQueryMagicSize) == 0) && reader.UInt8(version);
		}

		size_t QueryStringSize(const std::string& text)
		{
			// Length byte, text clipped to kQueryStringLimit, and the zero byte, as
			// WriteQueryString writes them: a 5-character name costs 7 bytes.
			return 2 + std::min(text.size(), kQueryStringLimit);
		}

		// A length byte holding the text's length plus one, the text and a zero byte.
		bool WriteQueryString(CRecordWriter& writer, const std::string& text)
		{
			// Longer text is cut rather than refused; the length byte stores length + 1, so an
			// empty string writes 1 followed by 0.
			size_t length = std::min(text.size(), kQueryStringLimit);
			return writer.UInt8(static_cast<uint8_t>(length + 1)) && writer.Bytes(text.data(), length) && writer.UInt8(0);
		}

		bool ReadQueryString(CRecordReader& reader, std::string& text)
		{
			uint8_t lengthPlusOne = 0;
			// A length byte of 0 never comes from WriteQueryString and is rejected; 1 means an
			// empty string.
			if (!reader.UInt8(lengthPlusOne) || !reader.Check(lengthPlusOne != 0))
				return false;
			text.resize(lengthPlusOne - 1);
			uint8_t terminator = 1;
			// The byte after the text must be zero, otherwise the string is rejected.
			return reader.Bytes(text.data(), text.size()) && reader.UInt8(terminator) && reader.Check(terminator == 0);
		}

		size_t PlayerEntrySize(const tQueryPlayer& player, uint8_t selector)
		{
			// Only the fields the selector names cost bytes: 1 for the slot, the string size for
			// the name.
			return ((selector & QUERYPLAYER_SLOT) ? 1 : 0) +
				((selector & QUERYPLAYER_NAME) ? QueryStringSize(player.m_Name) : 0);
		}

		size_t RuleEntrySize(const tQueryRule& rule)
		{
			return QueryStringSize(rule.m_Name) + QueryStringSize(rule.m_Value);
		}

		// How many leading entries fit in the bytes left (and in one count byte).
		template<class T, class SizeOf>
		size_t CountFitting(const std::vector<T>& entries, size_t& left, SizeOf sizeOf)
		{
			// Entries are taken from the front only: the first that does not fit ends the count,
			// even if a later, smaller one would fit. left shrinks by what is taken, so a second
			// call gets only what the first left.
			size_t count = 0;
			for (const T& entry : entries)
			{
				size_t size = sizeOf(entry);
				// The count also stops at kQueryCountLimit, the most a count byte may announce.
				if (count == kQueryCountLimit || size > left)
					break;
				left -= size;
				++count;
			}
			return count;
		}

		// Each field the selector names, in bit order; the writer and the reader latch their
		// first failure, so the fields are taken as a list and the outcome is tested once.
		bool WriteInformation(CRecordWriter& writer, uint8_t selector, const tQuerySnapshot& snapshot)
		{
			// The selector goes first so the reader knows which fields follow.
			writer.UInt8(selector);
			if (selector & QUERYINFO_PRODUCT)
				WriteQueryString(writer, snapshot.m_ProductName);
			if (selector & QUERYINFO_PASSWORD)
				writer.UInt8(snapshot.m_bPassword ? kAnswerPasswordSet : kAnswerPasswordNotSet);
			if (selector & QUERYINFO_SERVER_NAME)
				WriteQueryString(writer, snapshot.m_ServerName);
			if (selector & QUERYINFO_GAME_MODE)
				WriteQueryString(writer, snapshot.m_GameMode);
			if (selector & QUERYINFO_MAP_NAME)
				WriteQueryString(writer, snapshot.m_MapName);
			if (selector & QUERYINFO_PLAYERS)
				writer.UInt8(snapshot.m_ucPlayers);
			if (selector & QUERYINFO_MAXIMUM_PLAYERS)
				writer.UInt8(snapshot.m_ucMaximumPlayers);
			return writer.IsOk();
		}

		bool ReadInformation(CRecordReader& reader, tQueryAnswer& answer)
		{
			uint8_t selector = 0;
			if (!reader.UInt8(selector))
				return false;
			// Kept so the caller can tell which fields the answer held.
			answer.m_ucInformation = selector;
			if (selector & QUERYINFO_PRODUCT)
				ReadQueryString(reader, answer.m_ProductName);
			if (selector & QUERYINFO_PASSWORD)
				reader.UInt8(answer.m_ucPassword);
			if (selector & QUERYINFO_SERVER_NAME)
				ReadQueryString(reader, answer.m_ServerName);
			if (selector & QUERYINFO_GAME_MODE)
				ReadQueryString(reader, answer.m_GameMode);
			if (selector & QUERYINFO_MAP_NAME)
				ReadQueryString(reader, answer.m_MapName);
			if (selector & QUERYINFO_PLAYERS)
				reader.UInt8(answer.m_ucPlayers);
			if (selector & QUERYINFO_MAXIMUM_PLAYERS)
				reader.UInt8(answer.m_ucMaximumPlayers);
			return reader.IsOk();
		}

		bool WritePlayers(CRecordWriter& writer, uint8_t selector, size_t count, const tQuerySnapshot& snapshot)
		{
			// With no entries the selector byte is left out; ReadPlayers returns right after a
			// zero count to match.
			writer.UInt8(static_cast<uint8_t>(count));
			if (count != 0)
				writer.UInt8(selector);
			for (size_t i = 0; writer.IsOk() && i < count; ++i)
			{
				const tQueryPlayer& player = snapshot.m_Players[i];
				if (selector & QUERYPLAYER_SLOT)
					writer.UInt8(player.m_ucSlot);
				if (selector & QUERYPLAYER_NAME)
					WriteQueryString(writer, player.m_Name);
			}
			return writer.IsOk();
		}

		bool ReadPlayers(CRecordReader& reader, tQueryAnswer& answer)
		{
			uint8_t count = 0;
			if (!reader.UInt8(count))
				return false;
			if (count == 0)
				return true;
			// The selector is present only after a nonzero count.
			if (!reader.UInt8(answer.m_ucPlayerSelector))
				return false;
			// Entries are created from the count byte before any of them is read.
			answer.m_Players.resize(count);
			for (tQueryPlayer& player : answer.m_Players)
			{
				if (answer.m_ucPlayerSelector & QUERYPLAYER_SLOT)
					reader.UInt8(player.m_ucSlot);
				if (answer.m_ucPlayerSelector & QUERYPLAYER_NAME)
					ReadQueryString(reader, player.m_Name);
				// Stops at the first failed field, leaving the remaining sized entries as they
				// are.
				if (!reader.IsOk())
					return false;
			}
			return true;
		}

		bool WriteRules(CRecordWriter& writer, size_t count, const tQuerySnapshot& snapshot)
		{
			writer.UInt8(static_cast<uint8_t>(count));
			for (size_t i = 0; writer.IsOk() && i < count; ++i)
			{
				WriteQueryString(writer, snapshot.m_Rules[i].m_Name);
				WriteQueryString(writer, snapshot.m_Rules[i].m_Value);
			}
			return writer.IsOk();
		}

		bool ReadRules(CRecordReader& reader, tQueryAnswer& answer)
		{
			uint8_t count = 0;
			if (!reader.UInt8(count))
				return false;
			// Rules have no selector: each one is a name string followed by a value string.
			answer.m_Rules.resize(count);
			for (tQueryRule& rule : answer.m_Rules)
			{
				ReadQueryString(reader, rule.m_Name);
				ReadQueryString(reader, rule.m_Value);
				if (!reader.IsOk())
					return false;
			}
			return true;
		}
	}

	bool ParseQueryRequest(const uint8_t* data, size_t length, tQueryRequest& request)
	{
		CMemoryStream stream(data, length);
		CRecordReader reader(&stream);
		// A request of another version is refused, not answered.
		if (!ReadQueryHeader(reader, request.m_ucVersion) || request.m_ucVersion != kQueryVersion)
			return false;
		if (!reader.UInt8(request.m_ucKind))
			return false;
		// Only the information kind carries flags; any other kind is complete after its kind byte
		// and is accepted.
		if (request.m_ucKind != kQueryKindInformation)
			return true;
		if (!reader.UInt8(request.m_ucFlags))
			return false;
		uint8_t ignored = 0;
		if (request.m_ucFlags & QUERYFLAG_INFORMATION)
			reader.UInt8(request.m_ucInformation);
		// The reserved section is one byte, read and dropped.
		if (request.m_ucFlags & QUERYFLAG_RESERVED)
			reader.UInt8(ignored);
		if (request.m_ucFlags & QUERYFLAG_PLAYERS)
		{
			reader.UInt8(request.m_ucPlayerSelector);
			// QUERYPLAYER_EXTRA adds one more byte after the selector, skipped the same way.
			if (request.m_ucPlayerSelector & QUERYPLAYER_EXTRA)
				reader.UInt8(ignored);
		}
		return reader.IsOk();
	}

	bool WriteQueryRequest(Stream* pStream, const tQueryRequest& request)
	{
		CRecordWriter writer(pStream);
		// Writes the layout ParseQueryRequest reads; for any kind other than information it stops
		// after the kind byte.
		if (!WriteQueryHeader(writer, request.m_ucVersion) || !writer.UInt8(request.m_ucKind) ||
			request.m_ucKind != kQueryKindInformation)
			return writer.IsOk();
		writer.UInt8(request.m_ucFlags);
		if (request.m_ucFlags & QUERYFLAG_INFORMATION)
			writer.UInt8(request.m_ucInformation);
		if (request.m_ucFlags & QUERYFLAG_RESERVED)
			writer.UInt8(0);
		if (request.m_ucFlags & QUERYFLAG_PLAYERS)
		{
			writer.UInt8(request.m_ucPlayerSelector);
			if (request.m_ucPlayerSelector & QUERYPLAYER_EXTRA)
				writer.UInt8(0);
		}
		return writer.IsOk();
	}

	void AssignQueryText(std::string& field, std::string_view text)
	{
		// Clips to kQuerySnapshotTextLimit characters; shorter text is stored whole.
		field.assign(text.substr(0, kQuerySnapshotTextLimit));
	}

	bool WriteQueryAnswer(Stream* pStream, const tQueryRequest& request, const tQuerySnapshot& snapshot, size_t limit)
	{
		// The caller's limit can shrink the answer but never raise it above kMaximumQueryAnswer.
		limit = std::min(limit, kMaximumQueryAnswer);
		CRecordWriter writer(pStream);
		if (request.m_ucKind != kQueryKindInformation)
			return WriteQueryHeader(writer, kQueryVersion) && writer.UInt8(kAnswerKindShort);

		// Unknown flag bits are dropped, so the reader is never told of sections that are not
		// written.
		uint8_t flags = request.m_ucFlags & QUERYFLAG_ALL;
		// Taken before the header, so used counts the whole answer this call writes.
		long start = pStream->Tell();
		WriteQueryHeader(writer, kQueryVersion);
		writer.UInt8(kAnswerKindInformation);
		writer.UInt8(snapshot.m_ucGame);
		writer.UInt8(flags);
		if (flags & QUERYFLAG_INFORMATION)
			WriteInformation(writer, request.m_ucInformation & QUERYINFO_ALL, snapshot);
		if (flags & QUERYFLAG_RESERVED)
			writer.UInt8(0);
		if (!writer.IsOk())
			return false;

		// Whatever the lists hold, the answer stays one datagram: count bytes and the
		// player selector are set aside first, then entries are taken while they fit.
		size_t used = static_cast<size_t>(pStream->Tell() - start) + ((flags & QUERYFLAG_PLAYERS) ? 2 : 0) +
			((flags & QUERYFLAG_RULES) ? 1 : 0);
		// Even the fixed part exceeds the limit, so there is no answer.
		if (used > limit)
			return false;
		size_t left = limit - used;
		// Masked like the flags; the same value both sizes and writes the entries.
		uint8_t playerSelector = request.m_ucPlayerSelector & QUERYPLAYER_ALL;
		if (flags & QUERYFLAG_PLAYERS)
		{
			size_t count = CountFitting(snapshot.m_Players, left,
				[playerSelector](const tQueryPlayer& player) { return PlayerEntrySize(player, playerSelector); });
			WritePlayers(writer, playerSelector, count, snapshot);
		}
		if (flags & QUERYFLAG_RULES)
			WriteRules(writer, CountFitting(snapshot.m_Rules, left, RuleEntrySize), snapshot);
		return writer.IsOk();
	}

	bool ReadQueryAnswer(const uint8_t* data, size_t length, tQueryAnswer& answer)
	{
		CMemoryStream stream(data, length);
		CRecordReader reader(&stream);
		uint8_t version = 0;
		// An answer of another version fails.
		if (!ReadQueryHeader(reader, version) || version != kQueryVersion || !reader.UInt8(answer.m_ucKind))
			return false;
		if (answer.m_ucKind == kAnswerKindShort)
			return true;
		// Only the short and information kinds are known; any other kind fails.
		if (answer.m_ucKind != kAnswerKindInformation || !reader.UInt8(answer.m_ucGame) || !reader.UInt8(answer.m_ucFlags))
			return false;
		uint8_t reserved = 0;
		// Sections are read in the writer's order; a failure latches in the reader, so the single
		// IsOk test below covers them all.
		if (answer.m_ucFlags & QUERYFLAG_INFORMATION)
			ReadInformation(reader, answer);
		if (answer.m_ucFlags & QUERYFLAG_RESERVED)
			reader.UInt8(reserved);
		if (answer.m_ucFlags & QUERYFLAG_PLAYERS)
			ReadPlayers(reader, answer);
		if (answer.m_ucFlags & QUERYFLAG_RULES)
			ReadRules(reader, answer);
		return reader.IsOk();
	}
}
