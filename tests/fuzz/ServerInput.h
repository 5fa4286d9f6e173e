#pragma once

// The inputs of the server harnesses, read by the harnesses and written by the seed writer:
// an options byte, then messages, each a sender byte (bit 0: the peer that has only
// connected; otherwise the joined client), an id byte (the id itself, or an index into the
// harness's list of ids), a 16-bit length and the payload.

#include <cstdint>
#include <vector>

#include "Multiplayer/GameId.h"
#include "fuzz/FuzzInput.h"

namespace ZelkorFuzz
{
	// The served games a choice picks from (its low two bits); the records of the fourth
	// title differ.
	inline int32_t ChosenGame(unsigned choice)
	{
		static const int32_t kGames[] = {Vantor3D::GAME_ORDEX_ALB, Vantor3D::GAME_ORDEX_BEX, Vantor3D::GAME_ORDEX_COR,
			Vantor3D::GAME_ORDEX_DUN};
		return kGames[choice & 3];
	}

	// The options byte: bits 0 and 1 pick the game, the rest are flags.
	enum eServerOptions : uint8_t
	{
		OPTION_SYNC_LOCAL_ENTITIES = 4,
		OPTION_NATIVE_MULTIPLAYER = 8,
		OPTION_ANTICHEAT_PASSED = 16,
	};

	struct tServerMessage
	{
		bool m_bFromConnectedPeer = false;
		uint8_t m_ucId = 0;
		std::vector<uint8_t> m_Payload;
	};

	inline tServerMessage ReadServerMessage(CFuzzInput& input)
	{
		tServerMessage message;
		message.m_bFromConnectedPeer = (input.Byte() & 1) != 0;
		message.m_ucId = input.Byte();
		message.m_Payload = input.Take(input.UInt16());
		return message;
	}

	inline void WriteServerMessage(std::vector<uint8_t>& input, const tServerMessage& message)
	{
		input.push_back(message.m_bFromConnectedPeer ? 1 : 0);
		input.push_back(message.m_ucId);
		input.push_back(static_cast<uint8_t>(message.m_Payload.size()));
		input.push_back(static_cast<uint8_t>(message.m_Payload.size() >> 8));
		input.insert(input.end(), message.m_Payload.begin(), message.m_Payload.end());
	}
}
