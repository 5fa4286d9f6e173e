/*
 * A test bot's end of the protocol. Connect starts the client transport and sets the connecting
 * state. The transport's callbacks, run from Update, then record the server peer, the connected
 * and disconnected states, and the disconnect reason. Each received message is copied whole into
 * the log before the optional callback sees it.
 */
#include "BotClient.h"

#include "Engine/RecordStream.h"
#include "Engine/VantorStream.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	CBotClient::CBotClient(std::string name) : m_Name(std::move(name))
	{
	}

	CBotClient::~CBotClient() = default;

	bool CBotClient::Connect(const char* host, uint16_t port)
	{
		if (!m_Net.Connect(host, port))
			return false;
		m_eState = STATE_CONNECTING;
		return true;
	}

	void CBotClient::Disconnect(uint32_t reason)
	{
		m_Net.Disconnect(nullptr, reason);
	}

	void CBotClient::Update()
	{
		m_Net.Update();
	}

	bool CBotClient::Send(Packet* pPacket, ePacketFlags flags, uint8_t channel)
	{
		// m_pServer is set only by OnPlayerConnect and is cleared on disconnect, so sending before
		// the handshake fails.
		if (!m_pServer)
			return false;
		return m_Net.SendPacket(m_pServer, pPacket, PACKETPRIORITY_LOW, flags, channel);
	}

	void CBotClient::ProcessPacket(const tPeerInfo&, uint32_t id, Stream* pStream)
	{
		tReceivedMessage& message = m_Log.emplace_back();
		message.m_uiId = id;
		CRecordReader reader(pStream);
		// Copies everything the reader has left, so the log keeps the raw bytes for later
		// decoding.
		message.m_Payload.resize(reader.Remaining());
		reader.Bytes(message.m_Payload.data(), message.m_Payload.size());
		if (m_MessageCallback)
			m_MessageCallback(*this, message);
	}

	bool CBotClient::OnPlayerConnect(void* peer)
	{
		m_pServer = peer;
		return true;
	}

	void CBotClient::OnPlayerDisconnect(void*, uint32_t reason)
	{
		m_pServer = nullptr;
		m_eState = STATE_DISCONNECTED;
		m_uiDisconnectReason = reason;
	}

	void CBotClient::OnFinishConnecting()
	{
		m_eState = STATE_CONNECTED;
	}
}
