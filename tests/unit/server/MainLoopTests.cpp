/*
 * Drives MainLoop through a server subclass that records every FrameTimeInfo handed to OnProcess
 * and can call Shutdown once it has seen a chosen number of frames. Each test calls
 * InitialiseFrameTiming before MainLoop. The tests check three things: a Shutdown inside frame N
 * leaves exactly N frames recorded, a stop signal raised before the loop starts lets no frame
 * process, and every delta lies in (0, kMaximumDelta] with the fixed step equal to kFixedStep.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Server/BaseServer.h"

using namespace Vantor3D;

namespace
{
	// Records the frames it sees; stops itself after a number of them when asked to.
	class CRecordingServer : public CBaseServer
	{
	public:
		// With the default of 0 the server never stops itself, because m_Frames.size() is at least
		// 1 by the time it is compared.
		explicit CRecordingServer(size_t stopAfter = 0) : m_uiStopAfter(stopAfter) {}

		std::vector<FrameTimeInfo> m_Frames;

	protected:
		void OnProcess(const FrameTimeInfo& frameTime) override
		{
			m_Frames.push_back(frameTime);
			// The check runs after the push, so with stopAfter 3 it is the third frame that calls
			// Shutdown.
			if (m_Frames.size() == m_uiStopAfter)
				Shutdown();
		}

	private:
		size_t m_uiStopAfter;
	};
}

TEST(MainLoop, ShutdownEndsTheLoopAtTheNextFrame)
{
	CRecordingServer server(3);
	server.InitialiseFrameTiming();
	server.MainLoop();
	EXPECT_EQ(server.m_Frames.size(), 3u);
}

TEST(MainLoop, StopSignalIsSeenBeforeTheFrameProcesses)
{
	CRecordingServer server;
	server.InitialiseFrameTiming();
	server.SignalStop();
	server.MainLoop();
	EXPECT_TRUE(server.m_Frames.empty());
}

TEST(MainLoop, StopSignalFromAnotherThreadEndsTheLoop)
{
	CRecordingServer server;
	server.InitialiseFrameTiming();
	// The thread may signal before the loop starts or while it runs. Nothing else stops this
	// server, so the test ends only if the signal is honoured; the frame count is reported, not
	// asserted.
	std::thread stopper([&server] { server.SignalStop(); });
	server.MainLoop();
	stopper.join();
	SUCCEED() << "the loop ended after " << server.m_Frames.size() << " frames";
}

TEST(MainLoop, FramesCarryTheClampedDeltaAndFixedStep)
{
	CRecordingServer server(4);
	server.InitialiseFrameTiming();
	server.MainLoop();
	for (const FrameTimeInfo& frame : server.m_Frames)
	{
		EXPECT_GT(frame.m_dDelta, 0.0);
		EXPECT_LE(frame.m_dDelta, CFrameClock::kMaximumDelta);
		EXPECT_DOUBLE_EQ(frame.m_dFixedStep, CFrameClock::kFixedStep);
	}
}
