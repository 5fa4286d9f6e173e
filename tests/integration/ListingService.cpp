/*
 * Runs a WebSocket listing service on a loopback CivetWeb server and records what connects to it.
 * Start registers the four static callbacks with the service as user data, and each callback casts
 * pData back to reach the shared state. Connect records each upgrade request. Data records each
 * binary message and answers a connection's first one with the set replies. m_Lock guards every
 * recorded list, and each record notifies m_Changed so WaitForMessages and WaitForUpgrades wake
 * up. GetMessages and GetUpgrades return copies taken under the lock.
 */
#include "integration/ListingService.h"

#include <civetweb.h>

#include <algorithm>

namespace ZelkorTests
{
	namespace
	{
		// The single subprotocol offered to upgrading clients; the 1 in g_Subprotocols is the
		// length of this array.
		const char* kSubprotocols[] = {"ws_serverlisting3"};
		mg_websocket_subprotocols g_Subprotocols{1, kSubprotocols};

		// A non-zero return tells CivetWeb the message was handled, so it prints nothing of its
		// own.
		int SilenceMessage(const mg_connection*, const char*)
		{
			return 1;
		}

		// A missing header becomes an empty string, because building a std::string from a null
		// pointer is undefined.
		std::string HeaderOf(const mg_connection* pConnection, const char* name)
		{
			const char* value = mg_get_header(pConnection, name);
			return value ? value : "";
		}
	}

	// The length is written low seven bits first, with the high bit set while more bytes follow:
	// 200 gives 0xC8 then 0x01. An empty text still gets one 0 byte, because the do loop always
	// runs once.
	std::vector<uint8_t> CompactString(const std::string& text)
	{
		std::vector<uint8_t> bytes;
		size_t length = text.size();
		do
		{
			uint8_t byte = static_cast<uint8_t>(length & 0x7F);
			length >>= 7;
			bytes.push_back(length ? static_cast<uint8_t>(byte | 0x80) : byte);
		} while (length);
		bytes.insert(bytes.end(), text.begin(), text.end());
		return bytes;
	}

	CListingService::CListingService(eMode mode) : m_Mode(mode)
	{
	}

	// mg_stop waits for CivetWeb's worker threads, so no callback can still be running on this
	// object once it is destroyed.
	CListingService::~CListingService()
	{
		if (m_pContext)
			mg_stop(m_pContext);
	}

	bool CListingService::Start()
	{
		// Loopback only; the port is chosen by the system.
		const char* options[] = {"listening_ports", "127.0.0.1:0", "num_threads", "8", nullptr};
		mg_callbacks callbacks{};
		callbacks.log_message = &SilenceMessage;
		m_pContext = mg_start(&callbacks, this, options);
		if (!m_pContext)
			return false;
		mg_set_websocket_handler_with_subprotocols(m_pContext, "/", &g_Subprotocols, &Connect, &Ready, &Data, &Close, this);
		// Port 0 was requested, so the bound port is read back; on failure the context stays up
		// until the destructor stops it.
		mg_server_port ports[1] = {};
		if (mg_get_server_ports(m_pContext, 1, ports) < 1)
			return false;
		m_usPort = static_cast<uint16_t>(ports[0].port);
		return true;
	}

	std::string CListingService::GetAddress() const
	{
		return "127.0.0.1:" + std::to_string(m_usPort);
	}

	// Replaces the whole list under the lock, because Data copies it on worker threads; it applies
	// to connections whose first message arrives afterwards.
	void CListingService::SetReplies(std::vector<std::vector<uint8_t>> replies)
	{
		std::lock_guard lock(m_Lock);
		m_Replies = std::move(replies);
	}

	// Every upgrade is recorded before the mode is checked, so refused attempts are counted too; a
	// non-zero return makes CivetWeb refuse the upgrade.
	int CListingService::Connect(const mg_connection* pConnection, void* pData)
	{
		auto* pService = static_cast<CListingService*>(pData);
		tUpgrade upgrade;
		upgrade.m_Uri = mg_get_request_info(pConnection)->local_uri_raw;
		upgrade.m_UserAgent = HeaderOf(pConnection, "User-Agent");
		upgrade.m_Subprotocol = HeaderOf(pConnection, "Sec-WebSocket-Protocol");
		std::lock_guard lock(pService->m_Lock);
		pService->m_Upgrades.push_back(std::move(upgrade));
		pService->m_Changed.notify_all();
		return pService->m_Mode == MODE_REFUSE_UPGRADE ? 1 : 0;
	}

	void CListingService::Ready(mg_connection*, void*)
	{
	}

	// The low four bits of flags hold the opcode. A close frame returns 0 to end the connection,
	// while text and ping frames are kept open but not recorded.
	int CListingService::Data(mg_connection* pConnection, int flags, char* data, size_t size, void* pData)
	{
		auto* pService = static_cast<CListingService*>(pData);
		int opcode = flags & 0x0F;
		if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE)
			return 0;
		if (opcode != MG_WEBSOCKET_OPCODE_BINARY)
			return 1;
		std::vector<std::vector<uint8_t>> replies;
		bool first = false;
		{
			std::lock_guard lock(pService->m_Lock);
			pService->m_Messages.emplace_back(data, data + size);
			auto& announced = pService->m_Announced;
			first = std::find(announced.begin(), announced.end(), pConnection) == announced.end();
			if (first)
			{
				announced.push_back(pConnection);
				replies = pService->m_Replies;
			}
			pService->m_Changed.notify_all();
		}
		// Replies are written after the lock is released, so a slow write never blocks the waiters
		// or the other callbacks.
		for (const std::vector<uint8_t>& reply : replies)
			mg_websocket_write(pConnection, MG_WEBSOCKET_OPCODE_BINARY, reinterpret_cast<const char*>(reply.data()),
				reply.size());
		// Returning 0 closes the connection, and this happens only after the first message in drop
		// mode, once the replies have been sent.
		return first && pService->m_Mode == MODE_DROP_AFTER_ANNOUNCE ? 0 : 1;
	}

	// Only the first-message mark is forgotten; upgrades and messages stay recorded.
	void CListingService::Close(const mg_connection* pConnection, void* pData)
	{
		auto* pService = static_cast<CListingService*>(pData);
		std::lock_guard lock(pService->m_Lock);
		std::erase(pService->m_Announced, pConnection);
	}

	// The predicate form of wait_for checks done under the lock, so a notify cannot be missed. It
	// returns done's final value, which is false if patience ran out first.
	template<class Done>
	bool CListingService::Wait(std::chrono::milliseconds patience, Done done)
	{
		std::unique_lock lock(m_Lock);
		return m_Changed.wait_for(lock, patience, done);
	}

	// Counts are totals over the service's lifetime and are never reset.
	bool CListingService::WaitForMessages(size_t count, std::chrono::milliseconds patience)
	{
		return Wait(patience, [&] { return m_Messages.size() >= count; });
	}

	bool CListingService::WaitForUpgrades(size_t count, std::chrono::milliseconds patience)
	{
		return Wait(patience, [&] { return m_Upgrades.size() >= count; });
	}

	std::vector<std::vector<uint8_t>> CListingService::GetMessages()
	{
		std::lock_guard lock(m_Lock);
		return m_Messages;
	}

	std::vector<CListingService::tUpgrade> CListingService::GetUpgrades()
	{
		std::lock_guard lock(m_Lock);
		return m_Upgrades;
	}
}
