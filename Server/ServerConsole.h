#pragma once

#include <memory>

#include "ConsoleInput.h"

namespace Vantor3D
{
	class CBaseServer;

	// The operator's side of the server: the console client in slot 255 (the issuer of every
	// command typed on the console), the start-up command file and the lines typed on
	// standard input.
	class CServerConsole
	{
	public:
		explicit CServerConsole(CBaseServer& server) : m_Server(server) {}
		CServerConsole(const CServerConsole&) = delete;
		CServerConsole& operator=(const CServerConsole&) = delete;

		// The console client in slot 255.
		void CreateConsoleClient();
		// Runs the lines of /commandline.txt as commands of no client.
		void RunCommandLineFile();
		// Reads standard input on its own thread; without it the server has no console input.
		void StartInput();
		void StopInput() { m_pInput.reset(); }
		// Runs the lines typed on the console, outside the main lock.
		void ProcessInput();

	private:
		CBaseServer& m_Server;
		std::unique_ptr<CConsoleInput> m_pInput;
	};
}
