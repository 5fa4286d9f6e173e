#include "OrdexServerManager.h"

#include "OrdexSettings.h"
#include "VehicleColours.h"
#include "Elements/ElementFactory.h"
#include "Elements/Player.h"
#include "Engine/Argument.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/EventHandlers.h"

namespace Vantor3D
{
	namespace
	{
		constexpr const char* kPedSpawnEvent = "OnPedSpawn";
	}

	COrdexServerManager::COrdexServerManager(CNetSystem* pNet, CNetMachines* pMachines, const CVehicleColours* pColours,
		EventHandlers::CEventHandlers* pEvents)
		: CNetObjectMgr(pNet, pMachines, pEvents), m_pColours(pColours),
		  m_fPickupStreamInDistance(COrdexSettings().m_fPickupStreamInDistance),
		  m_fPickupStreamOutDistance(COrdexSettings().m_fPickupStreamOutDistance)
	{
		if (!pEvents)
			return;
		m_pPedSpawnEvent = pEvents->CreateEventType(kPedSpawnEvent, "Called when a ped is spawned.", 1, false);
		if (!m_pPedSpawnEvent)
			m_pPedSpawnEvent = pEvents->FindEventType(kPedSpawnEvent);
	}

	void COrdexServerManager::OnPedSpawned(CServerPed* pPed)
	{
		if (!m_pPedSpawnEvent)
			return;
		CArgumentArray arguments(1);
		arguments.AddObject(pPed);
		m_pPedSpawnEvent->Trigger(arguments);
	}

	Strong<CNetObject> COrdexServerManager::Create(int32_t type)
	{
		Strong<CNetObject> pElement = CreateServerElement(this, this, type);
		if (!pElement)
			return nullptr;
		pElement->SetReflectedClass(GetKindClass(type));
		if (type == ELEMENT_PICKUP)
		{
			pElement->SetStreamInDistance(m_fPickupStreamInDistance);
			pElement->SetStreamOutDistance(m_fPickupStreamOutDistance);
		}
		return pElement;
	}

	const tVehicleColourDefinition* COrdexServerManager::PickVehicleColours(int32_t model)
	{
		return m_pColours ? m_pColours->PickRandomDefinition(static_cast<uint32_t>(model)) : nullptr;
	}

	void COrdexServerManager::SetDefaultPickupStreamDistances(float in, float out)
	{
		m_fPickupStreamInDistance = in;
		m_fPickupStreamOutDistance = out;
	}

	Strong<CServerPlayer> COrdexServerManager::SpawnPlayer(CNetMachine* pClient, const CVector3D& position,
		const tSpawnOptions& options)
	{
		// A client that left gets no player: nobody would ever sync or remove it.
		if (!pClient || pClient->GetIndex() < 0)
			return nullptr;
		if (Strong<CNetObject> pOld = pClient->GetPlayer())
		{
			DestroyObject(pOld, true, false);
			pClient->SetPlayer(nullptr);
		}
		Strong<CServerPlayer> pPlayer = static_cast<CServerPlayer*>(Create(ELEMENT_PLAYER).Get());
		pPlayer->SetModelIndex(options.m_iModel);
		// Nobody else may take the player over.
		pPlayer->SetSyncer(pClient, true);
		pPlayer->SetHeading(options.m_fHeading);
		pPlayer->SetPosition(position);
		pPlayer->SetInterior(options.m_ucInterior);
		pPlayer->SetDimension(options.m_iDimension);
		if (!RegisterNetObject(pPlayer))
			return nullptr;
		// Game clients must know an element before they are told it is theirs: the create
		// goes first; becoming the client's player then names it after the client, tells
		// every peer and the client itself. Other clients get the create with their next
		// streaming pass.
		SendSpawnedPlayerCreatePacket(pClient, pPlayer);
		pClient->SetPlayer(pPlayer);
		pPlayer->OnSpawned();
		return pPlayer;
	}

	ReflectedClass* COrdexServerManager::GetKindClass(int32_t type) const
	{
		for (const auto& [kind, pClass] : m_KindClasses)
		{
			if (kind == type)
				return pClass;
		}
		return nullptr;
	}
}
