#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vantor3D
{
	class Thread;

	// Lines typed on the server's standard input. The input thread only reads and queues; the
	// main thread takes the queue over once per frame and runs the lines itself.
	class CConsoleInput
	{
	public:
		// fgets reads at most this much at once; a longer line arrives as several lines.
		static constexpr size_t kReadBuffer = 4096;
		// Longer lines are dropped without a message, and so are empty ones.
		static constexpr size_t kMaximumLine = 255;
		// Pasted lines are taken at one line per pause.
		static constexpr uint32_t kLinePauseMilliseconds = 100;
		// Closed or failing input is polled again after this pause; it never ends the server.
		static constexpr uint32_t kEndOfInputPauseMilliseconds = 1000;

		// Called on the input thread with each line as it is read, before the main thread runs
		// it: for what must not wait for the main thread.
		using LineObserver = std::function<void(const std::string& line)>;

		// Reads pInput (standard input for the server); the stream must stay open for the
		// life of the process, since a thread blocked in a read is never joined.
		explicit CConsoleInput(FILE* pInput = stdin, LineObserver observer = nullptr);
		// Tells the thread to end and detaches it; it may still be blocked in a read.
		~CConsoleInput();
		CConsoleInput(const CConsoleInput&) = delete;
		CConsoleInput& operator=(const CConsoleInput&) = delete;

		// Starts the thread "InputThread"; false when it could not start.
		bool Start();

		// Main thread: runs every queued line that is neither empty nor too long, in order,
		// then drops them all.
		void Process(const std::function<void(const std::string& line)>& run);

	private:
		struct tShared;

		// The thread's state lives as long as either side holds it: the thread may outlive
		// this object while it waits in a read.
		std::shared_ptr<tShared> m_pShared;
		std::unique_ptr<Thread> m_pThread;
		std::vector<std::string> m_Processing; // main thread only
	};
}
