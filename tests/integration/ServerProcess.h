#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZelkorTests
{
	using namespace std::chrono_literals;

	// How long a test waits for something the server should do at once. Only a bound, so a
	// broken server fails the test instead of hanging it; never an assertion about speed.
	constexpr std::chrono::milliseconds kPatience = 30s;

	// A port number that is free on loopback for TCP and UDP alike and that no other test holds
	// until the lease ends. Finding a port free does not keep it so until a server binds it,
	// so each number is claimed by a lock on a file named after it: tests running in parallel,
	// in this process or in others, never pick the same port.
	class CPortLease
	{
	public:
		CPortLease();
		~CPortLease();
		CPortLease(const CPortLease&) = delete;
		CPortLease& operator=(const CPortLease&) = delete;

		uint16_t Get() const { return m_usPort; }

	private:
		uint16_t m_usPort = 0;
		int m_iLock = -1;
	};

	// Configuration keys in the order they are written.
	using tKeys = std::vector<std::pair<std::string, std::string>>;

	// A real zelkor-server copied into a fresh temporary folder (it finds its data next to
	// its executable) and run there with its standard streams on pipes.
	class CServerProcess
	{
	public:
		CServerProcess();
		~CServerProcess();
		CServerProcess(const CServerProcess&) = delete;
		CServerProcess& operator=(const CServerProcess&) = delete;

		const std::string& GetFolder() const { return m_Folder; }
		uint16_t GetPort() const { return m_Port.Get(); }
		uint16_t GetHttpPort() const { return m_HttpPort.Get(); }
		uint16_t GetRConPort() const { return m_RConPort.Get(); }
		// The running server's process id; -1 before Start.
		pid_t GetPid() const { return m_Pid; }

		// Writes a file under the server folder, creating its parent folders.
		void WriteFile(const std::string& path, const std::string& content) const;
		std::optional<std::string> ReadFile(const std::string& path) const;
		// Writes server.xml: the ports this process was given (unless keys name them), then
		// the keys in order, then extra XML inside the root element.
		void WriteConfig(const tKeys& keys = {}, const std::string& extra = "") const;

		// Starts the server with the arguments; false when it could not be spawned. With
		// terminalInput its standard input is a pseudo-terminal instead of a pipe. The lines
		// of an earlier run are forgotten.
		bool Start(const std::vector<std::string>& arguments = {}, bool terminalInput = false);
		void Signal(int signal) const;
		void WriteInput(const std::string& text) const;
		void CloseInput();

		// Waits for a line of standard output containing text (colour codes removed).
		bool WaitForLine(const std::string& text, std::chrono::milliseconds patience = kPatience);
		// Reads what the server writes within the time given (for callers that must keep
		// servicing something else, such as bots, while they wait).
		void ReadFor(std::chrono::milliseconds duration) { ReadOutput(std::chrono::steady_clock::now() + duration); }
		// Waits for text anywhere in standard output, also in a line not yet ended.
		bool WaitForOutput(const std::string& text, std::chrono::milliseconds patience = kPatience);
		// Waits for the process to end and reads the rest of its output; its exit status, or
		// none when it did not end in time or ended through a signal.
		std::optional<int> WaitForExit(std::chrono::milliseconds patience = kPatience);

		// The lines read so far, without colour codes; and as written, with them.
		const std::vector<std::string>& GetLines() const { return m_Lines; }
		const std::vector<std::string>& GetRawLines() const { return m_RawLines; }
		size_t CountLines(const std::string& text) const;
		bool HasLine(const std::string& text) const { return CountLines(text) > 0; }
		// Everything the process wrote to standard error.
		std::string GetErrorOutput() const;

	private:
		// Reads what is available within the time left; false at the end of the output.
		bool ReadOutput(std::chrono::steady_clock::time_point deadline);
		void TakeLines();
		// Our end of the server's input; a terminal's name for the server to open, or the
		// server's end of a pipe in m_iPipeInput. False when they cannot be made.
		bool MakeInput(bool terminal, std::string& serverEnd, int& ourEnd);

		std::string m_Folder;
		CPortLease m_Port;
		CPortLease m_HttpPort;
		CPortLease m_RConPort;
		pid_t m_Pid = -1;
		int m_iInput = -1;
		int m_iPipeInput = -1; // the server's end of an input pipe, until it is spawned
		int m_iOutput = -1;
		std::string m_Pending;
		std::vector<std::string> m_Lines;
		std::vector<std::string> m_RawLines;
	};
}
