/*
 * Tests CHTTPMgr's fixed table of kSlotCount request slots and cancellation by owner pointer. A
 * silent listener keeps requests pending without any reply, so they prove that cancelled or
 * abandoned requests receive no callback. Transfers from a loopback CHttpServer then show that a
 * cancel or a start issued inside a data callback only takes effect after the current perform.
 * They also show that the count a Write callback returns is clamped between zero and the size it
 * was handed.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Network/HTTPMgr.h"
#include "Network/HttpServer.h"
#include "unit/engine/TempFolder.h"

using namespace Vantor3D;

namespace
{
	// A loopback port that takes connections into its backlog and never answers them.
	class CSilentListener
	{
	public:
		CSilentListener()
		{
			// Binds loopback port 0 and listens, so connections wait in the backlog unanswered.
			// The URL is built from the port the system assigned.
			m_iSocket = socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in address{};
			address.sin_family = AF_INET;
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			socklen_t length = sizeof(address);
			bind(m_iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
			listen(m_iSocket, 16);
			getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&address), &length);
			m_Url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
		}
		~CSilentListener() { close(m_iSocket); }
		const std::string& GetUrl() const { return m_Url; }

	private:
		int m_iSocket;
		std::string m_Url;
	};

	// Notes whether any callback ran.
	class CNotingRequest : public CHTTPRequest
	{
	public:
		// Holds a reference to the caller's flag, so the flag must outlive the request.
		CNotingRequest(const void* pOwner, bool& heard) : CHTTPRequest(pOwner), m_bHeard(heard) {}
		int64_t Write(const uint8_t*, size_t size) override
		{
			m_bHeard = true;
			return static_cast<int64_t>(size);
		}
		void OnCompleted(int32_t, int32_t) override { m_bHeard = true; }

	private:
		bool& m_bHeard;
	};
}

TEST(HTTPMgr, TheSlotTableIsFixedAndCancellingFreesIt)
{
	CSilentListener listener;
	CHTTPMgr manager;
	bool heard = false;
	int owner = 0;
	// Fills every slot under one owner. The next start fails, and cancelling that owner reports
	// exactly kSlotCount freed and leaves the table empty.
	for (size_t i = 0; i < CHTTPMgr::kSlotCount; ++i)
		ASSERT_TRUE(manager.Start(std::make_unique<CNotingRequest>(&owner, heard), listener.GetUrl(), "", "test")) << i;
	EXPECT_FALSE(manager.Start(std::make_unique<CNotingRequest>(nullptr, heard), listener.GetUrl(), "", "test"));
	EXPECT_EQ(manager.CancelRequests(&owner), CHTTPMgr::kSlotCount);
	EXPECT_EQ(manager.GetRequestCount(), 0u);
	EXPECT_TRUE(manager.Start(std::make_unique<CNotingRequest>(nullptr, heard), listener.GetUrl(), "", "test"));
	manager.Process();
	// Neither the cancelled requests nor the new pending one may have reached a callback.
	EXPECT_FALSE(heard);
}

TEST(HTTPMgr, RequestsLeftAtTheEndHearNothing)
{
	CSilentListener listener;
	bool heard = false;
	{
		CHTTPMgr manager;
		// The manager is destroyed at the end of this scope with the request still pending. The
		// flag is checked only after that.
		ASSERT_TRUE(manager.Start(std::make_unique<CNotingRequest>(nullptr, heard), listener.GetUrl(), "x=1", "test"));
		manager.Process();
		manager.Process();
	}
	EXPECT_FALSE(heard);
}

namespace
{
	// What one request heard.
	struct tHeard
	{
		// The -1 defaults and the false completion show that OnCompleted never ran.
		size_t writes = 0;
		size_t bytes = 0;
		bool completed = false;
		int32_t result = -1;
		int32_t response = -1;
	};

	// Reports to a record; onWrite, when set, runs on every piece and says what to take.
	class CRecordingRequest : public CHTTPRequest
	{
	public:
		using OnWrite = std::function<int64_t(size_t size)>;

		CRecordingRequest(const void* pOwner, tHeard& heard, OnWrite onWrite = nullptr)
			: CHTTPRequest(pOwner), m_Heard(heard), m_OnWrite(std::move(onWrite))
		{
		}
		int64_t Write(const uint8_t*, size_t size) override
		{
			++m_Heard.writes;
			m_Heard.bytes += size;
			// The callback's answer is returned as the count taken. Without one, the whole piece
			// is taken.
			return m_OnWrite ? m_OnWrite(size) : static_cast<int64_t>(size);
		}
		void OnCompleted(int32_t result, int32_t response) override
		{
			m_Heard.completed = true;
			m_Heard.result = result;
			m_Heard.response = response;
		}

	private:
		tHeard& m_Heard;
		OnWrite m_OnWrite;
	};

	// Binds loopback port 0, reads back the assigned port, and closes the socket. The port is then
	// given to the file server.
	uint16_t FreeTcpPort()
	{
		int probe = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
		getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
		close(probe);
		return ntohs(address.sin_port);
	}

	// Files served on loopback by the server's own HTTP file server.
	class HTTPMgrTransfers : public ::testing::Test
	{
	protected:
		// Larger than one perform takes in, so that transfers overlap.
		static constexpr size_t kFileSize = 3000000;

		void SetUp() override
		{
			// A file of 3,000,000 'b' bytes in a temporary folder, served by the file server.
			m_Folder.WriteFile("big.bin", std::string(kFileSize, 'b'));
			uint16_t port = FreeTcpPort();
			ASSERT_TRUE(m_Files.StartServer("127.0.0.1", port, m_Folder.Path()));
			m_Url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";
		}

		// Runs frames until done says so; false when patience ran out (a bound, not a measure).
		bool RunUntil(const std::function<bool()>& done)
		{
			// Process is called every 5 ms, with 60 seconds allowed in all.
			auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
			while (!done())
			{
				if (std::chrono::steady_clock::now() > deadline)
					return false;
				m_Manager.Process();
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			}
			return true;
		}

		ZelkorTest::CTempFolder m_Folder;
		CHttpServer m_Files;
		CHTTPMgr m_Manager;
		std::string m_Url;
	};
}

TEST_F(HTTPMgrTransfers, WhatACallbackCancelsOrStartsWaitsForThePerform)
{
	int victimOwner = 0;
	tHeard victim, stopper, nested;
	size_t victimWritesAtCancel = 0;
	bool cancelled = false;
	// Runs only on the stopper's first piece. It cancels the victim and starts a nested request
	// from inside the callback.
	auto onStopperWrite = [&](size_t size) {
		if (!cancelled)
		{
			cancelled = true;
			victimWritesAtCancel = victim.writes;
			EXPECT_EQ(m_Manager.CancelRequests(&victimOwner), 1u);
			EXPECT_TRUE(m_Manager.Start(std::make_unique<CRecordingRequest>(nullptr, nested), m_Url, "", "test"));
		}
		return static_cast<int64_t>(size);
	};
	ASSERT_TRUE(m_Manager.Start(std::make_unique<CRecordingRequest>(nullptr, stopper, onStopperWrite), m_Url, "", "test"));
	// Started second, the victim is reached after the stopper within a perform.
	ASSERT_TRUE(m_Manager.Start(std::make_unique<CRecordingRequest>(&victimOwner, victim), m_Url, "", "test"));
	ASSERT_TRUE(RunUntil([&] { return stopper.completed && nested.completed; }));
	// The victim got no further piece after the cancel, not even later in the same perform, and
	// never completed.
	EXPECT_EQ(victim.writes, victimWritesAtCancel);
	EXPECT_FALSE(victim.completed);
	for (const tHeard* pHeard : {&stopper, &nested})
	{
		EXPECT_EQ(pHeard->result, 0);
		EXPECT_EQ(pHeard->response, 200);
		EXPECT_EQ(pHeard->bytes, kFileSize);
		// Both requests that ran to the end got result 0, response 200, and the whole file, in
		// more than one piece.
		EXPECT_GT(pHeard->writes, 1u);
	}
	EXPECT_EQ(m_Manager.GetRequestCount(), 0u);
}

// Whatever a data callback answers, the transfer takes between nothing and all it was given.
TEST_F(HTTPMgrTransfers, TheCountTakenIsClamped)
{
	// The result each transfer is expected to end with when its callback takes fewer bytes than it
	// was given.
	constexpr int32_t kWriteError = 23;
	struct tCase
	{
		const char* name;
		CRecordingRequest::OnWrite onWrite;
		int32_t result;
	};
	// Returning the size, or more (clamped to the size), succeeds with result 0. Returning 0, -1
	// (clamped to zero) or one byte short ends with the write error. Every case still expects
	// response 200.
	const tCase cases[] = {
		{"all", [](size_t size) { return static_cast<int64_t>(size); }, 0},
		{"more", [](size_t size) { return static_cast<int64_t>(size) * 4 + 1; }, 0},
		{"none", [](size_t) { return int64_t{0}; }, kWriteError},
		{"negative", [](size_t) { return int64_t{-1}; }, kWriteError},
		{"fewer", [](size_t size) { return static_cast<int64_t>(size) - 1; }, kWriteError},
	};
	std::vector<tHeard> heard(std::size(cases));
	for (size_t i = 0; i < std::size(cases); ++i)
		ASSERT_TRUE(
			m_Manager.Start(std::make_unique<CRecordingRequest>(nullptr, heard[i], cases[i].onWrite), m_Url, "", "test"));
	// All five transfers run at once, and the loop waits until the table has emptied.
	ASSERT_TRUE(RunUntil([&] { return m_Manager.GetRequestCount() == 0; }));
	for (size_t i = 0; i < std::size(cases); ++i)
	{
		EXPECT_TRUE(heard[i].completed) << cases[i].name;
		EXPECT_EQ(heard[i].result, cases[i].result) << cases[i].name;
		EXPECT_EQ(heard[i].response, 200) << cases[i].name;
	}
}
