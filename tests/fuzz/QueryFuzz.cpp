// Fuzzes the query protocol: the input is a datagram to the server's query handler, whose
// snapshot is full enough that answers reach the datagram's size bound. Every answer must fit
// one datagram and read back with the answer reader the server browsers' side uses; the same
// reader also takes the input itself, as a client takes a server's answer.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Multiplayer/QuillonGameProtocolHandler.h"
#include "Network/NetEvents.h"
#include "Network/Packet.h"

using namespace Vantor3D;

namespace
{
	// One received datagram; checks every answer it is given to send.
	class CCheckingSocket : public CNetSocket
	{
	public:
		CCheckingSocket(const uint8_t* data, size_t size, uint32_t source)
			: m_pData(data), m_uiSize(size), m_uiSource(source)
		{
		}

		const uint8_t* GetData(size_t& length) override
		{
			length = m_uiSize;
			return m_pData;
		}

		bool Send(Packet* pPacket) override
		{
			tQueryAnswer answer;
			if (pPacket->GetSize() > kMaximumQueryAnswer ||
				!ReadQueryAnswer(pPacket->GetData(), pPacket->GetSize(), answer))
				abort();
			return true;
		}

		uint32_t GetSourceAddress() override { return m_uiSource; }

	private:
		const uint8_t* m_pData;
		size_t m_uiSize;
		uint32_t m_uiSource;
	};

	void FillSnapshot(tQuerySnapshot& snapshot)
	{
		snapshot.m_ucGame = 1;
		AssignQueryText(snapshot.m_ProductName, "Zelkor");
		snapshot.m_bPassword = true;
		AssignQueryText(snapshot.m_ServerName, std::string(300, 's'));
		AssignQueryText(snapshot.m_GameMode, "Race");
		AssignQueryText(snapshot.m_MapName, "");
		snapshot.m_ucPlayers = 200;
		snapshot.m_ucMaximumPlayers = 255;
		for (size_t i = 0; i < kQuerySnapshotEntryLimit; ++i)
		{
			tQueryPlayer player;
			player.m_ucSlot = static_cast<uint8_t>(i);
			AssignQueryText(player.m_Name, std::string(i % 40, 'p'));
			snapshot.m_Players.push_back(player);
			tQueryRule rule;
			AssignQueryText(rule.m_Name, "rule" + std::to_string(i));
			AssignQueryText(rule.m_Value, std::string(i, 'v'));
			snapshot.m_Rules.push_back(rule);
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static CQuillonGameProtocolHandler handler;
	static bool filled = (handler.RefreshSnapshot(FillSnapshot), true);
	(void)filled;
	// Odd-sized datagrams come from this host, which gets whole answers; the others from an
	// unverified address, whose answers are held to a multiple of the request. A minute passes
	// between datagrams, so the rate limits never hide an answer from the checks.
	static uint64_t now = 0;
	now += 60 * 1000;
	uint32_t source = (size % 2) ? htonl(INADDR_LOOPBACK) : htonl(0xC0000201);
	CCheckingSocket socket(data, size, source);
	handler.HandleDatagram(&socket, now);
	tQueryAnswer answer;
	ReadQueryAnswer(data, size, answer);
	return 0;
}
