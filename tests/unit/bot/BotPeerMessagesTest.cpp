// The bot's side of adoption and of the session layer: the command-line forms of the client
// messages, and the readable lines of the answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BotClient.h"
#include "BotPeerMessages.h"
#include "Multiplayer/NetObject.h"
#include "Network/MessageIds.h"

using namespace Vantor3D;

TEST(BotPeerMessages, ParsesEachFormAndRefusesMalformedLines)
{
	// Each line is parsed on its own. An id of 0 marks a line that must be refused; any other id
	// means the parse must succeed and set exactly that id.
	struct tCase
	{
		std::string m_Line;
		uint32_t m_uiId; // 0: refused
	} cases[] = {
		{"vehicle 1 2 400 1 0 0 3", CLIENT_VEHICLE_CREATION_REQUEST},
		{"ped 1 2 7 0 0 3", CLIENT_PED_CREATION_REQUEST},
		{"relay 1 68656c6c6f", CLIENT_SESSION_RELAY},
		{"tagged 7 1 2a", CLIENT_SESSION_TAGGED_RELAY},
		{"state 1 8", CLIENT_SESSION_STATE},
		{"request -2", CLIENT_SESSION_REQUEST},
		{"enter 1", CLIENT_SESSION_ENTER},
		{"publish 0a0b", CLIENT_SESSION_DATA},
		{"publish", CLIENT_SESSION_DATA},
		{"query 0", CLIENT_SESSION_DATA_QUERY},
		{"", 0},
		{"dance 1", 0},
		{"vehicle 1 2 400 1 0 0", 0}, // a coordinate short
		{"ped 1 2 7 0 0 3 9", 0},     // a word over
		{"relay 1 abc", 0},           // half a byte
		{"relay 1 zz", 0},            // not hex
		{"relay 65536 00", 0},        // index beyond 16 bits
		{"request 128", 0},           // beyond a signed byte
		{"query x", 0},
	};
	for (const tCase& c : cases)
	{
		tPeerLine line;
		// The expectation compares success with whether an id is expected, so refused lines are
		// checked only for refusal and never for the state they leave behind.
		EXPECT_EQ(ParsePeerLine(c.m_Line, line), c.m_uiId != 0) << c.m_Line;
		if (c.m_uiId != 0)
		{
			EXPECT_EQ(line.m_uiId, c.m_uiId) << c.m_Line;
		}
	}
	tPeerLine line;
	// The hex digits after tag and index become the data, and the length is their byte count:
	// "2a00" is four digits, so two bytes and an m_usLength of 2.
	ASSERT_TRUE(ParsePeerLine("tagged 7 1 2a00", line));
	EXPECT_EQ(line.m_Relay.m_usTag, 7);
	EXPECT_EQ(line.m_Relay.m_usIndex, 1);
	EXPECT_EQ(line.m_Relay.m_usLength, 2);
	EXPECT_EQ(line.m_Relay.m_Data, (std::vector<uint8_t>{0x2A, 0x00}));
	// A bare publish is accepted and leaves the block absent. The 512 hex digits after it would
	// make 256 bytes, one more than a block holds.
	ASSERT_TRUE(ParsePeerLine("publish", line));
	EXPECT_FALSE(line.m_Block.IsPresent()) << "no bytes withdraws the block";
	EXPECT_FALSE(ParsePeerLine("publish " + std::string(512, 'a'), line)) << "a block holds at most 255 bytes";
}

TEST(BotPeerMessages, DescribesTheAnswers)
{
	// An empty expected text means the payload, cut or overlong, gets no description. In the relay
	// case the described length is the field as sent, 4096, even though only two data bytes follow
	// and both are printed.
	struct tCase
	{
		uint32_t m_uiId;
		std::vector<uint8_t> m_Payload;
		std::string m_Text;
	} cases[] = {
		{SERVER_CREATION_ANSWER, {30, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
			"type 30 local 5 token 9 element -1"},
		{SERVER_SESSION_RELAY, {1, 0, 0, 0x10, 'h', 'i'}, "from 1 length 4096 data 6869"},
		{SERVER_SESSION_TAGGED_RELAY, {7, 0, 2, 0, 1, 0, 0x2A}, "tag 7 from 2 length 1 data 2a"},
		{SERVER_SESSION_ASSIGNMENT, {2, 0, 0, 0}, "episode 2"},
		{SERVER_QUICK_MATCH, {8, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}, "game mode 8 episode -2"},
		{SERVER_JOIN_SESSION, {4, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}, "game mode 4 episode 3 host 1"},
		{SERVER_SESSION_DATA_ANSWER, {2, 0, 1, 2, 0x0A, 0x0B}, "client 2 data 0a0b"},
		{SERVER_SESSION_DATA_ANSWER, {2, 0, 0}, "client 2 no data"},
		// Cut or overlong payloads are not described.
		{SERVER_CREATION_ANSWER, {30, 0, 0}, ""},
		{SERVER_SESSION_RELAY, {1, 0, 0}, ""},
		{SERVER_SESSION_ASSIGNMENT, {2, 0, 0, 0, 0}, ""},
		{SERVER_SESSION_DATA_ANSWER, {2, 0, 1, 5, 0x0A}, ""},
		{SERVER_SESSION_DATA_ANSWER, {2, 0, 0, 0}, ""},
	};
	// Each case fills a fresh message with only its id and payload, and the id is printed on
	// failure to identify the case.
	for (const tCase& c : cases)
	{
		tReceivedMessage message;
		message.m_uiId = c.m_uiId;
		message.m_Payload = c.m_Payload;
		EXPECT_EQ(DescribePeerMessage(message), c.m_Text) << c.m_uiId;
	}
}
