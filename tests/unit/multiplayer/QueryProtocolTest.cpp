/*
 * Tests the query wire format without a socket: ParseQueryRequest and WriteQueryRequest for
 * requests, WriteQueryAnswer for the exact answer bytes and ReadQueryAnswer for reading them back.
 * Every message starts with a seven-byte header (marker, magic with a zero byte, version) and then
 * a kind byte. A kind-1 request carries a flags byte whose bits each add a section, and its
 * answer, kind 0x81, echoes those flags after a game byte. The helpers build expected bytes so
 * each case compares whole vectors. Other cases pin the limits: text cut to 254 bytes, counts to
 * 255, and a whole answer to kMaximumQueryAnswer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/VantorStream.h"
#include "Multiplayer/QueryProtocol.h"
#include "support/NetTestSupport.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;

namespace
{
	// Joins the parts in the order given into one vector.
	std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
	{
		std::vector<uint8_t> bytes;
		for (const auto& part : parts)
			bytes.insert(bytes.end(), part.begin(), part.end());
		return bytes;
	}

	// The header is a two-byte marker, three-letter magic, its zero byte and version 1. The
	// version cases change only that last byte.
	const std::vector<uint8_t> kHeader = Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 1});

	// The expected text form is a length byte counting the text plus its zero terminator, then the
	// text, then the zero. For example, "Srv" becomes 4, 'S', 'r', 'v', 0, and a 254-byte text
	// reaches length 255, the most one byte holds.
	std::vector<uint8_t> QueryString(const std::string& text)
	{
		std::vector<uint8_t> bytes{static_cast<uint8_t>(text.size() + 1)};
		bytes.insert(bytes.end(), text.begin(), text.end());
		bytes.push_back(0);
		return bytes;
	}

	// Fails the test if the writer refuses, and otherwise returns the bytes written.
	std::vector<uint8_t> Answer(const tQueryRequest& request, const tQuerySnapshot& snapshot)
	{
		CUnlimitedStream stream;
		EXPECT_TRUE(WriteQueryAnswer(&stream, request, snapshot));
		return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetLength());
	}

	std::vector<uint8_t> Request(const tQueryRequest& request)
	{
		CUnlimitedStream stream;
		EXPECT_TRUE(WriteQueryRequest(&stream, request));
		return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetLength());
	}

	// Each value can be found in the byte layouts: game 3, password off (byte 4), two players in
	// slots 0 and 4, and one rule.
	tQuerySnapshot SampleSnapshot()
	{
		tQuerySnapshot snapshot;
		snapshot.m_ucGame = 3;
		snapshot.m_ProductName = "Zelkor";
		snapshot.m_bPassword = false;
		snapshot.m_ServerName = "Srv";
		snapshot.m_GameMode = "DM";
		snapshot.m_MapName = "Map";
		snapshot.m_ucPlayers = 2;
		snapshot.m_ucMaximumPlayers = 32;
		snapshot.m_Players = {{0, "Ann"}, {4, "Bo"}};
		snapshot.m_Rules = {{"Version", "1.7.0"}};
		return snapshot;
	}

	// Version and kind stay at the request defaults, which the layouts answer with 0x81, a kind-1
	// answer.
	tQueryRequest Information(uint8_t flags, uint8_t information = 0, uint8_t players = 0)
	{
		tQueryRequest request;
		request.m_ucFlags = flags;
		request.m_ucInformation = information;
		request.m_ucPlayerSelector = players;
		return request;
	}
}

TEST(QueryRequest, ParsesEveryShape)
{
	struct tCase
	{
		const char* m_szWhat;
		std::vector<uint8_t> m_Bytes;
		bool m_bAnswered;
		tQueryRequest m_Expected;
	};
	// Expected values are version, kind, flags, information and player selector, in that order.
	// Kind 2 needs nothing more, while kind 1 needs a flags byte. Flag 1 adds an information byte,
	// flag 2 a selector byte and flag 4 one byte that is read and dropped, and bytes past these
	// fields are ignored. A wrong marker, magic or zero byte, another version or a missing kind
	// byte gets no answer.
	const tCase cases[] = {
		{"short kind", Concat({kHeader, Bytes({2})}), true, {1, 2, 0, 0, 0}},
		{"flags 0", Concat({kHeader, Bytes({1, 0})}), true, {1, 1, 0, 0, 0}},
		{"information", Concat({kHeader, Bytes({1, 1, 0x7F})}), true, {1, 1, 1, 0x7F, 0}},
		{"players", Concat({kHeader, Bytes({1, 2, 3})}), true, {1, 1, 2, 0, 3}},
		{"players with extra byte", Concat({kHeader, Bytes({1, 2, 0x43, 9})}), true, {1, 1, 2, 0, 0x43}},
		{"reserved byte", Concat({kHeader, Bytes({1, 4, 7})}), true, {1, 1, 4, 0, 0}},
		{"everything", Concat({kHeader, Bytes({1, 0x0F, 0x7F, 0, 0x43, 0})}), true, {1, 1, 0x0F, 0x7F, 0x43}},
		{"trailing bytes ignored", Concat({kHeader, Bytes({1, 0, 1, 2, 3})}), true, {1, 1, 0, 0, 0}},
		{"version 2", Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 2, 1, 0}), false, {}},
		{"version 0", Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 0, 1, 0}), false, {}},
		{"wrong magic", Bytes({0xFF, 0xFF, 'Q', 'G', 'X', 0, 1, 1, 0}), false, {}},
		{"magic without zero", Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 'Q', 1, 1, 0}), false, {}},
		{"wrong marker", Bytes({0xFF, 0xFE, 'Q', 'G', 'P', 0, 1, 1, 0}), false, {}},
		{"no kind", kHeader, false, {}},
	};
	for (const tCase& c : cases)
	{
		tQueryRequest request;
		ASSERT_EQ(ParseQueryRequest(c.m_Bytes.data(), c.m_Bytes.size(), request), c.m_bAnswered) << c.m_szWhat;
		if (!c.m_bAnswered)
			continue;
		EXPECT_EQ(request.m_ucKind, c.m_Expected.m_ucKind) << c.m_szWhat;
		EXPECT_EQ(request.m_ucFlags, c.m_Expected.m_ucFlags) << c.m_szWhat;
		EXPECT_EQ(request.m_ucInformation, c.m_Expected.m_ucInformation) << c.m_szWhat;
		EXPECT_EQ(request.m_ucPlayerSelector, c.m_Expected.m_ucPlayerSelector) << c.m_szWhat;
	}
}

TEST(QueryRequest, CutAtAnyFieldGetsNoAnswer)
{
	// With all four flag bits set every field is required, so each of the thirteen prefixes
	// shorter than these thirteen bytes is refused.
	const std::vector<uint8_t> full = Concat({kHeader, Bytes({1, 0x0F, 0x7F, 0, 0x43, 0})});
	for (size_t length = 0; length < full.size(); ++length)
	{
		tQueryRequest request;
		EXPECT_FALSE(ParseQueryRequest(full.data(), length, request)) << length;
	}
	tQueryRequest request;
	EXPECT_TRUE(ParseQueryRequest(full.data(), full.size(), request));
}

TEST(QueryRequest, WriterMatchesParser)
{
	// {1, 2, 0, 0, 0} is a kind-2 request and {2, 1, 0, 0, 0} has version 2. The writer still
	// writes the latter, but the parser refuses it, which the answered check expects.
	const tQueryRequest requests[] = {Information(0), Information(0x0F, 0x7F, 0x43), Information(2, 0, 1), {1, 2, 0, 0, 0},
		{2, 1, 0, 0, 0}};
	for (const tQueryRequest& request : requests)
	{
		auto bytes = Request(request);
		tQueryRequest parsed;
		bool answered = ParseQueryRequest(bytes.data(), bytes.size(), parsed);
		EXPECT_EQ(answered, request.m_ucVersion == kQueryVersion);
		if (!answered)
			continue;
		EXPECT_EQ(parsed.m_ucKind, request.m_ucKind);
		EXPECT_EQ(parsed.m_ucFlags, request.m_ucFlags);
		EXPECT_EQ(parsed.m_ucInformation, request.m_ucInformation);
		EXPECT_EQ(parsed.m_ucPlayerSelector, request.m_ucPlayerSelector);
	}
	EXPECT_EQ(Request(Information(0x0F, 0x7F, 0x43)), Concat({kHeader, Bytes({1, 0x0F, 0x7F, 0, 0x43, 0})}));
}

TEST(QueryAnswer, ByteLayouts)
{
	tQuerySnapshot snapshot = SampleSnapshot();
	struct tCase
	{
		const char* m_szWhat;
		tQueryRequest m_Request;
		std::vector<uint8_t> m_Expected;
	};
	// An answer is the header, 0x81, game 3, then the request's flags with bits above 0x0F
	// cleared. The sections follow in this order: information, reserved byte, players, rules.
	// Information bits write fields in bit order: 1 product, 2 password, 4 server name, 0x20
	// player count; 0xA0 keeps only 0x20. The players section holds the count, then the selector
	// with high bits cleared (0x43 becomes 3), then for each player a slot byte if bit 1 is set
	// and a name if bit 2 is set.
	const tCase cases[] = {
		{"short answer", {1, 2, 0, 0, 0}, Bytes({0xFF, 0xFF, 'Q', 'G', 'P', 0, 1, 0x80})},
		{"flags 0", Information(0), Concat({kHeader, Bytes({0x81, 3, 0})})},
		{"high flag bits dropped", Information(0xF0), Concat({kHeader, Bytes({0x81, 3, 0})})},
		{"every information field", Information(1, 0x7F),
			Concat({kHeader, Bytes({0x81, 3, 1, 0x7F}), QueryString("Zelkor"), Bytes({4}), QueryString("Srv"),
				QueryString("DM"), QueryString("Map"), Bytes({2, 32})})},
		{"selector high bit dropped", Information(1, 0xA0), Concat({kHeader, Bytes({0x81, 3, 1, 0x20, 2})})},
		{"reserved byte", Information(4), Concat({kHeader, Bytes({0x81, 3, 4, 0})})},
		{"players with slots and names", Information(2, 0, 0x43),
			Concat({kHeader, Bytes({0x81, 3, 2, 2, 3, 0}), QueryString("Ann"), Bytes({4}), QueryString("Bo")})},
		{"players names only", Information(2, 0, 2),
			Concat({kHeader, Bytes({0x81, 3, 2, 2, 2}), QueryString("Ann"), QueryString("Bo")})},
		{"rules", Information(8), Concat({kHeader, Bytes({0x81, 3, 8, 1}), QueryString("Version"), QueryString("1.7.0")})},
		{"everything", Information(0x0F, 0x05, 1),
			Concat({kHeader, Bytes({0x81, 3, 0x0F, 0x05}), QueryString("Zelkor"), QueryString("Srv"),
				Bytes({0, 2, 1, 0, 4, 1}), QueryString("Version"), QueryString("1.7.0")})},
	};
	for (const tCase& c : cases)
		EXPECT_EQ(Answer(c.m_Request, snapshot), c.m_Expected) << c.m_szWhat;
}

TEST(QueryAnswer, PasswordStateIsFiveOrFour)
{
	tQuerySnapshot snapshot = SampleSnapshot();
	EXPECT_EQ(Answer(Information(1, 2), snapshot), Concat({kHeader, Bytes({0x81, 3, 1, 2, 4})}));
	snapshot.m_bPassword = true;
	EXPECT_EQ(Answer(Information(1, 2), snapshot), Concat({kHeader, Bytes({0x81, 3, 1, 2, 5})}));
}

// With no players the section is a zero count only, and the selector byte is left out even though
// one was asked for.
TEST(QueryAnswer, NoPlayersMeansNoPlayerSelector)
{
	tQuerySnapshot snapshot = SampleSnapshot();
	snapshot.m_Players.clear();
	EXPECT_EQ(Answer(Information(2, 0, 3), snapshot), Concat({kHeader, Bytes({0x81, 3, 2, 0})}));
}

// AssignQueryText keeps kQuerySnapshotTextLimit bytes, and 254 bytes plus the terminator give
// length byte 255. It sits at index 11, after the 7-byte header, 0x81, 3, flags 1 and information
// 4.
TEST(QueryAnswer, LongTextIsCutTo254Bytes)
{
	tQuerySnapshot snapshot = SampleSnapshot();
	AssignQueryText(snapshot.m_ServerName, std::string(300, 'n'));
	EXPECT_EQ(snapshot.m_ServerName.size(), kQuerySnapshotTextLimit);
	auto bytes = Answer(Information(1, QUERYINFO_SERVER_NAME), snapshot);
	EXPECT_EQ(bytes, Concat({kHeader, Bytes({0x81, 3, 1, 4}), QueryString(std::string(254, 'n'))}));
	EXPECT_EQ(bytes[11], 255);
}

// Of 300 rules the first 255 come back in order, the last being "r254"; players stop at 255 the
// same way.
TEST(QueryAnswer, CountsStopAt255)
{
	tQuerySnapshot snapshot = SampleSnapshot();
	snapshot.m_Rules.clear();
	for (int i = 0; i < 300; ++i)
		snapshot.m_Rules.push_back({"r" + std::to_string(i), "v"});
	snapshot.m_Players.assign(kQuerySnapshotEntryLimit, {7, "p"});
	tQueryAnswer answer;
	auto bytes = Answer(Information(QUERYFLAG_PLAYERS | QUERYFLAG_RULES, 0, 3), snapshot);
	ASSERT_TRUE(ReadQueryAnswer(bytes.data(), bytes.size(), answer));
	EXPECT_EQ(answer.m_Players.size(), 255u);
	ASSERT_EQ(answer.m_Rules.size(), 255u);
	EXPECT_EQ(answer.m_Rules[254].m_Name, "r254");
}

// With every text at its limit and every list full, the writer stops adding players before the
// datagram limit. The counts it writes still match what follows, so the reader accepts the answer,
// and rules, written after players, read back empty.
TEST(QueryAnswer, LargestSnapshotStillFitsOneDatagram)
{
	tQuerySnapshot snapshot;
	std::string longest(kQuerySnapshotTextLimit, 'x');
	snapshot.m_ProductName = snapshot.m_ServerName = snapshot.m_GameMode = snapshot.m_MapName = longest;
	snapshot.m_Players.assign(kQuerySnapshotEntryLimit, {1, longest});
	snapshot.m_Rules.assign(kQuerySnapshotEntryLimit, {longest, longest});
	auto bytes = Answer(Information(QUERYFLAG_ALL, QUERYINFO_ALL, QUERYPLAYER_ALL), snapshot);
	EXPECT_LE(bytes.size(), kMaximumQueryAnswer);
	// Counts agree with what was written: the answer reads back whole, players first.
	tQueryAnswer answer;
	ASSERT_TRUE(ReadQueryAnswer(bytes.data(), bytes.size(), answer));
	EXPECT_GT(answer.m_Players.size(), 200u);
	EXPECT_LT(answer.m_Players.size(), 255u);
	EXPECT_TRUE(answer.m_Rules.empty());
	EXPECT_EQ(answer.m_ServerName, std::string(254, 'x'));
}

// A round trip through every section with the password on. The loop then shows that nothing at the
// end is optional, since every shorter prefix fails to read.
TEST(QueryAnswer, ReadsBackWhatWasWritten)
{
	tQuerySnapshot snapshot = SampleSnapshot();
	snapshot.m_bPassword = true;
	auto bytes = Answer(Information(QUERYFLAG_ALL, QUERYINFO_ALL, QUERYPLAYER_ALL), snapshot);
	tQueryAnswer answer;
	ASSERT_TRUE(ReadQueryAnswer(bytes.data(), bytes.size(), answer));
	EXPECT_EQ(answer.m_ucKind, kAnswerKindInformation);
	EXPECT_EQ(answer.m_ucGame, 3);
	EXPECT_EQ(answer.m_ProductName, "Zelkor");
	EXPECT_EQ(answer.m_ucPassword, kAnswerPasswordSet);
	EXPECT_EQ(answer.m_ServerName, "Srv");
	EXPECT_EQ(answer.m_GameMode, "DM");
	EXPECT_EQ(answer.m_MapName, "Map");
	EXPECT_EQ(answer.m_ucPlayers, 2);
	EXPECT_EQ(answer.m_ucMaximumPlayers, 32);
	ASSERT_EQ(answer.m_Players.size(), 2u);
	EXPECT_EQ(answer.m_Players[1].m_ucSlot, 4);
	EXPECT_EQ(answer.m_Players[1].m_Name, "Bo");
	ASSERT_EQ(answer.m_Rules.size(), 1u);
	EXPECT_EQ(answer.m_Rules[0].m_Value, "1.7.0");

	// Every shorter prefix is refused by the reader.
	for (size_t length = 0; length < bytes.size(); ++length)
	{
		tQueryAnswer cut;
		EXPECT_FALSE(ReadQueryAnswer(bytes.data(), length, cut)) << length;
	}
}

TEST(QueryAnswer, ReaderRefusesMalformedStrings)
{
	const std::vector<uint8_t> answers[] = {
		Concat({kHeader, Bytes({0x81, 3, 1, 1, 0})}),              // length byte 0
		Concat({kHeader, Bytes({0x81, 3, 1, 1, 3, 'a', 'b', 1})}), // terminator not zero
		Concat({kHeader, Bytes({0x81, 3, 1, 1, 200, 'a'})}),       // declared length beyond the data
		Concat({kHeader, Bytes({0x82, 3, 0})}),                    // unknown kind
	};
	for (const auto& bytes : answers)
	{
		tQueryAnswer answer;
		EXPECT_FALSE(ReadQueryAnswer(bytes.data(), bytes.size(), answer));
	}
}
