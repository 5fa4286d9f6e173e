#pragma once

namespace Vantor3D
{
	class COrdexServer;

	// The game server's script interface: the game namespace ("ordex", also "game") with its
	// World class and the element kinds' classes and functions, the world clock and weather,
	// the game's settings in the "server" namespace and the element type defines.
	void RegisterGameBindings(COrdexServer& server);
}
