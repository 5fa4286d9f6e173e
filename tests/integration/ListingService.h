#pragma once

// A server-listing service for tests: a real WebSocket server (CivetWeb) on loopback that
// records what an announcer sends, and can answer with messages, drop the connection after
// the announce or refuse the upgrade.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "integration/ServerProcess.h"

struct mg_context;
struct mg_connection;

namespace ZelkorTests
{
	class CListingService
	{
	public:
		enum eMode
		{
			MODE_ACCEPT,              // keep every connection
			MODE_DROP_AFTER_ANNOUNCE, // close the connection once its first message arrived
			MODE_REFUSE_UPGRADE,      // refuse every WebSocket upgrade
		};

		// What one upgrade request carried.
		struct tUpgrade
		{
			std::string m_Uri;
			std::string m_UserAgent;
			std::string m_Subprotocol;
		};

		explicit CListingService(eMode mode);
		~CListingService();
		CListingService(const CListingService&) = delete;
		CListingService& operator=(const CListingService&) = delete;

		// False when it could not listen.
		bool Start();
		uint16_t GetPort() const { return m_usPort; }
		// "127.0.0.1:port", as serverlistingurl.
		std::string GetAddress() const;
		// Messages sent to every connection as soon as its first message (the announce) came.
		void SetReplies(std::vector<std::vector<uint8_t>> replies);

		// Waits until this many messages (over all connections) or upgrade requests arrived.
		bool WaitForMessages(size_t count, std::chrono::milliseconds patience = kPatience);
		bool WaitForUpgrades(size_t count, std::chrono::milliseconds patience = kPatience);
		std::vector<std::vector<uint8_t>> GetMessages();
		std::vector<tUpgrade> GetUpgrades();

	private:
		static int Connect(const mg_connection* pConnection, void* pData);
		static void Ready(mg_connection* pConnection, void* pData);
		static int Data(mg_connection* pConnection, int flags, char* data, size_t size, void* pData);
		static void Close(const mg_connection* pConnection, void* pData);
		template<class Done>
		bool Wait(std::chrono::milliseconds patience, Done done);

		eMode m_Mode;
		uint16_t m_usPort = 0;
		mg_context* m_pContext = nullptr;
		std::mutex m_Lock;
		std::condition_variable m_Changed;
		std::vector<std::vector<uint8_t>> m_Replies;
		std::vector<std::vector<uint8_t>> m_Messages;
		std::vector<tUpgrade> m_Upgrades;
		// Connections that have sent their first message.
		std::vector<const mg_connection*> m_Announced;
	};

	// The bytes of a compact string: its 7-bit length, then the text.
	std::vector<uint8_t> CompactString(const std::string& text);
}
