/*
 * Decodes the server's session messages with the engine's strict record reader, describes them as
 * readable lines, and drives a bot through the join sequence. Every decoder builds a
 * CPayloadReader over the payload, and most of them require the reader to end exactly at the
 * payload's end. DescribeSessionMessage finds a describer by message id through FindDescriber.
 * CBotJoin is a state machine fed from the bot's received-message log: connecting, handshake sent,
 * anticheat reply sent, ready sent, then joined or failed. JoinServer connects, then alternates
 * bot updates with join steps until the join finishes or the time runs out.
 */
#include "BotSession.h"

#include <thread>

#include "BotClient.h"
#include "BotText.h"
#include "Engine/BinaryStream.h"
#include "Engine/Context.h"
#include "Engine/RecordStream.h"
#include "Multiplayer/DataMap.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		constexpr std::chrono::milliseconds kJoinServiceInterval{1};

		// The bytes of one payload, held where CPayloadReader's stream must exist before its reader.
		struct tPayloadBytes
		{
			explicit tPayloadBytes(const tPayload& payload) : m_Stream(payload.data(), payload.size()) {}
			CMemoryStream m_Stream;
		};

		// A payload read with the engine's strict reader; the decoders check that nothing is
		// left over, so a layout mistake on either side shows.
		class CPayloadReader : private tPayloadBytes, public CRecordReader
		{
		public:
			// Base classes are built in declaration order, so the private tPayloadBytes base
			// constructs m_Stream before CRecordReader receives its address. Swapping the two
			// bases would hand the reader an unbuilt stream.
			explicit CPayloadReader(const tPayload& payload) : tPayloadBytes(payload), CRecordReader(&m_Stream) {}
		};

		// Exactly size bytes; a size the payload cannot back fails before anything is kept.
		bool ReadBytes(CRecordReader& reader, uint32_t size, tPayload& data)
		{
			// The size is checked against the bytes left before resizing. A false size such as
			// 4,000,000,000 with 10 bytes left therefore fails without allocating.
			if (!reader.Check(size <= reader.Remaining()))
				return false;
			data.resize(size);
			return reader.Bytes(data.data(), size);
		}

		bool ReadClientRecord(CRecordReader& reader, tClientRecord& record)
		{
			// Client records read themselves from a Stream, so their Read is run through the
			// reader's Decode rather than field by field.
			return reader.Decode([&record](Stream* pStream) { return record.Read(pStream); });
		}

		bool ReadArguments(CRecordReader& reader, CArgumentArray& arguments)
		{
			return reader.Decode([&arguments](Stream* pStream) { return arguments.Read(pStream); });
		}

		// One u16 machine count that must be 1, then the machine's index.
		bool ReadOneMachine(CRecordReader& reader, int32_t& index)
		{
			uint16_t count;
			// Messages about one client carry a count that must be exactly 1 before the index.
			return reader.UInt16(count) && reader.Check(count == 1) && reader.Int32(index);
		}
	}

	bool DecodeWelcome(const tPayload& payload, tWelcome& welcome)
	{
		CPayloadReader reader(payload);
		// Fields in wire order are index, HTTP port, URL, sync interval, a reserved byte, then the
		// sync method.
		return reader.UInt32(welcome.m_uiIndex) && reader.UInt16(welcome.m_usHttpPort) &&
			reader.String(welcome.m_HttpURL) && reader.UInt16(welcome.m_usSyncInterval) &&
			reader.UInt8(welcome.m_ucReserved) && reader.UInt8(welcome.m_ucSyncMethod) && reader.IsAtEnd();
	}

	bool DecodeChat(const tPayload& payload, tChatLine& chat)
	{
		CPayloadReader reader(payload);
		uint32_t length;
		// The two u32 fields fill the first 8 bytes and the text is everything after them, so its
		// size must equal the declared length; a 13-byte payload needs a length of 5. A payload
		// under 8 bytes fails on the reads before the subtraction runs.
		if (!reader.UInt32(length) || !reader.UInt32(chat.m_uiColour) || payload.size() - 8 != length)
			return false;
		// The text is copied from the raw payload rather than read through the reader.
		chat.m_Text.assign(payload.begin() + 8, payload.end());
		return true;
	}

	bool DecodeClientList(const tPayload& payload, tClientList& list)
	{
		CPayloadReader reader(payload);
		uint16_t count;
		if (!reader.UInt16(count) || !reader.UInt16(list.m_usMaximumPlayers))
			return false;
		// The list is cleared only after the header reads. Each entry is emplaced before it is
		// read, so a failure partway leaves a partial list.
		list.m_Clients.clear();
		for (uint16_t i = 0; i < count; ++i)
		{
			auto& [index, record] = list.m_Clients.emplace_back();
			if (!reader.UInt32(index) || !ReadClientRecord(reader, record))
				return false;
		}
		return reader.IsAtEnd();
	}

	bool DecodeClientAdded(const tPayload& payload, tClientList& list)
	{
		CPayloadReader reader(payload);
		uint16_t count;
		list.m_Clients.clear();
		// The single slot is made up front so the index and record can be read straight into it.
		auto& [index, record] = list.m_Clients.emplace_back();
		return reader.UInt16(count) && reader.Check(count == 1) && reader.UInt32(index) &&
			ReadClientRecord(reader, record) && reader.IsAtEnd();
	}

	bool DecodeClientRemoved(const tPayload& payload, uint32_t& index)
	{
		CPayloadReader reader(payload);
		uint16_t count;
		return reader.UInt16(count) && reader.Check(count == 1) && reader.UInt32(index) && reader.IsAtEnd();
	}

	bool DecodeClientData(const tPayload& payload, tClientData& data)
	{
		CPayloadReader reader(payload);
		uint16_t entries;
		uint8_t type;
		// The payload holds one client, exactly one entry, that entry's key and a type byte.
		if (!ReadOneMachine(reader, data.m_iIndex) || !reader.UInt16(entries) || entries != 1 ||
			!reader.String(data.m_Key) || !reader.UInt8(type))
			return false;
		data.m_pValue = nullptr;
		// A nil type has no value bytes and leaves m_pValue null, which the describer shows as
		// "removed".
		if (type != ARGUMENT_NIL && !reader.Value(type, data.m_pValue))
			return false;
		return reader.IsAtEnd();
	}

	bool DecodeClientDataCleared(const tPayload& payload, int32_t& index)
	{
		CPayloadReader reader(payload);
		return ReadOneMachine(reader, index) && reader.IsAtEnd();
	}

	bool DecodeClientFlags(const tPayload& payload, tClientFlags& flags)
	{
		CPayloadReader reader(payload);
		return ReadOneMachine(reader, flags.m_iIndex) && reader.UInt8(flags.m_ucFlags) && reader.IsAtEnd();
	}

	bool DecodeYourPlayer(const tPayload& payload, int32_t& elementId)
	{
		CPayloadReader reader(payload);
		return reader.Int32(elementId) && reader.IsAtEnd();
	}

	bool DecodeText(const tPayload& payload, std::string& text)
	{
		CPayloadReader reader(payload);
		return reader.String(text) && reader.IsAtEnd();
	}

	bool DecodeConfigurationVariables(const tPayload& payload, std::vector<std::pair<std::string, std::string>>& variables)
	{
		CPayloadReader reader(payload);
		uint16_t count;
		if (!reader.UInt16(count))
			return false;
		variables.clear();
		for (uint16_t i = 0; i < count; ++i)
		{
			// Each variable is a block of its own length, so a client can skip what it
			// does not understand.
			uint32_t length;
			if (!reader.EncodedInt(length) || !reader.Check(length <= reader.Remaining()))
				return false;
			// after is where the block must end. With 20 bytes left and a length of 12 it is 8,
			// and the name and value together must use exactly those 12 bytes.
			size_t after = reader.Remaining() - length;
			auto& [name, value] = variables.emplace_back();
			if (!reader.String(name) || !reader.String(value) || !reader.Check(reader.Remaining() == after))
				return false;
		}
		return reader.IsAtEnd();
	}

	bool DecodeResourceCount(const tPayload& payload, uint32_t& count)
	{
		CPayloadReader reader(payload);
		return reader.UInt32(count);
	}

	namespace
	{
		bool ReadResourceInfo(CRecordReader& reader, tResourceInfo& resource)
		{
			uint32_t scriptCount, fileCount;
			if (!reader.String(resource.m_Name) || !reader.UInt32(scriptCount))
				return false;
			// Every entry takes bytes of its own, so a false count ends at the payload's end.
			for (uint32_t i = 0; i < scriptCount; ++i)
			{
				tResourceScript& script = resource.m_Scripts.emplace_back();
				uint32_t size;
				// Each script is a kind byte, a path, a u32 size and then that many bytes.
				if (!reader.UInt8(script.m_ucKind) || !reader.String(script.m_Path) || !reader.UInt32(size) ||
					!ReadBytes(reader, size, script.m_Data))
					return false;
			}
			if (!reader.UInt32(fileCount))
				return false;
			for (uint32_t i = 0; i < fileCount; ++i)
			{
				tResourceFile& file = resource.m_Files.emplace_back();
				// Files carry only a path, hashed name, size and checksum, without contents.
				if (!reader.String(file.m_Path) || !reader.String(file.m_HashedName) || !reader.UInt32(file.m_uiSize) ||
					!reader.UInt32(file.m_uiChecksum))
					return false;
			}
			return true;
		}
	}

	bool DecodeResourceInformation(const tPayload& payload, std::vector<tResourceInfo>& resources)
	{
		CPayloadReader reader(payload);
		uint32_t count;
		if (!reader.UInt32(count))
			return false;
		resources.clear();
		for (uint32_t i = 0; i < count; ++i)
		{
			// Each resource is emplaced first and read in place, so a failure leaves the last one
			// partly filled.
			if (!ReadResourceInfo(reader, resources.emplace_back()))
				return false;
		}
		return reader.IsAtEnd();
	}

	bool DecodeResourceStopped(const tPayload& payload, uint32_t& key)
	{
		CPayloadReader reader(payload);
		return reader.UInt32(key) && reader.IsAtEnd();
	}

	bool DecodeNetworkEvent(const tPayload& payload, tNetworkEvent& event)
	{
		CPayloadReader reader(payload);
		// The argument array is created before reading, so the event holds one even when decoding
		// fails.
		event.m_pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
		return reader.String(event.m_Name) && ReadArguments(reader, *event.m_pArguments) && reader.IsAtEnd();
	}

	bool DecodeAnticheatRequest(const tPayload& payload, std::vector<std::string>& gamePaths)
	{
		CPayloadReader reader(payload);
		uint32_t count;
		if (!reader.UInt32(count))
			return false;
		gamePaths.clear();
		for (uint32_t i = 0; i < count; ++i)
		{
			// Every path takes at least its length byte, so a false count ends here.
			if (!reader.String(gamePaths.emplace_back()))
				return false;
		}
		return reader.IsAtEnd();
	}

	bool DecodeClock(const tPayload& payload, tClock& clock)
	{
		CPayloadReader reader(payload);
		return reader.UInt8(clock.m_ucHour) && reader.UInt8(clock.m_ucMinute) && reader.UInt16(clock.m_usMinuteFraction) &&
			reader.IsAtEnd();
	}

	bool DecodeWeather(const tPayload& payload, tWeather& weather)
	{
		CPayloadReader reader(payload);
		uint8_t force;
		if (!reader.UInt8(force) || !reader.UInt8(weather.m_ucWeather) || !reader.IsAtEnd())
			return false;
		// Any nonzero force byte counts as true.
		weather.m_bForce = force != 0;
		return true;
	}

	bool DecodeUInt64(const tPayload& payload, uint64_t& value)
	{
		CPayloadReader reader(payload);
		return reader.UInt64(value) && reader.IsAtEnd();
	}

	bool DecodeMinuteDuration(const tPayload& payload, uint32_t& milliseconds)
	{
		CPayloadReader reader(payload);
		return reader.UInt32(milliseconds) && reader.IsAtEnd();
	}

	namespace
	{
		std::string DescribeClients(const tClientList& list)
		{
			std::string text;
			// Each client is shown in brackets with its index, printable name, flags, game, player
			// id and the count its data reports.
			for (const auto& [index, record] : list.m_Clients)
				AppendFormat(text, " [%u %s flags %u game %u player %d data %zu]", index,
					PrintableText(record.m_Name).c_str(), record.m_ucFlags, record.m_ucGame, record.m_iPlayerId,
					record.m_pData->GetCount());
			return text;
		}

		// Each describer appends to text and is false when the payload does not decode.
		bool DescribeWelcome(const tPayload& payload, std::string& text)
		{
			tWelcome welcome;
			if (!DecodeWelcome(payload, welcome))
				return false;
			AppendFormat(text, "index %u http port %u url '%s' sync interval %u method %u", welcome.m_uiIndex,
				welcome.m_usHttpPort, PrintableText(welcome.m_HttpURL).c_str(), welcome.m_usSyncInterval,
				welcome.m_ucSyncMethod);
			return true;
		}

		bool DescribeChat(const tPayload& payload, std::string& text)
		{
			tChatLine chat;
			if (!DecodeChat(payload, chat))
				return false;
			AppendFormat(text, "colour 0x%08X '%s'", chat.m_uiColour, PrintableText(chat.m_Text).c_str());
			return true;
		}

		bool DescribeClientList(const tPayload& payload, std::string& text)
		{
			tClientList list;
			if (!DecodeClientList(payload, list))
				return false;
			AppendFormat(text, "max players %u:", list.m_usMaximumPlayers);
			text += DescribeClients(list);
			return true;
		}

		bool DescribeClientAdded(const tPayload& payload, std::string& text)
		{
			tClientList list;
			if (!DecodeClientAdded(payload, list))
				return false;
			text += "added" + DescribeClients(list);
			return true;
		}

		bool DescribeClientData(const tPayload& payload, std::string& text)
		{
			tClientData data;
			if (!DecodeClientData(payload, data))
				return false;
			// A null value marks a removed entry; otherwise the value's type name is shown, not
			// the value itself.
			AppendFormat(text, "client %d '%s' %s", data.m_iIndex, PrintableText(data.m_Key).c_str(),
				data.m_pValue ? data.m_pValue->GetTypeName() : "removed");
			return true;
		}

		bool DescribeClientFlags(const tPayload& payload, std::string& text)
		{
			tClientFlags flags;
			if (!DecodeClientFlags(payload, flags))
				return false;
			AppendFormat(text, "client %d flags %u", flags.m_iIndex, flags.m_ucFlags);
			return true;
		}

		bool DescribeVariables(const tPayload& payload, std::string& text)
		{
			std::vector<std::pair<std::string, std::string>> variables;
			if (!DecodeConfigurationVariables(payload, variables))
				return false;
			AppendFormat(text, "%zu variables", variables.size());
			for (const auto& [name, value] : variables)
				text += " " + PrintableText(name) + "=" + PrintableText(value);
			return true;
		}

		bool DescribeAnticheatRequest(const tPayload& payload, std::string& text)
		{
			std::vector<std::string> paths;
			if (!DecodeAnticheatRequest(payload, paths))
				return false;
			AppendFormat(text, "%zu files", paths.size());
			for (const std::string& path : paths)
				text += " " + PrintableText(path);
			return true;
		}

		bool DescribeClock(const tPayload& payload, std::string& text)
		{
			tClock clock;
			if (!DecodeClock(payload, clock))
				return false;
			// Hour and minute are zero-padded, and the u16 fraction is printed over 1000 exactly
			// as received.
			AppendFormat(text, "%02u:%02u +%u/1000", clock.m_ucHour, clock.m_ucMinute, clock.m_usMinuteFraction);
			return true;
		}

		bool DescribeWeather(const tPayload& payload, std::string& text)
		{
			tWeather weather;
			if (!DecodeWeather(payload, weather))
				return false;
			AppendFormat(text, "weather %u%s", weather.m_ucWeather, weather.m_bForce ? " at once" : "");
			return true;
		}

		// A message whose whole payload is one number of the decoder's type.
		template<class T, bool (*Decode)(const tPayload&, T&)>
		bool DescribeNumber(const tPayload& payload, std::string& text)
		{
			// Decode is a template argument, so one function serves every message whose payload is
			// a single number. For example, a SERVER_CLIENT_REMOVED payload of count 1 and index 7
			// is described as "7".
			T value{};
			if (!Decode(payload, value))
				return false;
			text += std::to_string(value);
			return true;
		}

		bool DescribeText(const tPayload& payload, std::string& text)
		{
			std::string decoded;
			if (!DecodeText(payload, decoded))
				return false;
			text += "'" + PrintableText(decoded) + "'";
			return true;
		}

		bool DescribeResources(const tPayload& payload, std::string& text)
		{
			std::vector<tResourceInfo> resources;
			if (!DecodeResourceInformation(payload, resources))
				return false;
			AppendFormat(text, "%zu resources", resources.size());
			for (const tResourceInfo& resource : resources)
			{
				AppendFormat(text, " %s (%zu scripts, %zu files)", PrintableText(resource.m_Name).c_str(),
					resource.m_Scripts.size(), resource.m_Files.size());
			}
			return true;
		}

		bool DescribeNetworkEvent(const tPayload& payload, std::string& text)
		{
			tNetworkEvent event;
			if (!DecodeNetworkEvent(payload, event))
				return false;
			AppendFormat(text, "'%s' with %zu values", PrintableText(event.m_Name).c_str(), event.m_pArguments->GetCount());
			return true;
		}

		using Describer = bool (*)(const tPayload&, std::string&);

		Describer FindDescriber(uint32_t id)
		{
			// Ids without a describer return null, which DescribeSessionMessage turns into an
			// empty string. Game mode and server name share the text describer, and world timer
			// and bridge state share the u64 one.
			switch (id)
			{
				case SERVER_WELCOME: return DescribeWelcome;
				case SERVER_YOUR_PLAYER: return DescribeNumber<int32_t, DecodeYourPlayer>;
				case SERVER_CHAT: return DescribeChat;
				case SERVER_RESOURCE_INFORMATION: return DescribeResources;
				case SERVER_RESOURCE_STOPPED: return DescribeNumber<uint32_t, DecodeResourceStopped>;
				case SERVER_NETWORK_EVENT: return DescribeNetworkEvent;
				case SERVER_GAME_MODE:
				case SERVER_SERVER_NAME: return DescribeText;
				case SERVER_CLIENT_LIST: return DescribeClientList;
				case SERVER_CLIENT_ADDED: return DescribeClientAdded;
				case SERVER_CLIENT_REMOVED: return DescribeNumber<uint32_t, DecodeClientRemoved>;
				case SERVER_CLIENT_DATA: return DescribeClientData;
				case SERVER_CLIENT_DATA_CLEARED: return DescribeNumber<int32_t, DecodeClientDataCleared>;
				case SERVER_CLIENT_FLAGS_CHANGED: return DescribeClientFlags;
				case SERVER_CONFIGURATION_VARIABLES: return DescribeVariables;
				case SERVER_ANTICHEAT_REQUEST: return DescribeAnticheatRequest;
				case SERVER_CLOCK: return DescribeClock;
				case SERVER_WEATHER: return DescribeWeather;
				case SERVER_WORLD_TIMER:
				case SERVER_BRIDGE_STATE: return DescribeNumber<uint64_t, DecodeUInt64>;
				case SERVER_MINUTE_DURATION: return DescribeNumber<uint32_t, DecodeMinuteDuration>;
				default: return nullptr;
			}
		}
	}

	std::string DescribeSessionMessage(const tReceivedMessage& message)
	{
		Describer describe = FindDescriber(message.m_uiId);
		std::string text;
		// A failed decode discards any text already appended, so the result is either a full line
		// or empty.
		if (!describe || !describe(message.m_Payload, text))
			return std::string();
		return text;
	}

	bool SendAnticheatReply(CBotClient& bot, const std::vector<CMD5Hash::Digest>& digests)
	{
		Packet packet(CLIENT_ANTICHEAT_REPLY);
		CBinaryWriter writer(&packet);
		// The payload is a u32 count, then each digest's raw bytes with no length of their own.
		writer.WriteUInt32(static_cast<uint32_t>(digests.size()));
		for (const CMD5Hash::Digest& digest : digests)
			writer.Write(digest.data(), digest.size());
		return bot.Send(&packet);
	}

	void CBotJoin::Step()
	{
		if (IsFinished())
			return;
		// A dropped connection fails the join at any stage.
		if (m_Bot.GetState() == CBotClient::STATE_DISCONNECTED)
		{
			m_eStage = STAGE_FAILED;
			return;
		}
		// The handshake goes out once, on the first step that finds the bot connected, before any
		// logged message is acted on.
		if (m_eStage == STAGE_CONNECTING && m_Bot.GetState() == CBotClient::STATE_CONNECTED)
			m_eStage = SendHandshake(m_Bot, m_Request.m_Handshake) ? STAGE_HANDSHAKE_SENT : STAGE_FAILED;
		const std::vector<tReceivedMessage>& log = m_Bot.GetLog();
		// m_uiSeen persists between steps, so each logged message is acted on only once. The loop
		// stops as soon as the join finishes and leaves later messages unread.
		for (; m_uiSeen < log.size() && !IsFinished(); ++m_uiSeen)
			Act(log[m_uiSeen]);
	}

	void CBotJoin::Act(const tReceivedMessage& message)
	{
		// A message moves the join forward only when it is the one expected at the current stage;
		// all others are ignored. The anticheat reply sends the digests supplied in the request,
		// whatever paths the server asked for.
		if (m_eStage == STAGE_HANDSHAKE_SENT && message.m_uiId == SERVER_ANTICHEAT_REQUEST)
			m_eStage = SendAnticheatReply(m_Bot, m_Request.m_Digests) ? STAGE_ANTICHEAT_SENT : STAGE_FAILED;
		else if (m_eStage == STAGE_ANTICHEAT_SENT && message.m_uiId == SERVER_CLIENT_LIST)
			m_eStage = SendReady(m_Bot) ? STAGE_READY_SENT : STAGE_FAILED;
		else if (m_eStage == STAGE_READY_SENT && message.m_uiId == SERVER_JOIN_COMPLETE)
			m_eStage = STAGE_JOINED;
	}

	bool JoinServer(CBotClient& bot, const char* host, uint16_t port, const tJoinRequest& request,
		std::chrono::milliseconds timeout)
	{
		if (!bot.Connect(host, port))
			return false;
		CBotJoin join(bot, request);
		// The deadline counts from after Connect returns.
		auto deadline = std::chrono::steady_clock::now() + timeout;
		while (!join.IsFinished() && std::chrono::steady_clock::now() < deadline)
		{
			// Each round updates the bot, then lets the join act on its state and log, then sleeps
			// 1 ms.
			bot.Update();
			join.Step();
			std::this_thread::sleep_for(kJoinServiceInterval);
		}
		// When time runs out the stage stays short of joined, so the call returns false just as it
		// does on a failure.
		return join.GetStage() == CBotJoin::STAGE_JOINED;
	}
}
