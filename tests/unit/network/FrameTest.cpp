/*
 * Hands raw byte frames to the recording sink and checks which ones become messages. A frame must
 * be at least eight bytes: the exact four magic bytes in this order, then a little-endian uint32
 * id, with anything after that as the payload. Also checks that connect refusal and both kinds of
 * disconnect are recorded as expected.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/NetTestSupport.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;

// Frames handed to the shim exactly as they could arrive from a peer.
TEST(Frame, OnlyWellFormedFramesReachTheHandler)
{
	struct tCase
	{
		const char* m_szWhat;
		std::vector<uint8_t> m_Bytes;
		bool m_bDelivered;
		uint32_t m_uiId;
		std::vector<uint8_t> m_Payload;
	};
	// Seven bytes fall short of the eight-byte header. Eight bytes with the right magic deliver an
	// empty payload. A single wrong or reordered magic byte rejects the frame.
	const tCase cases[] = {
		{"empty", {}, false, 0, {}},
		{"one byte", Bytes({0x02}), false, 0, {}},
		{"magic only", Bytes({0x02, 0x34, 0x52, 0x54}), false, 0, {}},
		{"seven bytes", Bytes({0x02, 0x34, 0x52, 0x54, 6, 0, 0}), false, 0, {}},
		{"wrong magic", Bytes({0x02, 0x34, 0x52, 0x55, 6, 0, 0, 0}), false, 0, {}},
		{"big-endian magic", Bytes({0x54, 0x52, 0x34, 0x02, 6, 0, 0, 0}), false, 0, {}},
		{"header alone", Bytes({0x02, 0x34, 0x52, 0x54, 14, 0, 0, 0}), true, 14, {}},
		{"with payload", Bytes({0x02, 0x34, 0x52, 0x54, 6, 0, 0, 0, 'h', 'i'}), true, 6, Bytes({'h', 'i'})},
		{"large id", Bytes({0x02, 0x34, 0x52, 0x54, 0xFF, 0xFF, 0xFF, 0xFF, 0}), true, 0xFFFFFFFF, Bytes({0})},
	};
	for (const tCase& c : cases)
	{
		CRecordingSink sink;
		int peer = 0;
		// The peer's address is the only identity, and it must come back unchanged with the
		// message.
		sink.PacketEvent(&peer, c.m_Bytes.size(), c.m_Bytes.data());
		auto messages = sink.Of(tRecordedEvent::MESSAGE);
		ASSERT_EQ(messages.size(), c.m_bDelivered ? 1u : 0u) << c.m_szWhat;
		if (!c.m_bDelivered)
			continue;
		EXPECT_EQ(messages[0].m_pPeer, &peer) << c.m_szWhat;
		EXPECT_EQ(messages[0].m_uiValue, c.m_uiId) << c.m_szWhat;
		EXPECT_EQ(messages[0].m_Bytes, c.m_Payload) << c.m_szWhat;
	}
}

TEST(Frame, ShimDefaultsRouteToPlayerCallbacks)
{
	CRecordingSink sink;
	int peer = 0;
	EXPECT_TRUE(sink.ConnectEvent(&peer));
	// While m_bRefuse is set, ConnectEvent returns false.
	sink.m_bRefuse = true;
	EXPECT_FALSE(sink.ConnectEvent(&peer));
	sink.DisconnectEvent(&peer, 13);
	sink.LocalDisconnectEvent(6);
	// A remote disconnect keeps its peer and reason. A local disconnect is recorded with a null
	// peer. Both are recorded as DISCONNECT, in call order.
	auto disconnects = sink.Of(tRecordedEvent::DISCONNECT);
	ASSERT_EQ(disconnects.size(), 2u);
	EXPECT_EQ(disconnects[0].m_pPeer, &peer);
	EXPECT_EQ(disconnects[0].m_uiValue, 13u);
	EXPECT_EQ(disconnects[1].m_pPeer, nullptr);
	EXPECT_EQ(disconnects[1].m_uiValue, 6u);
}
