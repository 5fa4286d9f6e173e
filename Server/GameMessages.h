#pragma once

#include <cstdint>

namespace Vantor3D
{
	class CArgumentArray;
	class CNetObject;
	class CNetObjectMgr;
	class COrdexClient;
	class CServerPed;
	class CServerVehicle;
	class Stream;
	struct tPedReportRecord;

	namespace EventHandlers
	{
		class CEventHandlers;
		class CEventType;
	}

	// The game server's handler of what clients report about peds, vehicles and pickups: each
	// report is accepted only from the client that syncs the element it names, turned into
	// its script event, and passed on to the other clients. Reports that fail a check are
	// ignored without an answer.
	class COrdexGameMessages
	{
	public:
		// pEvents may be null: reports then reach no script, and nothing is ever cancelled.
		COrdexGameMessages(CNetObjectMgr* pManager, EventHandlers::CEventHandlers* pEvents);
		COrdexGameMessages(const COrdexGameMessages&) = delete;
		COrdexGameMessages& operator=(const COrdexGameMessages&) = delete;

		// One message from a client that passed the anticheat gate, with the stream at its
		// payload. False when the message is dropped and must not reach the server host.
		bool Handle(COrdexClient* pClient, uint32_t id, Stream* pStream);

		// Triggered by the peer relay; null without an event registry ("OnPedSpawn" is the
		// element manager's).
		EventHandlers::CEventType* GetRequestSessionEvent() const { return m_pRequestSession; }

	private:
		// The registered ped with that id, when the client syncs it; else null.
		CServerPed* FindSyncedPed(COrdexClient* pClient, int32_t id) const;
		// The registered vehicle with that id, when the client syncs it; else null.
		CServerVehicle* FindSyncedVehicle(COrdexClient* pClient, int32_t id) const;
		// The registered element with that id when it is of the kind; else null.
		CNetObject* FindOfKind(int32_t id, int32_t kind) const;

		void HandleEnterExit(COrdexClient* pClient, Stream* pStream);
		void Enter(CServerPed* pPed, CServerVehicle* pVehicle, uint8_t request);
		void Exit(CServerPed* pPed);
		void HandlePedWasted(COrdexClient* pClient, Stream* pStream);
		void HandleEngine(COrdexClient* pClient, Stream* pStream);
		void HandleSecondFlag(COrdexClient* pClient, Stream* pStream);
		// The reports relayed as they came; some are script events first.
		void HandlePedReport(COrdexClient* pClient, uint32_t id, Stream* pStream);
		void TriggerPedReport(uint32_t id, CServerPed* pPed, const tPedReportRecord& report);
		void HandlePickupCollected(COrdexClient* pClient, Stream* pStream);
		bool HandlePedReport147(COrdexClient* pClient, Stream* pStream);
		void HandleCameraInterior(COrdexClient* pClient, Stream* pStream);
		bool HandleDunNetworkEvent(COrdexClient* pClient, Stream* pStream);

		// Declares one of the game's events (or finds it when it exists).
		EventHandlers::CEventType* Declare(const char* name, const char* description, int32_t arguments, bool cancellable,
			bool bindable);
		// Triggers an event that cannot be cancelled; nothing without the event.
		static void Trigger(EventHandlers::CEventType* pType, const CArgumentArray& arguments);
		// Triggers a cancellable event; true when a handler prevented the default.
		static bool IsPrevented(EventHandlers::CEventType* pType, const CArgumentArray& arguments);

		CNetObjectMgr* m_pManager;
		EventHandlers::CEventHandlers* m_pEvents;
		EventHandlers::CEventType* m_pPedEnterVehicle = nullptr;
		EventHandlers::CEventType* m_pPedExitVehicle = nullptr;
		EventHandlers::CEventType* m_pPedWasted = nullptr;
		EventHandlers::CEventType* m_pPedFall = nullptr;
		EventHandlers::CEventType* m_pPedJump = nullptr;
		EventHandlers::CEventType* m_pPedCrouch = nullptr;
		EventHandlers::CEventType* m_pPedUncrouch = nullptr;
		EventHandlers::CEventType* m_pPickupCollected = nullptr;
		EventHandlers::CEventType* m_pRequestSession = nullptr;
		EventHandlers::CEventType* m_pAddDunNetworkEvent = nullptr;
	};
}
