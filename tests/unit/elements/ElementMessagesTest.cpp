/*
 * Checks the messages the server manager sends to one joined client when elements change. Tests
 * make elements, create them for the client, and call Forget to drop the creation traffic. They
 * then change the element and read back the payloads sent to that client under one message id.
 * Setters mostly send only when a value changes, and some changes, such as positions of entities
 * other than players, send nothing at all.
 */
#include "ElementFixture.h"
#include "Network/MessageIds.h"

using namespace ElementTest;

namespace
{
	class ElementMessages : public CElementTest
	{
	protected:
		// Client 0 gets peer PeerOf(0), the peer Payloads filters on.
		void SetUp() override { m_pClient = AddClient(0); }

		// The payloads of the messages with this id the client was sent.
		std::vector<Bytes> Payloads(uint32_t id) const
		{
			// Payloads stay in send order.
			std::vector<Bytes> payloads;
			for (const tSentMessage& message : Sent(id, 0))
				payloads.push_back(message.m_Payload);
			return payloads;
		}

		CNetMachine* m_pClient = nullptr;
	};
}

TEST_F(ElementMessages, AModelChangeIsSentOnlyOnceRegistered)
{
	// The object is made unregistered, so its changes have nowhere to go.
	Strong<CServerObject> pObject = Make<CServerObject>(ELEMENT_OBJECT, false);
	pObject->SetModelIndex(1337);
	pObject->SetInterior(4);
	EXPECT_TRUE(m_Net.m_Sent.empty());
	ASSERT_TRUE(m_Manager.RegisterNetObject(pObject));
	CreateFor(m_pClient, pObject);
	// Drops the creation messages, so only the changes below are compared.
	Forget();
	pObject->SetModelIndex(1338);
	pObject->SetInterior(5);
	int32_t id = pObject->GetNetworkId();
	// The payload is the network id and then the new model; the interior goes as one byte.
	EXPECT_EQ(Payloads(SERVER_MODEL_CHANGED), std::vector<Bytes>{RecordBytes().I32(id).I32(1338).Get()});
	EXPECT_EQ(Payloads(SERVER_INTERIOR_CHANGED), std::vector<Bytes>{RecordBytes().I32(id).U8(5).Get()});
	EXPECT_EQ(pObject->GetModelIndex(), 1338);
}

TEST_F(ElementMessages, VehicleSettersSendOnlyChanges)
{
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	CreateFor(m_pClient, pVehicle);
	Forget();
	int32_t id = pVehicle->GetNetworkId();
	// Of these three engine calls, only the switch to true sends a message.
	pVehicle->SetEngine(false);
	pVehicle->SetEngine(true);
	pVehicle->SetEngine(true);
	// These two calls send a single lock message, carrying 2.
	pVehicle->SetDoorsLocked(1);
	pVehicle->SetDoorsLocked(2);
	// Setting health alone sends nothing. Fix sends a message with just the id and restores health
	// to 1000.
	pVehicle->SetHealth(10.0f);
	pVehicle->Fix();
	EXPECT_EQ(Payloads(SERVER_VEHICLE_ENGINE), std::vector<Bytes>{RecordBytes().I32(id).U8(1).Get()});
	EXPECT_EQ(Payloads(SERVER_VEHICLE_LOCKED), std::vector<Bytes>{RecordBytes().I32(id).U8(2).Get()});
	EXPECT_EQ(Payloads(SERVER_VEHICLE_FIXED), std::vector<Bytes>{RecordBytes().I32(id).Get()});
	EXPECT_TRUE(pVehicle->IsLocked());
	EXPECT_EQ(pVehicle->GetHealth(), 1000.0f);
	// Engine messages go out reliable, at low priority, on channel 0.
	for (const tSentMessage& message : Sent(SERVER_VEHICLE_ENGINE, 0))
	{
		EXPECT_EQ(message.m_Priority, PACKETPRIORITY_LOW);
		EXPECT_EQ(message.m_Flags, PACKETFLAG_RELIABLE);
		EXPECT_EQ(message.m_ucChannel, 0);
	}
}

TEST_F(ElementMessages, ColourChanges)
{
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	CreateFor(m_pClient, pVehicle);
	Forget();
	int32_t id = pVehicle->GetNetworkId();
	pVehicle->SetRGBColours({0xFF112233, 0xFF445566, 0xFF000000, 0xFF000000});
	// Repeating the same RGB set sends nothing.
	pVehicle->SetRGBColours({0xFF112233, 0xFF445566, 0xFF000000, 0xFF000000});
	// The same palette colours still go out when the vehicle was showing RGB colours.
	pVehicle->SetColours({0, 0, 0, 0});
	// A second identical palette sends nothing.
	pVehicle->SetColours({0, 0, 0, 0});
	// SetColour changes one palette slot but sends the whole palette, so the third colour byte
	// becomes 7.
	pVehicle->SetColour(2, 7);
	// Each payload starts with the id and a byte: 1 before four RGB values, 0 before four palette
	// indices.
	std::vector<Bytes> expected = {
		RecordBytes().I32(id).U8(1).U32(0xFF112233).U32(0xFF445566).U32(0xFF000000).U32(0xFF000000),
		RecordBytes().I32(id).U8(0).U8(0).U8(0).U8(0).U8(0),
		RecordBytes().I32(id).U8(0).U8(0).U8(0).U8(7).U8(0),
	};
	EXPECT_EQ(Payloads(SERVER_VEHICLE_COLOURS), expected);
}

TEST_F(ElementMessages, ANewModelPicksColoursFromTheTableWithoutTellingClients)
{
	// The table gives model 400 the colours 5, 6, 7, 8.
	ASSERT_TRUE(m_Colours.ParseLine("400 5 6 7 8", 1));
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	CreateFor(m_pClient, pVehicle);
	pVehicle->SetRGBColours({1, 2, 3, 4});
	Forget();
	// The model change sends its own message, but the colours taken from the table do not, and RGB
	// mode is dropped.
	pVehicle->SetModelIndex(400);
	EXPECT_FALSE(pVehicle->HasRGBColours());
	EXPECT_EQ(pVehicle->GetColours(), (std::array<uint8_t, 4>{5, 6, 7, 8}));
	EXPECT_TRUE(Payloads(SERVER_VEHICLE_COLOURS).empty());
	EXPECT_EQ(Payloads(SERVER_MODEL_CHANGED).size(), 1u);

	// A model without colours keeps the ones it has.
	pVehicle->SetModelIndex(401);
	// Model 401 has no table line, so the current colours stay.
	EXPECT_EQ(pVehicle->GetColours(), (std::array<uint8_t, 4>{5, 6, 7, 8}));
}

TEST_F(ElementMessages, WeaponsAndVehicleStatesOfPeds)
{
	Strong<CServerPed> pPed = Make<CServerPed>(ELEMENT_PED);
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	CreateFor(m_pClient, pPed);
	Forget();
	int32_t id = pPed->GetNetworkId();
	// With false the weapon is given but not selected, so the current weapon stays 0. With true,
	// weapon 24 becomes current with its 30 rounds.
	pPed->GiveWeapon(22, 90, false);
	EXPECT_EQ(pPed->GetWeapon(), 0);
	pPed->GiveWeapon(24, 30, true);
	EXPECT_EQ(pPed->GetWeapon(), 24);
	EXPECT_EQ(pPed->GetAmmunition(), 30);
	// Both gifts are sent, and the last byte tells whether the weapon was selected.
	std::vector<Bytes> weapons = {RecordBytes().I32(id).I32(22).I32(90).U8(0), RecordBytes().I32(id).I32(24).I32(30).U8(1)};
	EXPECT_EQ(Payloads(SERVER_WEAPON_GIVEN), weapons);

	// Seating sets both the ped's vehicle and the vehicle's occupant in seat 1.
	pPed->SetVehicleEnteringState(pVehicle, 1, VEHICLE_STATE_IN_VEHICLE);
	EXPECT_EQ(pPed->GetVehicle(), pVehicle.Get());
	EXPECT_EQ(pVehicle->GetOccupant(1), pPed.Get());
	pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_STATE_NONE);
	EXPECT_FALSE(pVehicle->GetOccupant(1));
	// The message for leaving carries vehicle id -1, seat 0 and state 0.
	std::vector<Bytes> states = {RecordBytes().I32(id).I32(pVehicle->GetNetworkId()).U8(1).U8(3),
		RecordBytes().I32(id).I32(-1).U8(0).U8(0)};
	EXPECT_EQ(Payloads(SERVER_PED_VEHICLE_STATE), states);
}

TEST_F(ElementMessages, APlayersNewPositionIsSentAtOnce)
{
	Strong<CServerPlayer> pPlayer = m_Manager.SpawnPlayer(m_pClient, {});
	ASSERT_TRUE(pPlayer);
	Forget();
	// A player's position goes out at once, as network id and vector.
	pPlayer->SetPosition({1, 2, 3});
	EXPECT_EQ(Payloads(SERVER_PLAYER_POSITION),
		std::vector<Bytes>{RecordBytes().I32(pPlayer->GetNetworkId()).Vec(1, 2, 3).Get()});

	// Other entities learn positions from their next record only.
	Strong<CServerObject> pObject = Make<CServerObject>(ELEMENT_OBJECT);
	CreateFor(m_pClient, pObject);
	Forget();
	pObject->SetPosition({1, 2, 3});
	EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(ElementMessages, RemovingAVehicleLetsPlayersAndResourcePedsOutAndDestroysOtherPeds)
{
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	Strong<CServerPlayer> pPlayer = m_Manager.SpawnPlayer(m_pClient, {});
	Strong<CServerPed> pOwned = Make<CServerPed>(ELEMENT_PED);
	auto pResource = Strong<CBaseObject>::Adopt(new CBaseObject);
	pOwned->SetResource(pResource);
	Strong<CServerPed> pPlain = Make<CServerPed>(ELEMENT_PED);
	Strong<CServerPed> pElsewhere = Make<CServerPed>(ELEMENT_PED);
	pPlayer->SetVehicleEnteringState(pVehicle, 0, VEHICLE_STATE_IN_VEHICLE);
	pOwned->SetVehicleEnteringState(pVehicle, 1, VEHICLE_STATE_IN_VEHICLE);
	pPlain->SetVehicleEnteringState(pVehicle, 2, VEHICLE_STATE_IN_VEHICLE);
	// Still getting in: not an occupant yet.
	pElsewhere->SetVehicleEnteringState(pVehicle, 3, VEHICLE_STATE_ENTERING);
	int32_t plainId = pPlain->GetNetworkId();

	// Removing the vehicle lets out the player and the ped with a resource, and both stay
	// registered. The plain ped is destroyed and can no longer be found by id. The ped still
	// getting in stays registered.
	ASSERT_TRUE(m_Manager.DestroyObject(pVehicle, true, false));
	EXPECT_EQ(pPlayer->GetVehicleEnteringState(), VEHICLE_STATE_NONE);
	EXPECT_EQ(pPlayer->GetVehicleId(), -1);
	EXPECT_TRUE(pPlayer->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_EQ(pOwned->GetVehicleEnteringState(), VEHICLE_STATE_NONE);
	EXPECT_TRUE(pOwned->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_FALSE(pPlain->HasFlag(NETOBJECT_REGISTERED));
	EXPECT_EQ(m_Manager.FindNetObject(plainId), nullptr);
	EXPECT_TRUE(pElsewhere->HasFlag(NETOBJECT_REGISTERED));
}
