/*
 * Keeps per-slot rate limits on how often each client may chat, run commands, report peds, send
 * network events, send key events and cause log lines. Slots are indexed by the client's index, so
 * a client without a valid index is refused everything, and Reset gives a slot fresh limits. Allow
 * and MayLog each take one unit. Refusals are counted and logged in bounded batches, and
 * ReportLeaving logs whatever is left when the client goes.
 */
#include "ClientAllowances.h"

#include "Engine/Context.h"
#include "Engine/Threading.h"
#include "Multiplayer/NetMachine.h"

namespace Vantor3D
{
	namespace
	{
		struct tAllowanceRule
		{
			const char* m_Name; // as the drop report names what was dropped
			uint32_t m_uiPerSecond;
			uint32_t m_uiBurst;
		};

		// Indexed by eClientAllowance, so the entries must stay in the enum's order.
		constexpr tAllowanceRule kRules[ALLOWANCE_COUNT] = {
			{"chat messages", kChatPerSecond, kChatBurst},
			{"commands", kCommandsPerSecond, kCommandBurst},
			{"ped reports", kPedReportsPerSecond, kPedReportBurst},
			{"network events", kNetworkEventsPerSecond, kNetworkEventBurst},
			{"key events", kKeyEventsPerSecond, kKeyEventBurst},
		};
	}

	std::array<CClientAllowances::tKind, ALLOWANCE_COUNT> CClientAllowances::NewKinds()
	{
		auto kind = [](eClientAllowance which) {
			return tKind{CRateLimit(kRules[which].m_uiPerSecond, kRules[which].m_uiBurst)};
		};
		// Built in enum order, so m_Kinds[kind] is governed by kRules[kind].
		return {kind(ALLOWANCE_CHAT), kind(ALLOWANCE_COMMAND), kind(ALLOWANCE_PED_REPORT), kind(ALLOWANCE_NETWORK_EVENT),
			kind(ALLOWANCE_KEY_EVENT)};
	}

	void CClientAllowances::Reset(int32_t index)
	{
		// Out-of-range indices, including -1, are ignored.
		if (index >= 0 && static_cast<size_t>(index) < m_Slots.size())
			m_Slots[static_cast<size_t>(index)] = tSlot{};
	}

	CClientAllowances::tSlot* CClientAllowances::Find(CNetMachine* pClient)
	{
		int32_t index = pClient->GetIndex();
		// A client whose index is -1 has no slot. Allow and MayLog then refuse it, and
		// ReportLeaving does nothing.
		return index >= 0 && static_cast<size_t>(index) < m_Slots.size() ? &m_Slots[static_cast<size_t>(index)] : nullptr;
	}

	bool CClientAllowances::Allow(CNetMachine* pClient, eClientAllowance kind)
	{
		tSlot* pSlot = Find(pClient);
		if (!pSlot)
			return false;
		tKind& state = pSlot->m_Kinds[kind];
		uint64_t now = Clock::GetMilliseconds64();
		if (state.m_Limit.Take(now))
			return true;
		// The first drop is reported at once, later ones with the count since the last report.
		++state.m_uiDropped;
		// With the 10000 ms interval, drops at 0, 3000 and 10500 ms log 1, then nothing, then 2.
		// Drops after the last report stay counted until a later drop or ReportLeaving logs them.
		if (!state.m_bReported || now - state.m_ulLastReport >= kDropReportInterval)
			Report(pClient, kind, state, now);
		return false;
	}

	void CClientAllowances::Report(CNetMachine* pClient, eClientAllowance kind, tKind& state, uint64_t now)
	{
		if (Context* pContext = GetContext())
			pContext->LogWarn("LIMIT: %s (%d) sent too many %s: %u dropped", pClient->GetName().c_str(),
				pClient->GetIndex(), kRules[kind].m_Name, state.m_uiDropped);
		// The count starts again after each report, so each logged number covers only the drops
		// since the previous one.
		state.m_uiDropped = 0;
		state.m_ulLastReport = now;
		state.m_bReported = true;
	}

	bool CClientAllowances::MayLog(CNetMachine* pClient)
	{
		tSlot* pSlot = Find(pClient);
		if (!pSlot)
			return false;
		// A refused line is only counted; the count is logged just before the next line the client
		// is allowed.
		if (!pSlot->m_LogLimit.Take(Clock::GetMilliseconds64()))
		{
			++pSlot->m_uiSuppressedLines;
			return false;
		}
		ReportSuppressed(pClient, *pSlot);
		return true;
	}

	void CClientAllowances::ReportSuppressed(CNetMachine* pClient, tSlot& slot)
	{
		// Nothing is logged when no line was suppressed, and the count is cleared even when there
		// is no context to log to.
		if (slot.m_uiSuppressedLines != 0 && GetContext())
			GetContext()->LogWarn("LIMIT: %u log lines caused by %s (%d) were suppressed", slot.m_uiSuppressedLines,
				pClient->GetName().c_str(), pClient->GetIndex());
		slot.m_uiSuppressedLines = 0;
	}

	void CClientAllowances::ReportLeaving(CNetMachine* pClient)
	{
		tSlot* pSlot = Find(pClient);
		if (!pSlot)
			return;
		uint64_t now = Clock::GetMilliseconds64();
		// Every kind with unreported drops is logged now, however recently it was last reported.
		for (size_t kind = 0; kind < ALLOWANCE_COUNT; ++kind)
		{
			if (pSlot->m_Kinds[kind].m_uiDropped != 0)
				Report(pClient, static_cast<eClientAllowance>(kind), pSlot->m_Kinds[kind], now);
		}
		ReportSuppressed(pClient, *pSlot);
	}
}
