#pragma once

// The records the record harness reads, in the order its first byte picks them: for each, a
// check (read, write, then read and write again to the same bytes) and a seed (what the
// record's writer makes of a record as a reader starts it), so that the seed writer and the
// harness agree on the order.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <vector>

#include "Engine/RecordStream.h"
#include "Server/Elements/ElementRecords.h"
#include "Server/Elements/GameMessageRecords.h"
#include "Server/Elements/PeerRecords.h"
#include "fuzz/ServerInput.h"

namespace ZelkorFuzz
{
	using namespace Vantor3D;

	// The record read from bytes and written again; false when it does not read.
	template<class Record, class... Game>
	bool Rewrite(const std::vector<uint8_t>& bytes, Record record, std::vector<uint8_t>& written, Game... game)
	{
		CMemoryStream stream(bytes.data(), bytes.size());
		if (!ReadRecord(&stream, record, game...))
			return false;
		CUnlimitedStream out;
		if (!WriteRecord(&out, record, game...))
			abort();
		written = BytesOf(out);
		return true;
	}

	// record is what a reader starts from (the fields a caller sets before reading).
	template<class Record, class... Game>
	void RoundTrip(const std::vector<uint8_t>& bytes, const Record& record, Game... game)
	{
		std::vector<uint8_t> first;
		std::vector<uint8_t> second;
		if (Rewrite(bytes, record, first, game...) && (!Rewrite(first, record, second, game...) || second != first))
			abort();
	}

	template<class Record, class... Game>
	std::vector<uint8_t> Written(const Record& record, Game... game)
	{
		CUnlimitedStream out;
		if (!WriteRecord(&out, record, game...))
			abort();
		return BytesOf(out);
	}

	inline tPedReportRecord PedReport(unsigned variant)
	{
		static const uint32_t kIds[] = {123, 124, 125, 126, 128, 144, 145, 146, 148};
		tPedReportRecord record;
		if (!tPedReportRecord::GetTailSize(kIds[variant % std::size(kIds)], record.m_uiTailSize))
			abort();
		return record;
	}

	inline tSessionOrderRecord SessionOrder(unsigned variant)
	{
		tSessionOrderRecord record;
		record.m_uiId = 134 + variant % 4;
		return record;
	}

	inline tSessionRelayRecord SessionRelay(unsigned variant)
	{
		tSessionRelayRecord record;
		record.m_bTagged = variant % 2 == 1;
		return record;
	}

	struct tRecordKind
	{
		std::function<void(const std::vector<uint8_t>& bytes, unsigned variant)> m_Check;
		std::function<std::vector<uint8_t>(unsigned variant)> m_Seed;
	};

	// A record kind whose reader starts from start(variant).
	template<class Make>
	tRecordKind Kind(Make start)
	{
		return {[start](const std::vector<uint8_t>& bytes, unsigned variant) { RoundTrip(bytes, start(variant)); },
			[start](unsigned variant) { return Written(start(variant)); }};
	}

	// A record kind read and written for a game.
	template<class Record>
	tRecordKind GameKind()
	{
		return {[](const std::vector<uint8_t>& bytes, unsigned variant) {
					RoundTrip(bytes, Record{}, ChosenGame(variant));
				},
			[](unsigned variant) { return Written(Record{}, ChosenGame(variant)); }};
	}

	template<class Record>
	tRecordKind PlainKind()
	{
		return Kind([](unsigned) { return Record{}; });
	}

	inline const std::vector<tRecordKind>& RecordKinds()
	{
		static const std::vector<tRecordKind> kinds = {
			PlainKind<tEntityCreateRecord>(),
			PlainKind<tPhysicalSyncRecord>(),
			PlainKind<tPedCreateRecord>(),
			GameKind<tPedSyncRecord>(),
			PlainKind<tPlayerSyncRecord>(),
			PlainKind<tVehicleCreateRecord>(),
			PlainKind<tVehicleDamage>(),
			GameKind<tVehicleSyncRecord>(),
			PlainKind<tTrainCreateRecord>(),
			PlainKind<tTrainSyncRecord>(),
			PlainKind<tBlipCreateRecord>(),
			PlainKind<tMarkerCreateRecord>(),
			PlainKind<tPickupCreateRecord>(),
			PlainKind<tEnterExitRecord>(),
			PlainKind<tPedWastedRecord>(),
			PlainKind<tVehicleByteRecord>(),
			Kind(PedReport),
			PlainKind<tPickupCollectedRecord>(),
			PlainKind<tPedReport147Record>(),
			PlainKind<tDunNetworkEventRecord>(),
			PlainKind<tLocalEntityHead>(),
			PlainKind<tCreationAnswerRecord>(),
			Kind(SessionRelay),
			PlainKind<tSessionStateRecord>(),
			PlainKind<tEpisodeRecord>(),
			PlainKind<tSessionBlockRecord>(),
			PlainKind<tSessionQueryRecord>(),
			PlainKind<tSessionAnswerRecord>(),
			Kind(SessionOrder),
		};
		return kinds;
	}

	// The first byte of an input: the kind and its variant.
	inline uint8_t RecordChoice(size_t kind, unsigned variant)
	{
		return static_cast<uint8_t>(kind + variant * RecordKinds().size());
	}
}
