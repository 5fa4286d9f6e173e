/*
 * Tests the engine's hashes. CRC32Hash is checked as one-shot Key calls, which can lower-case,
 * limit the length and stop at a NUL byte, and also as an incremental hash fed by AddString and
 * AddData, read with GetKey and reset by Start. GetHash reads a stream from its current position
 * to its end. CMD5Hash and CSHA256 are checked against known digests through Add and Finish, and
 * HashedFileName is checked as the upper-case hex SHA-256 of a lower-cased path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Hash.h"
#include "Engine/VantorStream.h"
#include "support/StreamHelpers.h"

using namespace Vantor3D;
using TestSupport::StreamOver;

namespace
{
	// Feeds the whole message in one Add, finishes into a zero-filled digest and returns
	// lower-case hex, the form the expected vectors use.
	template<class THash>
	std::string DigestHex(const std::string& message)
	{
		THash hash;
		typename THash::Digest digest{};
		EXPECT_TRUE(hash.Add(message.data(), message.size()));
		EXPECT_TRUE(hash.Finish(digest));
		return HexDigits(digest.data(), digest.size(), false);
	}
}

TEST(CRC32Hash, CheckValueOfTheStandard)
{
	// 0xCBF43926 is the well-known CRC-32 check value for "123456789". Empty text and a null
	// pointer both give 0, so no bytes were fed.
	EXPECT_EQ(CRC32Hash::Key("123456789", false), 0xCBF43926u);
	EXPECT_EQ(CRC32Hash::Key("", false), 0u);
	EXPECT_EQ(CRC32Hash::Key(nullptr, false), 0u);
}

TEST(CRC32Hash, LowerCasingMakesNamesCaseInsensitive)
{
	uint32_t key = CRC32Hash::Key("OnResourceStart", true);
	EXPECT_EQ(key, CRC32Hash::Key("onresourcestart", true));
	// Lower-casing text that is already lower case changes nothing, while the case-sensitive key
	// of the mixed-case name differs.
	EXPECT_EQ(key, CRC32Hash::Key("onresourcestart", false));
	EXPECT_NE(CRC32Hash::Key("OnResourceStart", false), key);

	// Longer than one lower-casing piece, so every piece is lowered.
	std::string upper(1000, 'Q');
	std::string lower(1000, 'q');
	EXPECT_EQ(CRC32Hash::Key(upper.c_str(), true), CRC32Hash::Key(lower.c_str(), false));
	// Only ASCII letters change: bytes above 127 are fed unchanged.
	EXPECT_EQ(CRC32Hash::Key("\xC4", true), CRC32Hash::Key("\xC4", false));
}

TEST(CRC32Hash, LengthLimitsTheFeedAndStopsAtNul)
{
	// A length of 9 stops before "xyz", and the NUL ends the feed at 9 even though 13 is allowed.
	// A length of 0 feeds nothing and gives 0.
	EXPECT_EQ(CRC32Hash::Key("123456789xyz", 9, false), 0xCBF43926u);
	EXPECT_EQ(CRC32Hash::Key("123456789\0xyz", 13, false), 0xCBF43926u);
	EXPECT_EQ(CRC32Hash::Key("ABC", 0, true), 0u);
}

TEST(CRC32Hash, AccumulatesAcrossFeedsUntilRestarted)
{
	CRC32Hash hash;
	hash.AddString("1234", false);
	hash.AddString("567", false);
	hash.AddData("89", 2);
	// Separate feeds join into one running CRC, so the three pieces give the same key as the whole
	// string.
	EXPECT_EQ(hash.GetKey(), 0xCBF43926u);

	// Start drops everything fed before; without it the key would still cover "123456789".
	hash.Start();
	hash.AddString("OnPlayerJoin", true);
	EXPECT_EQ(hash.GetKey(), CRC32Hash::Key("onplayerjoin", false));
}

TEST(CRC32Hash, GetHashCoversTheStreamFromItsPosition)
{
	Strong<CMemoryStream> pStream = StreamOver("xx123456789");
	// Skipping "xx" leaves exactly the check string to hash.
	ASSERT_TRUE(pStream->Seek(2, SEEK_ORIGIN_SET));
	EXPECT_EQ(CRC32Hash::GetHash(pStream), 0xCBF43926u);
	// GetHash reads to the end of the stream, leaving its position at the full length of 11.
	EXPECT_EQ(pStream->Tell(), 11);
}

TEST(CRC32Hash, GetHashOfMoreThanOneBlock)
{
	// More than 3 MiB, so the stream is read in several pieces. The result must still match one
	// AddData over the same bytes.
	std::string data(3 * 1024 * 1024 + 17, '\0');
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = static_cast<char>(i * 131 + (i >> 9));
	CRC32Hash whole;
	whole.AddData(data.data(), data.size());
	EXPECT_EQ(CRC32Hash::GetHash(StreamOver(data)), whole.GetKey());
}

// A message and its expected digest in lower-case hex.
struct DigestVector
{
	std::string message;
	const char* expected;
};

TEST(CMD5Hash, Rfc1321TestSuite)
{
	const DigestVector vectors[] = {
		{"", "d41d8cd98f00b204e9800998ecf8427e"},
		{"a", "0cc175b9c0f1b6a831c399e269772661"},
		{"abc", "900150983cd24fb0d6963f7d28e17f72"},
		{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
		{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
		{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
		{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
			"57edf4a22be3c955ac49da2e2107b67a"},
	};
	for (const DigestVector& vector : vectors)
		EXPECT_EQ(DigestHex<CMD5Hash>(vector.message), vector.expected) << '"' << vector.message << '"';
}

TEST(CSHA256, Fips180Examples)
{
	const DigestVector vectors[] = {
		{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
		{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
		{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
			"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
	};
	for (const DigestVector& vector : vectors)
		EXPECT_EQ(DigestHex<CSHA256>(vector.message), vector.expected) << '"' << vector.message << '"';
}

TEST(CMD5Hash, StreamFeedMatchesOneFeedAndFinishStartsOver)
{
	std::string data(3000, 'a');
	CMD5Hash hash;
	CMD5Hash::Digest fromStream{};
	// All 3000 bytes come from the stream and must hash the same as one Add of the same text.
	ASSERT_TRUE(hash.AddStream(StreamOver(data)));
	ASSERT_TRUE(hash.Finish(fromStream));
	EXPECT_EQ(HexDigits(fromStream.data(), fromStream.size(), false), DigestHex<CMD5Hash>(data));

	CMD5Hash::Digest again{};
	// A hash that has finished starts a new message, so "abc" alone gives its own known digest
	// with nothing of the 3000 bytes.
	ASSERT_TRUE(hash.Add("abc", 3));
	ASSERT_TRUE(hash.Finish(again));
	EXPECT_EQ(HexDigits(again.data(), again.size(), false), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(HashedFileName, UpperCaseHexOfTheLowerCasedPath)
{
	// "ABC" is lower-cased to "abc", so the name is the SHA-256 of "abc" from the vectors above,
	// in upper case.
	EXPECT_EQ(HashedFileName("ABC"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
	std::string name = HashedFileName("Client/Scripts/Main.JS");
	EXPECT_EQ(name, HashedFileName("client/scripts/main.js"));
	// 64 hex digits are the 32 bytes of a SHA-256 digest.
	ASSERT_EQ(name.size(), 64u);
	EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}
