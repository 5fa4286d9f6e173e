#pragma once

namespace Vantor3D
{
	class CBaseServer;
	class ReflectedClass;
	class ReflectedNamespace;

	// The script classes of every element and of its replication flags.
	struct tElementClasses
	{
		ReflectedClass* m_pElement;
		ReflectedClass* m_pFlags;
	};

	// The Element and NetObjectFlags classes, the functions that find, register and destroy
	// elements, and the player members of the Client class. The natives' user data is the
	// server.
	tElementClasses RegisterElementBindings(ReflectedNamespace& global, CBaseServer& server, ReflectedClass* pClientClass);
}
