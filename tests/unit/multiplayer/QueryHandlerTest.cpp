#include <gtest/gtest.h>

#include <vector>

#include "Multiplayer/QuillonGameProtocolHandler.h"
#include "Network/NetEvents.h"
#include "Network/Packet.h"
#include "support/NetTestSupport.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;

namespace
{
	// One received datagram; records what would go back.
	class CFakeSocket : public CNetSocket
	{
	public:
		explicit CFakeSocket(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}

		const uint8_t* GetData(size_t& length) override
		{
			length = m_Bytes.size();
			return m_Bytes.data();
		}

		bool Send(Packet* pPacket) override
		{
			m_Sent.emplace_back(pPacket->GetData(), pPacket->GetData() + pPacket->GetSize());
			return true;
		}

		std::vector<uint8_t> m_Bytes;
		std::vector<std::vector<uint8_t>> m_Sent;
	};
}

TEST(QueryHandler, TakesMarkedDatagramsAndAnswersValidOnes)
{
	CQuillonGameProtocolHandler handler;
	handler.RefreshSnapshot([](tQuerySnapshot& snapshot) { snapshot.m_ucGame = 5; });
	struct tCase
	{
		const char* m_szWhat;
		std::vector<uint8_t> m_Bytes;
		bool m_bTaken;
		std::vector<uint8_t> m_Answer; // empty: none
	};
	const tCase cases[] = {
		{"empty", {}, false, {}},
		{"one 0xFF byte", Bytes({0xFF}), false, {}},
		{"unmarked", Bytes({0xFF, 0xFE, 'Q', 'G', 'P', 0, 1, 2}), false, {}},
		{"marker only", Bytes({0xFF, 0xFF}), true, {}},
		{"version 2", Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 2, 2}), true, {}},
		{"kind 2", Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 2}), true, Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 0x80})},
		{"flags 0", Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 1, 0}), true,
			Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 0x81, 5, 0})},
		{"flags missing", Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 1}), true, {}},
	};
	for (const tCase& c : cases)
	{
		CFakeSocket socket(c.m_Bytes);
		EXPECT_EQ(handler.HandleDatagram(&socket), c.m_bTaken) << c.m_szWhat;
		if (c.m_Answer.empty())
		{
			EXPECT_TRUE(socket.m_Sent.empty()) << c.m_szWhat;
			continue;
		}
		ASSERT_EQ(socket.m_Sent.size(), 1u) << c.m_szWhat;
		EXPECT_EQ(socket.m_Sent[0], c.m_Answer) << c.m_szWhat;
	}
}
