// Writes the seed corpora of the fuzz harnesses: small, real inputs made with the writers the
// server, the bot and the tools use, so that each harness starts from messages and files its
// surface really receives. Client messages are the bot's own, sent over loopback and taken
// as the transport delivered them.
// Usage: zelkor-fuzz-seeds CORPUS_FOLDER   (tests/fuzz/corpus; run it when a format changes)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BotClient.h"
#include "BotElements.h"
#include "BotGameMessages.h"
#include "BotMessages.h"
#include "BotPeerMessages.h"
#include "BotSession.h"
#include "Engine/Argument.h"
#include "Engine/BinaryStream.h"
#include "Multiplayer/GameId.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/QueryProtocol.h"
#include "Network/WebConnection.h"
#include "fuzz/PeerMessageIds.h"
#include "fuzz/RecordKinds.h"
#include "fuzz/ServerInput.h"
#include "support/NetTestSupport.h"
#include "unit/engine/ChunkFileBuilder.h"
#include "unit/engine/TarBuilder.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;
using ZelkorFuzz::tServerMessage;
using Seed = std::vector<uint8_t>;

namespace
{
	// Writes each harness's seeds into its own folder under g_Corpus, which main sets before
	// anything else runs. CCapture holds one bot connected over loopback to a listening transport.
	// Each client or peer message is sent by that bot and taken as the server received it, then
	// laid out by ServerInput as the server harnesses read their input. The argument, file, query,
	// remote-console and record seeds are written directly with the writers their readers pair
	// with. Record seeds are built by RecordKinds, which the record harness also uses, so the
	// first byte of each seed picks the same kind in both.
	std::filesystem::path g_Corpus;

	void WriteSeed(const char* harness, const std::string& name, const Seed& seed)
	{
		std::filesystem::path folder = g_Corpus / harness;
		std::filesystem::create_directories(folder);
		// std::ofstream opens the file truncating, so running again replaces a seed of the same
		// name instead of appending to it.
		std::ofstream(folder / name, std::ios::binary)
			.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
	}

	Seed SeedOf(const std::string& bytes)
	{
		return Seed(bytes.begin(), bytes.end());
	}

	// A bot connected to a listening transport over loopback: what the bot sends is taken as
	// the server's transport delivers it.
	class CCapture
	{
	public:
		CCapture()
		{
			// A failed connect throws, and main does not catch it, so no corpus is written without
			// a working loopback bot.
			if (!m_Bot.Connect(kLoopback, m_Server.Port()) ||
				!PumpUntil(Update(), [this] { return m_Bot.GetState() == CBotClient::STATE_CONNECTED; }))
				throw std::runtime_error("the bot did not connect over loopback");
		}

		// The message one send makes: its id and payload, as the server received them.
		tRecordedEvent Take(const std::function<bool(CBotClient&)>& send)
		{
			// The count is taken before the send, so the wait below ends only on a message that
			// arrived after it, and back() is that message.
			size_t before = m_Server.m_Sink.Count(tRecordedEvent::MESSAGE);
			if (!send(m_Bot) ||
				!PumpUntil(Update(), [&] { return m_Server.m_Sink.Count(tRecordedEvent::MESSAGE) > before; }))
				throw std::runtime_error("a message did not arrive");
			return m_Server.m_Sink.Of(tRecordedEvent::MESSAGE).back();
		}

	private:
		std::function<void()> Update()
		{
			// The server's transport is pumped before the bot in each step, so what the bot queued
			// in the previous step is received as it arrives.
			return [this] {
				m_Server.m_Net.Update();
				m_Bot.Update();
			};
		}

		// m_Server is declared before m_Bot, so it is built first and its Port() is ready when the
		// constructor connects the bot.
		tLoopbackServer m_Server;
		CBotClient m_Bot{"seeds"};
	};

	// One input of a server harness: options, then the captured messages; ids maps a message
	// id to the byte that picks it (the id itself without a list).
	Seed ServerInput(uint8_t options, const std::vector<std::pair<bool, tRecordedEvent>>& messages,
		const std::vector<uint32_t>& ids = {})
	{
		// The options byte comes first, as CFuzzServer::Run reads it before any message.
		Seed seed{options};
		for (const auto& [fromConnectedPeer, event] : messages)
		{
			// Without a list, the id byte is the low byte of the message id. With a list, the loop
			// below replaces it with the index of the matching id. For example, CLIENT_READY is
			// the thirteenth entry of kPeerMessageIds, so its byte is 12, and the harness sends
			// ids[12 % 13]. An id missing from the list keeps its low byte.
			tServerMessage message{fromConnectedPeer, static_cast<uint8_t>(event.m_uiValue), event.m_Bytes};
			for (size_t i = 0; i < ids.size(); ++i)
			{
				if (ids[i] == event.m_uiValue)
					message.m_ucId = static_cast<uint8_t>(i);
			}
			ZelkorFuzz::WriteServerMessage(seed, message);
		}
		return seed;
	}

	tRecordedEvent SyncOf(CCapture& capture, CBotWorld& world, int32_t type)
	{
		// The element comes from the bot's world, so the sync payload is the one that element type
		// really writes, not bytes made up here.
		Strong<CNetObject> pElement = world.NewElement(type);
		CUnlimitedStream stream;
		pElement->WriteSyncPacket(&stream);
		tElementEntry entry{type, 1, tPayload(stream.GetData(), stream.GetData() + stream.GetLength())};
		return capture.Take([&](CBotClient& bot) { return SendElementSync(bot, {entry}); });
	}

	void WriteClientMessages(CCapture& capture)
	{
		using namespace ZelkorFuzz;
		// The low bits that choose the game are zero in these options. Only the anticheat and
		// local-entity flags are set, so the joined peer is marked as having passed the anticheat
		// check.
		const uint8_t joined = OPTION_ANTICHEAT_PASSED | OPTION_SYNC_LOCAL_ENTITIES;
		tHandshake handshake;
		handshake.m_Name = "fuzzer";
		tRecordedEvent hello = capture.Take([&](CBotClient& bot) { return SendHandshake(bot, handshake); });
		tRecordedEvent ready = capture.Take([](CBotClient& bot) { return SendReady(bot); });
		tRecordedEvent chat = capture.Take([](CBotClient& bot) { return SendChat(bot, "hello"); });
		// All three messages are marked as coming from the peer that has only connected, so this
		// seed reaches the handshake handler instead of the joined client's handlers.
		WriteSeed("client_message", "join", ServerInput(0, {{true, hello}, {true, ready}, {true, chat}}));

		CArgumentArray arguments;
		arguments.AddNumber(int32_t{7});
		arguments.AddString("text");
		arguments.AddNumber(2.5f);
		arguments.AddVector3D(CVector3D(1.0f, 2.0f, 3.0f));
		arguments.AddBoolean(true);
		CBotWorld world(GAME_ORDEX_ALB);
		const std::vector<std::pair<const char*, std::function<bool(CBotClient&)>>> messages = {
			{"chat", [](CBotClient& bot) { return SendChat(bot, "hello"); }},
			{"command", [](CBotClient& bot) { return SendCommand(bot, "say", "hi there"); }},
			{"network_event", [&](CBotClient& bot) { return SendNetworkEvent(bot, "onFuzz", arguments); }},
			{"key_event",
				[](CBotClient& bot) {
					return SendKeyEvent(bot, tKeyEvent{true, 4, 97, 1, 0});
				}},
			{"syncer_request", [](CBotClient& bot) { return SendSyncerRequest(bot, 1); }},
			{"streaming", [](CBotClient& bot) { return SendElementStreaming(bot, true); }},
			{"elements_removed",
				[](CBotClient& bot) {
					return SendElementsRemoved(bot, {1, 2});
				}},
			{"enter_vehicle", [](CBotClient& bot) { return SendEnterExitVehicle(bot, tEnterExitRecord{}); }},
			{"ped_wasted", [](CBotClient& bot) { return SendPedWasted(bot, tPedWastedRecord{}); }},
			{"vehicle_engine", [](CBotClient& bot) { return SendVehicleByte(bot, CLIENT_VEHICLE_ENGINE, {}); }},
			{"ped_jump", [](CBotClient& bot) { return SendPedReport(bot, CLIENT_PED_JUMP, PedReport(1)); }},
			{"pickup", [](CBotClient& bot) { return SendPickupCollected(bot, tPickupCollectedRecord{}); }},
			{"report147", [](CBotClient& bot) { return SendPedReport147(bot, tPedReport147Record{}); }},
			{"camera_interior", [](CBotClient& bot) { return SendCameraInterior(bot, 3); }},
			{"anticheat_reply", [](CBotClient& bot) { return SendAnticheatReply(bot, {}); }},
			{"quit", [](CBotClient& bot) { return SendQuit(bot, 0); }},
		};
		// The messages are captured in list order from the same bot. Each seed holds one message
		// from the joined peer, which the harness has already taken through handshake and ready.
		for (const auto& [name, send] : messages)
			WriteSeed("client_message", name, ServerInput(joined, {{false, capture.Take(send)}}));
		WriteSeed("client_message", "vehicle_sync",
			ServerInput(joined, {{false, SyncOf(capture, world, ELEMENT_VEHICLE)}}));
		WriteSeed("client_message", "ped_sync", ServerInput(joined, {{false, SyncOf(capture, world, ELEMENT_PED)}}));
	}

	void WritePeerMessages(CCapture& capture)
	{
		using namespace ZelkorFuzz;
		// These flags also set native multiplayer, matching the world this function builds for the
		// bot.
		const uint8_t dun = 3 | OPTION_ANTICHEAT_PASSED | OPTION_SYNC_LOCAL_ENTITIES | OPTION_NATIVE_MULTIPLAYER;
		CBotWorld world(GAME_ORDEX_DUN);
		tLocalEntity vehicle{ELEMENT_VEHICLE, {5, 77}, 400, 1, CVector3D(1.0f, 2.0f, 3.0f)};
		tLocalEntity ped{ELEMENT_PED, {6, 78}, 20, 1, CVector3D(4.0f, 5.0f, 6.0f)};
		tSessionRelayRecord relay;
		relay.m_usLength = 3;
		relay.m_Data = {1, 2, 3};
		// The tagged relay copies the plain relay's length and data, so the two seeds differ only
		// in the tag.
		tSessionRelayRecord tagged = relay;
		tagged.m_bTagged = true;
		tagged.m_usTag = 9;
		tSessionBlockRecord block;
		block.m_ucFlags = tSessionBlockRecord::kPresent;
		block.m_Data = {4, 5, 6};
		tDunNetworkEventRecord event;
		event.m_ucEvent = 2;
		event.m_First = {1};
		event.m_Second = {2, 3};
		const std::vector<std::pair<const char*, std::function<bool(CBotClient&)>>> messages = {
			{"vehicle", [&](CBotClient& bot) { return SendLocalEntity(bot, world, vehicle); }},
			{"ped", [&](CBotClient& bot) { return SendLocalEntity(bot, world, ped); }},
			{"relay", [&](CBotClient& bot) { return SendSessionRelay(bot, relay); }},
			{"tagged_relay", [&](CBotClient& bot) { return SendSessionRelay(bot, tagged); }},
			{"state",
				[](CBotClient& bot) {
					return SendSessionState(bot, tSessionStateRecord{0, 1, 2});
				}},
			{"request", [](CBotClient& bot) { return SendEpisode(bot, CLIENT_SESSION_REQUEST, 1); }},
			{"enter", [](CBotClient& bot) { return SendEpisode(bot, CLIENT_SESSION_ENTER, 1); }},
			{"data", [&](CBotClient& bot) { return SendSessionData(bot, block); }},
			{"query", [](CBotClient& bot) { return SendSessionQuery(bot, 0); }},
			{"dun_event", [&](CBotClient& bot) { return SendDunNetworkEvent(bot, event); }},
			{"key_event",
				[](CBotClient& bot) {
					return SendKeyEvent(bot, tKeyEvent{false, 44, 32, 0, 2});
				}},
		};
		for (const auto& [name, send] : messages)
			WriteSeed("peer_messages", name, ServerInput(dun, {{false, capture.Take(send)}}, kPeerMessageIds));
	}

	// The remote console's frames: marker, magic, message id and a string.
	Seed RConFrame(uint32_t id, const std::string& text)
	{
		CUnlimitedStream stream;
		CBinaryWriter writer(&stream);
		// The head constants are written exactly as given; the string follows the id.
		writer.WriteUInt8(0x86);
		writer.WriteUInt32(0x54523402);
		writer.WriteUInt32(id);
		writer.WriteString(text);
		return ZelkorFuzz::BytesOf(stream);
	}

	// Events as the remote-console harness reads them: a byte of connection and kind, and for
	// a frame its 16-bit length and bytes.
	void WriteRCon()
	{
		const uint8_t connection = 1 << 2;
		const uint8_t opened = WEB_EVENT_OPENED;
		const uint8_t frame = WEB_EVENT_FRAME;
		const uint8_t closed = WEB_EVENT_CLOSED;
		Seed seed{static_cast<uint8_t>(connection | opened)};
		for (const Seed& bytes : {RConFrame(2, "secret"), RConFrame(1, "help")})
		{
			seed.push_back(static_cast<uint8_t>(connection | frame));
			// The length goes low byte first, because CFuzzInput::UInt16 reads it that way before
			// taking that many bytes.
			seed.push_back(static_cast<uint8_t>(bytes.size()));
			seed.push_back(static_cast<uint8_t>(bytes.size() >> 8));
			seed.insert(seed.end(), bytes.begin(), bytes.end());
		}
		seed.push_back(static_cast<uint8_t>(connection | closed));
		WriteSeed("rcon", "session", seed);
	}

	Seed ArgumentSeed(const CArgument& value)
	{
		CUnlimitedStream stream;
		value.Write(&stream);
		// The type code comes first, because ArgumentFuzz reads one byte as the type and decodes
		// the rest with it.
		Seed seed{value.GetType()};
		Seed bytes = ZelkorFuzz::BytesOf(stream);
		seed.insert(seed.end(), bytes.begin(), bytes.end());
		return seed;
	}

	void WriteArguments()
	{
		auto pInner = Strong<CArgumentArray>::Adopt(new CArgumentArray());
		// The value 1 shifted left by 40 does not fit in 32 bits, so the inner array holds a
		// 64-bit integer as well as a double.
		pInner->AddNumber(int64_t{1} << 40);
		pInner->AddNumber(0.25);
		auto pMap = Strong<CArgumentMap>::Adopt(new CArgumentMap());
		pMap->Set("name", Strong<CArgument>::Adopt(new CArgumentString("value")));
		pMap->Set("list", pInner);
		CArgumentArray array;
		array.AddNull();
		array.AddNumber(int32_t{-3});
		array.AddString("text");
		array.AddVector2D(CVector2D(1.0f, 2.0f));
		const uint8_t bytes[] = {0, 1, 255};
		array.AddBytes(bytes, sizeof(bytes));
		// The map also holds the inner array, so the array seed nests three levels deep. The map
		// is then written again on its own as the map seed.
		array.Add(pMap);
		WriteSeed("arguments", "array", ArgumentSeed(array));
		WriteSeed("arguments", "map", ArgumentSeed(*pMap));
		WriteSeed("arguments", "string", ArgumentSeed(CArgumentString("text")));
	}

	void WriteFiles()
	{
		using namespace ChunkFiles;
		ZelkorTest::tTarMember folder;
		folder.name = "scripts/";
		// The type byte '5' is the tar format's directory entry, so the archive holds a folder
		// member between its two files.
		folder.type = '5';
		WriteSeed("tar", "resource",
			SeedOf(ZelkorTest::CTarBuilder()
					   .File("meta.xml", "<meta><script src=\"scripts/server.lua\"/></meta>")
					   .Add(folder)
					   .File("scripts/server.lua", "print(1)")
					   .Build()));
		Node meta = Element("meta", "", {Text("type", "script")},
			{Element("script", "", {Text("src", "server.lua"), Text("type", "server")}), Element("info", "text")});
		// The same element tree is written in both stored and compressed chunk form, so the chunk
		// harness starts with one seed of each.
		WriteSeed("chunk", "stored", SeedOf(StoredFile({meta}, 7)));
		WriteSeed("chunk", "compressed", SeedOf(CompressedFile({meta}, 8)));
	}

	void WriteQueries()
	{
		const std::pair<const char*, tQueryRequest> requests[] = {
			{"everything",
				{kQueryVersion, kQueryKindInformation, QUERYFLAG_ALL, QUERYINFO_ALL, QUERYPLAYER_ALL | QUERYPLAYER_EXTRA}},
			{"information", {kQueryVersion, kQueryKindInformation, QUERYFLAG_INFORMATION, QUERYINFO_ALL, 0}},
			{"short", {kQueryVersion, 2, 0, 0, 0}},
		};
		// Each request is written with WriteQueryRequest and holds no type byte, so the query
		// harness takes the whole seed as one datagram.
		for (const auto& [name, request] : requests)
		{
			CUnlimitedStream stream;
			WriteQueryRequest(&stream, request);
			WriteSeed("query", name, ZelkorFuzz::BytesOf(stream));
		}
	}

	void WriteRecords()
	{
		const auto& kinds = ZelkorFuzz::RecordKinds();
		for (size_t kind = 0; kind < kinds.size(); ++kind)
		{
			// Variant 3 differs from 0 where a kind uses it. SessionRelay is tagged because 3 is
			// odd, SessionOrder takes id 134 + 3, and PedReport takes the fourth entry of its id
			// list.
			for (unsigned variant : {0u, 3u})
			{
				// The choice is the kind plus the variant times the 29 kinds. For example, kind 28
				// with variant 3 is 28 + 87 = 115. The harness takes 115 % 29 = 28 as the kind and
				// 115 / 29 = 3 as the variant.
				Seed seed{ZelkorFuzz::RecordChoice(kind, variant)};
				Seed record = kinds[kind].m_Seed(variant);
				seed.insert(seed.end(), record.begin(), record.end());
				WriteSeed("records", std::to_string(kind) + "-" + std::to_string(variant), seed);
			}
		}
	}
}

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
		// A wrong argument count writes nothing and exits with status 2.
		return 2;
	}
	g_Corpus = argv[1];
	// One capture serves the client and peer messages, which are taken in turn from the same
	// connected bot. The other seeds need no connection.
	CCapture capture;
	WriteClientMessages(capture);
	WritePeerMessages(capture);
	WriteRCon();
	WriteArguments();
	WriteFiles();
	WriteQueries();
	WriteRecords();
	return 0;
}
