#include "ServerConsole.h"

#include "BaseServer.h"
#include "BuiltinCommands.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/Text.h"

namespace Vantor3D
{
	namespace
	{
		constexpr const char* kConsoleName = "Console";
		constexpr const char* kCommandLineFile = "/commandline.txt";
		// Stands for "no character" while the text reader skips a byte that starts none.
		constexpr uint32_t kNoCharacter = 0xFFFFFFFF;
		// Characters beyond one byte are kept as this.
		constexpr char kUnknownCharacter = '?';
	}

	void CServerConsole::CreateConsoleClient()
	{
		Strong<CNetMachine> pConsole = m_Server.NewMachine();
		pConsole->SetIndex(CNetMachines::kConsoleSlot);
		pConsole->SetGame(m_Server.GetSettings().m_iGame);
		pConsole->SetAdministrator(true);
		pConsole->SetConsole(true);
		pConsole->SetName(kConsoleName);
		m_Server.GetClients().Place(std::move(pConsole));
	}

	void CServerConsole::RunCommandLineFile()
	{
		CFileSystem* pFileSystem = GetContext()->GetFileSystem();
		Strong<Stream> pStream = pFileSystem ? pFileSystem->Open(kCommandLineFile, false) : nullptr;
		if (!pStream)
			return;
		CTextReader reader(pStream);
		std::string line;
		bool tooLong = false;
		// A zero character or the end of the text ends the file, so a last line without its
		// line feed never runs.
		for (uint32_t character = kNoCharacter; reader.ReadCharacter(character) && character != 0; character = kNoCharacter)
		{
			if (character == kNoCharacter || character == '\r')
				continue;
			if (character == '\n')
			{
				if (!tooLong)
					m_Server.GetCommands().ConsoleCommand(line.c_str(), true);
				line.clear();
				tooLong = false;
			}
			else if (line.size() >= CCommandHandlers::kMaximumConsoleLine)
				tooLong = true;
			else
				line += character > 0xFF ? kUnknownCharacter : static_cast<char>(character);
		}
	}

	void CServerConsole::StartInput()
	{
		// A typed quit must reach a script that never returns: the main thread would never
		// come to run it.
		CScriptWatchdog& watchdog = m_Server.GetScripting().GetWatchdog();
		m_pInput = std::make_unique<CConsoleInput>(stdin, [&watchdog](const std::string& line) {
			if (IsExitCommandLine(line))
				watchdog.StopRunningEntry();
		});
		if (!m_pInput->Start())
			m_pInput.reset();
	}

	void CServerConsole::ProcessInput()
	{
		if (!m_pInput)
			return;
		CNetMachine* pConsole = m_Server.GetClients().Get(CNetMachines::kConsoleSlot);
		CCommandHandlers& commands = m_Server.GetCommands();
		m_pInput->Process(
			[&commands, pConsole](const std::string& line) { commands.ConsoleCommandOnly(line.c_str(), pConsole, true); });
	}
}
