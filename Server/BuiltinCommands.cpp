/*
 * Implements the server's own commands and registers them in the command table. "say" sends the
 * issuer's text through the session chat path. "quit" and "exit" share one handler that shuts the
 * server down. The fallback reports unknown commands to the console only. IsExitCommandLine
 * recognises an exit line without running it.
 */
#include "BuiltinCommands.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "BaseServer.h"
#include "Multiplayer/NetMachine.h"

namespace Vantor3D
{
	void CSayCommandHandler::Execute(const char*, const char* parameters, CNetMachine* pClient)
	{
		// Without an issuing client there is no speaker, and without parameters there is no text,
		// so nothing is sent.
		if (pClient && parameters)
			m_Server.GetSessions().UserChat(pClient, parameters, strlen(parameters));
	}

	void CExitCommandHandler::Execute(const char*, const char*, CNetMachine*)
	{
		m_Server.Shutdown();
	}

	void CUnhandledCommandHandler2::Execute(const char* command, const char*, CNetMachine* pClient)
	{
		// Only the console, or a call with no client, gets the error; a player who types an
		// unknown command sees nothing.
		if (pClient && !pClient->IsConsole())
			return;
		GetOwner()->LogFormatted(LOGTYPE_ERROR,
			"'%s' is not recognized as an internal or external command, operable program or batch file.", command);
	}

	namespace
	{
		constexpr const char* kExitCommands[] = {"quit", "exit"};
	}

	void RegisterServerCommands(CCommandHandlers& commands, CBaseServer& server)
	{
		commands.AddCommandHandler(std::make_unique<CSayCommandHandler>(server), "say");
		for (const char* name : kExitCommands)
			commands.AddCommandHandler(std::make_unique<CExitCommandHandler>(server), name);
		commands.SetUnhandledCommandHandler(std::make_unique<CUnhandledCommandHandler2>());
	}

	bool IsExitCommandLine(const std::string& line)
	{
		// The name ends at the first name terminator, or at the end of the line if there is none.
		// For "quit now" only "quit" is keyed, and keys are compared the same way the command
		// table looks names up.
		std::string name = line.substr(0, line.find_first_of(CCommandHandlers::kNameEnd));
		uint32_t key = CCommandHandlers::GetCommandKey(name.c_str());
		return std::any_of(std::begin(kExitCommands), std::end(kExitCommands),
			[key](const char* exit) { return CCommandHandlers::GetCommandKey(exit) == key; });
	}
}
