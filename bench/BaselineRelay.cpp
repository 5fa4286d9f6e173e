// The bare baseline of the load run: a relay over the same ENet, with the same frame and the
// same range-coder compression, that does only the essential work of a game server under
// load. It accepts the join the bots speak (handshake, anticheat reply, ready), spawns a bot
// where its "loadspawn X Y" command says, keeps each client's newest sync record, and at every
// sync interval sends each client one sync message with the records of the clients within the
// stream-in distance, whose lists it rebuilds at the streaming interval. No scripts, no
// element model, no checks beyond what keeps it from reading past a message.
//   bench_baseline_relay PORT [MAXPLAYERS]
#include <enet/enet.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
	using Clock = std::chrono::steady_clock;

	// Every message in both directions starts with this uint32 and then the uint32 message id,
	// kFrameSize bytes in all; a received message with any other first word is dropped.
	constexpr uint32_t kFrameMagic = 0x54523402;
	constexpr size_t kFrameSize = 8;
	constexpr size_t kChannelCount = 255;
	// The server's defaults for the same work.
	constexpr std::chrono::milliseconds kSyncInterval{30};
	constexpr std::chrono::milliseconds kStreamingInterval{1000};
	constexpr float kStreamInDistance = 100.0f;
	// The type word written before the element id in every create and sync entry this relay sends.
	constexpr int32_t kPlayerType = 94;
	// Where the position sits in a player's sync record: after the int32 state word.
	constexpr size_t kPositionOffset = 4;

	enum : uint32_t
	{
		MESSAGE_HANDSHAKE = 1,
		MESSAGE_WELCOME = 2,
		MESSAGE_READY = 3,
		MESSAGE_SYNC = 4,
		MESSAGE_YOUR_PLAYER = 5,
		MESSAGE_COMMAND = 7,
		MESSAGE_CREATE = 11,
		MESSAGE_JOIN_COMPLETE = 14,
		MESSAGE_CLIENT_LIST = 19,
		MESSAGE_ANTICHEAT = 149,
	};

	// Set by OnStop on SIGINT or SIGTERM and checked once per loop pass, so the relay stops after
	// the current service call returns.
	volatile std::sig_atomic_t g_bStop = 0;

	// A slot is free while m_pPeer is null, and leaving resets it to these defaults; a client is
	// streamed and synced only after its loadspawn sets m_bSpawned.
	struct tClient
	{
		ENetPeer* m_pPeer = nullptr;
		bool m_bSpawned = false;
		float m_fX = 0.0f, m_fY = 0.0f;
		std::vector<uint8_t> m_Record; // the newest sync record
		std::vector<size_t> m_Near;    // the clients within the stream-in distance
		std::vector<bool> m_Created;   // whom this client has been sent
	};

	// Values are copied in host byte order, and the constructor writes the frame, so every message
	// starts with the magic and the id.
	class CMessage
	{
	public:
		explicit CMessage(uint32_t id) { UInt32(kFrameMagic).UInt32(id); }
		CMessage& Bytes(const void* data, size_t size)
		{
			const auto* bytes = static_cast<const uint8_t*>(data);
			m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
			return *this;
		}
		CMessage& UInt8(uint8_t value) { return Bytes(&value, 1); }
		CMessage& UInt16(uint16_t value) { return Bytes(&value, 2); }
		CMessage& UInt32(uint32_t value) { return Bytes(&value, 4); }
		// Reliable messages go on channel 0 and unreliable ones on channel 1; ENet copies the
		// bytes into the packet, and a packet ENet refused to queue is freed here.
		void Send(ENetPeer* pPeer, bool reliable)
		{
			uint8_t channel = reliable ? 0 : 1;
			ENetPacket* pPacket =
				enet_packet_create(m_Bytes.data(), m_Bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
			if (pPacket && enet_peer_send(pPeer, channel, pPacket) != 0)
				enet_packet_destroy(pPacket);
		}
		size_t GetSize() const { return m_Bytes.size(); }
		void Patch16(size_t offset, uint16_t value) { memcpy(m_Bytes.data() + offset, &value, 2); }

	private:
		std::vector<uint8_t> m_Bytes;
	};

	class CRelay
	{
	public:
		CRelay(ENetHost* pHost, size_t maximumPlayers) : m_pHost(pHost), m_Clients(maximumPlayers) {}

		// Takes the first free slot and stores slot + 1 in the peer's data, so 0 there means no
		// slot; when every slot is taken, the peer is asked to disconnect.
		void OnConnect(ENetPeer* pPeer)
		{
			for (size_t i = 0; i < m_Clients.size(); ++i)
			{
				if (m_Clients[i].m_pPeer)
					continue;
				m_Clients[i] = tClient{};
				m_Clients[i].m_pPeer = pPeer;
				m_Clients[i].m_Created.assign(m_Clients.size(), false);
				pPeer->data = reinterpret_cast<void*>(i + 1);
				return;
			}
			enet_peer_disconnect(pPeer, 0);
		}

		void OnDisconnect(ENetPeer* pPeer)
		{
			if (size_t slot = reinterpret_cast<size_t>(pPeer->data))
				m_Clients[slot - 1] = tClient{};
			pPeer->data = nullptr;
		}

		void OnReceive(ENetPeer* pPeer, const uint8_t* data, size_t size)
		{
			size_t slot = reinterpret_cast<size_t>(pPeer->data);
			uint32_t magic, id;
			if (slot == 0 || size < kFrameSize)
				return;
			memcpy(&magic, data, 4);
			memcpy(&id, data + 4, 4);
			if (magic != kFrameMagic)
				return;
			tClient& client = m_Clients[slot - 1];
			const uint8_t* payload = data + kFrameSize;
			size_t length = size - kFrameSize;
			switch (id)
			{
				// The join runs handshake, anticheat request, the client's anticheat reply,
				// welcome and client list, ready, then join complete, and each step answers the
				// client's previous message.
				case MESSAGE_HANDSHAKE: CMessage(MESSAGE_ANTICHEAT).UInt32(0).Send(pPeer, true); break;
				case MESSAGE_ANTICHEAT:
					// Index, HTTP port, an empty URL, the sync interval, a reserved byte, the method.
					CMessage(MESSAGE_WELCOME)
						.UInt32(static_cast<uint32_t>(slot - 1))
						.UInt16(0)
						.UInt8(0)
						.UInt16(static_cast<uint16_t>(kSyncInterval.count()))
						.UInt8(0)
						.UInt8(1)
						.Send(pPeer, true);
					CMessage(MESSAGE_CLIENT_LIST)
						.UInt16(0)
						.UInt16(static_cast<uint16_t>(m_Clients.size()))
						.Send(pPeer, true);
					break;
				case MESSAGE_READY: CMessage(MESSAGE_JOIN_COMPLETE).Send(pPeer, true); break;
				case MESSAGE_COMMAND: OnCommand(client, slot - 1, payload, length); break;
				case MESSAGE_SYNC: OnSync(client, payload, length); break;
				default: break;
			}
		}

		void Stream()
		{
			for (size_t i = 0; i < m_Clients.size(); ++i)
			{
				tClient& client = m_Clients[i];
				if (!client.m_bSpawned)
					continue;
				// The near list is rebuilt from scratch, so a client that moved out of range is no
				// longer synced after the next streaming pass.
				client.m_Near.clear();
				CMessage create(MESSAGE_CREATE);
				create.UInt16(0);
				uint16_t count = 0;
				for (size_t j = 0; j < m_Clients.size(); ++j)
				{
					const tClient& other = m_Clients[j];
					if (j == i || !other.m_bSpawned)
						continue;
					float dx = other.m_fX - client.m_fX, dy = other.m_fY - client.m_fY;
					// Only x and y count, and the bound is strict: clients at (0, 0) and (60, 80)
					// are 100 apart and are not near.
					if (std::sqrt(dx * dx + dy * dy) >= kStreamInDistance)
						continue;
					client.m_Near.push_back(j);
					if (client.m_Created[j])
						continue;
					client.m_Created[j] = true;
					int32_t elementId = static_cast<int32_t>(j + 1);
					// Each entry is a uint16 length of 8, then the type, then the element id,
					// which is the slot plus 1.
					create.UInt16(8).UInt32(static_cast<uint32_t>(kPlayerType)).UInt32(static_cast<uint32_t>(elementId));
					++count;
				}
				if (count > 0)
				{
					create.Patch16(kFrameSize, count);
					create.Send(client.m_pPeer, true);
				}
			}
		}

		void Sync()
		{
			for (tClient& client : m_Clients)
			{
				// The near lists come from the latest Stream call, so nobody is synced before the
				// first streaming pass.
				if (!client.m_bSpawned || client.m_Near.empty())
					continue;
				CMessage sync(MESSAGE_SYNC);
				sync.UInt16(0);
				uint16_t count = 0;
				for (size_t j : client.m_Near)
				{
					const tClient& other = m_Clients[j];
					if (!other.m_bSpawned || other.m_Record.empty())
						continue;
					// The length covers the 8-byte type and id plus the record; OnSync takes
					// records from a uint16 entry length, so a record is at most 65527 bytes and
					// the sum fits.
					sync.UInt16(static_cast<uint16_t>(8 + other.m_Record.size()))
						.UInt32(static_cast<uint32_t>(kPlayerType))
						.UInt32(static_cast<uint32_t>(j + 1))
						.Bytes(other.m_Record.data(), other.m_Record.size());
					++count;
				}
				if (count > 0)
				{
					sync.Patch16(kFrameSize, count);
					sync.Send(client.m_pPeer, false);
				}
			}
		}

	private:
		// "loadspawn X Y": the name and the parameters, each a uint32 length and its bytes.
		void OnCommand(tClient& client, size_t slot, const uint8_t* payload, size_t length)
		{
			uint32_t nameLength, parameterLength;
			// nameLength is read only after the first test proves 4 bytes exist, and the last test
			// leaves room for the parameter length; loadspawn with "10 20" takes 4 + 9 + 4 + 5 =
			// 22 bytes.
			if (length < 4 || (memcpy(&nameLength, payload, 4), nameLength > length - 4) || length - 4 - nameLength < 4)
				return;
			std::string name(reinterpret_cast<const char*>(payload + 4), nameLength);
			memcpy(&parameterLength, payload + 4 + nameLength, 4);
			if (name != "loadspawn" || parameterLength > length - 8 - nameLength)
				return;
			std::string parameters(reinterpret_cast<const char*>(payload + 8 + nameLength), parameterLength);
			if (sscanf(parameters.c_str(), "%f %f", &client.m_fX, &client.m_fY) != 2)
				return;
			// The client gets a create message for its own player, with a count of 1, and then
			// that player's element id, slot + 1.
			client.m_bSpawned = true;
			CMessage create(MESSAGE_CREATE);
			create.UInt16(1).UInt16(8).UInt32(static_cast<uint32_t>(kPlayerType)).UInt32(static_cast<uint32_t>(slot + 1));
			create.Send(client.m_pPeer, true);
			CMessage(MESSAGE_YOUR_PLAYER).UInt32(static_cast<uint32_t>(slot + 1)).Send(client.m_pPeer, true);
		}

		// Keeps the newest record of the client's own player and its position.
		void OnSync(tClient& client, const uint8_t* payload, size_t length)
		{
			uint16_t count;
			if (length < 2)
				return;
			memcpy(&count, payload, 2);
			size_t offset = 2;
			// Entries are read while the count lasts and 2 more bytes remain; each entry's 8-byte
			// type and id header is skipped without being checked.
			for (uint16_t i = 0; i < count && offset + 2 <= length; ++i)
			{
				uint16_t entryLength;
				memcpy(&entryLength, payload + offset, 2);
				offset += 2;
				// An entry shorter than its header, or longer than what is left, ends the message;
				// entries before it are kept.
				if (entryLength < 8 || entryLength > length - offset)
					return;
				const uint8_t* record = payload + offset + 8;
				size_t recordLength = entryLength - 8u;
				// Every entry overwrites the record, so the last entry of a message wins.
				client.m_Record.assign(record, record + recordLength);
				// The position is the two floats after the state word; a record under 12 bytes
				// keeps the previous position.
				if (recordLength >= kPositionOffset + 8)
				{
					memcpy(&client.m_fX, record + kPositionOffset, 4);
					memcpy(&client.m_fY, record + kPositionOffset + 4, 4);
				}
				offset += entryLength;
			}
		}

		ENetHost* m_pHost;
		std::vector<tClient> m_Clients;
	};

	void OnStop(int)
	{
		g_bStop = 1;
	}
}

int main(int argc, char** argv)
{
	if (argc < 2 || argc > 3)
	{
		fprintf(stderr, "usage: bench_baseline_relay PORT [MAXPLAYERS]\n");
		return 2;
	}
	unsigned long port = strtoul(argv[1], nullptr, 10);
	// MAXPLAYERS defaults to 32 and must be 1 to 4095; it sizes both the ENet peer limit and the
	// slot vector.
	unsigned long maximumPlayers = argc == 3 ? strtoul(argv[2], nullptr, 10) : 32;
	if (port == 0 || port > 65535 || maximumPlayers == 0 || maximumPlayers > 4095 || enet_initialize() != 0)
		return 2;
	signal(SIGINT, OnStop);
	signal(SIGTERM, OnStop);
	ENetAddress address{};
	address.host = ENET_HOST_ANY;
	address.port = static_cast<enet_uint16>(port);
	ENetHost* pHost = enet_host_create(&address, maximumPlayers, kChannelCount, 0, 0);
	if (!pHost || enet_host_compress_with_range_coder(pHost) != 0)
	{
		fprintf(stderr, "cannot listen on port %lu\n", port);
		return 1;
	}
	printf("listening on %lu\n", port);
	fflush(stdout);
	CRelay relay(pHost, maximumPlayers);
	Clock::time_point nextSync = Clock::now() + kSyncInterval;
	Clock::time_point nextStream = Clock::now() + kStreamingInterval;
	while (!g_bStop)
	{
		Clock::time_point now = Clock::now();
		// Streaming runs before sync in the same pass, so a sync uses the freshest near lists;
		// both deadlines are set from now, so a late pass is not followed by catch-up passes.
		if (now >= nextStream)
		{
			relay.Stream();
			nextStream = now + kStreamingInterval;
		}
		if (now >= nextSync)
		{
			relay.Sync();
			nextSync = now + kSyncInterval;
		}
		// Sleeps in ENet until the earlier deadline; a deadline already past gives a wait of 0.
		auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(nextSync, nextStream) - Clock::now());
		ENetEvent event;
		int result = enet_host_service(pHost, &event, static_cast<enet_uint32>(std::max<int64_t>(0, wait.count())));
		// The first event comes from the waiting service call; enet_host_check_events then drains
		// queued events without waiting and returns 0 when none are left.
		for (; result > 0; result = enet_host_check_events(pHost, &event))
		{
			if (event.type == ENET_EVENT_TYPE_CONNECT)
				relay.OnConnect(event.peer);
			else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
				relay.OnDisconnect(event.peer);
			else if (event.type == ENET_EVENT_TYPE_RECEIVE)
			{
				relay.OnReceive(event.peer, event.packet->data, event.packet->dataLength);
				// The relay copies whatever it keeps, so the received packet is freed right after
				// handling.
				enet_packet_destroy(event.packet);
			}
		}
	}
	enet_host_destroy(pHost);
	enet_deinitialize();
	return 0;
}
