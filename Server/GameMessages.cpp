/*
 * Handles the game messages a client sends about peds, vehicles and pickups. Handle picks a
 * handler by message id. Each handler reads a fixed record from the stream and checks that the
 * named element exists, is of the expected kind and, for most reports, is synced by the sending
 * client. It then fires the matching script event and may pass the report on: Relay sends to every
 * other client, and Announce sends to the clients that have the element. The event types are
 * declared once in the constructor and stay null when there is no event registry, so every trigger
 * quietly does nothing.
 */
#include "GameMessages.h"

#include "OrdexClient.h"
#include "Elements/GameMessageRecords.h"
#include "Elements/Pickup.h"
#include "Elements/Vehicle.h"
#include "Engine/Argument.h"
#include "Engine/RecordStream.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "Scripting/EventHandlers.h"

namespace Vantor3D
{
	using EventHandlers::CEventType;

	namespace
	{
		// To every client but the sender and the console, joined or not.
		template<class Record>
		void Relay(CNetObjectMgr* pManager, uint32_t id, const Record& record, COrdexClient* pSender)
		{
			// The packet is sent only when the record could be written into it; a failed write
			// drops the relay without notice.
			Packet packet(id);
			if (WriteRecord(&packet, record))
				pManager->SendPacketExcluding(&packet, pSender);
		}

		// To every joined client that has the element.
		template<class Record>
		void Announce(CNetObjectMgr* pManager, uint32_t id, const Record& record, CNetObject* pElement)
		{
			Packet packet(id);
			if (WriteRecord(&packet, record))
				pManager->SendObjectRelatedPacket(&packet, pElement);
		}

		// Checked after a script event has run, because a handler may have unregistered the
		// element in the meantime.
		bool IsRegistered(const CNetObject* pElement)
		{
			return pElement->HasFlag(NETOBJECT_REGISTERED);
		}
	}

	COrdexGameMessages::COrdexGameMessages(CNetObjectMgr* pManager, EventHandlers::CEventHandlers* pEvents)
		: m_pManager(pManager), m_pEvents(pEvents)
	{
		// Without a registry every event pointer keeps its null default, and Trigger and
		// IsPrevented treat a null type as an event with no handlers.
		if (!pEvents)
			return;
		m_pPedEnterVehicle = Declare("OnPedEnterVehicle", "Called when a ped is entering a vehicle.", 3, true, false);
		m_pPedExitVehicle = Declare("OnPedExitVehicle", "Called when a ped is exiting a vehicle.", 2, true, false);
		m_pPedWasted = Declare("OnPedWasted", "Called when a ped is wasted.", 5, false, false);
		m_pPedFall = Declare("OnPedFall", "Called when a ped starts falling to floor", 4, false, false);
		m_pPedJump = Declare("OnPedJump", "Called when a ped starts jumping", 1, false, false);
		m_pPedCrouch = Declare("OnPedCrouch", "Called when a ped starts crouching", 1, false, false);
		m_pPedUncrouch = Declare("OnPedUncrouch", "Called when a ped starts uncrouching", 1, false, false);
		m_pPickupCollected = Declare("OnPickupCollected", "Called when a pickup is collected", 2, false, false);
		m_pRequestSession = Declare("OnRequestSession", "Called when a session is requested", 2, true, true);
		m_pAddDunNetworkEvent = Declare("OnAddDunNetworkEvent", "Called when Dun adds a network event", 5, false, true);
	}

	CEventType* COrdexGameMessages::Declare(const char* name, const char* description, int32_t arguments, bool cancellable,
		bool bindable)
	{
		// A null result is taken to mean the name is already declared, so the existing type is
		// looked up and returned instead.
		CEventType* pType = m_pEvents->CreateEventType(name, description, arguments, cancellable);
		if (!pType)
			return m_pEvents->FindEventType(name);
		// Bindable events take the client they are about as their source.
		pType->SetSourceIndex(bindable ? 0 : CEventType::kNoSource);
		return pType;
	}

	void COrdexGameMessages::Trigger(CEventType* pType, const CArgumentArray& arguments)
	{
		if (pType)
			pType->Trigger(arguments);
	}

	bool COrdexGameMessages::IsPrevented(CEventType* pType, const CArgumentArray& arguments)
	{
		// Stays false when the type is null, so a missing event never cancels the default action.
		bool prevented = false;
		if (pType)
			pType->Trigger(arguments, prevented);
		return prevented;
	}

	bool COrdexGameMessages::Handle(COrdexClient* pClient, uint32_t id, Stream* pStream)
	{
		// Only the 147 report and the Dun event can answer false, when their record cannot be read
		// or the 147 report is out of range. Every other id answers true, even when its handler
		// ignores the message, and any unknown id is treated as a ped report.
		switch (id)
		{
			case CLIENT_ENTER_EXIT_VEHICLE: HandleEnterExit(pClient, pStream); return true;
			case CLIENT_PED_WASTED: HandlePedWasted(pClient, pStream); return true;
			case CLIENT_VEHICLE_ENGINE: HandleEngine(pClient, pStream); return true;
			case CLIENT_VEHICLE_SECOND_FLAG: HandleSecondFlag(pClient, pStream); return true;
			case CLIENT_PICKUP_COLLECTED: HandlePickupCollected(pClient, pStream); return true;
			case CLIENT_PED_REPORT_147: return HandlePedReport147(pClient, pStream);
			case CLIENT_CAMERA_INTERIOR: HandleCameraInterior(pClient, pStream); return true;
			case CLIENT_DUN_NETWORK_EVENT: return HandleDunNetworkEvent(pClient, pStream);
			default: HandlePedReport(pClient, id, pStream); return true;
		}
	}

	CNetObject* COrdexGameMessages::FindOfKind(int32_t id, int32_t kind) const
	{
		CNetObject* pElement = m_pManager->FindNetObject(id);
		// Null both for an unknown id and for an element of another kind.
		return pElement && pElement->IsType(kind) ? pElement : nullptr;
	}

	CServerPed* COrdexGameMessages::FindSyncedPed(COrdexClient* pClient, int32_t id) const
	{
		// A ped that exists but is synced by another client counts as not found, which rejects
		// reports about elements the sender does not own.
		auto* pPed = dynamic_cast<CServerPed*>(FindOfKind(id, ELEMENT_PED));
		return pPed && pPed->GetSyncer() == pClient ? pPed : nullptr;
	}

	CServerVehicle* COrdexGameMessages::FindSyncedVehicle(COrdexClient* pClient, int32_t id) const
	{
		auto* pVehicle = dynamic_cast<CServerVehicle*>(FindOfKind(id, ELEMENT_VEHICLE));
		return pVehicle && pVehicle->GetSyncer() == pClient ? pVehicle : nullptr;
	}

	void COrdexGameMessages::HandleEnterExit(COrdexClient* pClient, Stream* pStream)
	{
		tEnterExitRecord record;
		if (!ReadRecord(pStream, record))
			return;
		CServerPed* pPed = FindSyncedPed(pClient, record.m_iPed);
		if (!pPed)
			return;
		if (!record.IsEnter())
		{
			Exit(pPed);
			return;
		}
		// For an enter request the vehicle only needs to exist with the vehicle kind; unlike the
		// ped, it may be synced by any client.
		if (auto* pVehicle = dynamic_cast<CServerVehicle*>(FindOfKind(record.m_iVehicle, ELEMENT_VEHICLE)))
			Enter(pPed, pVehicle, record.m_ucRequest);
	}

	void COrdexGameMessages::Enter(CServerPed* pPed, CServerVehicle* pVehicle, uint8_t request)
	{
		// A handler may destroy either element; both must outlive the trigger.
		Strong<CServerPed> pKeepPed(pPed);
		Strong<CServerVehicle> pKeepVehicle(pVehicle);
		CArgumentArray arguments(3);
		arguments.AddObject(pPed);
		arguments.AddObject(pVehicle);
		// Any request value other than kEnter is reported to scripts as 0.
		arguments.AddNumber(request == tEnterExitRecord::kEnter ? 1 : 0);
		// Registration is checked after the event, because a handler may have destroyed the ped or
		// the vehicle while the Strong references kept their memory alive.
		if (IsPrevented(m_pPedEnterVehicle, arguments) || !IsRegistered(pPed) || !IsRegistered(pVehicle))
			return;
		// The entering ped's client syncs the vehicle, even over a forced syncer.
		pVehicle->SetSyncer(pPed->GetSyncer(), false);
		// The announcement goes to the clients that have the ped, not to the clients that have the
		// vehicle.
		tEnterExitRecord announcement;
		announcement.m_iPed = pPed->GetNetworkId();
		announcement.m_ucRequest = request;
		announcement.m_iVehicle = pVehicle->GetNetworkId();
		Announce(m_pManager, SERVER_PED_ENTER_EXIT_VEHICLE, announcement, pPed);
	}

	void COrdexGameMessages::Exit(CServerPed* pPed)
	{
		// A ped that is in no vehicle has nothing to exit, so no event is fired.
		if (pPed->GetVehicleId() == kInvalidNetworkId)
			return;
		Strong<CServerPed> pKeepPed(pPed);
		CArgumentArray arguments(2);
		arguments.AddObject(pPed);
		// The vehicle argument is null when the ped's recorded vehicle id no longer names a
		// vehicle.
		arguments.AddObject(FindOfKind(pPed->GetVehicleId(), ELEMENT_VEHICLE));
		if (IsPrevented(m_pPedExitVehicle, arguments) || !IsRegistered(pPed))
			return;
		// Only the ped id is filled in here; every other field keeps the record's default values.
		tEnterExitRecord announcement;
		announcement.m_iPed = pPed->GetNetworkId();
		Announce(m_pManager, SERVER_PED_ENTER_EXIT_VEHICLE, announcement, pPed);
	}

	void COrdexGameMessages::HandlePedWasted(COrdexClient* pClient, Stream* pStream)
	{
		tPedWastedRecord record;
		CServerPed* pPed = ReadRecord(pStream, record) ? FindSyncedPed(pClient, record.m_iPed) : nullptr;
		if (!pPed)
			return;
		// The ped is marked dead before the scripts run, so handlers already see it as dead.
		pPed->SetDead(true);
		CArgumentArray arguments(5);
		arguments.AddObject(pPed);
		// The attacker is looked up with no kind check, so it can be any element, or nothing at
		// all.
		arguments.AddObject(m_pManager->FindNetObject(record.m_iAttacker));
		arguments.AddNumber(int32_t{record.m_ucFirst});
		arguments.AddNumber(int32_t{record.m_ucSecond});
		arguments.AddObject(pClient);
		Trigger(m_pPedWasted, arguments);
	}

	void COrdexGameMessages::HandleEngine(COrdexClient* pClient, Stream* pStream)
	{
		tVehicleByteRecord record;
		CServerVehicle* pVehicle = ReadRecord(pStream, record) ? FindSyncedVehicle(pClient, record.m_iVehicle) : nullptr;
		// The engine state is stored but not announced to other clients.
		if (pVehicle)
			pVehicle->SetEngine(record.m_ucValue != 0);
	}

	void COrdexGameMessages::HandleSecondFlag(COrdexClient* pClient, Stream* pStream)
	{
		tVehicleByteRecord record;
		CServerVehicle* pVehicle = ReadRecord(pStream, record) ? FindSyncedVehicle(pClient, record.m_iVehicle) : nullptr;
		// The raw byte is collapsed to a flag, so a value such as 7 is stored as true and relayed
		// as 1.
		bool flag = record.m_ucValue != 0;
		// A report that repeats the current state is ignored, so only a real change is announced.
		if (!pVehicle || pVehicle->GetSecondFlag() == flag)
			return;
		pVehicle->SetSecondFlag(flag);
		record.m_ucValue = flag ? 1 : 0;
		Announce(m_pManager, SERVER_VEHICLE_SECOND_FLAG, record, pVehicle);
	}

	void COrdexGameMessages::HandlePedReport(COrdexClient* pClient, uint32_t id, Stream* pStream)
	{
		tPedReportRecord record;
		// GetTailSize fails for an id that has no known tail, so unknown ids are dropped before
		// anything is read.
		if (!tPedReportRecord::GetTailSize(id, record.m_uiTailSize) || !ReadRecord(pStream, record))
			return;
		CServerPed* pPed = FindSyncedPed(pClient, record.m_iPed);
		if (!pPed)
			return;
		// Scripts are told first; the relay follows whatever happens, since these events cannot be
		// cancelled.
		TriggerPedReport(id, pPed, record);
		// Relayed ids are the same both ways.
		Relay(m_pManager, id, record, pClient);
	}

	void COrdexGameMessages::TriggerPedReport(uint32_t id, CServerPed* pPed, const tPedReportRecord& report)
	{
		Strong<CServerPed> pKeepPed(pPed);
		CArgumentArray arguments(4);
		arguments.AddObject(pPed);
		switch (id)
		{
			case CLIENT_PED_FALL:
			{
				// The fall values are taken from the report's tail; the third one is a single byte
				// widened to int.
				tPedFall fall = tPedFall::FromReport(report);
				arguments.AddNumber(fall.m_iFirst);
				arguments.AddNumber(fall.m_iSecond);
				arguments.AddNumber(int32_t{fall.m_cThird});
				Trigger(m_pPedFall, arguments);
				break;
			}
			case CLIENT_PED_JUMP: Trigger(m_pPedJump, arguments); break;
			case CLIENT_PED_CROUCH: Trigger(m_pPedCrouch, arguments); break;
			case CLIENT_PED_UNCROUCH: Trigger(m_pPedUncrouch, arguments); break;
			// The other relayed ids have no script event.
			default: break;
		}
	}

	void COrdexGameMessages::HandlePickupCollected(COrdexClient* pClient, Stream* pStream)
	{
		tPickupCollectedRecord record;
		if (!ReadRecord(pStream, record))
			return;
		CNetObject* pPickup = FindOfKind(record.m_iPickup, ELEMENT_PICKUP);
		CNetObject* pPed = FindOfKind(record.m_iPed, ELEMENT_PED);
		// Only the pickup must be synced by the sender; the collecting ped can be any ped.
		if (!pPickup || pPickup->GetSyncer() != pClient || !pPed)
			return;
		CArgumentArray arguments(2);
		arguments.AddObject(pPickup);
		arguments.AddObject(pPed);
		Trigger(m_pPickupCollected, arguments);
	}

	bool COrdexGameMessages::HandlePedReport147(COrdexClient* pClient, Stream* pStream)
	{
		tPedReport147Record record;
		if (!ReadRecord(pStream, record) || !record.IsInRange())
			return false;
		// A ped synced by another client is not relayed, yet the message still answers true,
		// unlike a record that cannot be read or is out of range.
		if (FindSyncedPed(pClient, record.m_iPed))
			Relay(m_pManager, SERVER_PED_REPORT_147, record, pClient);
		return true;
	}

	void COrdexGameMessages::HandleCameraInterior(COrdexClient* pClient, Stream* pStream)
	{
		uint8_t interior;
		// A single byte is read directly, without a record, and it is stored on the sending client
		// only.
		CRecordReader reader(pStream);
		if (reader.UInt8(interior))
			pClient->SetCameraInterior(interior);
	}

	bool COrdexGameMessages::HandleDunNetworkEvent(COrdexClient* pClient, Stream* pStream)
	{
		tDunNetworkEventRecord record;
		if (!ReadRecord(pStream, record))
			return false;
		CArgumentArray arguments(5);
		arguments.AddObject(pClient);
		arguments.AddNumber(int32_t{record.m_ucEvent});
		arguments.AddString(tDunNetworkEventRecord::GetEventName(record.m_ucEvent));
		// Each of the two byte blocks becomes one argument: null when it is empty, otherwise its
		// raw bytes.
		for (const std::vector<uint8_t>* pBlock : {&record.m_First, &record.m_Second})
		{
			if (pBlock->empty())
				arguments.AddNull();
			else
				arguments.AddBytes(pBlock->data(), pBlock->size());
		}
		Trigger(m_pAddDunNetworkEvent, arguments);
		return true;
	}
}
