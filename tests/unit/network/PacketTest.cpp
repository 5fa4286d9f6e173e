/*
 * Checks the Packet byte layout and the message name tables. A Packet made with an id begins with
 * four magic bytes and the id as a little-endian 32-bit number, and payload written through
 * CBinaryWriter follows. Storage stays inline up to kPacketInlineSize bytes and then grows,
 * keeping the bytes already written, and a Packet made without an id is empty. Names are checked
 * for each direction and against full id lists.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

using namespace Vantor3D;

namespace
{
	// Copies the bytes out so whole packets compare with EXPECT_EQ.
	std::vector<uint8_t> Contents(Packet& packet)
	{
		return std::vector<uint8_t>(packet.GetData(), packet.GetData() + packet.GetSize());
	}
}

TEST(Packet, StartsWithMagicAndId)
{
	Packet packet(0x01020304);
	// The id 0x01020304 is stored low byte first: 04 03 02 01.
	EXPECT_EQ(Contents(packet), (std::vector<uint8_t>{0x02, 0x34, 0x52, 0x54, 0x04, 0x03, 0x02, 0x01}));
}

TEST(Packet, PayloadFollowsHeader)
{
	Packet packet(SERVER_CHAT);
	CBinaryWriter writer(&packet);
	writer.WriteUInt16(0xBEEF);
	// 0xBEEF follows the chat header low byte first, as EF BE.
	EXPECT_EQ(Contents(packet), (std::vector<uint8_t>{0x02, 0x34, 0x52, 0x54, 6, 0, 0, 0, 0xEF, 0xBE}));
}

TEST(Packet, StaysInlineUpTo256BytesThenGrows)
{
	Packet packet(SERVER_CHAT);
	// The filler brings the packet to exactly kPacketInlineSize. One more byte crosses the limit,
	// and the last filler byte shows the move kept the data.
	std::vector<uint8_t> filler(kPacketInlineSize - kMessageHeaderSize, 0xAA);
	CBinaryWriter writer(&packet);
	writer.Write(filler.data(), filler.size());
	EXPECT_TRUE(packet.IsInline());
	EXPECT_EQ(packet.GetSize(), kPacketInlineSize);
	writer.WriteUInt8(1);
	EXPECT_FALSE(packet.IsInline());
	EXPECT_EQ(packet.GetSize(), kPacketInlineSize + 1);
	EXPECT_EQ(packet.GetData()[kPacketInlineSize - 1], 0xAA);
}

TEST(Packet, RawPacketHasNoHeader)
{
	Packet packet;
	EXPECT_EQ(packet.GetSize(), 0u);
}

TEST(MessageIds, NamesPerDirection)
{
	struct tCase
	{
		uint32_t m_uiId;
		const char* m_szServer;
		const char* m_szClient;
	};
	// nullptr means that direction has no name for the id; 0 and 999 have a name in neither
	// direction.
	const tCase cases[] = {
		{1, nullptr, "handshake"},
		{2, "welcome", nullptr},
		{4, "element sync", "element sync"},
		{6, "chat", "chat"},
		{7, nullptr, "command"},
		{14, "join complete", nullptr},
		{106, "ped enters or exits a vehicle", "enter or exit vehicle request"},
		{149, "anticheat request", "anticheat reply"},
		{154, nullptr, "Dun network event"},
		{180, "player position", nullptr},
		{0, nullptr, nullptr},
		{999, nullptr, nullptr},
	};
	for (const tCase& c : cases)
	{
		const char* server = GetServerMessageName(c.m_uiId);
		const char* client = GetClientMessageName(c.m_uiId);
		EXPECT_STREQ(server, c.m_szServer) << c.m_uiId;
		EXPECT_STREQ(client, c.m_szClient) << c.m_uiId;
	}
}

TEST(MessageIds, EveryCatalogueIdHasAName)
{
	const uint32_t serverIds[] = {2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 29,
		30, 34, 101, 103, 104, 105, 106, 108, 109, 110, 112, 117, 118, 119, 120, 121, 123, 124, 125, 126, 128, 129, 130,
		133, 134, 135, 136, 137, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 153, 180};
	const uint32_t clientIds[] = {1, 3, 4, 6, 7, 10, 12, 16, 27, 31, 33, 106, 107, 111, 116, 120, 121, 123, 124, 125, 126,
		128, 132, 133, 138, 139, 140, 141, 143, 152, 144, 145, 146, 147, 148, 149, 151, 154};
	size_t serverNamed = 0;
	size_t clientNamed = 0;
	// Counting every named id below 256 and comparing with the list sizes proves the tables name
	// no id missing from the lists.
	for (uint32_t id = 0; id < 256; ++id)
	{
		serverNamed += GetServerMessageName(id) ? 1 : 0;
		clientNamed += GetClientMessageName(id) ? 1 : 0;
	}
	for (uint32_t id : serverIds)
		EXPECT_NE(GetServerMessageName(id), nullptr) << id;
	for (uint32_t id : clientIds)
		EXPECT_NE(GetClientMessageName(id), nullptr) << id;
	EXPECT_EQ(serverNamed, std::size(serverIds));
	EXPECT_EQ(clientNamed, std::size(clientIds));
}
