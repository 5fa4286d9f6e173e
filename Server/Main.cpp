// The process entry of the dedicated server: start-up, the main loop and shutdown.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "BuiltinArchive.h"
#include "CommandLine.h"
#include "InterruptHandler.h"
#include "OrdexServer.h"
#include "ProcessGuard.h"
#include "ServerConfiguration.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/FileSystem.h"
#include "Engine/TARArchive.h"
#include "Engine/Version.h"
#include "Network/HTTPMgr.h"

using namespace Vantor3D;

namespace
{
	constexpr const char* kTimestampFormat = "%d/%m/%Y - %X";
	// Files for clients are served from this folder next to the executable.
	constexpr const char* kDocumentRoot = "htdocs";

	// The folder of the executable, ending in "/"; empty when /proc cannot tell.
	std::string FindExecutableFolder()
	{
		struct stat information;
		if (stat("/proc", &information) != 0)
			return std::string();
		char path[PATH_MAX];
		ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
		if (length <= 0)
		{
			char link[64];
			snprintf(link, sizeof(link), "/proc/%llu/exe", static_cast<unsigned long long>(getpid()));
			length = readlink(link, path, sizeof(path) - 1);
		}
		if (length <= 0)
			return std::string();
		std::string folder(path, static_cast<size_t>(length));
		size_t slash = folder.rfind('/');
		return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
	}

	void BuildUserAgent(Context& context)
	{
		utsname system{};
		uname(&system);
		context.AppendUserAgent("Vantor3D/%d.%d.%d", kEngineVersionMajor, kEngineVersionMinor, kEngineVersionPatch);
		context.AppendUserAgent("(%s %s)", system.sysname, system.machine);
		context.AppendUserAgent("ZelkorServer/%s", kServerVersionText);
	}

	// An unreadable archive is left out; operators can still supply the files themselves.
	void MountBuiltinArchive(CFileSystem& fileSystem)
	{
		auto pArchive = std::make_unique<CTARArchive>();
		auto pStream = Strong<Stream>::Adopt(new CMemoryStream(g_BuiltinArchive, g_BuiltinArchiveSize));
		if (pArchive->Read(pStream))
			fileSystem.Mount(std::move(pArchive));
	}

	// The messages name server.xml whichever file the command line chose.
	bool ReadConfiguration(COrdexServer& server, const std::string& path)
	{
		Context* pContext = GetContext();
		FILE* pFile = fopen(path.c_str(), "rb");
		if (!pFile)
		{
			pContext->LogError("I can't start because server.xml doesn't exist...");
			return false;
		}
		auto pStream = Strong<Stream>::Adopt(new CStandardStream(pFile));
		std::unique_ptr<CElementChunk> pRoot = CElementChunk::Load(pStream);
		if (!pRoot)
		{
			pContext->LogError("I can't start because server.xml failed to parse...");
			return false;
		}
		return server.ParseConfig(CServerConfiguration(pRoot.get()));
	}

	// Waits for one key when a person is at the terminal; input that is closed or not a
	// terminal ends the wait at once, so a supervised server never hangs here.
	void WaitForKey()
	{
		if (!isatty(STDIN_FILENO))
			return;
		termios saved{};
		if (tcgetattr(STDIN_FILENO, &saved) != 0)
		{
			perror("tcsetattr()");
			return;
		}
		termios raw = saved;
		raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
		raw.c_cc[VMIN] = 1;
		raw.c_cc[VTIME] = 0;
		if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
			perror("tcsetattr ICANON");
		char key;
		if (read(STDIN_FILENO, &key, 1) < 0)
			perror("read()");
		if (tcsetattr(STDIN_FILENO, TCSADRAIN, &saved) != 0)
			perror("tcsetattr ~ICANON");
	}

	// Start-up cannot go on: the reason has been logged.
	int FailureExit(std::unique_ptr<COrdexServer>& pServer)
	{
		fputs("Press any key to continue ...", stdout);
		fflush(stdout);
		WaitForKey();
		fputs("\n", stdout);
		fflush(stdout);
		InterruptHandler::ClearQuitProcedure();
		pServer.reset();
		return EXIT_FAILURE;
	}

	void QuitProcedure(void* pServer)
	{
		static_cast<COrdexServer*>(pServer)->SignalStop();
	}

	// The interrupt thread must never reach a server that is being destroyed.
	struct tQuitProcedureGuard
	{
		~tQuitProcedureGuard() { InterruptHandler::ClearQuitProcedure(); }
	};

	int RunServer(Context& context, int argc, char** argv)
	{
		auto pFileSystem = std::make_unique<CFileSystem>();
		CFileSystem& fileSystem = *pFileSystem;
		std::string executableFolder = FindExecutableFolder();
		if (!executableFolder.empty())
			fileSystem.Mount(std::make_unique<CMountedPath>(executableFolder));
		context.SetFileSystem(std::move(pFileSystem));
		BuildUserAgent(context);
		MountBuiltinArchive(fileSystem);

		auto pServer = std::make_unique<COrdexServer>();
		tQuitProcedureGuard quitProcedureGuard;
		pServer->SetRule("Version", kServerVersionText);

		InterruptHandler::Install();
		InterruptHandler::SetQuitProcedure(&QuitProcedure, pServer.get());

		CCommandLine commandLine;
		commandLine.Parse(argc, argv);
		if (!ReadConfiguration(*pServer, commandLine.m_ConfigPath))
			return FailureExit(pServer);
		pServer->ApplyCommandLine(commandLine);

		context.Log("Server is starting...");
		context.Log(pServer->GetSettings().m_bMultithreaded ? "Multithreading: enabled" : "Multithreading: disabled");
		pServer->InitialiseFrameTiming();
		if (!pServer->StartNetwork())
			return FailureExit(pServer);
		if (!pServer->StartRConServer(executableFolder + kDocumentRoot))
			return FailureExit(pServer);
		if (!pServer->StartHttpServer(executableFolder + kDocumentRoot))
			return FailureExit(pServer);
		pServer->GetConsole().CreateConsoleClient();
		pServer->StartResources();
		pServer->GetConsole().RunCommandLineFile();
		if (commandLine.m_bDumpDoc)
			pServer->GetCommands().ConsoleCommand("/dumpdoc", true);
		if (!commandLine.m_bNoInput)
			pServer->GetConsole().StartInput();

		pServer->MainLoop();
		pServer->GetConsole().StopInput();

		context.Log("Server shutting down...");
		InterruptHandler::ClearQuitProcedure();
		pServer.reset();
		return EXIT_SUCCESS;
	}
}

int main(int argc, char** argv)
{
	g_bAssertionsEnabled = false;
	CHTTPMgr::InitialiseGlobally();
	Context context(kTimestampFormat);
	Clock::Initialise();
	context.MakeCurrent();
	srand(static_cast<unsigned>(time(nullptr)));
	// The server object is gone (destroyed while unwinding) before an escaped exception is logged.
	return RunGuarded(context, [&] { return RunServer(context, argc, argv); });
}
