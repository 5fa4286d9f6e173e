#pragma once

namespace Vantor3D
{
	class CCommandHandlers;
	class CResourceMgr;

	// "start", "stop", "stopall", "restart" and "refresh", in that order. Their replies go to
	// the command registry's logger; start, stop and restart tell clients the new state.
	void RegisterResourceCommands(CCommandHandlers& commands, CResourceMgr& manager);
}
