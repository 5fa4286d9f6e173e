#pragma once

// The messages of local entity adoption and of the fourth title's session layer, field by
// field, with their writers beside their readers so that the server, the bot and the tests
// agree on them. Readers take bytes from outside: they fail on a message cut short and never
// allocate from a declared length.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vantor3D
{
	class CRecordReader;
	class CRecordWriter;

	// 111 and 116 begin with it; the element's create and sync records follow.
	struct tLocalEntityHead
	{
		uint32_t m_uiLocalId = 0; // the client's own id of the element
		uint64_t m_ulToken = 0;   // echoed in the answer

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// 112: the answer to an adoption, the element id or -1 for a refusal.
	struct tCreationAnswerRecord
	{
		static constexpr int32_t kRefused = -1;

		uint32_t m_uiType = 0;
		tLocalEntityHead m_Head;
		int32_t m_iElement = kRefused;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// 133 and 143 both ways: (143 only: a tag), a client index (the target from a client, the
	// sender from the server), the length the sender declared, and every byte that follows,
	// however many the length said.
	struct tSessionRelayRecord
	{
		// A declared length outside 1..4096 ends the relay.
		static constexpr uint16_t kMaximumLength = 4096;

		bool m_bTagged = false; // 143
		uint16_t m_usTag = 0;
		uint16_t m_usIndex = 0;
		uint16_t m_usLength = 0;
		std::vector<uint8_t> m_Data;

		// Whether the declared length is one the server relays.
		bool HasRelayableLength() const { return m_usLength != 0 && m_usLength <= kMaximumLength; }
		bool Write(CRecordWriter& writer) const;
		// Takes the rest of the stream as the data.
		bool Read(CRecordReader& reader);
	};

	// 138: the episode and game mode of the client's session.
	struct tSessionStateRecord
	{
		uint8_t m_ucUnused = 0;
		int8_t m_cEpisode = 0;
		int8_t m_cGameMode = 0;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// 139 (the requested episode) and 152 (the episode of the session the client entered).
	struct tEpisodeRecord
	{
		int8_t m_cEpisode = 0;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// A published session block: 140 from a client (flags, bit 0 for a block) and the tail of
	// 142 (the data-present byte). The block follows as a length byte and the bytes.
	struct tSessionBlockRecord
	{
		static constexpr uint8_t kPresent = 1 << 0;

		uint8_t m_ucFlags = 0;
		std::vector<uint8_t> m_Data;

		bool IsPresent() const { return (m_ucFlags & kPresent) != 0; }
		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// 141: the client whose block the sender asks for.
	struct tSessionQueryRecord
	{
		uint16_t m_usIndex = 0;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// 142: the queried client's index and its block.
	struct tSessionAnswerRecord
	{
		uint16_t m_usIndex = 0;
		tSessionBlockRecord m_Block;

		bool Write(CRecordWriter& writer) const;
		bool Read(CRecordReader& reader);
	};

	// 134 (episode alone), 135 and 136 (game mode and episode), 137 (and the host's index): where
	// the server sends a client's session.
	struct tSessionOrderRecord
	{
		uint32_t m_uiId = 0; // which of the four, for its fields
		uint32_t m_uiGameMode = 0;
		uint32_t m_uiEpisode = 0;
		uint32_t m_uiHost = 0;

		bool Write(CRecordWriter& writer) const;
		// m_uiId must be set first.
		bool Read(CRecordReader& reader);
	};
}
