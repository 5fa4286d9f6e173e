// The traffic counters and the meeting point of the HTTP threads and the main thread for
// "/metrics".
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Network/MessageIds.h"
#include "Network/MetricsEndpoint.h"
#include "Network/Packet.h"
#include "Network/TrafficCounters.h"

using namespace Vantor3D;

// GetBucket returns the id as its own bucket only for a full header with the expected magic and an
// id up to 254. Anything else, including empty or short input, lands in kOtherBucket.
TEST(TrafficCounters, CountsEachIdApartAndEverythingElseInOneBucket)
{
	struct tCase
	{
		const char* m_Name;
		std::vector<uint8_t> m_Bytes;
		uint32_t m_uiBucket;
	};
	// After the four magic bytes the id is a little-endian 32-bit number, so 6, 0, 0, 1 is a huge
	// id rather than 6.
	const tCase cases[] = {
		{"a chat message", {0x02, 0x34, 0x52, 0x54, 6, 0, 0, 0, 'h', 'i'}, 6},
		{"the highest counted id", {0x02, 0x34, 0x52, 0x54, 254, 0, 0, 0}, 254},
		{"an id past the counted ones", {0x02, 0x34, 0x52, 0x54, 255, 0, 0, 0}, CTrafficCounters::kOtherBucket},
		{"a huge id", {0x02, 0x34, 0x52, 0x54, 6, 0, 0, 1}, CTrafficCounters::kOtherBucket},
		{"a wrong magic", {0x02, 0x34, 0x52, 0x55, 6, 0, 0, 0}, CTrafficCounters::kOtherBucket},
		{"shorter than a header", {0x02, 0x34, 0x52, 0x54, 6, 0, 0}, CTrafficCounters::kOtherBucket},
		{"empty", {}, CTrafficCounters::kOtherBucket},
	};
	for (const tCase& check : cases)
		EXPECT_EQ(CTrafficCounters::GetBucket(check.m_Bytes.data(), check.m_Bytes.size()), check.m_uiBucket)
			<< check.m_Name;
}

// The optional last argument is a copy count: one plain call plus one with 3 gives 4 messages.
TEST(TrafficCounters, CountsMessagesAndBytesPerDirectionAndCopies)
{
	CTrafficCounters counters;
	Packet chat(SERVER_CHAT);
	counters.CountMessage(CTrafficCounters::TRAFFIC_OUT, chat.GetData(), chat.GetSize());
	counters.CountMessage(CTrafficCounters::TRAFFIC_OUT, chat.GetData(), chat.GetSize(), 3);
	EXPECT_EQ(counters.GetMessages(CTrafficCounters::TRAFFIC_OUT, SERVER_CHAT), 4u);
	// A chat packet built with no payload is only a header, so each copy adds kMessageHeaderSize
	// bytes.
	EXPECT_EQ(counters.GetBytes(CTrafficCounters::TRAFFIC_OUT, SERVER_CHAT), 4 * kMessageHeaderSize);
	// Directions are counted apart: outgoing chat leaves the incoming count at zero.
	EXPECT_EQ(counters.GetMessages(CTrafficCounters::TRAFFIC_IN, SERVER_CHAT), 0u);
	counters.CountQueryAnswer();
	EXPECT_EQ(counters.GetQueryAnswers(), 1u);
}

// An empty token lets any header through, even none. With a token, the header must be the Bearer
// scheme in any letter case, exactly one space, then exactly the token.
TEST(MetricsEndpoint, AuthorisesOnlyTheBearerOfTheToken)
{
	CMetricsEndpoint open("");
	EXPECT_TRUE(open.IsAuthorised(nullptr));
	EXPECT_TRUE(open.IsAuthorised("Bearer anything"));

	CMetricsEndpoint guarded("token");
	struct tCase
	{
		const char* m_szHeader;
		bool m_bAuthorised;
	};
	const tCase cases[] = {
		{nullptr, false},
		{"", false},
		{"Bearer token", true},
		{"BEARER token", true},
		{"Bearer toke", false},
		{"Bearer tokens", false},
		{"Bearer  token", false},
		{"Bearer", false},
		{"Basic token", false},
		{"token", false},
	};
	for (const tCase& check : cases)
		EXPECT_EQ(guarded.IsAuthorised(check.m_szHeader), check.m_bAuthorised)
			<< (check.m_szHeader ? check.m_szHeader : "(none)");
}

// Request blocks its thread until the main thread calls Answer. Spinning on IsRequested makes
// Answer run only once a request waits, and the text "answer 1" shows the request received the
// first text produced.
TEST(MetricsEndpoint, RequestsWaitForTheMainThreadsNextAnswer)
{
	CMetricsEndpoint endpoint("");
	EXPECT_FALSE(endpoint.IsRequested());
	std::string text;
	bool answered = false;
	std::thread request([&] { answered = endpoint.Request(text); });
	// The main thread's frames: nothing is written until a request waits.
	int written = 0;
	while (!endpoint.IsRequested())
		std::this_thread::yield();
	endpoint.Answer([&] { return "answer " + std::to_string(++written); });
	request.join();
	EXPECT_TRUE(answered);
	EXPECT_EQ(text, "answer 1");
	EXPECT_FALSE(endpoint.IsRequested());
}

// Close releases a waiting request with false, and a Request made after Close also returns false.
TEST(MetricsEndpoint, ClosedItAnswersNothing)
{
	CMetricsEndpoint endpoint("");
	std::string text;
	bool answered = true;
	std::thread request([&] { answered = endpoint.Request(text); });
	while (!endpoint.IsRequested())
		std::this_thread::yield();
	endpoint.Close();
	request.join();
	EXPECT_FALSE(answered);
	EXPECT_FALSE(endpoint.Request(text));
}
