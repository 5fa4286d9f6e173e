#pragma once

namespace Vantor3D
{
	class COrdexServer;
	class ReflectedNamespace;

	// quickMatch, hostSession and joinSession in the game namespace: scripts steer clients of
	// the fourth title into sessions. On a server of another game each is an error.
	void RegisterSessionBindings(ReflectedNamespace& game, COrdexServer& server);
}
