/*
 * Checks the server's element kinds through a manager over a recording transport. It covers which
 * type numbers the factory builds and with what flags and stream distances, the exact create and
 * sync records each kind writes, and how reading a sync record changes an element and its links.
 * Sync records depend on the game set on the manager. Reading a ped record can seat the ped in a
 * vehicle, change that vehicle's syncer and decide who is sent the vehicle's sync. Records are
 * built with RecordBytes and compared byte for byte.
 */
#include <cmath>

#include "ElementFixture.h"
#include "Network/MessageIds.h"

using namespace ElementTest;

namespace
{
	// The expected factory result for one type: its flags and its default stream-in and stream-out
	// distances.
	struct tKindDefaults
	{
		int32_t m_iType;
		uint16_t m_usFlags;
		float m_fStreamIn;
		float m_fStreamOut;
	};

	// Flags every kind carries; kSynced adds the flags of the kinds whose state is sent by a
	// syncer.
	constexpr uint16_t kBase = NETOBJECT_DEFAULT_EXISTANCE | NETOBJECT_NETWORKED;
	constexpr uint16_t kSynced = kBase | NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC;

	class ElementKinds : public CElementTest
	{
	};
}

TEST_F(ElementKinds, TheFactoryMakesEachKindWithItsFlagsAndDistances)
{
	// Distances are set before creation, so each new element must take them; pickups use their own
	// pair.
	m_Manager.SetDefaultStreamDistances(110.0f, 220.0f);
	m_Manager.SetDefaultPickupStreamDistances(30.0f, 60.0f);
	const tKindDefaults kinds[] = {
		{ELEMENT_PED, kSynced | NETOBJECT_DISTANCE_STREAMING, 110, 220},
		{ELEMENT_PLAYER, kSynced | NETOBJECT_DISTANCE_STREAMING | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, 110, 220},
		{ELEMENT_VEHICLE, kSynced | NETOBJECT_DISTANCE_STREAMING, 110, 220},
		{ELEMENT_TRAIN, kSynced | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, 110, 220},
		{ELEMENT_OBJECT, kBase | NETOBJECT_DISTANCE_STREAMING, 110, 220},
		{ELEMENT_BUILDING, kBase | NETOBJECT_DISTANCE_STREAMING, 110, 220},
		{ELEMENT_BLIP, kBase | NETOBJECT_SEND_SYNC | NETOBJECT_DISTANCE_STREAMING | NETOBJECT_ONLY_SYNC_IF_DETACHED, 110,
			220},
		{ELEMENT_MARKER, kBase | NETOBJECT_DISTANCE_STREAMING, 110, 220},
		{ELEMENT_PICKUP, kBase | NETOBJECT_DISTANCE_STREAMING, 30, 60},
	};
	for (const tKindDefaults& kind : kinds)
	{
		SCOPED_TRACE(kind.m_iType);
		Strong<CNetObject> pElement = m_Manager.Create(kind.m_iType);
		ASSERT_TRUE(pElement);
		EXPECT_EQ(pElement->GetType(), kind.m_iType);
		EXPECT_EQ(pElement->GetFlags(), kind.m_usFlags);
		EXPECT_EQ(pElement->GetNetworkId(), kInvalidNetworkId);
		EXPECT_EQ(pElement->GetStreamInDistance(), kind.m_fStreamIn);
		EXPECT_EQ(pElement->GetStreamOutDistance(), kind.m_fStreamOut);
	}
	// Abstract kinds and unknown numbers give no element.
	for (int32_t type : {ELEMENT_ELEMENT, ELEMENT_TRANSFORMABLE, ELEMENT_ENTITY, ELEMENT_PHYSICAL, 1, 999})
		EXPECT_FALSE(m_Manager.Create(type)) << type;
}

TEST_F(ElementKinds, CreateRecordsOfEveryKindWithTheirDefaults)
{
	// The entity part shared by peds, players, vehicles, objects and buildings. Vehicles extend
	// it, and trains extend the vehicle part.
	RecordBytes entity;
	entity.I32(-1).U8(0).U8(0);
	RecordBytes vehicle = RecordBytes(entity).U32(0).U8(1).U8(0).U8(0).U8(0).U8(0);
	struct tCase
	{
		int32_t m_iType;
		Bytes m_Expected;
	};
	// Each record starts with the parentless Head (no syncer, dimension 0) and then the kind's own
	// fields. The train's extra byte 12 is the same value that leads its sync record in
	// ATrainOnItsTrackAndDerailed.
	const tCase cases[] = {
		{ELEMENT_PED, Head().Append(entity).U32(21)},
		{ELEMENT_PLAYER, Head().Append(entity).U32(0)},
		{ELEMENT_VEHICLE, Head().Append(vehicle)},
		{ELEMENT_TRAIN, Head().Append(vehicle).U8(12).U8(0)},
		{ELEMENT_OBJECT, Head().Append(entity)},
		{ELEMENT_BUILDING, Head().Append(entity)},
		{ELEMENT_BLIP, Head().Vec(0, 0, 0).U8(1).U8(3).U32(0x00FF00FF)},
		{ELEMENT_MARKER, Head().Vec(0, 0, 0).F32(1)},
		{ELEMENT_PICKUP, Head().Vec(0, 0, 0).I32(0).U8(2).U32(0)},
	};
	for (const tCase& entry : cases)
	{
		SCOPED_TRACE(entry.m_iType);
		Strong<CNetObject> pElement = m_Manager.Create(entry.m_iType);
		EXPECT_EQ(CreateRecord(*pElement), entry.m_Expected);
	}
}

TEST_F(ElementKinds, SyncRecordsOfTheKindsWithoutGameDependence)
{
	CMatrix4x4 identity;
	// Unregistered elements suffice here, since only their records are read.
	Strong<CServerBuilding> pBuilding = Make<CServerBuilding>(ELEMENT_BUILDING, false);
	EXPECT_EQ(SyncRecord(*pBuilding), RecordBytes().Matrix(identity).Get());
	Strong<CServerObject> pObject = Make<CServerObject>(ELEMENT_OBJECT, false);
	pObject->SetVelocity({1, 2, 3});
	EXPECT_EQ(SyncRecord(*pObject), RecordBytes().Matrix(identity).Vec(1, 2, 3).Vec(0, 0, 0).Get());
	Strong<CServerMarker> pMarker = Make<CServerMarker>(ELEMENT_MARKER, false);
	// Markers and pickups write an empty sync record.
	EXPECT_TRUE(SyncRecord(*pMarker).empty());
	Strong<CServerPickup> pPickup = Make<CServerPickup>(ELEMENT_PICKUP, false);
	EXPECT_TRUE(SyncRecord(*pPickup).empty());
}

TEST_F(ElementKinds, APedSyncRecordOnDunAndOnOtherServers)
{
	Strong<CServerPed> pPed = Make<CServerPed>(ELEMENT_PED, false);
	pPed->SetPosition({1, 2, 3});
	pPed->SetHeading(0.5f);
	RecordBytes head;
	// The part both games share. The heading 0.5 appears in two float fields, and the default
	// health is 100.
	head.I32(-1).Vec(1, 2, 3).Vec(0, 0, 0).Vec(0, 0, 0).F32(0.5f).F32(0.5f).F32(100).U8(0).I32(-1).U8(0).I16(0);
	m_Manager.SetGame(GAME_ORDEX_DUN);
	// Dun adds two bytes. Other games add eleven instead: two I16, a U8, an F32 and two U8.
	EXPECT_EQ(SyncRecord(*pPed), RecordBytes(head).U16(0).Get());
	m_Manager.SetGame(GAME_ORDEX_ALB);
	EXPECT_EQ(SyncRecord(*pPed), RecordBytes(head).I16(0).I16(0).U8(0).F32(0).U8(0).U8(0).Get());
}

TEST_F(ElementKinds, APlayerAddsItsFieldsOutsideDun)
{
	Strong<CServerPlayer> pPlayer = Make<CServerPlayer>(ELEMENT_PLAYER, false);
	m_Manager.SetGame(GAME_ORDEX_DUN);
	Bytes dun = SyncRecord(*pPlayer);
	m_Manager.SetGame(GAME_ORDEX_COR);
	Bytes other = SyncRecord(*pPlayer);
	Bytes additions = RecordBytes().I16(0).Fill(0, 48).F32(0).U8(1).I16(4);
	// other = dun - 2 + 11 + 57. The player drops Dun's two-byte ped tail, takes the eleven-byte
	// tail of other games, and appends its own 57 bytes (2 + 48 + 4 + 1 + 2).
	ASSERT_EQ(other.size(), dun.size() - 2 + 11 + additions.size());
	EXPECT_EQ(Bytes(other.end() - additions.size(), other.end()), additions);
}

TEST_F(ElementKinds, ReadingAPedRecordRebuildsTheTransformFromPositionAndAngle)
{
	m_Manager.SetGame(GAME_ORDEX_DUN);
	Strong<CServerPed> pPed = Make<CServerPed>(ELEMENT_PED);
	float angle = 0.75f;
	Bytes record = RecordBytes()
					   .I32(5)
					   .Vec(10, 20, 30)
					   .Vec(1, 1, 1)
					   .Vec(2, 0, 0)
					   .F32(angle)
					   .F32(0.25f)
					   .F32(55)
					   .U8(0)
					   .I32(-1)
					   .U8(0)
					   .I16(3)
					   .U16(0);
	long consumed = 0;
	// Every byte must be taken. The matrix is rebuilt from angle 0.75 as a rotation about z: cos
	// goes in [0][0], sin in [0][1] and -sin in [1][0], and the position becomes the last row.
	ASSERT_TRUE(ReadSync(*pPed, record, &consumed));
	EXPECT_EQ(consumed, static_cast<long>(record.size()));
	const CMatrix4x4& transform = pPed->GetMatrix();
	EXPECT_FLOAT_EQ(transform.m[0][0], std::cos(angle));
	EXPECT_FLOAT_EQ(transform.m[0][1], std::sin(angle));
	EXPECT_FLOAT_EQ(transform.m[1][0], -std::sin(angle));
	EXPECT_EQ(transform.GetRow3(2), CVector3D(0, 0, 1));
	EXPECT_EQ(transform.GetRow3(3), CVector3D(10, 20, 30));
	EXPECT_FLOAT_EQ(pPed->GetHeading(), 0.25f);
	EXPECT_FLOAT_EQ(pPed->GetHealth(), 55);
	EXPECT_EQ(pPed->GetVelocity(), CVector3D(0, 0, 0)) << "the ped keeps velocity in its record only";
	// What was read goes out again unchanged.
	EXPECT_EQ(SyncRecord(*pPed), record);
}

TEST_F(ElementKinds, ARecordCutShortChangesNothing)
{
	m_Manager.SetGame(GAME_ORDEX_ALB);
	Strong<CServerPed> pPed = Make<CServerPed>(ELEMENT_PED);
	Bytes before = SyncRecord(*pPed);
	Bytes record = RecordBytes()
					   .I32(5)
					   .Vec(10, 20, 30)
					   .Vec(1, 1, 1)
					   .Vec(2, 0, 0)
					   .F32(1)
					   .F32(1)
					   .F32(55)
					   .U8(3)
					   .I32(7)
					   .U8(1)
					   .I16(3)
					   .I16(1)
					   .I16(2)
					   .U8(0)
					   .F32(9)
					   .U8(0)
					   .U8(1)
					   .U16(4)
					   .U8(1);
	// The read fails, and the element must keep its old record, so nothing read before the failure
	// may stick.
	EXPECT_FALSE(ReadSync(*pPed, record));
	EXPECT_EQ(SyncRecord(*pPed), before);

	Strong<CServerTrain> pTrain = Make<CServerTrain>(ELEMENT_TRAIN);
	Bytes trainBefore = SyncRecord(*pTrain);
	// Flag byte 2 announces a derailed record, which needs a matrix and two vectors; 40 zero bytes
	// fall short.
	EXPECT_FALSE(ReadSync(*pTrain, RecordBytes().U8(2).Fill(0, 40)));
	EXPECT_EQ(SyncRecord(*pTrain), trainBefore);
}

TEST_F(ElementKinds, AnEmptyVehicleSendsNoSyncUntilAPedRecordSeatsSomeoneInIt)
{
	CNetMachine* pFirst = AddClient(0);
	CNetMachine* pSecond = AddClient(1);
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	// With no occupant the vehicle sends sync to nobody, whether or not a client is named.
	pVehicle->SetSyncer(pFirst, false);
	EXPECT_FALSE(pVehicle->CanSendSync());
	EXPECT_FALSE(pVehicle->CanSendSync(pSecond));

	Strong<CServerPed> pPed = Make<CServerPed>(ELEMENT_PED);
	RecordBytes head;
	// A ped record that names the vehicle by network id, with vehicle state byte 3; the seat byte
	// follows.
	head.I32(0).Vec(0, 0, 0).Vec(0, 0, 0).Vec(0, 0, 0).F32(0).F32(0).F32(100).U8(3).I32(pVehicle->GetNetworkId());
	m_Manager.SetGame(GAME_ORDEX_DUN);
	// Seat 9 is beyond the vehicle's seats: nobody sits anywhere.
	ASSERT_TRUE(ReadSync(*pPed, RecordBytes(head).U8(9).I16(0).U16(0)));
	EXPECT_FALSE(pVehicle->HasOccupant());
	EXPECT_FALSE(pVehicle->CanSendSync(pSecond));

	ASSERT_TRUE(ReadSync(*pPed, RecordBytes(head).U8(2).I16(0).U16(0)));
	EXPECT_EQ(pVehicle->GetOccupant(2), pPed.Get());
	EXPECT_EQ(pPed->GetVehicle(), pVehicle.Get());
	EXPECT_TRUE(pVehicle->CanSendSync());
	EXPECT_TRUE(pVehicle->CanSendSync(pSecond));
	EXPECT_FALSE(pVehicle->CanSendSync(pFirst)) << "the syncer does not get its own sync";
	EXPECT_FALSE(pVehicle->GetOccupant(9));

	// The slot lets go once the ped names another seat.
	ASSERT_TRUE(ReadSync(*pPed, RecordBytes(head).U8(3).I16(0).U16(0)));
	// Moving seats releases the old slot.
	EXPECT_FALSE(pVehicle->GetOccupant(2));
	EXPECT_EQ(pVehicle->GetOccupant(3), pPed.Get());
}

TEST_F(ElementKinds, TheDriversClientBecomesTheVehiclesSyncerUnlessItWasForced)
{
	m_Manager.SetGame(GAME_ORDEX_DUN);
	CNetMachine* pDriver = AddClient(0);
	CNetMachine* pOther = AddClient(1);
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	// A syncer set with false can be replaced once a driver appears; one set with true is forced
	// and stays.
	pVehicle->SetSyncer(pOther, false);
	Strong<CServerPlayer> pPlayer = Make<CServerPlayer>(ELEMENT_PLAYER);
	pPlayer->SetSyncer(pDriver, true);
	Bytes driving = RecordBytes()
						.I32(0)
						.Vec(0, 0, 0)
						.Vec(0, 0, 0)
						.Vec(0, 0, 0)
						.F32(0)
						.F32(0)
						.F32(100)
						.U8(3)
						.I32(pVehicle->GetNetworkId())
						.U8(0)
						.I16(0)
						.U16(0);
	// The record seats the player in seat 0, so the player's client takes over the vehicle.
	ASSERT_TRUE(ReadSync(*pPlayer, driving));
	EXPECT_EQ(pVehicle->GetSyncer(), pDriver);
	EXPECT_FALSE(pVehicle->HasFlag(NETOBJECT_FORCED_SYNCER));

	pVehicle->SetSyncer(pOther, true);
	ASSERT_TRUE(ReadSync(*pPlayer, driving));
	// After SetSyncer with true, the same record leaves the forced syncer in place.
	EXPECT_EQ(pVehicle->GetSyncer(), pOther);
}

TEST_F(ElementKinds, APedInAVehicleExistsForAClientExactlyWhenTheVehicleDoes)
{
	CNetMachine* pClient = AddClient(0);
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	Strong<CServerPed> pPed = Make<CServerPed>(ELEMENT_PED);
	EXPECT_TRUE(pPed->CanExistForMachine(pClient));
	pPed->SetVehicleEnteringState(pVehicle, 0, VEHICLE_STATE_IN_VEHICLE);
	// Inside a vehicle, the ped exists for the client only if the vehicle does, and the vehicle
	// has not yet been created for it.
	EXPECT_FALSE(pPed->CanExistForMachine(pClient));
	CreateFor(pClient, pVehicle);
	EXPECT_TRUE(pPed->CanExistForMachine(pClient));
}

TEST_F(ElementKinds, ATrainOnItsTrackAndDerailed)
{
	Strong<CServerTrain> pTrain = Make<CServerTrain>(ELEMENT_TRAIN);
	pTrain->SetTrackPosition(0.5f);
	pTrain->SetSpeed(3.0f);
	// Flags 12, then track position 0.5 and speed 3.
	EXPECT_EQ(SyncRecord(*pTrain), RecordBytes().U8(12).F32(0.5f).F32(3).Get());

	// Of the flags, a syncer only reports the derailment.
	Bytes derailed = RecordBytes().U8(2).Matrix(CMatrix4x4()).Vec(1, 0, 0).Vec(0, 0, 1);
	ASSERT_TRUE(ReadSync(*pTrain, derailed));
	EXPECT_TRUE(pTrain->IsDerailed());
	EXPECT_TRUE(pTrain->GetHeadlights());
	EXPECT_EQ(pTrain->GetVelocity(), CVector3D(1, 0, 0));
	// The flags become 12 | 2 = 14: the syncer's bit joins the bits already set. The record then
	// switches from track values to a matrix and two vectors.
	EXPECT_EQ(SyncRecord(*pTrain), RecordBytes().U8(14).Matrix(CMatrix4x4()).Vec(1, 0, 0).Vec(0, 0, 1).Get());
}

TEST_F(ElementKinds, ABlipAttachedToAVehicleReportsTheVehiclesPosition)
{
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	pVehicle->SetPosition({5, 6, 7});
	Strong<CServerBlip> pBlip = Make<CServerBlip>(ELEMENT_BLIP);
	pBlip->SetPosition({1, 1, 1});
	// Once attached, the blip's written position comes from its parent.
	ASSERT_TRUE(pBlip->SetParent(pVehicle));
	Bytes create = CreateRecord(*pBlip);
	Bytes tail = RecordBytes().Vec(5, 6, 7).U8(1).U8(3).U32(0x00FF00FF);
	// Only the tail is compared, since the head before it now names the parent.
	EXPECT_EQ(Bytes(create.end() - tail.size(), create.end()), tail);
	EXPECT_EQ(SyncRecord(*pBlip), RecordBytes().Vec(5, 6, 7).Get());

	// While attached, a syncer's position is not taken.
	ASSERT_TRUE(ReadSync(*pBlip, RecordBytes().Vec(9, 9, 9)));
	// The read while attached was ignored, so after detaching the blip still holds its own
	// position (1,1,1).
	pBlip->SetParent(nullptr);
	CVector3D position;
	ASSERT_TRUE(pBlip->GetPosition(position));
	EXPECT_EQ(position, CVector3D(1, 1, 1));
	ASSERT_TRUE(ReadSync(*pBlip, RecordBytes().Vec(9, 9, 9)));
	ASSERT_TRUE(pBlip->GetPosition(position));
	EXPECT_EQ(position, CVector3D(9, 9, 9));
}

TEST_F(ElementKinds, LightKindsHaveAPositionButNoRotation)
{
	for (int32_t type : {ELEMENT_BLIP, ELEMENT_MARKER, ELEMENT_PICKUP})
	{
		Strong<CNetObject> pElement = m_Manager.Create(type);
		CVector3D rotation;
		// These kinds refuse rotation in both directions, yet accept a position.
		EXPECT_FALSE(pElement->SetRotation({1, 0, 0})) << type;
		EXPECT_FALSE(pElement->GetRotation(rotation)) << type;
		EXPECT_TRUE(pElement->SetPosition({1, 2, 3})) << type;
	}
}

TEST_F(ElementKinds, RotationAndHeadingOfAnEntity)
{
	Strong<CServerObject> pObject = Make<CServerObject>(ELEMENT_OBJECT, false);
	pObject->SetPosition({4, 5, 6});
	const CVector3D angles[] = {{0.3f, -0.2f, 1.1f}, {0, 0, -2.5f}, {1.2f, 0.4f, 0}};
	for (const CVector3D& angle : angles)
	{
		// Each angle set must round-trip within 1e-5, including negative and zero components, and
		// must leave the earlier position untouched.
		ASSERT_TRUE(pObject->SetRotation(angle));
		CVector3D back;
		ASSERT_TRUE(pObject->GetRotation(back));
		EXPECT_NEAR(back.x, angle.x, 1e-5f);
		EXPECT_NEAR(back.y, angle.y, 1e-5f);
		EXPECT_NEAR(back.z, angle.z, 1e-5f);
	}
	pObject->SetHeading(2.0f);
	EXPECT_NEAR(pObject->GetHeading(), 2.0f, 1e-6f);
	CVector3D position;
	ASSERT_TRUE(pObject->GetPosition(position));
	EXPECT_EQ(position, CVector3D(4, 5, 6));
}
