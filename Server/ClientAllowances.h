#pragma once

#include <array>
#include <cstdint>

#include "Engine/RateLimit.h"
#include "Multiplayer/NetMachine.h"

namespace Vantor3D
{
	// What a client may do at a bounded rate. Each costs the server more than it costs the
	// client (a chat line or a ped report goes to every client, an event runs scripts, a log
	// line is written to disk), so one client must not be able to make it do that at will.
	enum eClientAllowance : uint8_t
	{
		ALLOWANCE_CHAT,
		ALLOWANCE_COMMAND,
		ALLOWANCE_PED_REPORT,
		ALLOWANCE_NETWORK_EVENT,
		ALLOWANCE_KEY_EVENT,
		ALLOWANCE_COUNT,
	};

	// Rates and bursts per client, a second each.
	// A person types a line a second at most; the burst covers a pasted block or a bound macro.
	constexpr uint32_t kChatPerSecond = 5;
	constexpr uint32_t kChatBurst = 20;
	// Commands are often bound to keys, so they come a little faster than chat.
	constexpr uint32_t kCommandsPerSecond = 10;
	constexpr uint32_t kCommandBurst = 30;
	// Falls, jumps, crouches and hits of every ped the client syncs: a busy fight stays well below.
	constexpr uint32_t kPedReportsPerSecond = 50;
	constexpr uint32_t kPedReportBurst = 100;
	// Client scripts may send an event every frame (60 a second) and catch up after a stall.
	constexpr uint32_t kNetworkEventsPerSecond = 120;
	constexpr uint32_t kNetworkEventBurst = 240;
	// Presses and releases of fast typing with key repeat on.
	constexpr uint32_t kKeyEventsPerSecond = 60;
	constexpr uint32_t kKeyEventBurst = 120;
	// Log lines a client's bad input may cause: enough to diagnose, never enough to fill a disk.
	constexpr uint32_t kLogLinesPerSecond = 1;
	constexpr uint32_t kLogLineBurst = 5;
	// What was dropped is reported at most this often per client and kind, and when it leaves.
	constexpr uint64_t kDropReportInterval = 10000;

	// Per client slot, the allowances of the client in it, what it had dropped and the log
	// lines it caused that were suppressed. Main thread only.
	class CClientAllowances
	{
	public:
		// A new client in the slot starts with full allowances and nothing dropped.
		void Reset(int32_t index);
		// Whether the client may do one more of the kind now; an action that may not is
		// dropped by the caller and counted here, and the count is logged from time to time.
		bool Allow(CNetMachine* pClient, eClientAllowance kind);
		// Whether a log line caused by the client may be written now; when it may after others
		// were suppressed, their count is logged first.
		bool MayLog(CNetMachine* pClient);
		// The client leaves: what it had dropped and not yet reported is logged.
		void ReportLeaving(CNetMachine* pClient);

	private:
		struct tKind
		{
			CRateLimit m_Limit;
			uint32_t m_uiDropped = 0; // since the last report
			uint64_t m_ulLastReport = 0;
			bool m_bReported = false;
		};

		struct tSlot
		{
			std::array<tKind, ALLOWANCE_COUNT> m_Kinds = NewKinds();
			CRateLimit m_LogLimit{kLogLinesPerSecond, kLogLineBurst};
			uint32_t m_uiSuppressedLines = 0;
		};

		static std::array<tKind, ALLOWANCE_COUNT> NewKinds();
		tSlot* Find(CNetMachine* pClient);
		void Report(CNetMachine* pClient, eClientAllowance kind, tKind& state, uint64_t now);
		// Logs how many lines the client caused that were not written, and starts counting anew.
		static void ReportSuppressed(CNetMachine* pClient, tSlot& slot);

		std::array<tSlot, CNetMachines::kSlotCount> m_Slots;
	};
}
