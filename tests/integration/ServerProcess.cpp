/*
 * Runs a copy of the real server in its own temporary folder on ports that no other test holds.
 * CPortLease finds a port by binding to port 0, then claims it with an exclusive lock on a file
 * named after the number. Start forks and execs the copy with standard input on a pipe or
 * pseudo-terminal, standard output on a pipe and standard error in a log file. ReadOutput polls
 * that pipe and TakeLines splits what arrives into plain and coloured lines, which the Wait
 * methods and CountLines then search. The destructor kills any server still running, prints its
 * output when the test failed, and deletes the folder.
 */
#include "integration/ServerProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#ifndef ZELKOR_SERVER_PATH
#error "ZELKOR_SERVER_PATH names the server executable under test"
#endif

namespace ZelkorTests
{
	namespace
	{
		// Start runs this copy inside the folder, not the original at ZELKOR_SERVER_PATH.
		constexpr const char* kExecutableName = "zelkor-server";
		// The child's standard error goes to this file in the server folder, and GetErrorOutput
		// reads it back.
		constexpr const char* kErrorLog = "stderr.log";

		// Binds a socket of the type to the port on loopback; the bound port, or 0.
		uint16_t BindPort(int type, uint16_t port)
		{
			// With port 0 the kernel picks a free port and getsockname reports it; with a nonzero
			// port the result equals it only if that port can be bound. The socket is always
			// closed before returning, so this only probes.
			int fd = socket(AF_INET, type, 0);
			if (fd < 0)
				return 0;
			sockaddr_in address{};
			address.sin_family = AF_INET;
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			address.sin_port = htons(port);
			socklen_t length = sizeof(address);
			uint16_t bound = 0;
			if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
				getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
				bound = ntohs(address.sin_port);
			close(fd);
			return bound;
		}

		// Removes the console colour sequences ("\033[...m").
		std::string StripColours(const std::string& line)
		{
			std::string text;
			for (size_t i = 0; i < line.size(); ++i)
			{
				// Only ESC followed by '[' starts a sequence, and everything up to the next 'm' is
				// dropped, e.g. "\033[32mok\033[0m" becomes "ok". Without a later 'm' the ESC is
				// kept as text.
				if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[')
				{
					size_t end = line.find('m', i);
					if (end != std::string::npos)
					{
						i = end;
						continue;
					}
				}
				text += line[i];
			}
			return text;
		}
	}

	CPortLease::CPortLease()
	{
		// The folder is shared by every process using this temporary directory. If it cannot be
		// made, each open fails and the attempts simply run out.
		const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zelkor-test-ports";
		std::error_code error;
		std::filesystem::create_directories(folder, error);
		// After 100 failed attempts the lease keeps port 0 and no lock, with a test failure
		// recorded.
		for (int attempt = 0; attempt < 100; ++attempt)
		{
			uint16_t port = BindPort(SOCK_STREAM, 0);
			if (port == 0)
				continue;
			int lock = open((folder / std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
			if (lock < 0)
				continue;
			// Checked again once claimed: the port may have been taken in between.
			if (flock(lock, LOCK_EX | LOCK_NB) == 0 && BindPort(SOCK_STREAM, port) == port &&
				BindPort(SOCK_DGRAM, port) == port)
			{
				// The lock descriptor stays open for the whole lease, since the flock is held
				// until the destructor closes it. LOCK_NB makes a number another test holds be
				// skipped rather than waited for.
				m_usPort = port;
				m_iLock = lock;
				return;
			}
			// Closing drops any flock just taken, and the next attempt asks for a new number.
			close(lock);
		}
		ADD_FAILURE() << "no free port found";
	}

	CPortLease::~CPortLease()
	{
		if (m_iLock >= 0)
			close(m_iLock);
	}

	CServerProcess::CServerProcess()
	{
		// mkdtemp fills in the XXXXXX in place. On failure m_Folder stays empty, so the destructor
		// deletes nothing.
		char folder[] = "/tmp/zelkor-test-XXXXXX";
		if (!mkdtemp(folder))
		{
			ADD_FAILURE() << "cannot create a temporary folder: " << strerror(errno);
			return;
		}
		m_Folder = folder;
		std::error_code error;
		std::filesystem::copy_file(ZELKOR_SERVER_PATH, m_Folder + "/" + kExecutableName, error);
		if (error)
			ADD_FAILURE() << "cannot copy the server: " << error.message();
	}

	CServerProcess::~CServerProcess()
	{
		if (m_Pid > 0)
		{
			// A server still running here was never stopped, or WaitForExit timed out. It is
			// killed and then reaped.
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
		}
		if (m_iInput >= 0)
			close(m_iInput);
		if (m_iOutput >= 0)
			close(m_iOutput);
		// The lines read, the unfinished pending text and standard error are printed before the
		// folder and its log are removed.
		if (::testing::Test::HasFailure())
		{
			std::string lines;
			for (const std::string& line : m_Lines)
				lines += line + "\n";
			fprintf(stderr, "--- server output (%s) ---\n%s%s--- standard error ---\n%s\n", m_Folder.c_str(), lines.c_str(),
				m_Pending.c_str(), GetErrorOutput().c_str());
		}
		if (!m_Folder.empty())
		{
			std::error_code error;
			std::filesystem::remove_all(m_Folder, error);
		}
	}

	void CServerProcess::WriteFile(const std::string& path, const std::string& content) const
	{
		std::filesystem::path target = std::filesystem::path(m_Folder) / path;
		std::filesystem::create_directories(target.parent_path());
		std::ofstream file(target, std::ios::binary | std::ios::trunc);
		file << content;
		// On failure the assertion records a fatal failure and returns from this function.
		ASSERT_TRUE(file.good()) << "cannot write " << target;
	}

	std::optional<std::string> CServerProcess::ReadFile(const std::string& path) const
	{
		std::ifstream file(std::filesystem::path(m_Folder) / path, std::ios::binary);
		if (!file)
			return std::nullopt;
		return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
	}

	void CServerProcess::WriteConfig(const tKeys& keys, const std::string& extra) const
	{
		// Reports whether the caller gives a port key itself, which then replaces the leased
		// value.
		auto named = [&keys](const char* key) {
			for (const auto& entry : keys)
			{
				if (entry.first == key)
					return true;
			}
			return false;
		};
		std::ostringstream xml;
		xml << "<server>\n";
		// With keys {{"port","1"}}, httpport and rconport come from their leases, and port is
		// written only once, as 1, among the keys.
		const std::pair<const char*, uint16_t> ports[] = {{"port", GetPort()}, {"httpport", GetHttpPort()},
			{"rconport", GetRConPort()}};
		for (const auto& [key, port] : ports)
		{
			if (!named(key))
				xml << "\t<" << key << ">" << port << "</" << key << ">\n";
		}
		for (const auto& [key, value] : keys)
			xml << "\t<" << key << ">" << value << "</" << key << ">\n";
		xml << extra << "</server>\n";
		WriteFile("server.xml", xml.str());
	}

	bool CServerProcess::MakeInput(bool terminal, std::string& serverEnd, int& ourEnd)
	{
		if (terminal)
		{
			// The test keeps the master side, and the server opens the slave by name after the
			// fork. O_NOCTTY keeps the terminal from becoming the test process's controlling
			// terminal.
			ourEnd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
			char name[128];
			if (ourEnd < 0 || grantpt(ourEnd) != 0 || unlockpt(ourEnd) != 0 || ptsname_r(ourEnd, name, sizeof(name)) != 0)
				return false;
			serverEnd = name;
			return true;
		}
		int ends[2];
		if (pipe2(ends, O_CLOEXEC) != 0)
			return false;
		serverEnd.clear();
		// The read end waits in m_iPipeInput until Start closes it once the child has it.
		m_iPipeInput = ends[0];
		ourEnd = ends[1];
		return true;
	}

	bool CServerProcess::Start(const std::vector<std::string>& arguments, bool terminalInput)
	{
		// A new run: the output of an earlier one is forgotten.
		CloseInput();
		m_Pending.clear();
		m_Lines.clear();
		m_RawLines.clear();
		std::string inputPath;
		int output[2];
		if (!MakeInput(terminalInput, inputPath, m_iInput) || pipe2(output, O_CLOEXEC) != 0)
			return false;
		std::string executable = m_Folder + "/" + kExecutableName;
		std::string errorLog = m_Folder + "/" + kErrorLog;
		std::vector<char*> argv;
		argv.push_back(executable.data());
		// The copies keep the argument strings writable and alive for argv until exec. argv ends
		// with the null pointer that execv requires.
		std::vector<std::string> copies = arguments;
		for (std::string& argument : copies)
			argv.push_back(argument.data());
		argv.push_back(nullptr);

		// The parent id is taken before fork so the child can detect a parent that died before
		// prctl took effect.
		pid_t parent = getpid();
		pid_t pid = fork();
		if (pid == 0)
		{
			// Only async-signal-safe calls until exec. A test killed at its time limit takes its
			// server with it instead of leaving it running.
			if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
				_exit(127);
			// The descriptors made with O_CLOEXEC close on exec, while the copies dup2 puts on 0,
			// 1 and 2 stay open.
			int inputFd = terminalInput ? open(inputPath.c_str(), O_RDWR | O_NOCTTY) : m_iPipeInput;
			int errorFd = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			if (chdir(m_Folder.c_str()) != 0 || inputFd < 0 || dup2(inputFd, 0) < 0 || dup2(output[1], 1) < 0 ||
				errorFd < 0 || dup2(errorFd, 2) < 0)
				_exit(127);
			execv(executable.c_str(), argv.data());
			// Exit status 127 is the only sign of a failed set-up or exec, and it is seen through
			// WaitForExit.
			_exit(127);
		}
		// The parent drops its copy of the write end, so reading sees end of output once the
		// server closes its own.
		close(output[1]);
		if (m_iPipeInput >= 0)
		{
			close(m_iPipeInput);
			m_iPipeInput = -1;
		}
		// Fork failed: no output pipe is kept, but m_iInput stays open until CloseInput or the
		// next Start.
		if (pid < 0)
		{
			close(output[0]);
			return false;
		}
		m_Pid = pid;
		m_iOutput = output[0];
		return true;
	}

	void CServerProcess::Signal(int signal) const
	{
		if (m_Pid > 0)
			kill(m_Pid, signal);
	}

	void CServerProcess::WriteInput(const std::string& text) const
	{
		ASSERT_GE(m_iInput, 0);
		ASSERT_EQ(write(m_iInput, text.data(), text.size()), static_cast<ssize_t>(text.size()));
	}

	void CServerProcess::CloseInput()
	{
		if (m_iInput >= 0)
			close(m_iInput);
		m_iInput = -1;
	}

	bool CServerProcess::ReadOutput(std::chrono::steady_clock::time_point deadline)
	{
		if (m_iOutput < 0)
			return false;
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		pollfd descriptor{m_iOutput, POLLIN, 0};
		// The time left is clamped at zero, so a passed deadline polls once without waiting. A
		// timeout or an interrupted call counts as "nothing yet", not the end.
		int ready = poll(&descriptor, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
		if (ready < 0 && errno == EINTR)
			return true;
		if (ready <= 0)
			return true;
		char buffer[4096];
		// Each call reads at most 4096 bytes, and a partial line stays in m_Pending.
		ssize_t count = read(m_iOutput, buffer, sizeof(buffer));
		if (count < 0 && errno == EINTR)
			return true;
		// Zero bytes means every writer has closed the pipe. The descriptor is closed, and every
		// later call returns false at once.
		if (count <= 0)
		{
			close(m_iOutput);
			m_iOutput = -1;
			return false;
		}
		m_Pending.append(buffer, static_cast<size_t>(count));
		TakeLines();
		return true;
	}

	void CServerProcess::TakeLines()
	{
		size_t end;
		// "a\nb" yields the line "a" and leaves "b" pending. The '\n' is dropped, but any '\r'
		// stays in the line.
		while ((end = m_Pending.find('\n')) != std::string::npos)
		{
			std::string line = m_Pending.substr(0, end);
			m_Pending.erase(0, end + 1);
			m_RawLines.push_back(line);
			m_Lines.push_back(StripColours(line));
		}
	}

	bool CServerProcess::WaitForLine(const std::string& text, std::chrono::milliseconds patience)
	{
		auto deadline = std::chrono::steady_clock::now() + patience;
		size_t checked = 0;
		for (;;)
		{
			for (; checked < m_Lines.size(); ++checked)
			{
				if (m_Lines[checked].find(text) != std::string::npos)
					return true;
			}
			if (std::chrono::steady_clock::now() >= deadline || !ReadOutput(deadline))
			{
				for (; checked < m_Lines.size(); ++checked)
				{
					if (m_Lines[checked].find(text) != std::string::npos)
						return true;
				}
				return false;
			}
		}
	}

	bool CServerProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds patience)
	{
		auto deadline = std::chrono::steady_clock::now() + patience;
		for (;;)
		{
			// m_Pending is searched as well, so text in a line without a final newline, such as a
			// prompt, is found.
			if (HasLine(text) || m_Pending.find(text) != std::string::npos)
				return true;
			if (std::chrono::steady_clock::now() >= deadline || !ReadOutput(deadline))
				return HasLine(text) || m_Pending.find(text) != std::string::npos;
		}
	}

	std::optional<int> CServerProcess::WaitForExit(std::chrono::milliseconds patience)
	{
		if (m_Pid <= 0)
			return std::nullopt;
		auto deadline = std::chrono::steady_clock::now() + patience;
		// Output is drained until the server closes it or the deadline passes. ReadOutput does all
		// the work, so the loop body is empty.
		while (ReadOutput(deadline) && std::chrono::steady_clock::now() < deadline)
		{
		}
		int status = 0;
		for (;;)
		{
			// Polled every 10ms without blocking. On timeout m_Pid is kept, so the destructor
			// still kills the server.
			pid_t done = waitpid(m_Pid, &status, WNOHANG);
			if (done == m_Pid)
				break;
			if (std::chrono::steady_clock::now() >= deadline)
				return std::nullopt;
			std::this_thread::sleep_for(10ms);
		}
		m_Pid = -1;
		// A final line without a newline is completed so it lands in m_Lines.
		if (!m_Pending.empty())
		{
			m_Pending += '\n';
			TakeLines();
		}
		// A server ended by a signal is reaped but gives no status.
		if (!WIFEXITED(status))
			return std::nullopt;
		return WEXITSTATUS(status);
	}

	size_t CServerProcess::CountLines(const std::string& text) const
	{
		size_t count = 0;
		for (const std::string& line : m_Lines)
		{
			// Lines are counted, not occurrences, and the match is on the colour-stripped text.
			if (line.find(text) != std::string::npos)
				++count;
		}
		return count;
	}

	std::string CServerProcess::GetErrorOutput() const
	{
		// A missing log reads as an empty string.
		return ReadFile(kErrorLog).value_or("");
	}
}
