/*
 * Tests LoadMapElements by parsing XML text from memory into a CElementChunk, loading it into the
 * fixture's manager, and collecting the occupied slots in slot order. One map covers several
 * cases: element names in either case, posX/posY/posZ alongside x/y/z, an angle and a rotZ
 * rotation, an unknown marker tag and an unreadable pickup coordinate. The indexed checks assume
 * the loader fills the slots in document order.
 */
#include "Server/MapLoader.h"
#include "Engine/ElementChunk.h"
#include "Server/Elements/Vehicle.h"
#include "unit/elements/ElementFixture.h"

namespace ElementTest
{
	namespace
	{
		// Wraps the string in a memory stream without a file; the test asserts that the returned
		// chunk is non-null before using it.
		std::unique_ptr<CElementChunk> ReadMap(const std::string& xml)
		{
			auto pStream = Strong<Stream>::Adopt(new CMemoryStream(xml.data(), xml.size()));
			return CElementChunk::Load(pStream);
		}

		// Scans every slot from 0 to kCapacity - 1 and skips the slots where GetAt returns null,
		// so the result is in slot order.
		std::vector<CNetObject*> Elements(const CNetObjectMgr& manager)
		{
			std::vector<CNetObject*> elements;
			for (size_t slot = 0; slot < CNetObjectMgr::kCapacity; ++slot)
			{
				if (CNetObject* pElement = manager.GetAt(slot))
					elements.push_back(pElement);
			}
			return elements;
		}
	}

	using MapLoader = CElementTest;

	TEST_F(MapLoader, VehiclesAndPickupsBecomeElementsAndTheRestIsIgnored)
	{
		std::unique_ptr<CElementChunk> pMap = ReadMap(R"(<map>
			<VEHICLE model="400" posX="10.5" posY="-20" posZ="3" angle="90" x="99"/>
			<vehicle x="1" y="2" z="3" rotZ="180"/>
			<marker posX="1"/>
			<pickup model="1240" x="5" y="6" z="7"/>
			<pickup posX="not a number"/>
		</map>)");
		ASSERT_TRUE(pMap);
		// The loader reports success even though one pickup has an unreadable coordinate.
		EXPECT_TRUE(LoadMapElements(m_Manager, *pMap, nullptr));
		std::vector<CNetObject*> elements = Elements(m_Manager);
		// Four elements: two vehicles and two pickups. The marker produces nothing.
		ASSERT_EQ(elements.size(), 4u);

		auto* pFirst = static_cast<CServerVehicle*>(elements[0]);
		EXPECT_EQ(pFirst->GetType(), ELEMENT_VEHICLE);
		EXPECT_EQ(pFirst->GetModelIndex(), 400);
		CVector3D position;
		ASSERT_TRUE(pFirst->GetPosition(position));
		// posX/posY/posZ are used here, and the x="99" on the same tag is not.
		EXPECT_EQ(position, CVector3D(10.5f, -20.0f, 3.0f));
		// With angle 90 the first matrix row comes out (0, 1), and with rotZ 180 below it starts
		// with -1. Both match a cosine and a sine of the angle taken in degrees.
		EXPECT_NEAR(pFirst->GetMatrix().m[0][0], 0.0f, 1e-6f);
		EXPECT_NEAR(pFirst->GetMatrix().m[0][1], 1.0f, 1e-6f);

		auto* pSecond = static_cast<CServerVehicle*>(elements[1]);
		ASSERT_TRUE(pSecond->GetPosition(position));
		EXPECT_EQ(position, CVector3D(1.0f, 2.0f, 3.0f));
		EXPECT_NEAR(pSecond->GetMatrix().m[0][0], -1.0f, 1e-6f);

		auto* pPickup = static_cast<CServerPickup*>(elements[2]);
		EXPECT_EQ(pPickup->GetType(), ELEMENT_PICKUP);
		EXPECT_EQ(pPickup->GetModel(), 1240);
		ASSERT_TRUE(pPickup->GetPosition(position));
		EXPECT_EQ(position, CVector3D(5.0f, 6.0f, 7.0f));
		// The pickup whose posX cannot be parsed is still created, at the origin.
		ASSERT_TRUE(elements[3]->GetPosition(position));
		EXPECT_EQ(position, CVector3D(0.0f, 0.0f, 0.0f));
	}
}
