/*
 * Encodes and decodes, field by field through CRecordWriter and CRecordReader, the game message
 * records that clients send. Each record's Write and Read take the fields in the same order.
 * Optional fields, such as the vehicle of an enter request or the two vectors of a 147 report,
 * follow only when a leading byte selects them. Two tables drive the variable parts: the tail size
 * of each ped report, which callers look up to set a report's size before Read, and the names of
 * the fourth title's network events.
 */
#include "GameMessageRecords.h"

#include <iterator>

#include "Engine/RecordStream.h"
#include "Network/MessageIds.h"

namespace Vantor3D
{
	namespace
	{
		// Entry i names event number i, so event 3 is WEAPON_DAMAGE_EVENT. The array length is
		// kEventCount, and GetEventName bounds its index by that length.
		const char* const kDunEventNames[tDunNetworkEventRecord::kEventCount] = {
			"REQUEST_CONTROL_EVENT",
			"GIVE_CONTROL_EVENT",
			"OBJECT_ID_FREED_EVENT",
			"WEAPON_DAMAGE_EVENT",
			"REQUEST_PICKUP_EVENT",
			"GAME_CLOCK_AND_WEATHER_EVENT",
			"RESURRECT_PLAYER_EVENT",
			"RESURRECTED_LOCAL_PLAYER_EVENT",
			"GIVE_WEAPON_EVENT",
			"REMOVE_WEAPON_EVENT",
			"REMOVE_ALL_WEAPONS_EVENT",
			"VEHICLE_COMPONENT_CONTROL_EVENT",
			"REQUEST_FIRE_EVENT",
			"START_FIRE_EVENT",
			"REQUEST_EXPLOSION_EVENT",
			"START_EXPLOSION_EVENT",
			"START_PROJECTILE_EVENT",
			"SESSION_SETTINGS_CHANGED_EVENT",
			"ALTER_WANTED_LEVEL_EVENT",
			"CREATE_PICKUP_EVENT",
			"CHANGE_RADIO_STATION_EVENT",
			"UPDATE_GPS_EVENT",
			"RAGDOLL_REQUEST_EVENT",
			"MARK_AS_NO_LONGER_NEEDED_EVENT",
			"PLAYER_TAUNT_EVENT",
			"DOOR_BREAK_EVENT",
			"HOST_VARIABLES_VERIFY_EVENT",
		};

		// One ped report id and the number of bytes that follow its ped id.
		struct tReportTail
		{
			uint32_t m_uiId;
			size_t m_uiSize;
		};

		// Bytes after the ped id: 123 int32, int32, int8; 128 uint8, int32, int32; 144 and 145
		// one byte; 146 four bytes; the rest nothing.
		constexpr tReportTail kReportTails[] = {
			{CLIENT_PED_FALL, 9},
			{CLIENT_PED_JUMP, 0},
			{CLIENT_PED_CROUCH, 0},
			{CLIENT_PED_UNCROUCH, 0},
			{CLIENT_PED_REPORT_128, 9},
			{CLIENT_PED_REPORT_144, 1},
			{CLIENT_PED_REPORT_145, 1},
			{CLIENT_PED_REPORT_146, 4},
			{CLIENT_PED_REPORT_148, 0},
		};

		// Writes a 16-bit length and then the bytes, the form ReadBlock expects.
		bool WriteBlock(CRecordWriter& writer, const std::vector<uint8_t>& block)
		{
			return writer.UInt16(static_cast<uint16_t>(block.size())) && writer.Bytes(block.data(), block.size());
		}

		// A length of at most 1024, then that many bytes; the length bounds the allocation.
		bool ReadBlock(CRecordReader& reader, std::vector<uint8_t>& block)
		{
			uint16_t length;
			// The length is checked before any resize. A length of 2000 fails with nothing
			// allocated, and a length of 0 gives an empty block.
			if (!reader.UInt16(length) || length > tDunNetworkEventRecord::kMaximumBlock)
				return false;
			block.resize(length);
			return reader.Bytes(block.data(), length);
		}
	}

	bool tEnterExitRecord::Write(CRecordWriter& writer) const
	{
		// The layout is ped, request and then, only for an enter request, the vehicle. Request 2
		// with a vehicle takes 9 bytes; request 1 takes 5.
		writer.Int32(m_iPed);
		writer.UInt8(m_ucRequest);
		if (IsEnter())
			writer.Int32(m_iVehicle);
		// The writer's state after all the writes decides the result.
		return writer.IsOk();
	}

	bool tEnterExitRecord::Read(CRecordReader& reader)
	{
		if (!reader.Int32(m_iPed) || !reader.UInt8(m_ucRequest))
			return false;
		// Reset so that an exit request keeps no vehicle id from an earlier read.
		m_iVehicle = -1;
		if (IsEnter())
			return reader.Int32(m_iVehicle);
		// Once enter requests are ruled out, only 1 is valid. A request of 0 or 4 returns false
		// after the ped and request bytes have been consumed.
		return m_ucRequest == kExit;
	}

	bool tPedWastedRecord::Write(CRecordWriter& writer) const
	{
		writer.Int32(m_iPed);
		writer.Int32(m_iAttacker);
		writer.UInt8(m_ucFirst);
		return writer.UInt8(m_ucSecond);
	}

	bool tPedWastedRecord::Read(CRecordReader& reader)
	{
		reader.Int32(m_iPed);
		reader.Int32(m_iAttacker);
		reader.UInt8(m_ucFirst);
		return reader.UInt8(m_ucSecond);
	}

	bool tVehicleByteRecord::Write(CRecordWriter& writer) const
	{
		writer.Int32(m_iVehicle);
		return writer.UInt8(m_ucValue);
	}

	bool tVehicleByteRecord::Read(CRecordReader& reader)
	{
		reader.Int32(m_iVehicle);
		return reader.UInt8(m_ucValue);
	}

	bool tPedReportRecord::GetTailSize(uint32_t id, size_t& size)
	{
		// A linear search of kReportTails. CLIENT_PED_REPORT_146 gives 4; an unknown id returns
		// false and leaves size as it was.
		for (const tReportTail& tail : kReportTails)
		{
			if (tail.m_uiId == id)
			{
				size = tail.m_uiSize;
				return true;
			}
		}
		return false;
	}

	bool tPedReportRecord::Write(CRecordWriter& writer) const
	{
		writer.Int32(m_iPed);
		return writer.Bytes(m_aucTail, m_uiTailSize);
	}

	bool tPedReportRecord::Read(CRecordReader& reader)
	{
		// Keeps the read within the 9-byte array whatever size the caller set.
		if (m_uiTailSize > kMaximumTail)
			return false;
		reader.Int32(m_iPed);
		return reader.Bytes(m_aucTail, m_uiTailSize);
	}

	tPedFall tPedFall::FromReport(const tPedReportRecord& report)
	{
		tPedFall fall;
		// The wire is little-endian whatever the host's order.
		auto little = [](const uint8_t* bytes) {
			// Byte 3 is widened to unsigned before the shift by 24, because a byte of 0x80 or more
			// shifted as an int would pass its sign bit. The bytes 01 00 00 00 give 1, and FF FF
			// FF FF give -1.
			return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
		};
		// Reads bytes 0 to 8 whatever m_uiTailSize says, so it expects a full 9-byte tail.
		fall.m_iFirst = little(report.m_aucTail);
		fall.m_iSecond = little(report.m_aucTail + 4);
		fall.m_cThird = static_cast<int8_t>(report.m_aucTail[8]);
		return fall;
	}

	tPedReportRecord tPedFall::ToReport(int32_t ped) const
	{
		tPedReportRecord report;
		report.m_iPed = ped;
		report.m_uiTailSize = 9;
		// Writes the lowest byte first, mirroring FromReport; -2 becomes FE FF FF FF.
		auto little = [](uint8_t* bytes, int32_t value) {
			auto bits = static_cast<uint32_t>(value);
			for (int i = 0; i < 4; ++i)
				bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
		};
		little(report.m_aucTail, m_iFirst);
		little(report.m_aucTail + 4, m_iSecond);
		report.m_aucTail[8] = static_cast<uint8_t>(m_cThird);
		return report;
	}

	bool tPickupCollectedRecord::Write(CRecordWriter& writer) const
	{
		writer.Int32(m_iPickup);
		return writer.Int32(m_iPed);
	}

	bool tPickupCollectedRecord::Read(CRecordReader& reader)
	{
		reader.Int32(m_iPickup);
		return reader.Int32(m_iPed);
	}

	bool tPedReport147Record::IsInRange() const
	{
		// Kinds other than 1 and 2 fail before the factor is looked at.
		bool kind = m_ucKind == kFactorOnly || m_ucKind == kWithVectors;
		// Written so that a NaN factor fails.
		return kind && m_fFactor > 0.0f && m_fFactor <= kMaximumFactor;
	}

	bool tPedReport147Record::Write(CRecordWriter& writer) const
	{
		// The kind is written first because Read needs it to decide whether the vectors follow.
		writer.UInt8(m_ucKind);
		writer.Int32(m_iPed);
		if (m_ucKind == kWithVectors)
		{
			writer.Vector(m_First);
			writer.Vector(m_Second);
		}
		return writer.Float(m_fFactor);
	}

	bool tPedReport147Record::Read(CRecordReader& reader)
	{
		// The kind is checked before the ped id is read, so an unknown kind stops the read at
		// once.
		if (!reader.UInt8(m_ucKind) || (m_ucKind != kFactorOnly && m_ucKind != kWithVectors) || !reader.Int32(m_iPed))
			return false;
		if (m_ucKind == kWithVectors)
		{
			reader.Vector(m_First);
			reader.Vector(m_Second);
		}
		return reader.Float(m_fFactor);
	}

	const char* tDunNetworkEventRecord::GetEventName(uint8_t event)
	{
		// The table has 27 entries, so event 27 and event 255 both return null.
		return event < std::size(kDunEventNames) ? kDunEventNames[event] : nullptr;
	}

	bool tDunNetworkEventRecord::Write(CRecordWriter& writer) const
	{
		writer.UInt8(m_ucEvent);
		WriteBlock(writer, m_First);
		return WriteBlock(writer, m_Second);
	}

	bool tDunNetworkEventRecord::Read(CRecordReader& reader)
	{
		// The event number is checked before the blocks; because the conditions short-circuit, an
		// event of 27 or more reads no blocks.
		return reader.UInt8(m_ucEvent) && m_ucEvent < kEventCount && ReadBlock(reader, m_First) &&
			ReadBlock(reader, m_Second);
	}
}
