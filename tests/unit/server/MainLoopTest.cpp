#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/Function.h"
#include "Server/BaseServer.h"

using namespace Vantor3D;

namespace
{
	// Records the frames it sees; stops itself after a number of them when asked to.
	class CRecordingServer : public CBaseServer
	{
	public:
		explicit CRecordingServer(size_t stopAfter = 0) : m_uiStopAfter(stopAfter) {}

		std::vector<FrameTimeInfo> m_Frames;
		// The frames seen so far, for another thread to read.
		std::atomic<size_t> m_FrameCount{0};

	protected:
		void OnProcess(const FrameTimeInfo& frameTime) override
		{
			m_Frames.push_back(frameTime);
			++m_FrameCount;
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
	// The loop shuts itself down after this many frames, so an ignored signal fails the test
	// instead of hanging it.
	constexpr size_t kFramesWithoutTheSignal = 200;
	CRecordingServer server(kFramesWithoutTheSignal);
	server.InitialiseFrameTiming();
	size_t framesAtTheSignal = 0;
	std::thread stopper([&server, &framesAtTheSignal] {
		while (server.m_FrameCount.load() < 2)
			std::this_thread::yield();
		framesAtTheSignal = server.m_FrameCount.load();
		server.SignalStop();
	});
	server.MainLoop();
	stopper.join();
	// The frame running when the signal came may finish; no frame starts after it.
	EXPECT_GE(framesAtTheSignal, 2u);
	EXPECT_LE(server.m_Frames.size(), framesAtTheSignal + 1);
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

namespace
{
	// A timer callback that asks the server to stop, as the quit command does.
	class CShutdownFunction : public CFunction
	{
	public:
		explicit CShutdownFunction(CBaseServer& server) : m_Server(server) {}
		bool Call(const CArgumentArray&, CReturnValue*) override
		{
			++m_iCalls;
			m_Server.Shutdown();
			return true;
		}

		int m_iCalls = 0;

	private:
		CBaseServer& m_Server;
	};

	// Counts the OnProcess triggers and keeps the delta each one carried.
	class CProcessHandler : public EventHandlers::CEventHandler
	{
	public:
		using CEventHandler::CEventHandler;
		void Execute(EventHandlers::CEvent*, const char*, const CArgumentArray& arguments) override
		{
			double delta = -1.0;
			arguments.Get(0)->ToNumber(delta);
			m_Deltas.push_back(delta);
		}

		std::vector<double> m_Deltas;
	};
}

TEST(MainLoop, TimersRunBeforeTheStopCheckOfTheirFrame)
{
	CRecordingServer server;
	auto pFunction = Strong<CShutdownFunction>::Adopt(new CShutdownFunction(server));
	ASSERT_TRUE(server.GetTimers().CreateTimer(nullptr, pFunction, 0.0, 1));
	server.InitialiseFrameTiming();
	server.MainLoop();
	EXPECT_EQ(pFunction->m_iCalls, 1);
	EXPECT_TRUE(server.m_Frames.empty());
	EXPECT_EQ(server.GetTimers().GetTimerCount(), 0u);
}

TEST(MainLoop, OnProcessFiresEveryFrameWithTheFrameDelta)
{
	CBaseServer server;
	auto pHandler = Strong<CProcessHandler>::Adopt(new CProcessHandler(&server.GetEvents(), nullptr, nullptr));
	server.GetEvents().FindEventType("onprocess")->AddHandler(pHandler);
	auto pFunction = Strong<CShutdownFunction>::Adopt(new CShutdownFunction(server));
	// Stops the loop no earlier than the fourth frame: no frame advances time by more than the
	// maximum delta, and the frame whose timers stop the loop processes nothing.
	server.GetTimers().CreateTimer(nullptr, pFunction, 4 * CFrameClock::kMaximumDelta, 1);
	server.InitialiseFrameTiming();
	server.MainLoop();
	ASSERT_GE(pHandler->m_Deltas.size(), 3u);
	for (double delta : pHandler->m_Deltas)
	{
		EXPECT_GT(delta, 0.0);
		EXPECT_LE(delta, CFrameClock::kMaximumDelta);
	}
}
