#pragma once

namespace Vantor3D
{
	class COrdexServerManager;

	// The members the element kinds' classes add to Element (Entity, Physical, Vehicle, Train,
	// Ped) and the game's members of Client, once the kinds' classes exist. The natives' user
	// data is the manager.
	void RegisterElementKindMemberBindings(COrdexServerManager& manager);
}
