#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "Network/HTTPMgr.h"

using namespace Vantor3D;

namespace
{
	// A loopback port that takes connections into its backlog and never answers them.
	class CSilentListener
	{
	public:
		CSilentListener()
		{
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
	for (size_t i = 0; i < CHTTPMgr::kSlotCount; ++i)
		ASSERT_TRUE(manager.Start(std::make_unique<CNotingRequest>(&owner, heard), listener.GetUrl(), "", "test")) << i;
	EXPECT_FALSE(manager.Start(std::make_unique<CNotingRequest>(nullptr, heard), listener.GetUrl(), "", "test"));
	EXPECT_EQ(manager.CancelRequests(&owner), CHTTPMgr::kSlotCount);
	EXPECT_EQ(manager.GetRequestCount(), 0u);
	EXPECT_TRUE(manager.Start(std::make_unique<CNotingRequest>(nullptr, heard), listener.GetUrl(), "", "test"));
	manager.Process();
	EXPECT_FALSE(heard);
}

TEST(HTTPMgr, RequestsLeftAtTheEndHearNothing)
{
	CSilentListener listener;
	bool heard = false;
	{
		CHTTPMgr manager;
		ASSERT_TRUE(manager.Start(std::make_unique<CNotingRequest>(nullptr, heard), listener.GetUrl(), "x=1", "test"));
		manager.Process();
		manager.Process();
	}
	EXPECT_FALSE(heard);
}
