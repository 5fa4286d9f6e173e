#pragma once

namespace Vantor3D
{
	class CBaseServer;
	class ReflectedNamespace;

	// The scripts' network events: addNetworkHandler, removeNetworkHandler and
	// triggerNetworkEvent. Handlers learn which client sent an event.
	void RegisterNetworkEventBindings(ReflectedNamespace& global, CBaseServer& server);
}
