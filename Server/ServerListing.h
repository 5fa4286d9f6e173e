#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Network/WebConnection.h"
#include "Network/WebSocketClient.h"

namespace Vantor3D
{
	class CBaseServer;
	class CNetMachine;

	// Keeps the server announced to the server-listing service: a WebSocket connection that
	// announces the server when it opens and reports joins, quits, name and game-mode changes
	// while it stays open, re-established a few seconds after it is lost. The service may send
	// log lines back. Serviced once per frame from the main loop, never waiting.
	class CMasterlistAnnouncer : public WebConnection
	{
	public:
		enum eState : int32_t
		{
			STATE_IDLE = 0,
			STATE_CONNECTING = 1,
			STATE_CONNECTED = 2,
			STATE_CLOSED = 3,
		};

		static constexpr const char* kSubprotocol = "ws_serverlisting3";
		// Seconds before the next attempt after a lost or failed connection, and after a
		// connection that could not even be created.
		static constexpr float kRetrySeconds = 5.0f;
		static constexpr float kFailedStartRetrySeconds = 30.0f;
		// Messages to the service.
		static constexpr uint8_t kAnnounce = 0;
		static constexpr uint8_t kClientJoined = 1;
		static constexpr uint8_t kClientLeft = 2;
		static constexpr uint8_t kGameMode = 3;
		static constexpr uint8_t kServerName = 4;
		// The one message of the service: a line for the server's log.
		static constexpr uint32_t kLogLine = 5;
		// Longest server name the service hears.
		static constexpr size_t kMaximumName = 63;

		explicit CMasterlistAnnouncer(CBaseServer& server) : m_Server(server) {}
		CMasterlistAnnouncer(const CMasterlistAnnouncer&) = delete;
		CMasterlistAnnouncer& operator=(const CMasterlistAnnouncer&) = delete;

		// One step of the connection's states; delta is the frame's length in seconds.
		void Process(float delta);
		// Opens the connection; false when it cannot even be created.
		bool StartMasterlist();
		// Drops the connection (at shutdown; the states stay as they are).
		void Release() { m_pClient.reset(); }
		int32_t GetState() const { return m_iState; }

		// Changes the service hears while the connection exists.
		void SetName(const std::string& name);
		void SetGameMode(const std::string& gameMode);
		void ClientJoined(CNetMachine* pClient);
		void ClientLeft(int32_t slot);

		void ProcessPacket(uint32_t connection, uint32_t id, Stream* pStream) override;
		void OnPlayerConnect(uint32_t connection) override;
		void OnPlayerDisconnect(uint32_t connection) override;

	protected:
		bool ReadMessageId(CBinaryReader& reader, size_t size, uint32_t& id) override;

	private:
		void SendAnnounce();
		// Sends the message when the connection exists.
		void Send(const std::vector<uint8_t>& message);

		CBaseServer& m_Server;
		std::unique_ptr<CWebSocketClient> m_pClient;
		int32_t m_iState = STATE_IDLE;
		int32_t m_iPreviousState = STATE_IDLE;
		float m_fRetryTimer = 0.0f;
		std::vector<tWebEvent> m_Events;
	};
}
