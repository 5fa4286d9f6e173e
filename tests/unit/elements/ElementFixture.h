#pragma once

// A game server's element manager over a recording transport and a table of joined clients,
// so that the element kinds' records and messages can be read back exactly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ElementTestSupport.h"
#include "Multiplayer/NetMachine.h"
#include "Server/Elements/Blip.h"
#include "Server/Elements/Building.h"
#include "Server/Elements/Marker.h"
#include "Server/Elements/Object.h"
#include "Server/Elements/Pickup.h"
#include "Server/Elements/Player.h"
#include "Server/Elements/Train.h"
#include "Server/OrdexServerManager.h"
#include "Server/ServerSettings.h"
#include "Server/VehicleColours.h"
#include "support/RecordingNetSystem.h"

namespace ElementTest
{
	using namespace Vantor3D;
	using namespace Vantor3D::Testing;

	inline void* PeerOf(int32_t index)
	{
		return reinterpret_cast<void*>(static_cast<uintptr_t>(0x2000 + index));
	}

	// The create record head of an element with no parent, name or data.
	inline RecordBytes Head(int32_t syncer = -1, int32_t dimension = 0)
	{
		RecordBytes bytes;
		bytes.I32(syncer).I32(-1).I32(dimension).U8(0).U16(0);
		return bytes;
	}

	class CElementTest : public ::testing::Test
	{
	protected:
		CRecordingNetSystem m_Net;
		CNetMachines m_Machines;
		CVehicleColours m_Colours;
		COrdexServerManager m_Manager{&m_Net, &m_Machines, &m_Colours};

		CNetMachine* AddClient(int32_t index)
		{
			Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&m_Net));
			pClient->SetIndex(index);
			pClient->SetPeer(PeerOf(index));
			pClient->SetName("client" + std::to_string(index));
			pClient->SetManager(&m_Manager);
			pClient->SetJoined(true);
			pClient->SetElementStreaming(true);
			m_Machines.Place(pClient);
			return pClient;
		}

		// A new element of the kind, registered unless asked otherwise.
		template<class Kind>
		Strong<Kind> Make(int32_t type, bool registered = true)
		{
			Strong<CNetObject> pElement = m_Manager.Create(type);
			auto* pKind = dynamic_cast<Kind*>(pElement.Get());
			EXPECT_TRUE(pKind) << type;
			if (pKind && registered)
			{
				EXPECT_TRUE(m_Manager.RegisterNetObject(pKind));
			}
			return Strong<Kind>(pKind);
		}

		// The records the element writes.
		static Bytes CreateRecord(CNetObject& element)
		{
			CUnlimitedStream stream;
			EXPECT_TRUE(element.WriteCreatePacket(&stream));
			return StreamBytes(stream);
		}

		static Bytes SyncRecord(CNetObject& element)
		{
			CUnlimitedStream stream;
			EXPECT_TRUE(element.WriteSyncPacket(&stream));
			return StreamBytes(stream);
		}

		// Reads a sync record from exactly these bytes; consumed tells how many were taken.
		static bool ReadSync(CNetObject& element, const Bytes& bytes, long* pConsumed = nullptr)
		{
			CMemoryStream stream(bytes.data(), bytes.size());
			bool read = element.ReadSyncPacket(&stream);
			if (pConsumed)
				*pConsumed = stream.Tell();
			return read;
		}

		// The messages with this id sent to the client, in order.
		std::vector<tSentMessage> Sent(uint32_t id, int32_t index) const
		{
			std::vector<tSentMessage> result;
			for (const tSentMessage& message : m_Net.m_Sent)
			{
				if (message.m_uiId == id && message.m_pPeer == PeerOf(index))
					result.push_back(message);
			}
			return result;
		}

		// Makes the element created for the client (its player stands at the origin).
		void CreateFor(CNetMachine* pClient, CNetObject* pElement)
		{
			if (!pClient->GetPlayer())
				m_Manager.SpawnPlayer(pClient, {});
			m_Manager.SendCreatePacket(pClient, pElement);
			ASSERT_TRUE(pElement->IsCreatedFor(pClient->GetIndex()));
		}

		void Forget() { m_Net.m_Sent.clear(); }
	};
}
