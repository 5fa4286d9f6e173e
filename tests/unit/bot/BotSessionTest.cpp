// The bot's decoders of session messages: the layouts the server writes, and payloads that are
// cut or overlong.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BotClient.h"
#include "BotSession.h"
#include "Network/MessageIds.h"

using namespace Vantor3D;

namespace
{
	using Bytes = std::vector<uint8_t>;

	// These are payloads the decoders accept whole. The tests below assert the fields they decode
	// to, and that every shorter prefix and one extra byte are refused.
	const Bytes kWelcome = {0x02, 0, 0, 0, 0xF0, 0x55, 0x03, 'u', 'r', 'l', 0x1E, 0x00, 0x00, 0x01};
	// Two clients: "Ann" in slot 0, the console in slot 255; maximum 32.
	const Bytes kClientList = {0x02, 0x00, 0x20, 0x00, 0, 0, 0, 0, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 'A', 'n', 'n',
		0x00, 0x00, 0xFF, 0, 0, 0, 0x03, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'C', 'o', 'n', 's', 'o', 'l', 'e', 0x00, 0x00};
	const Bytes kChat = {0x08, 0, 0, 0, 0x01, 0, 0, 0, 'A', 'n', 'n', ':', ' ', 'h', 'i', '!'};
	// The third byte is the block length that DecodesChatAndVariables raises to build its
	// mismatched block.
	const Bytes kVariables = {0x01, 0x00, 0x0B, 0x08, 't', 'r', 'a', 'i', 'n', 'e', 'r', 's', 0x01, '0'};

	// Every decoder refuses every cut of a payload it accepts whole.
	void ExpectCutsRefused(const Bytes& whole, const std::function<bool(const Bytes&)>& decode)
	{
		// The whole payload must decode first; otherwise the refusals below would prove nothing.
		ASSERT_TRUE(decode(whole));
		// Every prefix is tried, from empty to one byte short, so a decoder that stops cleanly at
		// any field boundary fails the test.
		for (size_t length = 0; length < whole.size(); ++length)
			EXPECT_FALSE(decode(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)))) << length;
		// A single trailing zero must also be refused, so the decoders have to consume the payload
		// exactly.
		Bytes longer = whole;
		longer.push_back(0);
		EXPECT_FALSE(decode(longer));
	}
}

TEST(BotSession, DecodesTheWelcome)
{
	tWelcome welcome;
	ASSERT_TRUE(DecodeWelcome(kWelcome, welcome));
	EXPECT_EQ(welcome.m_uiIndex, 2u);
	EXPECT_EQ(welcome.m_usHttpPort, 22000);
	EXPECT_EQ(welcome.m_HttpURL, "url");
	EXPECT_EQ(welcome.m_usSyncInterval, 30);
	EXPECT_EQ(welcome.m_ucSyncMethod, 1);
	// The lambda decodes into a fresh tWelcome on each call, so no attempt sees fields left over
	// from an earlier one.
	ExpectCutsRefused(kWelcome, [](const Bytes& bytes) {
		tWelcome decoded;
		return DecodeWelcome(bytes, decoded);
	});
}

TEST(BotSession, DecodesTheClientList)
{
	tClientList list;
	ASSERT_TRUE(DecodeClientList(kClientList, list));
	EXPECT_EQ(list.m_usMaximumPlayers, 32);
	ASSERT_EQ(list.m_Clients.size(), 2u);
	EXPECT_EQ(list.m_Clients[0].first, 0u);
	EXPECT_EQ(list.m_Clients[0].second.m_Name, "Ann");
	EXPECT_EQ(list.m_Clients[1].first, 255u);
	// Both flags are set on the second client, and the test compares the combined value.
	EXPECT_EQ(list.m_Clients[1].second.m_ucFlags, tClientRecord::FLAG_ADMINISTRATOR | tClientRecord::FLAG_CONSOLE);
	ExpectCutsRefused(kClientList, [](const Bytes& bytes) {
		tClientList decoded;
		return DecodeClientList(bytes, decoded);
	});
}

TEST(BotSession, DecodesChatAndVariables)
{
	tChatLine chat;
	ASSERT_TRUE(DecodeChat(kChat, chat));
	EXPECT_EQ(chat.m_uiColour, 1u);
	EXPECT_EQ(chat.m_Text, "Ann: hi!");
	ExpectCutsRefused(kChat, [](const Bytes& bytes) {
		tChatLine decoded;
		return DecodeChat(bytes, decoded);
	});

	std::vector<std::pair<std::string, std::string>> variables;
	ASSERT_TRUE(DecodeConfigurationVariables(kVariables, variables));
	EXPECT_EQ(variables, (std::vector<std::pair<std::string, std::string>>{{"trainers", "0"}}));
	ExpectCutsRefused(kVariables, [](const Bytes& bytes) {
		std::vector<std::pair<std::string, std::string>> decoded;
		return DecodeConfigurationVariables(bytes, decoded);
	});
	// A block length that does not match its two texts.
	Bytes wrongBlock = kVariables;
	// Raising the block length by one and appending one byte keeps the length equal to the bytes
	// present. The two texts no longer fill the block, however, and that alone must cause the
	// refusal.
	wrongBlock[2] = 0x0C;
	wrongBlock.push_back('x');
	EXPECT_FALSE(DecodeConfigurationVariables(wrongBlock, variables));
}

TEST(BotSession, DecodesTheSmallMessagesOfTheSession)
{
	struct tCase
	{
		const char* m_szWhat;
		Bytes m_Bytes;
		std::function<bool(const Bytes&)> m_Decode;
	};
	// Each lambda both decodes and checks its fields. ExpectCutsRefused therefore requires the
	// right values from the whole payload and refusal of every cut.
	const tCase cases[] = {
		{"client added", {0x01, 0x00, 0x03, 0, 0, 0, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'B', 0x00, 0x00},
			[](const Bytes& b) {
				tClientList list;
				return DecodeClientAdded(b, list) && list.m_Clients[0].first == 3 && list.m_Clients[0].second.m_Name == "B";
			}},
		{"client removed", {0x01, 0x00, 0x03, 0, 0, 0},
			[](const Bytes& b) {
				uint32_t index = 0;
				return DecodeClientRemoved(b, index) && index == 3;
			}},
		{"client data", {0x01, 0x00, 0x03, 0, 0, 0, 0x01, 0x00, 0x01, 'k', 0x04, 0x05, 0, 0, 0},
			[](const Bytes& b) {
				tClientData data;
				int32_t value = 0;
				return DecodeClientData(b, data) && data.m_iIndex == 3 && data.m_Key == "k" && data.m_pValue &&
					data.m_pValue->ToNumber(value) && value == 5;
			}},
		{"client data removed", {0x01, 0x00, 0x03, 0, 0, 0, 0x01, 0x00, 0x01, 'k', 0x00},
			[](const Bytes& b) {
				tClientData data;
				// The removal form decodes successfully with m_pValue left null, as opposed to
				// carrying a value.
				return DecodeClientData(b, data) && !data.m_pValue;
			}},
		{"client data cleared", {0x01, 0x00, 0x03, 0, 0, 0},
			[](const Bytes& b) {
				int32_t index = 0;
				return DecodeClientDataCleared(b, index) && index == 3;
			}},
		{"client flags", {0x01, 0x00, 0x03, 0, 0, 0, 0x01},
			[](const Bytes& b) {
				tClientFlags flags;
				return DecodeClientFlags(b, flags) && flags.m_iIndex == 3 && flags.m_ucFlags == 1;
			}},
		{"your player", {0xFF, 0xFF, 0xFF, 0xFF},
			[](const Bytes& b) {
				int32_t id = 0;
				return DecodeYourPlayer(b, id) && id == -1;
			}},
		{"server name", {0x02, 'S', 'N'},
			[](const Bytes& b) {
				std::string text;
				return DecodeText(b, text) && text == "SN";
			}},
		{"anticheat request", {0x02, 0, 0, 0, 0x01, 'a', 0x02, 'b', 'c'},
			[](const Bytes& b) {
				std::vector<std::string> paths;
				return DecodeAnticheatRequest(b, paths) && paths == std::vector<std::string>{"a", "bc"};
			}},
		{"clock", {10, 30, 0xF4, 0x01},
			[](const Bytes& b) {
				// The minute fraction of 500 is what DescribesSessionMessagesReadably later shows
				// as "+500/1000".
				tClock clock;
				return DecodeClock(b, clock) && clock.m_ucHour == 10 && clock.m_ucMinute == 30 &&
					clock.m_usMinuteFraction == 500;
			}},
		{"weather", {1, 9},
			[](const Bytes& b) {
				tWeather weather;
				return DecodeWeather(b, weather) && weather.m_bForce && weather.m_ucWeather == 9;
			}},
		{"world timer", {0x88, 0x13, 0, 0, 0, 0, 0, 0},
			[](const Bytes& b) {
				uint64_t value = 0;
				return DecodeUInt64(b, value) && value == 5000;
			}},
		{"minute duration", {0xE8, 0x03, 0, 0},
			[](const Bytes& b) {
				uint32_t milliseconds = 0;
				return DecodeMinuteDuration(b, milliseconds) && milliseconds == 1000;
			}},
	};
	for (const tCase& decodeCase : cases)
	{
		SCOPED_TRACE(decodeCase.m_szWhat);
		ExpectCutsRefused(decodeCase.m_Bytes, decodeCase.m_Decode);
	}
}

TEST(BotSession, AnAnticheatCountTheBytesCannotBackEndsTheDecoding)
{
	// The count claims 0xFFFFFFFF paths but the bytes hold only one. Decoding must end in failure
	// when the bytes run out rather than trust the count.
	const Bytes claim = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'a'};
	std::vector<std::string> paths;
	EXPECT_FALSE(DecodeAnticheatRequest(claim, paths));
	// Whatever paths were collected before the failure must stay few; a decoder that reserved or
	// looped by the claimed count would not meet this bound.
	EXPECT_LE(paths.size(), 2u);
}

TEST(BotSession, DescribesSessionMessagesReadably)
{
	// Descriptions follow the decoders: a cut clock gives an empty string, and so does an element
	// sync with an empty payload.
	EXPECT_EQ(DescribeSessionMessage({SERVER_CHAT, kChat}), "colour 0x00000001 'Ann: hi!'");
	EXPECT_EQ(DescribeSessionMessage({SERVER_CLOCK, {10, 30, 0xF4, 0x01}}), "10:30 +500/1000");
	EXPECT_EQ(DescribeSessionMessage({SERVER_CLOCK, {10}}), "");
	EXPECT_EQ(DescribeSessionMessage({SERVER_ELEMENT_SYNC, {}}), "");
}
