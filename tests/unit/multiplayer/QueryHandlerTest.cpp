/*
 * Tests the handler that answers game-query datagrams: which datagrams it claims, what it sends
 * back, how answers to sources that are neither listed clients nor loopback stay near the
 * request's size, and how answers are rationed per source and in total. CFakeSocket hands the
 * handler one received datagram from a chosen source address and keeps each packet the handler
 * sends. Ask wraps one such exchange at a given time. RefreshSnapshot fills the data before any
 * datagram is handled. Allowances carry from one HandleDatagram call to the next on the same
 * handler, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "Multiplayer/QuillonGameProtocolHandler.h"
#include "Network/NetEvents.h"
#include "Network/Packet.h"
#include "support/NetTestSupport.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;

namespace
{
	// 127.0.0.1 and 192.0.2.7 in network byte order.
	const uint32_t kLoopbackSource = htonl(0x7F000001);
	const uint32_t kRemoteSource = htonl(0xC0000207);

	// One received datagram from a source; records what would go back.
	class CFakeSocket : public CNetSocket
	{
	public:
		// The source defaults to loopback, which has no per-source limit, so exchanges that pass
		// no source are never throttled.
		explicit CFakeSocket(std::vector<uint8_t> bytes, uint32_t source = kLoopbackSource)
			: m_Bytes(std::move(bytes)), m_uiSource(source)
		{
		}

		// The whole vector is the datagram; an empty one reports length 0, the shortest input the
		// handler can get.
		const uint8_t* GetData(size_t& length) override
		{
			length = m_Bytes.size();
			return m_Bytes.data();
		}

		// The socket keeps its own copy of the bytes, so later comparisons do not depend on the
		// packet object.
		bool Send(Packet* pPacket) override
		{
			m_Sent.emplace_back(pPacket->GetData(), pPacket->GetData() + pPacket->GetSize());
			return true;
		}

		uint32_t GetSourceAddress() override { return m_uiSource; }

		std::vector<uint8_t> m_Bytes;
		uint32_t m_uiSource;
		std::vector<std::vector<uint8_t>> m_Sent;
	};
}

TEST(QueryHandler, TakesMarkedDatagramsAndAnswersValidOnes)
{
	CQuillonGameProtocolHandler handler;
	// Game byte 5 is what comes back in the information answer of the "flags 0" case.
	handler.RefreshSnapshot([](tQuerySnapshot& snapshot) { snapshot.m_ucGame = 5; });
	struct tCase
	{
		const char* m_szWhat;
		std::vector<uint8_t> m_Bytes;
		bool m_bTaken;
		std::vector<uint8_t> m_Answer; // empty: none
	};
	// Taken means HandleDatagram returned true. In these cases every datagram starting with the FF
	// FF marker is taken, even when its version is wrong or a byte is missing and nothing is sent;
	// one byte or another marker is not taken. Kind 2 gets the short answer 0x80, and kind 1 with
	// flags 0 gets 0x81, game 5 and the flags echoed.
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
		EXPECT_EQ(handler.HandleDatagram(&socket, 0), c.m_bTaken) << c.m_szWhat;
		if (c.m_Answer.empty())
		{
			EXPECT_TRUE(socket.m_Sent.empty()) << c.m_szWhat;
			continue;
		}
		ASSERT_EQ(socket.m_Sent.size(), 1u) << c.m_szWhat;
		EXPECT_EQ(socket.m_Sent[0], c.m_Answer) << c.m_szWhat;
	}
}

namespace
{
	// A server with 256 rules of long names and values: the whole answer is about 65 KB.
	void FillLargeSnapshot(tQuerySnapshot& snapshot)
	{
		snapshot.m_ServerName = "Harbour Nights";
		for (int i = 0; i < 256; ++i)
			snapshot.m_Rules.push_back({"rule" + std::string(120, 'r') + std::to_string(i), std::string(120, 'v')});
	}

	// Asks for everything: kind 1, flags 15, information 127, a zero byte and player selector 3.
	// Its 12-byte size is the base of the unverified answer bound.
	const std::vector<uint8_t> kEverything = Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 1, 15, 127, 0, 3});

	// The answer one datagram gets, empty when none.
	std::vector<uint8_t> Ask(CQuillonGameProtocolHandler& handler, uint32_t source, uint64_t now,
		const std::vector<uint8_t>& request = kEverything)
	{
		CFakeSocket socket(request, source);
		// Every request here starts with the marker, so the handler must claim it; an empty result
		// means it chose not to reply.
		EXPECT_TRUE(handler.HandleDatagram(&socket, now));
		return socket.m_Sent.empty() ? std::vector<uint8_t>() : socket.m_Sent[0];
	}
}

TEST(QueryHandler, AnAnswerToAnUnverifiedSourceStaysWithinAMultipleOfItsRequest)
{
	CQuillonGameProtocolHandler handler;
	handler.RefreshSnapshot([](tQuerySnapshot& snapshot) {
		FillLargeSnapshot(snapshot);
		snapshot.m_ClientAddresses.push_back(htonl(0xC0000209));
	});
	struct tCase
	{
		const char* m_szWhat;
		uint32_t m_uiSource;
		bool m_bBounded;
	};
	const tCase cases[] = {
		{"unverified", kRemoteSource, true},
		{"a connected client", htonl(0xC0000209), false},
		{"loopback", kLoopbackSource, false},
		{"loopback, another address", htonl(0x7F000002), false},
	};
	for (const tCase& c : cases)
	{
		std::vector<uint8_t> answer = Ask(handler, c.m_uiSource, 0);
		ASSERT_FALSE(answer.empty()) << c.m_szWhat;
		tQueryAnswer read;
		ASSERT_TRUE(ReadQueryAnswer(answer.data(), answer.size(), read)) << c.m_szWhat;
		EXPECT_EQ(read.m_ServerName, "Harbour Nights") << c.m_szWhat;
		if (c.m_bBounded)
		{
			EXPECT_LE(answer.size(), CQuillonGameProtocolHandler::kUnverifiedAnswerFactor * kEverything.size());
			EXPECT_LT(read.m_Rules.size(), 255u);
		}
		else
			EXPECT_EQ(read.m_Rules.size(), 255u) << c.m_szWhat;
	}
}

TEST(QueryHandler, AnswersAreRateLimitedPerSourceAndInTotal)
{
	using H = CQuillonGameProtocolHandler;
	CQuillonGameProtocolHandler handler;
	// The short request and answer: 8 bytes each.
	const std::vector<uint8_t> shortRequest = Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 2});
	// kAnswerBurstPerSource answers at the same moment use up the source's allowance, so one more
	// gets none.
	for (uint32_t i = 0; i < H::kAnswerBurstPerSource; ++i)
		EXPECT_FALSE(Ask(handler, kRemoteSource, 0, shortRequest).empty()) << i;
	EXPECT_TRUE(Ask(handler, kRemoteSource, 0, shortRequest).empty());
	// Another source has its own allowance, and loopback has none.
	EXPECT_FALSE(Ask(handler, htonl(0xC0000208), 0, shortRequest).empty());
	// Fifty loopback answers in a row show loopback is not counted against any allowance.
	for (int i = 0; i < 50; ++i)
		EXPECT_FALSE(Ask(handler, kLoopbackSource, 0, shortRequest).empty()) << i;
	// The source's allowance refills with time.
	EXPECT_FALSE(Ask(handler, kRemoteSource, 1000 / H::kAnswersPerSourcePerSecond, shortRequest).empty());

	// Many sources together get no more bytes than the total allows.
	CQuillonGameProtocolHandler flooded;
	// Each of the kMaximumTrackedSources 10.x sources is unverified, so each answer is at most
	// kUnverifiedAnswerFactor times 12 bytes. The total must stay within kAnswerBurstBytes yet
	// come within one such answer of it, so the budget is spent rather than refused early.
	flooded.RefreshSnapshot(FillLargeSnapshot);
	size_t bytes = 0;
	for (uint32_t source = 1; source <= H::kMaximumTrackedSources; ++source)
		bytes += Ask(flooded, htonl(0x0A000000 + source), 0).size();
	EXPECT_LE(bytes, H::kAnswerBurstBytes);
	EXPECT_GT(bytes, H::kAnswerBurstBytes - H::kUnverifiedAnswerFactor * kEverything.size());
}

TEST(QueryHandler, SourcesBeyondTheTableWaitUntilOthersAreForgotten)
{
	using H = CQuillonGameProtocolHandler;
	CQuillonGameProtocolHandler handler;
	const std::vector<uint8_t> shortRequest = Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 2});
	// Filling the table with distinct sources at time 0 leaves no room; while every entry's
	// allowance is spent, a new source gets nothing.
	for (uint32_t source = 1; source <= H::kMaximumTrackedSources; ++source)
		ASSERT_FALSE(Ask(handler, htonl(0x0A000000 + source), 0, shortRequest).empty());
	EXPECT_TRUE(Ask(handler, htonl(0x0B000001), 0, shortRequest).empty());
	// Once the others' allowances have refilled, they make room.
	uint64_t refilled = 1000 / H::kAnswersPerSourcePerSecond + 1;
	// Just past the time one answer's allowance takes to return, old entries can be dropped and
	// the new source is answered.
	EXPECT_FALSE(Ask(handler, htonl(0x0B000001), refilled, shortRequest).empty());
}
