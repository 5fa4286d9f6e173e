#pragma once

#include <string>

#include "Scripting/CommandHandlers.h"

namespace Vantor3D
{
	class CBaseServer;

	// "say": the issuing client chats; without an issuer nothing happens.
	class CSayCommandHandler : public CCommandHandler
	{
	public:
		explicit CSayCommandHandler(CBaseServer& server) : m_Server(server) {}
		void Execute(const char* command, const char* parameters, CNetMachine* pClient) override;

	private:
		CBaseServer& m_Server;
	};

	// "quit" and "exit": the main loop ends at its next check.
	class CExitCommandHandler : public CCommandHandler
	{
	public:
		explicit CExitCommandHandler(CBaseServer& server) : m_Server(server) {}
		void Execute(const char* command, const char* parameters, CNetMachine* pClient) override;

	private:
		CBaseServer& m_Server;
	};

	// The fallback: tells the operator that a typed command does not exist; players hear nothing.
	class CUnhandledCommandHandler2 : public CCommandHandler
	{
	public:
		void Execute(const char* command, const char* parameters, CNetMachine* pClient) override;
	};

	// The commands the server host brings, in their order, and the fallback.
	void RegisterServerCommands(CCommandHandlers& commands, CBaseServer& server);
	// Whether a console line runs "quit" or "exit" (any thread: it reads nothing but the line).
	bool IsExitCommandLine(const std::string& line);
}
