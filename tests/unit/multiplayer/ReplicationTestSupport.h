#pragma once

// A small element kind with a position, a manager that makes it, and a table of machines on a
// recording transport, so that every message the replication layer sends can be read back.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/BinaryStream.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/MessageIds.h"
#include "support/RecordingNetSystem.h"
#include "unit/engine/EngineTestSupport.h"

namespace ReplicationTest
{
	using namespace Vantor3D;
	using namespace Vantor3D::Testing;
	using EngineTest::Bytes;
	using EngineTest::Hex;

	// A positioned element: its create record and its sync record both end with the position
	// (three floats). Readers apply a record only when it arrived whole.
	class CTestElement : public CNetObject
	{
	public:
		using CNetObject::CanSendSync;
		using CNetObject::CNetObject;

		// Shared by every element of a test: the order in which removals began and ended.
		std::vector<std::string>* m_pRemovals = nullptr;
		bool m_bDeletable = true;
		// Whether other clients get its sync (a vehicle nobody drives sends none).
		bool m_bSyncToOthers = true;
		CVector3D m_Position;
		// An element without a position has no distance to anyone.
		bool m_bPlaced = true;

		bool GetPosition(CVector3D& position) override
		{
			position = m_Position;
			return m_bPlaced;
		}
		bool SetPosition(const CVector3D& position) override
		{
			m_Position = position;
			return true;
		}
		bool CanBeDeleted() override { return m_bDeletable; }
		bool CanSendSync(CNetMachine* pMachine) override { return m_bSyncToOthers && CNetObject::CanSendSync(pMachine); }
		void Remove() override
		{
			if (m_pRemovals)
				m_pRemovals->push_back("enter " + std::to_string(GetNetworkId()));
			CNetObject::Remove();
			if (m_pRemovals)
				m_pRemovals->push_back("leave " + std::to_string(GetNetworkId()));
		}
		bool WriteCreatePacket(Stream* pStream) override
		{
			return CNetObject::WriteCreatePacket(pStream) && CBinaryWriter(pStream).WriteVector3D(m_Position);
		}
		bool WriteSyncPacket(Stream* pStream) override
		{
			return CNetObject::WriteSyncPacket(pStream) && CBinaryWriter(pStream).WriteVector3D(m_Position);
		}
		bool ReadSyncPacket(Stream* pStream) override
		{
			CNetObject::ReadSyncPacket(pStream);
			// Fixed-width reads pass on a partial value, so the whole record is checked first.
			if (pStream->GetLength() - pStream->Tell() < 12)
			{
				pStream->Seek(0, SEEK_ORIGIN_END);
				return false;
			}
			return CBinaryReader(pStream).ReadVector3D(m_Position);
		}
	};

	class CTestManager : public CNetObjectMgr
	{
	public:
		using CNetObjectMgr::CNetObjectMgr;

		Strong<CNetObject> Create(int32_t type) override
		{
			if (type != ELEMENT_OBJECT && type != ELEMENT_VEHICLE && type != ELEMENT_PLAYER)
				return nullptr;
			return Strong<CNetObject>::Adopt(new CTestElement(this, type));
		}
	};

	inline void* PeerOf(int32_t index)
	{
		return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + index));
	}

	// A recording transport, a machine table and a manager over both.
	class CReplicationTest : public ::testing::Test
	{
	protected:
		CRecordingNetSystem m_Net;
		CNetMachines m_Machines;
		CTestManager m_Manager{&m_Net, &m_Machines};

		// A joined, element-streaming client in the slot.
		CNetMachine* AddClient(int32_t index, bool joined = true)
		{
			Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&m_Net));
			pClient->SetIndex(index);
			pClient->SetPeer(PeerOf(index));
			pClient->SetName("client" + std::to_string(index));
			pClient->SetManager(&m_Manager);
			pClient->SetJoined(joined);
			pClient->SetElementStreaming(joined);
			m_Machines.Place(pClient);
			return pClient;
		}

		// A registered element at a position.
		CTestElement* AddElement(const CVector3D& position = {}, int32_t type = ELEMENT_OBJECT)
		{
			Strong<CNetObject> pElement = m_Manager.Create(type);
			auto* pTest = static_cast<CTestElement*>(pElement.Get());
			pTest->m_Position = position;
			EXPECT_TRUE(m_Manager.RegisterNetObject(pTest));
			return pTest;
		}

		// Gives the client a player element at the position (in dimension 0).
		CTestElement* GivePlayer(CNetMachine* pClient, const CVector3D& position)
		{
			CTestElement* pPlayer = AddElement(position, ELEMENT_PLAYER);
			pClient->SetPlayer(pPlayer);
			return pPlayer;
		}

		// The messages sent to one peer (broadcasts excluded), in order.
		std::vector<tSentMessage> SentTo(int32_t index) const
		{
			std::vector<tSentMessage> result;
			for (const tSentMessage& message : m_Net.m_Sent)
			{
				if (message.m_pPeer == PeerOf(index))
					result.push_back(message);
			}
			return result;
		}

		std::vector<tSentMessage> Broadcasts() const
		{
			std::vector<tSentMessage> result;
			for (const tSentMessage& message : m_Net.m_Sent)
			{
				if (!message.m_pPeer)
					result.push_back(message);
			}
			return result;
		}

		void Forget() { m_Net.m_Sent.clear(); }
	};

	// Little-endian bytes of an int32, for building expected payloads.
	inline Bytes Int32(int32_t value)
	{
		auto bits = static_cast<uint32_t>(value);
		return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
			static_cast<uint8_t>(bits >> 24)};
	}

	inline Bytes UInt16(uint16_t value)
	{
		return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
	}

	inline Bytes Float(float value)
	{
		uint32_t bits;
		static_assert(sizeof(bits) == sizeof(value));
		memcpy(&bits, &value, sizeof(bits));
		return Int32(static_cast<int32_t>(bits));
	}

	inline Bytes Join(std::initializer_list<Bytes> parts)
	{
		Bytes result;
		for (const Bytes& part : parts)
			result.insert(result.end(), part.begin(), part.end());
		return result;
	}

	inline Bytes Position(const CVector3D& v)
	{
		return Join({Float(v.x), Float(v.y), Float(v.z)});
	}

	// The element ids a message names: after its uint16 count, either bare int32 ids
	// (message 12) or entries of uint16 length, type and id and the records (messages 4, 11).
	inline std::vector<int32_t> ElementIds(const Bytes& payload, bool entries)
	{
		CMemoryStream stream(payload.data(), payload.size());
		CBinaryReader reader(&stream);
		uint16_t count = 0;
		reader.ReadUInt16(count);
		std::vector<int32_t> ids;
		for (uint16_t i = 0; i < count; ++i)
		{
			uint16_t length = 0;
			int32_t type = 0;
			int32_t id = 0;
			if (entries && !(reader.ReadUInt16(length) && reader.ReadInt32(type)))
				break;
			if (!reader.ReadInt32(id))
				break;
			ids.push_back(id);
			if (entries)
				stream.Seek(static_cast<long>(length) - 8, SEEK_ORIGIN_CURRENT);
		}
		return ids;
	}

	inline std::vector<int32_t> CreatedIds(const Bytes& payload)
	{
		return ElementIds(payload, true);
	}

	inline std::vector<int32_t> RemovedIds(const Bytes& payload)
	{
		return ElementIds(payload, false);
	}
}
