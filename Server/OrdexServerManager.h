#pragma once

#include <cstdint>

#include "Elements/ElementWorld.h"
#include "Engine/Mathematics/Vector.h"
#include "Multiplayer/NetObjectMgr.h"

namespace Vantor3D
{
	class CServerPlayer;
	class CVehicleColours;

	// What a spawn gives the new player besides its position.
	struct tSpawnOptions
	{
		float m_fHeading = 0.0f;
		int32_t m_iModel = 0;
		uint8_t m_ucInterior = 0;
		int32_t m_iDimension = 0;
	};

	// The game server's element manager: the object manager with the factory of the element
	// kinds, the game the records are written for, the colour tables of new vehicles and the
	// distances pickups stream at.
	class COrdexServerManager : public CNetObjectMgr, public IElementWorld
	{
	public:
		// pColours may be null (vehicles then keep their colours); without pEvents scripts
		// hear of nothing.
		COrdexServerManager(CNetSystem* pNet, CNetMachines* pMachines, const CVehicleColours* pColours,
			EventHandlers::CEventHandlers* pEvents = nullptr);

		// A new unregistered element of that type code with its kind's defaults; null for the
		// base codes and unknown ones.
		Strong<CNetObject> Create(int32_t type) override;

		int32_t GetGame() const override { return m_iGame; }
		void SetGame(int32_t game) { m_iGame = game; }
		const tVehicleColourDefinition* PickVehicleColours(int32_t model) override;
		// "OnPedSpawn" with the ped.
		void OnPedSpawned(CServerPed* pPed) override;

		float GetDefaultPickupStreamInDistance() const { return m_fPickupStreamInDistance; }
		float GetDefaultPickupStreamOutDistance() const { return m_fPickupStreamOutDistance; }
		void SetDefaultPickupStreamDistances(float in, float out);

		// Gives the client a new player element: the old one is destroyed, the new one is
		// synced by the client for good (forced), placed, registered, made the client's player
		// and created for the client at once (the others get it at their next streaming
		// pass); then "OnPedSpawn". Null when the player could not be registered.
		Strong<CServerPlayer> SpawnPlayer(CNetMachine* pClient, const CVector3D& position, const tSpawnOptions& options = {});

	private:
		const CVehicleColours* m_pColours;
		EventHandlers::CEventType* m_pPedSpawnEvent = nullptr;
		int32_t m_iGame = 0;
		float m_fPickupStreamInDistance;
		float m_fPickupStreamOutDistance;
	};
}
