#pragma once

#include <cstddef>
#include <cstdint>

#include "Network/NetEvents.h"

namespace Vantor3D
{
	// Turns raw transport events into message-level callbacks; the server derives from it.
	class CNetCompatibilityShim : public CNetEvents
	{
	public:
		void DisconnectEvent(void* peer, uint32_t data) override;
		void LocalDisconnectEvent(uint32_t reason) override;
		bool ConnectEvent(void* peer) override;
		void PacketEvent(void* peer, size_t size, const void* data) override;
		bool ReceiveDatagram(CNetSocket* pSocket) override;

		// stream is positioned at the payload.
		virtual void ProcessPacket(const tPeerInfo& peerInfo, uint32_t id, Stream* pStream);
		virtual bool OnPlayerConnect(void* peer);
		virtual void OnPlayerDisconnect(void* peer, uint32_t reason);
		// Client mode: the connection to the server is established.
		virtual void OnFinishConnecting();

		// Checks the frame and dispatches it; a short or foreign frame is dropped silently.
		void ProcessPacket(void* peer, Stream* pStream);
	};
}
