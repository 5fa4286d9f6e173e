#pragma once

namespace Vantor3D
{
	class CElementChunk;
	class COrdexServerManager;
	class CResource;

	// Puts the vehicles and pickups of a server map into the world, owned by the resource.
	// Other elements of the map are ignored; a map is never refused.
	bool LoadMapElements(COrdexServerManager& manager, const CElementChunk& map, CResource* pResource);
}
