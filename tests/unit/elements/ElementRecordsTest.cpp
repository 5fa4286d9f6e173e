/*
 * Checks the byte layout of each element record by writing it into an unlimited stream and
 * comparing the result with bytes built by hand through RecordBytes, then reading those bytes back
 * from a memory stream. WriteRecord and ReadRecord pass an optional trailing game id on to the
 * record's Write and Read, because the ped and vehicle sync layouts branch on it. ReadRecord also
 * reports how far the reader got, so tests can check that a reader stops before bytes it refuses
 * or skips. The last tests cut records short at every length and require each prefix to be
 * refused.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ElementTestSupport.h"
#include "Engine/RecordStream.h"
#include "Multiplayer/GameId.h"
#include "Server/Elements/ElementRecords.h"

using namespace Vantor3D;
using ElementTest::Bytes;
using ElementTest::RecordBytes;

namespace
{
	// Trailing game arguments for records whose layout depends on the game. kDun selects the
	// shorter ped and vehicle sync forms checked below, and kAlb the longer ones.
	constexpr int32_t kDun = GAME_ORDEX_DUN;
	constexpr int32_t kAlb = GAME_ORDEX_ALB;

	// Write receives the game pack only when one is given, so records without a game parameter use
	// the same helper. A failing Write marks the test failed, but whatever reached the stream is
	// still returned for comparison.
	template<class Record, class... Game>
	Bytes WriteRecord(const Record& record, Game... game)
	{
		CUnlimitedStream stream;
		CRecordWriter writer(&stream);
		EXPECT_TRUE(record.Write(writer, game...));
		return ElementTest::StreamBytes(stream);
	}

	// Reads the record from the bytes; consumed tells how many bytes the reader took.
	template<class Record, class... Game>
	bool ReadRecord(const Bytes& bytes, Record& record, long& consumed, Game... game)
	{
		CMemoryStream stream(bytes.data(), bytes.size());
		CRecordReader reader(&stream);
		bool read = record.Read(reader, game...);
		// Tell is taken after Read whether it succeeded or not, so a refused record still shows
		// where the reader stopped.
		consumed = stream.Tell();
		return read;
	}

	// A rotation about Z plus a translation in row 3, so many of the sixteen floats differ. A
	// writer that puts them in the wrong order therefore changes the bytes.
	CMatrix4x4 SampleTransform()
	{
		CMatrix4x4 transform;
		transform.SetRotateZ(0.5f);
		transform.m[3][0] = 10.0f;
		transform.m[3][1] = -20.0f;
		transform.m[3][2] = 5.5f;
		return transform;
	}

	// Every field gets its own non-zero value, so a field written out of place or skipped shows up
	// as a byte mismatch.
	tPedSyncRecord SamplePed()
	{
		tPedSyncRecord ped;
		ped.m_iStateWord = 7;
		ped.m_Position = {1.0f, 2.0f, 3.0f};
		ped.m_SecondVector = {4.0f, 5.0f, 6.0f};
		ped.m_Velocity = {0.5f, 0.25f, 0.0f};
		ped.m_fRotation = 1.5f;
		ped.m_fHeading = 1.25f;
		ped.m_fHealth = 80.0f;
		ped.m_ucVehicleState = 3;
		ped.m_iVehicleId = 12;
		ped.m_ucSeat = 1;
		ped.m_sWeapon = 22;
		ped.m_sAmmunition = 90;
		ped.m_sClipAmmunition = 17;
		ped.m_ucWeaponState = 2;
		ped.m_fArmour = 50.0f;
		ped.m_ucPedFlag = 9;
		return ped;
	}

	// The fields every ped record starts with, as SamplePed holds them.
	RecordBytes SamplePedHead()
	{
		RecordBytes bytes;
		// 4 + 3×12 + 3×4 + 1 + 4 + 1 + 2 = 60 bytes, ending at the weapon. The consumed counts in
		// later tests are built on this 60.
		bytes.I32(7).Vec(1, 2, 3).Vec(4, 5, 6).Vec(0.5f, 0.25f, 0).F32(1.5f).F32(1.25f).F32(80).U8(3).I32(12).U8(1).I16(22);
		return bytes;
	}
}

TEST(EntityRecords, CreateRecordIsModelInteriorAndCreationKind)
{
	tEntityCreateRecord entity{400, 3, 1};
	// The aggregate fills model, interior and creation kind in that order. That gives 6 bytes: the
	// model as four little-endian bytes, then one byte each.
	EXPECT_EQ(WriteRecord(entity), RecordBytes().I32(400).U8(3).U8(1).Get());
}

TEST(EntityRecords, PhysicalSyncIsTransformVelocityAndTurnVelocity)
{
	tPhysicalSyncRecord physical;
	physical.m_Transform = SampleTransform();
	physical.m_Velocity = {1, 2, 3};
	physical.m_TurnVelocity = {-1, -2, -3};
	Bytes expected = RecordBytes().Matrix(SampleTransform()).Vec(1, 2, 3).Vec(-1, -2, -3);
	// The sixteen matrix floats take 64 bytes and the two three-float vectors take 24, which makes
	// 88.
	ASSERT_EQ(expected.size(), 88u);
	EXPECT_EQ(WriteRecord(physical), expected);

	tPhysicalSyncRecord read;
	long consumed = 0;
	ASSERT_TRUE(ReadRecord(expected, read, consumed));
	EXPECT_EQ(consumed, 88);
	// The transform compares equal after the round trip, so the matrix is read back in the same
	// order it was written.
	EXPECT_EQ(read.m_Transform, SampleTransform());
	EXPECT_EQ(read.m_TurnVelocity, CVector3D(-1, -2, -3));
}

TEST(PedRecords, CreateRecordAddsThePedType)
{
	tPedCreateRecord ped;
	ped.m_Entity.m_iModel = 7;
	ped.m_uiPedType = 21;
	// Interior and creation kind default to 0 and follow the model. The ped type then goes out as
	// four bytes.
	EXPECT_EQ(WriteRecord(ped), RecordBytes().I32(7).U8(0).U8(0).U32(21).Get());
}

TEST(PedRecords, OtherGamesCarryAmmunitionArmourAndNoEmptyExtraBlock)
{
	// After the 60-byte head come ammunition, clip ammunition, weapon state, armour and the ped
	// flag. Then comes a marker byte of 0, because the extra block's length is 0 and so no length
	// follows.
	Bytes expected = SamplePedHead().I16(90).I16(17).U8(2).F32(50).U8(9).U8(0);
	EXPECT_EQ(WriteRecord(SamplePed(), kAlb), expected);

	tPedSyncRecord read;
	long consumed = 0;
	ASSERT_TRUE(ReadRecord(expected, read, consumed, kAlb));
	EXPECT_EQ(consumed, static_cast<long>(expected.size()));
	// Writing the read record again must reproduce the input exactly, so no field is lost on the
	// way through.
	EXPECT_EQ(WriteRecord(read, kAlb), expected);
}

TEST(PedRecords, OtherGamesCarryAFilledExtraBlockBehindAMarker)
{
	tPedSyncRecord ped = SamplePed();
	ped.m_ExtraBlock.m_usLength = 3;
	ped.m_ExtraBlock.m_Bytes[0] = 0xAA;
	ped.m_ExtraBlock.m_Bytes[2] = 0xCC;
	// Marker 1, then the length 3 and exactly three bytes. Byte 1 was never set and goes out as 0.
	Bytes expected = SamplePedHead().I16(90).I16(17).U8(2).F32(50).U8(9).U8(1).U16(3).U8(0xAA).U8(0).U8(0xCC);
	EXPECT_EQ(WriteRecord(ped, kAlb), expected);
}

TEST(PedRecords, DunWritesItsBlockInPlaceOfAmmunitionAndArmour)
{
	// An empty block travels as its length 0 alone.
	EXPECT_EQ(WriteRecord(SamplePed(), kDun), SamplePedHead().U16(0).Get());

	// With kDun the head is followed directly by the block's length and bytes, with no ammunition,
	// armour, flag or marker.
	tPedSyncRecord ped = SamplePed();
	ped.m_DunBlock.m_usLength = 2;
	ped.m_DunBlock.m_Bytes[0] = 0x11;
	ped.m_DunBlock.m_Bytes[1] = 0x22;
	EXPECT_EQ(WriteRecord(ped, kDun), SamplePedHead().U16(2).U8(0x11).U8(0x22).Get());
}

TEST(PedRecords, ABlockLengthAboveTheLimitIsKeptButItsBytesAreNotRead)
{
	// 1025 is above the limit. Read still succeeds and stores the length, but stops right after it
	// and leaves the 16 fill bytes unread: 62 = 60-byte head + 2-byte length.
	Bytes dun = SamplePedHead().U16(1025).Fill(0xEE, 16);
	tPedSyncRecord read;
	long consumed = 0;
	ASSERT_TRUE(ReadRecord(dun, read, consumed, kDun));
	EXPECT_EQ(read.m_DunBlock.m_usLength, 1025);
	EXPECT_EQ(consumed, static_cast<long>(SamplePedHead().Get().size() + 2));
	// Sent on, such a block is the length 0 alone.
	EXPECT_EQ(WriteRecord(read, kDun), SamplePedHead().U16(0).Get());

	// The other layout behaves the same way behind marker 1. other is 60 + 10 + 1 + 2 + 16 = 89
	// bytes, and the reader stops at 73, before the fill.
	Bytes other = SamplePedHead().I16(90).I16(17).U8(2).F32(50).U8(9).U8(1).U16(1025).Fill(0xEE, 16);
	ASSERT_TRUE(ReadRecord(other, read, consumed, kAlb));
	EXPECT_EQ(read.m_ExtraBlock.m_usLength, 1025);
	EXPECT_EQ(consumed, static_cast<long>(other.size() - 16));
}

TEST(PedRecords, OnlyTheLowestBitOfTheExtraMarkerCounts)
{
	// Marker 0xFE has bit 0 clear, so the reader takes no block. It leaves the length and the two
	// bytes after it (4 bytes) unread, and resets the length left from earlier (5 here) to 0.
	Bytes withoutBlock = SamplePedHead().I16(90).I16(17).U8(2).F32(50).U8(9).U8(0xFE).U16(2).U8(1).U8(2);
	tPedSyncRecord read;
	read.m_ExtraBlock.m_usLength = 5;
	long consumed = 0;
	ASSERT_TRUE(ReadRecord(withoutBlock, read, consumed, kAlb));
	EXPECT_EQ(read.m_ExtraBlock.m_usLength, 0);
	EXPECT_EQ(consumed, static_cast<long>(withoutBlock.size() - 4));

	// Marker 0x03 has bit 0 set, so its other bits are ignored and the 2-byte block is read in
	// full.
	Bytes withBlock = SamplePedHead().I16(90).I16(17).U8(2).F32(50).U8(9).U8(0x03).U16(2).U8(1).U8(2);
	ASSERT_TRUE(ReadRecord(withBlock, read, consumed, kAlb));
	EXPECT_EQ(read.m_ExtraBlock.m_usLength, 2);
	EXPECT_EQ(read.m_ExtraBlock.m_Bytes[1], 2);
	EXPECT_EQ(consumed, static_cast<long>(withBlock.size()));
}

TEST(PlayerRecords, TheDefaultsOfThePlayerAdditions)
{
	// A default record writes a zero 16-bit value, 48 zero bytes, a zero float, the byte 1 and the
	// 16-bit value 4. Those last two are the only non-zero defaults.
	EXPECT_EQ(WriteRecord(tPlayerSyncRecord()), RecordBytes().I16(0).Fill(0, 48).F32(0).U8(1).I16(4).Get());

	tPlayerSyncRecord read;
	long consumed = 0;
	// Every field here is non-zero. Reading gives m_bFlag true and the final 16-bit field as
	// m_sValue2 = -3.
	Bytes anyNonZero = RecordBytes().I16(1).Fill(7, 48).F32(2).U8(0x80).I16(-3);
	ASSERT_TRUE(ReadRecord(anyNonZero, read, consumed));
	EXPECT_TRUE(read.m_bFlag);
	EXPECT_EQ(read.m_sValue2, -3);
}

TEST(VehicleRecords, CreateRecordWithPaletteOrRGBColours)
{
	tVehicleCreateRecord vehicle;
	vehicle.m_Entity.m_iModel = 191;
	vehicle.m_uiFlags = tVehicleCreateRecord::FLAG_STRONG_GRIP | tVehicleCreateRecord::FLAG_ENGINE;
	vehicle.m_ucLockedStatus = 2;
	vehicle.m_Colours = {1, 2, 3, 4};
	vehicle.m_RGBColours = {0xFF112233, 0xFF445566, 0, 0};
	RecordBytes head;
	// The entity head with default interior and creation kind, kept separate so both layouts below
	// can copy it.
	head.I32(191).U8(0).U8(0);
	// Without the RGB flag, the flag word (5 for these two flags), the locked status and four
	// palette bytes follow the head.
	EXPECT_EQ(WriteRecord(vehicle), RecordBytes(head).U32(5).U8(2).U8(1).U8(2).U8(3).U8(4).Get());

	vehicle.m_uiFlags |= tVehicleCreateRecord::FLAG_RGB_COLOURS;
	// Adding FLAG_RGB_COLOURS raises the flag word to 7 and swaps the palette bytes for four
	// 32-bit colours. The flag picks the layout, not the colour values.
	Bytes rgb = RecordBytes(head).U32(7).U8(2).U32(0xFF112233).U32(0xFF445566).U32(0).U32(0);
	EXPECT_EQ(WriteRecord(vehicle), rgb);

	tVehicleCreateRecord read;
	long consumed = 0;
	ASSERT_TRUE(ReadRecord(rgb, read, consumed));
	EXPECT_EQ(read.m_RGBColours[1], 0xFF445566u);
	EXPECT_EQ(consumed, static_cast<long>(rgb.size()));
}

TEST(VehicleRecords, AnAutomobileWithEveryDoorAt3WritesTheDamageWord3FFD)
{
	tVehicleDamage damage;
	damage.m_ucKind = tVehicleDamage::KIND_AUTOMOBILE;
	damage.m_Doors = {3, 3, 3, 3, 3, 3};
	// Each door takes two bits starting at bit 2, so six doors at 3 fill bits 2-13, and bit 0 is
	// also set: 0x3FFD. The trailing byte holds the wheels, all 0 here.
	EXPECT_EQ(WriteRecord(damage), RecordBytes().U32(0x3FFD).U8(0).Get());

	tVehicleDamage read;
	long consumed = 0;
	// Reading the 5 bytes back restores the kind and the doors, and leaves the panels at 0.
	ASSERT_TRUE(ReadRecord(RecordBytes().U32(0x3FFD).U8(0).Get(), read, consumed));
	EXPECT_EQ(read.m_ucKind, tVehicleDamage::KIND_AUTOMOBILE);
	EXPECT_EQ(read.m_Doors[5], 3);
	EXPECT_EQ(read.m_Panels[0], 0);
	EXPECT_EQ(consumed, 5);
}

TEST(VehicleRecords, DamageFieldsSitInTheirBits)
{
	tVehicleDamage damage;
	damage.m_ucKind = tVehicleDamage::KIND_AUTOMOBILE;
	damage.m_Lights = {0, 1, 0, 1};
	damage.m_Panels = {0, 0, 0, 0, 0, 0, 2};
	damage.m_Wheels = {1, 2, 3, 0};
	// Lights 1 and 3 in bits 15 and 17, panel 6 in bits 30-31, wheels two bits each.
	uint32_t word = 1u | 1u << 15 | 1u << 17 | 2u << 30;
	// The trailing byte 0x39 holds wheels 1, 2, 3 and 0 at bits 0, 2, 4 and 6: 1 + 8 + 48 = 57.
	EXPECT_EQ(WriteRecord(damage), RecordBytes().U32(word).U8(0x39).Get());

	tVehicleDamage bike;
	bike.m_ucKind = tVehicleDamage::KIND_BIKE;
	bike.m_Wheels = {2, 1, 3, 3};
	// A bike's damage is a single byte. Bits 0-1 hold 2, then wheel 0 sits in bits 2-3 and wheel 1
	// in bits 4-5; wheels 2 and 3 are not written.
	EXPECT_EQ(WriteRecord(bike), RecordBytes().U8(2 | 2 << 2 | 1 << 4).Get());

	tVehicleDamage none;
	// A default-constructed damage record writes one 0 byte and nothing else.
	EXPECT_EQ(WriteRecord(none), RecordBytes().U8(0).Get());
}

TEST(VehicleRecords, SyncRecordOutsideAndInsideTheFourthTitle)
{
	tVehicleSyncRecord vehicle;
	vehicle.m_Physical.m_Transform = SampleTransform();
	vehicle.m_bSyncFlag = true;
	vehicle.m_fHealth = 750.0f;
	vehicle.m_Floats = {1, 2, 3};
	vehicle.m_ucByte = 1;
	vehicle.m_fFloat = 0.5f;
	vehicle.m_ucDamageFlags = 1;
	vehicle.m_DamageFloats = {8, 9};
	RecordBytes head;
	// Both games share the physical record (zero velocities), the sync flag as a 32-bit 1, the
	// health and three floats. With kDun nothing follows.
	head.Matrix(SampleTransform()).Vec(0, 0, 0).Vec(0, 0, 0).U32(1).F32(750).F32(1).F32(2).F32(3);
	EXPECT_EQ(WriteRecord(vehicle, kDun), head.Get());
	// kAlb adds a byte, a float, the damage record (one 0 byte for the default kind), the damage
	// flags and two damage floats.
	Bytes other = RecordBytes(head).U8(1).F32(0.5f).U8(0).U8(1).F32(8).F32(9);
	EXPECT_EQ(WriteRecord(vehicle, kAlb), other);
}

TEST(VehicleRecords, AReaderKeepsOnlyBitZeroAndTakesAnyNonZeroByteAsOne)
{
	RecordBytes head;
	// The sync flag word 0xFFFFFFFE has every bit set except bit 0, and reads as false. The byte
	// 0x40 after the floats reads as 1.
	head.Matrix(CMatrix4x4()).Vec(0, 0, 0).Vec(0, 0, 0).U32(0xFFFFFFFE).F32(1000).F32(0).F32(0).F32(0);
	Bytes bytes = RecordBytes(head).U8(0x40).F32(0).U8(0).U8(0);
	tVehicleSyncRecord read;
	long consumed = 0;
	ASSERT_TRUE(ReadRecord(bytes, read, consumed, kAlb));
	EXPECT_FALSE(read.m_bSyncFlag);
	EXPECT_EQ(read.m_ucByte, 1);
	EXPECT_EQ(consumed, static_cast<long>(bytes.size()));
}

TEST(TrainRecords, CreateRecordAddsFlagsAndTrack)
{
	tTrainCreateRecord train;
	train.m_Vehicle.m_Entity.m_iModel = 124;
	train.m_ucTrack = 2;
	// The vehicle create record with its defaults comes first: flags 0, locked status 1, palette
	// 0,0,0,0. Then come the train flags, 12 by default, and the track.
	EXPECT_EQ(WriteRecord(train),
		RecordBytes().I32(124).U8(0).U8(0).U32(0).U8(1).U8(0).U8(0).U8(0).U8(0).U8(12).U8(2).Get());
}

TEST(TrainRecords, ATrainOnItsTrackSendsPositionAndSpeedOnly)
{
	tTrainSyncRecord train;
	train.m_fTrackPosition = 0.75f;
	train.m_fSpeed = 12.0f;
	// With the derailed bit clear, only the flags, track position and speed go out: 1 + 4 + 4 = 9
	// bytes.
	EXPECT_EQ(WriteRecord(train), RecordBytes().U8(12).F32(0.75f).F32(12).Get());
}

TEST(TrainRecords, ADerailedTrainSendsItsTransformAndVelocities)
{
	tTrainSyncRecord train;
	// Setting FLAG_DERAILED takes the flags from 12 to 14.
	train.m_ucFlags |= tTrainCreateRecord::FLAG_DERAILED;
	train.m_Physical.m_Transform = SampleTransform();
	train.m_Physical.m_Velocity = {1, 0, 0};
	train.m_fTrackPosition = 0.75f;
	// The 88-byte physical record replaces position and speed, and the track position set above is
	// not written.
	Bytes expected = RecordBytes().U8(14).Matrix(SampleTransform()).Vec(1, 0, 0).Vec(0, 0, 0);
	EXPECT_EQ(WriteRecord(train), expected);

	tTrainSyncRecord read;
	long consumed = 0;
	ASSERT_TRUE(ReadRecord(expected, read, consumed));
	EXPECT_TRUE(read.IsDerailed());
	EXPECT_EQ(read.m_Physical.m_Velocity, CVector3D(1, 0, 0));
	EXPECT_EQ(consumed, static_cast<long>(expected.size()));
}

TEST(LightRecords, BlipMarkerAndPickupCreateRecordsWithTheirDefaults)
{
	// After its position, a default blip adds the bytes 1 and 3 and a 32-bit colour. A default
	// marker adds only a float 1.
	EXPECT_EQ(WriteRecord(tBlipCreateRecord()), RecordBytes().Vec(0, 0, 0).U8(1).U8(3).U32(0x00FF00FF).Get());
	EXPECT_EQ(WriteRecord(tMarkerCreateRecord()), RecordBytes().Vec(0, 0, 0).F32(1).Get());
	tPickupCreateRecord pickup;
	pickup.m_Position = {1, 2, 3};
	pickup.m_iModel = 1240;
	// A pickup writes its position, its model, a byte 2 by default and a zero 32-bit value.
	EXPECT_EQ(WriteRecord(pickup), RecordBytes().Vec(1, 2, 3).I32(1240).U8(2).U32(0).Get());
}

namespace
{
	// A whole record and the reader that must refuse every shorter piece of it.
	struct tTruncation
	{
		const char* m_Name;
		Bytes m_Whole;
		// Type-erased so that readers for records of different types, with or without a game, fit
		// in one table.
		std::function<bool(const Bytes&)> m_Read;
	};

	template<class Record, class... Game>
	std::function<bool(const Bytes&)> Reader(Game... game)
	{
		// Each call reads into a fresh record. The game pack is captured by value, so it is still
		// available after Reader returns.
		return [=](const Bytes& bytes) {
			Record record;
			long consumed = 0;
			return ReadRecord(bytes, record, consumed, game...);
		};
	}

	// A kAlb vehicle sync carrying an automobile damage record, the longest damage form. Cutting
	// it exercises the 4-byte damage word as well as the trailing floats.
	Bytes AutomobileVehicle()
	{
		return RecordBytes()
			.Matrix(CMatrix4x4())
			.Vec(0, 0, 0)
			.Vec(0, 0, 0)
			.U32(1)
			.F32(1000)
			.F32(0)
			.F32(0)
			.F32(0)
			.U8(1)
			.F32(0)
			.U32(0x3FFD)
			.U8(0)
			.U8(1)
			.F32(1)
			.F32(2);
	}
}

TEST(RecordReaders, EveryRecordCutShortIsRefused)
{
	// The ped, vehicle and train cases carry blocks, damage or a flag-chosen layout, so some cut
	// points fall inside variable-length parts.
	const tTruncation cases[] = {
		{"entity create", RecordBytes().I32(1).U8(2).U8(3), Reader<tEntityCreateRecord>()},
		{"physical sync", WriteRecord(tPhysicalSyncRecord()), Reader<tPhysicalSyncRecord>()},
		{"ped create", RecordBytes().I32(1).U8(2).U8(3).U32(21), Reader<tPedCreateRecord>()},
		{"ped sync dun", SamplePedHead().U16(3).U8(1).U8(2).U8(3), Reader<tPedSyncRecord>(kDun)},
		{"ped sync other", SamplePedHead().I16(1).I16(2).U8(3).F32(4).U8(5).U8(1).U16(2).U8(9).U8(9),
			Reader<tPedSyncRecord>(kAlb)},
		{"player sync", WriteRecord(tPlayerSyncRecord()), Reader<tPlayerSyncRecord>()},
		{"vehicle create rgb", RecordBytes().I32(1).U8(0).U8(0).U32(2).U8(1).U32(1).U32(2).U32(3).U32(4),
			Reader<tVehicleCreateRecord>()},
		{"vehicle sync automobile", AutomobileVehicle(), Reader<tVehicleSyncRecord>(kAlb)},
		{"train create", WriteRecord(tTrainCreateRecord()), Reader<tTrainCreateRecord>()},
		{"train sync derailed", RecordBytes().U8(2).Append(WriteRecord(tPhysicalSyncRecord())), Reader<tTrainSyncRecord>()},
		{"train sync on track", RecordBytes().U8(0).F32(1).F32(2), Reader<tTrainSyncRecord>()},
		{"blip create", WriteRecord(tBlipCreateRecord()), Reader<tBlipCreateRecord>()},
		{"marker create", WriteRecord(tMarkerCreateRecord()), Reader<tMarkerCreateRecord>()},
		{"pickup create", WriteRecord(tPickupCreateRecord()), Reader<tPickupCreateRecord>()},
	};
	// The whole record must read, and each prefix from 0 bytes up to one byte short must fail.
	for (const tTruncation& entry : cases)
	{
		SCOPED_TRACE(entry.m_Name);
		EXPECT_TRUE(entry.m_Read(entry.m_Whole));
		for (size_t length = 0; length < entry.m_Whole.size(); ++length)
			EXPECT_FALSE(entry.m_Read(Bytes(entry.m_Whole.begin(), entry.m_Whole.begin() + length))) << length;
	}
}

TEST(RecordReaders, ADeclaredBlockLengthTheBytesCannotBackIsRefusedWithoutReading)
{
	// 1024 declared, 10 present.
	Bytes bytes = SamplePedHead().U16(1024).Fill(1, 10);
	tPedSyncRecord read;
	long consumed = 0;
	// 1024 does not exceed the limit, so the reader checks it against the 10 bytes left and fails.
	// consumed stays at 62, which shows none of the 10 bytes were taken.
	EXPECT_FALSE(ReadRecord(bytes, read, consumed, kDun));
	EXPECT_EQ(consumed, static_cast<long>(SamplePedHead().Get().size() + 2));
}
