#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Network/ENetSystem.h"
#include "Network/NetCompatibilityShim.h"
#include "Network/NetSystem.h"

namespace Vantor3D
{
	class Packet;

	// One message the bot received: its id and its payload as it arrived.
	struct tReceivedMessage
	{
		uint32_t m_uiId = 0;
		std::vector<uint8_t> m_Payload;
	};

	// One protocol client: a client-mode transport of its own, the frames it receives kept in
	// arrival order.
	class CBotClient : public CNetCompatibilityShim
	{
	public:
		enum eState
		{
			STATE_IDLE,
			STATE_CONNECTING,
			STATE_CONNECTED,
			STATE_DISCONNECTED,
		};

		explicit CBotClient(std::string name);
		~CBotClient() override;

		bool Connect(const char* host, uint16_t port);
		// The local IPv4 address (network byte order) the next Connect binds; 0 lets the system
		// choose.
		void SetLocalAddress(uint32_t address) { m_Net.SetLocalAddress(address); }
		// Ends the connection in an orderly way; the server hears reason.
		void Disconnect(uint32_t reason);
		// Services the transport once; every callback of this bot runs from here.
		void Update();

		// Sends a finished message; by default reliable on channel 0 as the game does. False
		// while not connected.
		bool Send(Packet* pPacket, ePacketFlags flags = PACKETFLAG_RELIABLE, uint8_t channel = kReliableChannel);

		// The largest message this bot sends and accepts; raised to send what a server must refuse.
		void SetMaximumMessageSize(size_t size) { m_Net.SetMaximumMessageSize(size); }
		// The transport's socket, for waiting on many bots at once; -1 before Connect.
		int GetSocket() { return m_Net.GetSocket(); }
		CENetSystem::tTraffic GetTraffic() { return m_Net.GetTraffic(); }

		eState GetState() const { return m_eState; }
		const std::string& GetName() const { return m_Name; }
		// The reason the server gave when it ended the connection (valid once disconnected).
		uint32_t GetDisconnectReason() const { return m_uiDisconnectReason; }
		const std::vector<tReceivedMessage>& GetLog() const { return m_Log; }
		void ClearLog() { m_Log.clear(); }
		// Called for every message as it is logged.
		void SetMessageCallback(std::function<void(CBotClient&, const tReceivedMessage&)> callback)
		{
			m_MessageCallback = std::move(callback);
		}

		using CNetCompatibilityShim::ProcessPacket;
		void ProcessPacket(const tPeerInfo& peerInfo, uint32_t id, Stream* pStream) override;
		bool OnPlayerConnect(void* peer) override;
		void OnPlayerDisconnect(void* peer, uint32_t reason) override;
		void OnFinishConnecting() override;

	private:
		std::string m_Name;
		eState m_eState = STATE_IDLE;
		void* m_pServer = nullptr; // the server's peer while connected
		uint32_t m_uiDisconnectReason = 0;
		std::vector<tReceivedMessage> m_Log;
		std::function<void(CBotClient&, const tReceivedMessage&)> m_MessageCallback;
		// Last member: destroyed first, while the fields above are still there.
		CENetSystem m_Net{this};
	};
}
