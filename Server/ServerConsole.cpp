// The operator's side of the server: the console client, the start-up command file and the
// lines typed on standard input.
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

	void CBaseServer::CreateConsoleClient()
	{
		Strong<CNetMachine> pConsole = NewMachine();
		pConsole->SetIndex(CNetMachines::kConsoleSlot);
		pConsole->SetGame(m_Settings.m_iGame);
		pConsole->SetAdministrator(true);
		pConsole->SetConsole(true);
		pConsole->SetName(kConsoleName);
		m_Clients.Place(std::move(pConsole));
	}

	void CBaseServer::RunCommandLineFile()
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
					m_Commands.ConsoleCommand(line.c_str(), true);
				line.clear();
				tooLong = false;
			}
			else if (line.size() >= CCommandHandlers::kMaximumConsoleLine)
				tooLong = true;
			else
				line += character > 0xFF ? kUnknownCharacter : static_cast<char>(character);
		}
	}

	void CBaseServer::StartConsoleInput()
	{
		// A typed quit must reach a script that never returns: the main thread would never
		// come to run it.
		m_pConsoleInput = std::make_unique<CConsoleInput>(stdin, [this](const std::string& line) {
			if (IsExitCommandLine(line))
				GetScripting().GetWatchdog().StopRunningEntry();
		});
		if (!m_pConsoleInput->Start())
			m_pConsoleInput.reset();
	}

	void CBaseServer::ProcessConsoleInput()
	{
		if (!m_pConsoleInput)
			return;
		CNetMachine* pConsole = m_Clients.Get(CNetMachines::kConsoleSlot);
		m_pConsoleInput->Process(
			[this, pConsole](const std::string& line) { m_Commands.ConsoleCommandOnly(line.c_str(), pConsole, true); });
	}
}
