#pragma once

// The game messages clients send about peds, vehicles and pickups, field by field, with their
// writers beside their readers so that the server, the bot and the tests agree on them. Most
// go back out unchanged to the other clients, so the same records decode the relays. Readers
// take bytes from outside: they fail on a message cut short and never allocate from a length.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Mathematics/Vector.h"

namespace Vantor3D
{
	class CRecordReader;
	class CRecordWriter;

	// 106: a ped asks to leave its vehicle, or to get into one (both ways).
	struct tEnterExitRecord
	{
		static constexpr uint8_t kExit = 1;
		static constexpr uint8_t kEnter = 2;      // the client reports 1 to scripts
		static constexpr uint8_t kEnterOther = 3; // reported as 0

		int32_t m_iPed = -1;
		uint8_t m_ucRequest = kExit;
		int32_t m_iVehicle = -1; // only with a request to enter

		bool IsEnter() const { return m_ucRequest == kEnter || m_ucRequest == kEnterOther; }
		// The vehicle id follows exactly when the request is to enter.
		bool Write(CRecordWriter& writer) const;
		// False for a request other than 1, 2 or 3.
		bool Read(CRecordReader& reader);
	};

	// 107: the ped was wasted; the two bytes are the client's.
	struct tPedWastedRecord
	{
		int32_t m_iPed = -1;
		int32_t m_iAttacker = -1;
		uint8_t m_ucFirst = 0;
		uint8_t m_ucSecond = 0;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// 120 and 121: one byte about a vehicle (both ways).
	struct tVehicleByteRecord
	{
		int32_t m_iVehicle = -1;
		uint8_t m_ucValue = 0;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// 123 to 126, 128, 144 to 146 and 148: a ped id and a fixed number of bytes whose meaning
	// lies with the clients; the server relays them as they came (both ways).
	struct tPedReportRecord
	{
		static constexpr size_t kMaximumTail = 9;

		int32_t m_iPed = -1;
		uint8_t m_aucTail[kMaximumTail] = {};
		size_t m_uiTailSize = 0;

		// How many bytes follow the ped id in the report with that id; false for other ids.
		static bool GetTailSize(uint32_t id, size_t& size);

		bool Write(CRecordWriter& writer) const;
		// Reads the ped id and the tail of the size already set.
		bool Read(CRecordReader& reader);
	};

	// The tail of 123: two numbers and a signed byte the clients exchange when a ped falls.
	struct tPedFall
	{
		int32_t m_iFirst = 0;
		int32_t m_iSecond = 0;
		int8_t m_cThird = 0;

		// From the tail of a 123 report.
		static tPedFall FromReport(const tPedReportRecord& report);
		// A 123 report of this fall.
		tPedReportRecord ToReport(int32_t ped) const;
	};

	// 132: the ped collected the pickup.
	struct tPickupCollectedRecord
	{
		int32_t m_iPickup = -1;
		int32_t m_iPed = -1;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// 147: a ped report of one of two kinds, each ending with a factor (both ways).
	struct tPedReport147Record
	{
		static constexpr uint8_t kFactorOnly = 1;
		static constexpr uint8_t kWithVectors = 2;
		// The factor must lie in (0, kMaximumFactor].
		static constexpr float kMaximumFactor = 2.0f;

		uint8_t m_ucKind = kFactorOnly;
		int32_t m_iPed = -1;
		CVector3D m_First;  // kind 2 only
		CVector3D m_Second; // kind 2 only
		float m_fFactor = 0.0f;

		// Kind 1 or 2 with a factor above 0 and at most 2 (never NaN).
		bool IsInRange() const;
		bool Write(CRecordWriter& writer) const;
		// False for a kind other than 1 or 2; the factor's range is the caller's to check.
		bool Read(CRecordReader& reader);
	};

	// 154: a network event of the fourth title's own: its number and two blocks of bytes.
	struct tDunNetworkEventRecord
	{
		static constexpr uint8_t kEventCount = 27;
		static constexpr uint16_t kMaximumBlock = 1024;

		uint8_t m_ucEvent = 0;
		std::vector<uint8_t> m_First;
		std::vector<uint8_t> m_Second;

		// The name of an event number below kEventCount; null for others.
		static const char* GetEventName(uint8_t event);

		bool Write(CRecordWriter& writer) const;
		// False for an event number of 27 or more, a block longer than 1024 bytes, or a
		// block cut short; nothing is allocated before the block's bytes are known to be there.
		bool Read(CRecordReader& reader);
	};
}
