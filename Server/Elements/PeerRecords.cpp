/*
 * Pairs a writer and a reader for each peer record, and each reader takes fields in the same order
 * its writer emits them. Most methods ignore the results of their earlier field calls and return
 * only the last call's result or IsOk. tCreationAnswerRecord nests tLocalEntityHead,
 * tSessionAnswerRecord nests tSessionBlockRecord, and tSessionOrderRecord picks its fields from
 * m_uiId.
 */
#include "PeerRecords.h"

#include "Engine/RecordStream.h"
#include "Network/MessageIds.h"

namespace Vantor3D
{
	bool tLocalEntityHead::Write(CRecordWriter& writer) const
	{
		writer.UInt32(m_uiLocalId);
		return writer.UInt64(m_ulToken);
	}

	bool tLocalEntityHead::Read(CRecordReader& reader)
	{
		reader.UInt32(m_uiLocalId);
		return reader.UInt64(m_ulToken);
	}

	bool tCreationAnswerRecord::Write(CRecordWriter& writer) const
	{
		writer.UInt32(m_uiType);
		m_Head.Write(writer);
		return writer.Int32(m_iElement);
	}

	bool tCreationAnswerRecord::Read(CRecordReader& reader)
	{
		reader.UInt32(m_uiType);
		m_Head.Read(reader);
		return reader.Int32(m_iElement);
	}

	bool tSessionRelayRecord::Write(CRecordWriter& writer) const
	{
		// The tag is on the wire only in tagged messages; m_bTagged itself is never sent, so the
		// caller sets it before Read.
		if (m_bTagged)
			writer.UInt16(m_usTag);
		writer.UInt16(m_usIndex);
		writer.UInt16(m_usLength);
		return writer.Bytes(m_Data.data(), m_Data.size());
	}

	bool tSessionRelayRecord::Read(CRecordReader& reader)
	{
		if (m_bTagged)
			reader.UInt16(m_usTag);
		reader.UInt16(m_usIndex);
		if (!reader.UInt16(m_usLength))
			return false;
		// What the message carries, never what the length declares.
		m_Data.resize(reader.Remaining());
		// Example: with 10 bytes left after the length, m_Data takes those 10 bytes even when
		// m_usLength says 4096; HasRelayableLength judges the declared value separately.
		return reader.Bytes(m_Data.data(), m_Data.size());
	}

	bool tSessionStateRecord::Write(CRecordWriter& writer) const
	{
		writer.UInt8(m_ucUnused);
		writer.UInt8(static_cast<uint8_t>(m_cEpisode));
		return writer.UInt8(static_cast<uint8_t>(m_cGameMode));
	}

	bool tSessionStateRecord::Read(CRecordReader& reader)
	{
		// The bytes go into unsigned temporaries, and the members are set only after the last read
		// succeeds, so a short message leaves the episode and mode as they were.
		uint8_t episode = 0;
		uint8_t gameMode = 0;
		reader.UInt8(m_ucUnused);
		reader.UInt8(episode);
		if (!reader.UInt8(gameMode))
			return false;
		m_cEpisode = static_cast<int8_t>(episode);
		m_cGameMode = static_cast<int8_t>(gameMode);
		return true;
	}

	bool tEpisodeRecord::Write(CRecordWriter& writer) const
	{
		return writer.UInt8(static_cast<uint8_t>(m_cEpisode));
	}

	bool tEpisodeRecord::Read(CRecordReader& reader)
	{
		uint8_t episode = 0;
		if (!reader.UInt8(episode))
			return false;
		m_cEpisode = static_cast<int8_t>(episode);
		return true;
	}

	bool tSessionBlockRecord::Write(CRecordWriter& writer) const
	{
		// A block has a length byte; what does not fit it cannot be written.
		if (!writer.UInt8(m_ucFlags) || !IsPresent())
			return writer.IsOk();
		// A block of 256 bytes or more returns false after the flags byte is already written; an
		// absent block writes the flags byte alone.
		return m_Data.size() <= UINT8_MAX && writer.UInt8(static_cast<uint8_t>(m_Data.size())) &&
			writer.Bytes(m_Data.data(), m_Data.size());
	}

	bool tSessionBlockRecord::Read(CRecordReader& reader)
	{
		if (!reader.UInt8(m_ucFlags))
			return false;
		// Cleared before the presence test so that an absent block reads as empty instead of
		// keeping earlier data.
		m_Data.clear();
		if (!IsPresent())
			return true;
		uint8_t length = 0;
		if (!reader.UInt8(length))
			return false;
		// The single length byte caps this allocation at 255 bytes.
		m_Data.resize(length);
		return reader.Bytes(m_Data.data(), length);
	}

	bool tSessionQueryRecord::Write(CRecordWriter& writer) const
	{
		return writer.UInt16(m_usIndex);
	}

	bool tSessionQueryRecord::Read(CRecordReader& reader)
	{
		return reader.UInt16(m_usIndex);
	}

	bool tSessionAnswerRecord::Write(CRecordWriter& writer) const
	{
		writer.UInt16(m_usIndex);
		return m_Block.Write(writer);
	}

	bool tSessionAnswerRecord::Read(CRecordReader& reader)
	{
		// Short-circuits, so the block is not read when the index is missing.
		return reader.UInt16(m_usIndex) && m_Block.Read(reader);
	}

	bool tSessionOrderRecord::Write(CRecordWriter& writer) const
	{
		// SERVER_SESSION_ASSIGNMENT carries the episode alone, SERVER_JOIN_SESSION carries game
		// mode, episode and host, and any other id carries game mode and episode.
		if (m_uiId != SERVER_SESSION_ASSIGNMENT)
			writer.UInt32(m_uiGameMode);
		writer.UInt32(m_uiEpisode);
		if (m_uiId == SERVER_JOIN_SESSION)
			writer.UInt32(m_uiHost);
		return writer.IsOk();
	}

	bool tSessionOrderRecord::Read(CRecordReader& reader)
	{
		// These are the same branches as Write, so m_uiId selects the layout on both sides.
		if (m_uiId != SERVER_SESSION_ASSIGNMENT)
			reader.UInt32(m_uiGameMode);
		reader.UInt32(m_uiEpisode);
		if (m_uiId == SERVER_JOIN_SESSION)
			reader.UInt32(m_uiHost);
		return reader.IsOk();
	}
}
