#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Elements/ElementWorld.h"
#include "Engine/Mathematics/Vector.h"
#include "Multiplayer/NetObjectMgr.h"

namespace Vantor3D
{
	class CServerPed;
	class CServerPlayer;
	class CVehicleColours;
	class ReflectedClass;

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

		// The script class of each kind, as the game's bindings register them: every element
		// this manager makes from then on has its kind's class.
		void AddKindClass(int32_t type, ReflectedClass* pClass) { m_KindClasses.emplace_back(type, pClass); }
		// The script class of the kind with that type code; null before the bindings are
		// registered and for codes without one.
		ReflectedClass* GetKindClass(int32_t type) const;
		// The script class of clients (the game's members of Client run on it).
		void SetClientClass(ReflectedClass* pClass) { m_pClientClass = pClass; }
		ReflectedClass* GetClientClass() const { return m_pClientClass; }

		// Gives the client a new player element: the old one is destroyed, the new one is
		// synced by the client for good (forced), placed, registered, created for the client
		// at once (the others get it at their next streaming pass) and made the client's
		// player; then "OnPedSpawn". Null when the player could not be registered or the client
		// has left.
		Strong<CServerPlayer> SpawnPlayer(CNetMachine* pClient, const CVector3D& position,
			const tSpawnOptions& options = {});

	private:
		const CVehicleColours* m_pColours;
		// Owned by the scripting host; each kind's type code with its class.
		std::vector<std::pair<int32_t, ReflectedClass*>> m_KindClasses;
		ReflectedClass* m_pClientClass = nullptr;
		EventHandlers::CEventType* m_pPedSpawnEvent = nullptr;
		int32_t m_iGame = 0;
		float m_fPickupStreamInDistance;
		float m_fPickupStreamOutDistance;
	};
}
