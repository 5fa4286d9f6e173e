/*
 * Turns raw transport callbacks into calls on overridable hooks; a received buffer is checked for
 * the magic word, its message id is read, and it is handed to the id-based ProcessPacket. By
 * default the hooks do nothing, connections are accepted and datagrams are not taken.
 */
#include "Network/NetCompatibilityShim.h"

#include "Engine/RecordStream.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	void CNetCompatibilityShim::DisconnectEvent(void* peer, uint32_t data)
	{
		OnPlayerDisconnect(peer, data);
	}

	void CNetCompatibilityShim::LocalDisconnectEvent(uint32_t reason)
	{
		OnPlayerDisconnect(nullptr, reason);
	}

	bool CNetCompatibilityShim::ConnectEvent(void* peer)
	{
		// Only a client-mode transport ever connects out; the server leaves this empty.
		OnFinishConnecting();
		// Whatever OnPlayerConnect returns decides the connection; by default it accepts.
		return OnPlayerConnect(peer);
	}

	void CNetCompatibilityShim::PacketEvent(void* peer, size_t size, const void* data)
	{
		// Parsed in place: the stream is a window onto the received buffer.
		CMemoryStream stream(data, size);
		// The stream does not own the data, so it is only usable while the callback's buffer
		// lives.
		ProcessPacket(peer, &stream);
	}

	// Returns false: this transport takes no raw datagrams.
	bool CNetCompatibilityShim::ReceiveDatagram(CNetSocket*)
	{
		return false;
	}

	void CNetCompatibilityShim::ProcessPacket(const tPeerInfo&, uint32_t, Stream*)
	{
	}

	bool CNetCompatibilityShim::OnPlayerConnect(void*)
	{
		return true;
	}

	void CNetCompatibilityShim::OnPlayerDisconnect(void*, uint32_t)
	{
	}

	void CNetCompatibilityShim::OnFinishConnecting()
	{
	}

	void CNetCompatibilityShim::ProcessPacket(void* peer, Stream* pStream)
	{
		CRecordReader reader(pStream);
		uint32_t magic = 0;
		uint32_t id = 0;
		// A buffer shorter than the header, or carrying the wrong magic, is dropped without
		// reaching any handler.
		if (!reader.UInt32(magic) || !reader.Check(magic == kMessageMagic) || !reader.UInt32(id))
			return;
		tPeerInfo peerInfo;
		peerInfo.m_pPeer = peer;
		ProcessPacket(peerInfo, id, pStream);
	}
}
