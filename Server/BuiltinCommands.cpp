#include "BuiltinCommands.h"

#include <cstring>
#include <memory>

#include "BaseServer.h"
#include "Multiplayer/NetMachine.h"

namespace Vantor3D
{
	void CSayCommandHandler::Execute(const char*, const char* parameters, CNetMachine* pClient)
	{
		if (pClient && parameters)
			m_Server.GetSessions().UserChat(pClient, parameters, strlen(parameters));
	}

	void CExitCommandHandler::Execute(const char*, const char*, CNetMachine*)
	{
		m_Server.Shutdown();
	}

	void CUnhandledCommandHandler2::Execute(const char* command, const char*, CNetMachine* pClient)
	{
		if (pClient && !pClient->IsConsole())
			return;
		GetOwner()->LogFormatted(LOGTYPE_ERROR,
			"'%s' is not recognized as an internal or external command, operable program or batch file.", command);
	}

	void RegisterServerCommands(CCommandHandlers& commands, CBaseServer& server)
	{
		commands.AddCommandHandler(std::make_unique<CSayCommandHandler>(server), "say");
		commands.AddCommandHandler(std::make_unique<CExitCommandHandler>(server), "quit");
		commands.AddCommandHandler(std::make_unique<CExitCommandHandler>(server), "exit");
		commands.SetUnhandledCommandHandler(std::make_unique<CUnhandledCommandHandler2>());
	}
}
