/*
 * Serializes the create and sync records of each element kind field by field through the record
 * reader and writer, with helpers that pack vehicle damage into bits. Compound records write their
 * nested base record first. The ped and vehicle sync records take the game and switch layouts for
 * the fourth title. Chained records stop at the first failed field, while the longer records go
 * through every field and return the stream's state at the end.
 */
#include "ElementRecords.h"

#include "Engine/RecordStream.h"
#include "Multiplayer/GameId.h"

namespace Vantor3D
{
	namespace
	{
		// The automobile damage word: the kind in bits 0-1, then two bits per door, one per
		// light and two per panel.
		constexpr int kDoorShift = 2;
		// Doors take bits 2-13 (six doors at two bits each), lights bits 14-17 and panels bits
		// 18-31, which fills the 32-bit word exactly.
		constexpr int kLightShift = 14;
		constexpr int kPanelShift = 18;
		// The bike damage byte: the kind in bits 0-1, then two bits per wheel.
		constexpr int kBikeWheelShift = 2;
		constexpr uint8_t kKindMask = 3;
		constexpr uint8_t kStateMask = 3;

		uint32_t PackAutomobile(const tVehicleDamage& damage)
		{
			uint32_t word = tVehicleDamage::KIND_AUTOMOBILE;
			// Example: door 1 in state 2 gives 2 << 4 = 32, so with the kind bit the word is 33.
			for (size_t i = 0; i < damage.m_Doors.size(); ++i)
				word |= static_cast<uint32_t>(damage.m_Doors[i] & kStateMask) << (kDoorShift + 2 * i);
			for (size_t i = 0; i < damage.m_Lights.size(); ++i)
				word |= static_cast<uint32_t>(damage.m_Lights[i] & 1) << (kLightShift + i);
			// Panel 6 lands in bits 30-31, the top of the word.
			for (size_t i = 0; i < damage.m_Panels.size(); ++i)
				word |= static_cast<uint32_t>(damage.m_Panels[i] & kStateMask) << (kPanelShift + 2 * i);
			return word;
		}

		void UnpackAutomobile(uint32_t word, tVehicleDamage& damage)
		{
			// The kind bits are ignored here; the caller takes them from the first byte.
			for (size_t i = 0; i < damage.m_Doors.size(); ++i)
				damage.m_Doors[i] = static_cast<uint8_t>((word >> (kDoorShift + 2 * i)) & kStateMask);
			for (size_t i = 0; i < damage.m_Lights.size(); ++i)
				damage.m_Lights[i] = static_cast<uint8_t>((word >> (kLightShift + i)) & 1);
			for (size_t i = 0; i < damage.m_Panels.size(); ++i)
				damage.m_Panels[i] = static_cast<uint8_t>((word >> (kPanelShift + 2 * i)) & kStateMask);
		}

		uint8_t PackWheels(const tVehicleDamage& damage)
		{
			uint8_t byte = 0;
			// Four wheels at two bits each fill the byte; wheel 3 in state 1 gives 1 << 6 = 64.
			for (size_t i = 0; i < damage.m_Wheels.size(); ++i)
				byte |= static_cast<uint8_t>((damage.m_Wheels[i] & kStateMask) << (2 * i));
			return byte;
		}

		void UnpackWheels(uint8_t byte, tVehicleDamage& damage)
		{
			for (size_t i = 0; i < damage.m_Wheels.size(); ++i)
				damage.m_Wheels[i] = static_cast<uint8_t>((byte >> (2 * i)) & kStateMask);
		}
	}

	bool IsDunGame(int32_t game)
	{
		return game == GAME_ORDEX_DUN;
	}

	bool tPedBlock::Write(CRecordWriter& writer) const
	{
		// A length of 0 or one over 1024 goes out as a bare zero, so a reader expects no bytes
		// that were not written.
		if (!HasBytes())
			return writer.UInt16(0);
		return writer.UInt16(m_usLength) && writer.Bytes(m_Bytes.data(), m_usLength);
	}

	bool tPedBlock::Read(CRecordReader& reader)
	{
		if (!reader.UInt16(m_usLength))
			return false;
		// With a length of 0 or over 1024 no bytes are read, and the array keeps what it held
		// before.
		return !HasBytes() || reader.Bytes(m_Bytes.data(), m_usLength);
	}

	bool tEntityCreateRecord::Write(CRecordWriter& writer) const
	{
		return writer.Int32(m_iModel) && writer.UInt8(m_ucInterior) && writer.UInt8(m_ucCreationKind);
	}

	bool tEntityCreateRecord::Read(CRecordReader& reader)
	{
		return reader.Int32(m_iModel) && reader.UInt8(m_ucInterior) && reader.UInt8(m_ucCreationKind);
	}

	bool tPhysicalSyncRecord::Write(CRecordWriter& writer) const
	{
		return writer.Matrix(m_Transform) && writer.Vector(m_Velocity) && writer.Vector(m_TurnVelocity);
	}

	bool tPhysicalSyncRecord::Read(CRecordReader& reader)
	{
		return reader.Matrix(m_Transform) && reader.Vector(m_Velocity) && reader.Vector(m_TurnVelocity);
	}

	bool tPedCreateRecord::Write(CRecordWriter& writer) const
	{
		return m_Entity.Write(writer) && writer.UInt32(m_uiPedType);
	}

	bool tPedCreateRecord::Read(CRecordReader& reader)
	{
		return m_Entity.Read(reader) && reader.UInt32(m_uiPedType);
	}

	bool tPedSyncRecord::Write(CRecordWriter& writer, int32_t game) const
	{
		// Each write's own result is dropped; the return comes from the writer's state after the
		// last field.
		writer.Int32(m_iStateWord);
		writer.Vector(m_Position);
		writer.Vector(m_SecondVector);
		writer.Vector(m_Velocity);
		writer.Float(m_fRotation);
		writer.Float(m_fHeading);
		writer.Float(m_fHealth);
		writer.UInt8(m_ucVehicleState);
		writer.Int32(m_iVehicleId);
		writer.UInt8(m_ucSeat);
		writer.Int16(m_sWeapon);
		// The fourth title's record ends with its block right after the weapon, so ammunition,
		// armour, the flag and the extra block are never sent there.
		if (IsDunGame(game))
			return m_DunBlock.Write(writer);
		writer.Int16(m_sAmmunition);
		writer.Int16(m_sClipAmmunition);
		writer.UInt8(m_ucWeaponState);
		writer.Float(m_fArmour);
		writer.UInt8(m_ucPedFlag);
		// The marker byte is 1 exactly when the extra block carries bytes; otherwise nothing
		// follows it.
		writer.UInt8(m_ExtraBlock.HasBytes() ? 1 : 0);
		if (m_ExtraBlock.HasBytes())
			m_ExtraBlock.Write(writer);
		return writer.IsOk();
	}

	bool tPedSyncRecord::Read(CRecordReader& reader, int32_t game)
	{
		reader.Int32(m_iStateWord);
		reader.Vector(m_Position);
		reader.Vector(m_SecondVector);
		reader.Vector(m_Velocity);
		reader.Float(m_fRotation);
		reader.Float(m_fHeading);
		reader.Float(m_fHealth);
		reader.UInt8(m_ucVehicleState);
		reader.Int32(m_iVehicleId);
		reader.UInt8(m_ucSeat);
		reader.Int16(m_sWeapon);
		// The game must match the writer's, since the two layouts part after the weapon field.
		if (IsDunGame(game))
			return m_DunBlock.Read(reader);
		reader.Int16(m_sAmmunition);
		reader.Int16(m_sClipAmmunition);
		reader.UInt8(m_ucWeaponState);
		reader.Float(m_fArmour);
		reader.UInt8(m_ucPedFlag);
		uint8_t marker = 0;
		// A marker with its low bit clear sets the block length to 0, so the record is written
		// back without the block.
		reader.UInt8(marker);
		// Only the lowest bit of the marker says whether the block follows.
		if (marker & 1)
			m_ExtraBlock.Read(reader);
		else
			m_ExtraBlock.m_usLength = 0;
		return reader.IsOk();
	}

	bool tPlayerSyncRecord::Write(CRecordWriter& writer) const
	{
		// The 48-byte block is copied raw, with no length prefix.
		return writer.Int16(m_sValue1) && writer.Bytes(m_Block.data(), m_Block.size()) && writer.Float(m_fValue) &&
			writer.Bool(m_bFlag) && writer.Int16(m_sValue2);
	}

	bool tPlayerSyncRecord::Read(CRecordReader& reader)
	{
		return reader.Int16(m_sValue1) && reader.Bytes(m_Block.data(), m_Block.size()) && reader.Float(m_fValue) &&
			reader.Bool(m_bFlag) && reader.Int16(m_sValue2);
	}

	bool tVehicleCreateRecord::Write(CRecordWriter& writer) const
	{
		m_Entity.Write(writer);
		writer.UInt32(m_uiFlags);
		writer.UInt8(m_ucLockedStatus);
		// Each of the four colours takes one byte as a palette index or four as an RGB value,
		// depending on the flag written just before.
		for (size_t i = 0; i < m_Colours.size(); ++i)
		{
			if (m_uiFlags & FLAG_RGB_COLOURS)
				writer.UInt32(m_RGBColours[i]);
			else
				writer.UInt8(m_Colours[i]);
		}
		return writer.IsOk();
	}

	bool tVehicleCreateRecord::Read(CRecordReader& reader)
	{
		m_Entity.Read(reader);
		reader.UInt32(m_uiFlags);
		reader.UInt8(m_ucLockedStatus);
		for (size_t i = 0; i < m_Colours.size(); ++i)
		{
			// The flags read just before decide the width; the array of the other kind keeps its
			// earlier values.
			if (m_uiFlags & FLAG_RGB_COLOURS)
				reader.UInt32(m_RGBColours[i]);
			else
				reader.UInt8(m_Colours[i]);
		}
		return reader.IsOk();
	}

	bool tVehicleDamage::Write(CRecordWriter& writer) const
	{
		switch (m_ucKind)
		{
			// An automobile sends the damage word and then the wheel byte, five bytes in all.
			case KIND_AUTOMOBILE: return writer.UInt32(PackAutomobile(*this)) && writer.UInt8(PackWheels(*this));
			case KIND_BIKE:
				// Example: bike wheels in states 1 and 3 give 2 | 1 << 2 | 3 << 4 = 54.
				return writer.UInt8(static_cast<uint8_t>(KIND_BIKE | (m_Wheels[0] & kStateMask) << kBikeWheelShift |
					(m_Wheels[1] & kStateMask) << (kBikeWheelShift + 2)));
			// Any other kind, none included, is a single byte holding just the kind.
			default: return writer.UInt8(m_ucKind);
		}
	}

	bool tVehicleDamage::Read(CRecordReader& reader)
	{
		uint8_t first;
		if (!reader.UInt8(first))
			return false;
		// A kind of 0 or 3 matches no branch and reads nothing more; the damage arrays are left as
		// they were.
		m_ucKind = first & kKindMask;
		if (m_ucKind == KIND_AUTOMOBILE)
		{
			// The first byte was the low byte of the little-endian damage word.
			uint8_t rest[3];
			uint8_t wheels;
			if (!reader.Bytes(rest, sizeof(rest)) || !reader.UInt8(wheels))
				return false;
			// The four bytes are put back together little-endian, with the first byte lowest.
			UnpackAutomobile(first | uint32_t{rest[0]} << 8 | uint32_t{rest[1]} << 16 | uint32_t{rest[2]} << 24, *this);
			UnpackWheels(wheels, *this);
		}
		else if (m_ucKind == KIND_BIKE)
		{
			// Bits 2-3 and 4-5 hold the two bike wheels; the other two wheels keep their values.
			m_Wheels[0] = (first >> kBikeWheelShift) & kStateMask;
			m_Wheels[1] = (first >> (kBikeWheelShift + 2)) & kStateMask;
		}
		return true;
	}

	bool tVehicleSyncRecord::Write(CRecordWriter& writer, int32_t game) const
	{
		m_Physical.Write(writer);
		// The flag goes out as a whole uint32 holding 0 or 1.
		writer.UInt32(m_bSyncFlag ? 1 : 0);
		writer.Float(m_fHealth);
		for (float value : m_Floats)
			writer.Float(value);
		// The fourth title's record stops after the three floats.
		if (IsDunGame(game))
			return writer.IsOk();
		writer.UInt8(m_ucByte);
		writer.Float(m_fFloat);
		m_Damage.Write(writer);
		writer.UInt8(m_ucDamageFlags);
		// Only bit 0 of the damage flags decides whether the two damage floats follow.
		if (m_ucDamageFlags & kDamageFloatsFollow)
		{
			for (float value : m_DamageFloats)
				writer.Float(value);
		}
		return writer.IsOk();
	}

	bool tVehicleSyncRecord::Read(CRecordReader& reader, int32_t game)
	{
		m_Physical.Read(reader);
		uint32_t word = 0;
		reader.UInt32(word);
		// Only the lowest bit of the word has a meaning.
		m_bSyncFlag = (word & 1) != 0;
		reader.Float(m_fHealth);
		for (float& value : m_Floats)
			reader.Float(value);
		if (IsDunGame(game))
			return reader.IsOk();
		reader.UInt8(m_ucByte);
		// Any nonzero byte is stored as 1.
		m_ucByte = m_ucByte != 0 ? 1 : 0;
		reader.Float(m_fFloat);
		m_Damage.Read(reader);
		reader.UInt8(m_ucDamageFlags);
		if (m_ucDamageFlags & kDamageFloatsFollow)
		{
			for (float& value : m_DamageFloats)
				reader.Float(value);
		}
		return reader.IsOk();
	}

	bool tTrainCreateRecord::Write(CRecordWriter& writer) const
	{
		return m_Vehicle.Write(writer) && writer.UInt8(m_ucFlags) && writer.UInt8(m_ucTrack);
	}

	bool tTrainCreateRecord::Read(CRecordReader& reader)
	{
		return m_Vehicle.Read(reader) && reader.UInt8(m_ucFlags) && reader.UInt8(m_ucTrack);
	}

	bool tTrainSyncRecord::Write(CRecordWriter& writer) const
	{
		// The flags come first because the derailed bit picks the layout: the physical record, or
		// the track position and speed.
		if (!writer.UInt8(m_ucFlags))
			return false;
		if (IsDerailed())
			return m_Physical.Write(writer);
		return writer.Float(m_fTrackPosition) && writer.Float(m_fSpeed);
	}

	bool tTrainSyncRecord::Read(CRecordReader& reader)
	{
		if (!reader.UInt8(m_ucFlags))
			return false;
		if (IsDerailed())
			return m_Physical.Read(reader);
		return reader.Float(m_fTrackPosition) && reader.Float(m_fSpeed);
	}

	bool tBlipCreateRecord::Write(CRecordWriter& writer) const
	{
		return writer.Vector(m_Position) && writer.UInt8(m_ucFlags) && writer.UInt8(m_ucSize) && writer.UInt32(m_uiValue);
	}

	bool tBlipCreateRecord::Read(CRecordReader& reader)
	{
		return reader.Vector(m_Position) && reader.UInt8(m_ucFlags) && reader.UInt8(m_ucSize) && reader.UInt32(m_uiValue);
	}

	bool tMarkerCreateRecord::Write(CRecordWriter& writer) const
	{
		return writer.Vector(m_Position) && writer.Float(m_fRadius);
	}

	bool tMarkerCreateRecord::Read(CRecordReader& reader)
	{
		return reader.Vector(m_Position) && reader.Float(m_fRadius);
	}

	bool tPickupCreateRecord::Write(CRecordWriter& writer) const
	{
		return writer.Vector(m_Position) && writer.Int32(m_iModel) && writer.UInt8(m_ucType) && writer.UInt32(m_uiValue);
	}

	bool tPickupCreateRecord::Read(CRecordReader& reader)
	{
		return reader.Vector(m_Position) && reader.Int32(m_iModel) && reader.UInt8(m_ucType) && reader.UInt32(m_uiValue);
	}
}
