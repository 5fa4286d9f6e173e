#pragma once

#include <cstdint>

namespace Vantor3D
{
	class CServerPed;

	// One colour combination a vehicle model may have.
	struct tVehicleColourDefinition
	{
		uint32_t m_uiRGB = 0; // 0: the colours are palette indices; else 32-bit RGB colours
		uint32_t m_auiColours[4] = {};
	};

	// What the element kinds need of the server they live in: the game it serves (some
	// records differ on servers of the fourth title) and the vehicle colour tables.
	class IElementWorld
	{
	public:
		virtual int32_t GetGame() const = 0;
		// One of the model's colour definitions at random; null (after a warning) when the
		// model has none.
		virtual const tVehicleColourDefinition* PickVehicleColours(int32_t model) = 0;
		// A ped was spawned (made by a script, or a client's new player); scripts hear of it.
		virtual void OnPedSpawned(CServerPed* pPed) = 0;

	protected:
		~IElementWorld() = default;
	};
}
