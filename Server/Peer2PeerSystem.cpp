#include "Peer2PeerSystem.h"

#include "OrdexClient.h"
#include "OrdexServerManager.h"
#include "OrdexSettings.h"
#include "Elements/Entity.h"
#include "Elements/PeerRecords.h"
#include "Engine/RecordStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		// Creation kinds with which the client's game placed the vehicle by itself.
		bool IsPlacedByGame(uint8_t creationKind)
		{
			return creationKind == 1 || creationKind == 3;
		}

		void Answer(COrdexClient* pClient, int32_t type, const tLocalEntityHead& head, int32_t element)
		{
			tCreationAnswerRecord answer;
			answer.m_uiType = static_cast<uint32_t>(type);
			answer.m_Head = head;
			answer.m_iElement = element;
			Packet packet(SERVER_CREATION_ANSWER);
			if (WriteRecord(&packet, answer))
				pClient->SendPacket(&packet);
		}
	}

	void CPeer2PeerSystem::Handle(COrdexClient* pClient, uint32_t id, Stream* pStream)
	{
		if (!m_Settings.m_bSyncLocalEntities)
			return;
		if (id == CLIENT_VEHICLE_CREATION_REQUEST)
			Adopt(pClient, ELEMENT_VEHICLE, pStream);
		else if (id == CLIENT_PED_CREATION_REQUEST)
			Adopt(pClient, ELEMENT_PED, pStream);
	}

	void CPeer2PeerSystem::Adopt(COrdexClient* pClient, int32_t type, Stream* pStream)
	{
		tLocalEntityHead head;
		if (!ReadRecord(pStream, head))
			return;
		Strong<CNetObject> pElement = m_Manager.Create(type);
		auto* pEntity = dynamic_cast<CServerEntity*>(pElement.Get());
		if (!pEntity)
			return;
		pEntity->SetLocalId(static_cast<int32_t>(head.m_uiLocalId));
		// Records of the other kind run short or leave bytes over; either way they are not
		// this element.
		if (!pElement->ReadCreatePacket(pStream) || !pElement->ReadSyncPacket(pStream) ||
			pStream->Tell() != pStream->GetLength())
			return;
		if ((type == ELEMENT_VEHICLE && IsPlacedByGame(pEntity->GetCreationKind()) && IsCrowded(*pEntity)) ||
			CountAdopted(pClient) >= kMaximumAdoptedPerClient)
		{
			Answer(pClient, type, head, tCreationAnswerRecord::kRefused);
			return;
		}
		if (!m_Manager.RegisterNetObject(pElement))
			return;
		Answer(pClient, type, head, pElement->GetNetworkId());
		pClient->GetAdoptedElements().emplace_back(pElement.Get());
		// The client has the element already: it must never be sent a create for it.
		m_Manager.MarkCreatedBy(pClient, pElement);
		pElement->SetSyncer(pClient, false);
		// Set last: a transient element loses alwaysExistForSyncer whenever its syncer
		// changes, and the record may have named another syncer before this one.
		pElement->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
		pElement->SetFlag(NETOBJECT_TRANSIENT, true);
	}

	size_t CPeer2PeerSystem::CountAdopted(COrdexClient* pClient)
	{
		std::vector<Weak<CNetObject>>& adopted = pClient->GetAdoptedElements();
		std::erase_if(adopted, [](const Weak<CNetObject>& pElement) {
			return !pElement || !pElement->HasFlag(NETOBJECT_REGISTERED) || pElement->HasFlag(NETOBJECT_DELETING);
		});
		return adopted.size();
	}

	bool CPeer2PeerSystem::IsCrowded(CServerEntity& vehicle) const
	{
		CVector3D position;
		if (!vehicle.GetPosition(position))
			return false;
		// The walk ends with the last registered element rather than the last slot.
		size_t remaining = m_Manager.GetCount();
		for (size_t slot = 0; slot < CNetObjectMgr::kCapacity && remaining > 0; ++slot)
		{
			CNetObject* pElement = m_Manager.GetAt(slot);
			if (!pElement)
				continue;
			--remaining;
			CVector3D other;
			if (pElement->IsType(ELEMENT_ENTITY) && pElement->GetPosition(other) &&
				position.GetDistance(other) < kMinimumVehicleClearance)
				return true;
		}
		return false;
	}
}
