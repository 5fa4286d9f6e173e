// Console input: the reading thread and the hand-over of lines to the main thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Server/BuiltinCommands.h"
#include "Server/ConsoleInput.h"

using namespace Vantor3D;

namespace
{
	// Only a bound for a broken reader; a passing test never waits it out.
	constexpr std::chrono::seconds kPatience{20};

	// A pipe whose reading end the console reads like standard input.
	class CInputPipe
	{
	public:
		CInputPipe()
		{
			int ends[2];
			if (pipe(ends) == 0)
			{
				m_pRead = fdopen(ends[0], "r");
				m_iWrite = ends[1];
			}
		}
		// The reading end stays open for the process, as standard input does: the reader
		// thread may still be in a read.
		~CInputPipe() { CloseWriteEnd(); }

		FILE* GetReadEnd() const { return m_pRead; }
		void Write(const std::string& text) const
		{
			ASSERT_EQ(write(m_iWrite, text.data(), text.size()), static_cast<ssize_t>(text.size()));
		}
		void CloseWriteEnd()
		{
			if (m_iWrite >= 0)
				close(m_iWrite);
			m_iWrite = -1;
		}

	private:
		FILE* m_pRead = nullptr;
		int m_iWrite = -1;
	};

	// Processes lines until count have run or patience is out.
	std::vector<std::string> Collect(CConsoleInput& input, size_t count)
	{
		std::vector<std::string> lines;
		auto deadline = std::chrono::steady_clock::now() + kPatience;
		while (lines.size() < count && std::chrono::steady_clock::now() < deadline)
		{
			input.Process([&lines](const std::string& line) { lines.push_back(line); });
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return lines;
	}
}

TEST(ConsoleInput, LinesRunInOrderWithTheirLineFeed)
{
	CInputPipe pipe;
	ASSERT_NE(pipe.GetReadEnd(), nullptr);
	CConsoleInput input(pipe.GetReadEnd());
	ASSERT_TRUE(input.Start());
	pipe.Write("say hello\n\nquit\n");
	EXPECT_EQ(Collect(input, 3), (std::vector<std::string>{"say hello\n", "\n", "quit\n"}));
}

TEST(ConsoleInput, LongLinesAreDroppedAndReadInPieces)
{
	CInputPipe pipe;
	CConsoleInput input(pipe.GetReadEnd());
	ASSERT_TRUE(input.Start());
	std::string exactly255(254, 'a');
	// Longer than the read buffer: one dropped piece of 4095 bytes, then "tail\n" on its own.
	pipe.Write(std::string(300, 'x') + "\n" + exactly255 + "\n" + std::string(4095, 'y') + "tail\n" + "end\n");
	EXPECT_EQ(Collect(input, 3), (std::vector<std::string>{exactly255 + "\n", "tail\n", "end\n"}));
}

TEST(ConsoleInput, ClosedInputLeavesTheReaderPolling)
{
	CInputPipe pipe;
	CConsoleInput input(pipe.GetReadEnd());
	ASSERT_TRUE(input.Start());
	pipe.Write("first\n");
	pipe.CloseWriteEnd();
	EXPECT_EQ(Collect(input, 1), (std::vector<std::string>{"first\n"}));
	input.Process([](const std::string& line) { ADD_FAILURE() << line; });
}

// The reading thread shows each line to the observer as it reads it, while the main thread
// has not run anything yet (it may be held by a script that never returns).
TEST(ConsoleInput, TheObserverSeesEachLineWithoutTheMainThread)
{
	CInputPipe pipe;
	std::mutex mutex;
	std::condition_variable seen;
	std::vector<std::string> observed;
	CConsoleInput input(pipe.GetReadEnd(), [&](const std::string& line) {
		std::lock_guard lock(mutex);
		observed.push_back(line);
		seen.notify_all();
	});
	ASSERT_TRUE(input.Start());
	pipe.Write("spin\nquit\n");
	std::unique_lock lock(mutex);
	EXPECT_TRUE(seen.wait_for(lock, kPatience, [&] { return observed.size() == 2; }));
	EXPECT_EQ(observed, (std::vector<std::string>{"spin\n", "quit\n"}));
	lock.unlock();
	EXPECT_EQ(Collect(input, 2), (std::vector<std::string>{"spin\n", "quit\n"}));
}

TEST(ConsoleInput, ExitCommandLinesAreTheOnesThatRunQuitOrExit)
{
	const std::pair<const char*, bool> lines[] = {
		{"quit\n", true},
		{"EXIT", true},
		{"Quit now\r\n", true},
		{"exit\r", true},
		{"quitter\n", false},
		{" quit\n", false},
		{"say quit\n", false},
		{"\n", false},
	};
	for (const auto& [line, exits] : lines)
		EXPECT_EQ(IsExitCommandLine(line), exits) << line;
}
