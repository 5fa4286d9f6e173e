#pragma once

// The create and sync records of the element kinds, field by field, apart from the element
// classes so that the server, the bot and the tests read and write them the same way. Each
// record follows the head its base writes; fields follow each other with no gaps. Readers
// take bytes from outside: they fail on a record cut short and never allocate from a length.

#include <array>
#include <cstddef>
#include <cstdint>

#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/Mathematics/Vector.h"

namespace Vantor3D
{
	class CRecordReader;
	class CRecordWriter;

	// Some records differ on servers of the fourth title.
	bool IsDunGame(int32_t game);

	// A block of bytes the server carries for clients without looking into it.
	struct tPedBlock
	{
		// A client may declare any length; only 1..1024 bytes are ever read, kept or sent.
		static constexpr uint16_t kMaximumLength = 1024;

		uint16_t m_usLength = 0; // as declared by the last record read
		std::array<uint8_t, kMaximumLength> m_Bytes{};

		// Whether the declared length is one whose bytes travel.
		bool HasBytes() const { return m_usLength >= 1 && m_usLength <= kMaximumLength; }
		// uint16 length and the bytes; a length outside 1..1024 is written as 0 alone.
		bool Write(CRecordWriter& writer) const;
		// The length is kept as declared; the bytes are read only when it is 1..1024.
		bool Read(CRecordReader& reader);
	};

	struct tEntityCreateRecord
	{
		int32_t m_iModel = -1;
		uint8_t m_ucInterior = 0;
		uint8_t m_ucCreationKind = 0;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	struct tPhysicalSyncRecord
	{
		CMatrix4x4 m_Transform;
		CVector3D m_Velocity;
		CVector3D m_TurnVelocity;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	struct tPedCreateRecord
	{
		tEntityCreateRecord m_Entity;
		uint32_t m_uiPedType = 0;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	struct tPedSyncRecord
	{
		int32_t m_iStateWord = -1;
		CVector3D m_Position;
		CVector3D m_SecondVector;
		CVector3D m_Velocity;
		float m_fRotation = 0.0f;
		float m_fHeading = 0.0f;
		float m_fHealth = 100.0f;
		uint8_t m_ucVehicleState = 0;
		int32_t m_iVehicleId = -1;
		uint8_t m_ucSeat = 0;
		int16_t m_sWeapon = 0;
		// The fourth title sends this block in place of the five fields after it.
		tPedBlock m_DunBlock;
		int16_t m_sAmmunition = 0;
		int16_t m_sClipAmmunition = 0;
		uint8_t m_ucWeaponState = 0;
		float m_fArmour = 0.0f;
		uint8_t m_ucPedFlag = 0;
		tPedBlock m_ExtraBlock;

		bool Write(CRecordWriter& writer, int32_t game) const;
		bool Read(CRecordReader& reader, int32_t game);
	};

	// What the player record adds to the ped record outside the fourth title.
	struct tPlayerSyncRecord
	{
		static constexpr size_t kBlockSize = 48;

		int16_t m_sValue1 = 0;
		std::array<uint8_t, kBlockSize> m_Block{};
		float m_fValue = 0.0f;
		bool m_bFlag = true;
		int16_t m_sValue2 = 4;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	struct tVehicleCreateRecord
	{
		enum eFlags : uint32_t
		{
			FLAG_STRONG_GRIP = 1,
			FLAG_RGB_COLOURS = 2,
			FLAG_ENGINE = 4,
		};

		tEntityCreateRecord m_Entity;
		uint32_t m_uiFlags = 0;
		uint8_t m_ucLockedStatus = 1;
		std::array<uint8_t, 4> m_Colours{};     // palette indices, without FLAG_RGB_COLOURS
		std::array<uint32_t, 4> m_RGBColours{}; // with FLAG_RGB_COLOURS

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// The damage a vehicle's syncer reports; its encoding depends on the kind.
	struct tVehicleDamage
	{
		enum eKind : uint8_t
		{
			KIND_NONE = 0,
			KIND_AUTOMOBILE = 1,
			KIND_BIKE = 2,
		};

		uint8_t m_ucKind = KIND_NONE;
		std::array<uint8_t, 6> m_Doors{};
		std::array<uint8_t, 4> m_Lights{};
		std::array<uint8_t, 7> m_Panels{};
		std::array<uint8_t, 4> m_Wheels{};

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	struct tVehicleSyncRecord
	{
		static constexpr uint8_t kDamageFloatsFollow = 1;

		tPhysicalSyncRecord m_Physical;
		bool m_bSyncFlag = false;
		float m_fHealth = 1000.0f;
		std::array<float, 3> m_Floats{};
		// Outside the fourth title only:
		uint8_t m_ucByte = 0;
		float m_fFloat = 0.0f;
		tVehicleDamage m_Damage;
		uint8_t m_ucDamageFlags = 0;
		std::array<float, 2> m_DamageFloats{};

		bool Write(CRecordWriter& writer, int32_t game) const;
		bool Read(CRecordReader& reader, int32_t game);
	};

	struct tTrainCreateRecord
	{
		enum eFlags : uint8_t
		{
			FLAG_TRAIN = 1,
			FLAG_DERAILED = 2,
			FLAG_HEADLIGHTS = 4,
			FLAG_TAILLIGHTS = 8,
		};

		tVehicleCreateRecord m_Vehicle;
		uint8_t m_ucFlags = FLAG_HEADLIGHTS | FLAG_TAILLIGHTS;
		uint8_t m_ucTrack = 0;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// A derailed train travels as a physical; one on its track as its place on the track.
	struct tTrainSyncRecord
	{
		uint8_t m_ucFlags = tTrainCreateRecord::FLAG_HEADLIGHTS | tTrainCreateRecord::FLAG_TAILLIGHTS;
		tPhysicalSyncRecord m_Physical;
		float m_fTrackPosition = 0.0f;
		float m_fSpeed = 0.0f;

		bool IsDerailed() const { return (m_ucFlags & tTrainCreateRecord::FLAG_DERAILED) != 0; }
		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	struct tBlipCreateRecord
	{
		CVector3D m_Position;
		uint8_t m_ucFlags = 1;
		uint8_t m_ucSize = 3;
		uint32_t m_uiValue = 0x00FF00FF;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	struct tMarkerCreateRecord
	{
		CVector3D m_Position;
		float m_fRadius = 1.0f;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	struct tPickupCreateRecord
	{
		CVector3D m_Position;
		int32_t m_iModel = 0;
		uint8_t m_ucType = 2;
		uint32_t m_uiValue = 0;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};
}
