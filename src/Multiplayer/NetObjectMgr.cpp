#include "Multiplayer/NetObjectMgr.h"

#include <limits>

#include "Engine/BinaryStream.h"
#include "Engine/Context.h"
#include "Engine/RecordStream.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/SlotSet.h"
#include "Multiplayer/StreamingIndex.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "Scripting/EventHandlers.h"

namespace Vantor3D
{
	namespace
	{
		constexpr uint16_t kOneElement = 1;
		// An entry of messages 4 and 11 starts with its length, counting the identifier.
		constexpr size_t kEntryLengthSize = sizeof(uint16_t);
		constexpr size_t kIdentifierSize = 2 * sizeof(int32_t);
		constexpr size_t kMaximumEntryLength = std::numeric_limits<uint16_t>::max();

		// A count at the start of a message, reserved until the entries are written.
		class CCountedMessage
		{
		public:
			explicit CCountedMessage(uint32_t id) : m_Packet(id) { CBinaryWriter(&m_Packet).WriteUInt16(0); }

			Packet* Get() { return &m_Packet; }
			uint16_t GetCount() const { return m_usCount; }
			void Count() { ++m_usCount; }
			// Writes the count into its reserved place.
			void Finish()
			{
				long end = m_Packet.Tell();
				m_Packet.Seek(static_cast<long>(kMessageHeaderSize), SEEK_ORIGIN_SET);
				CBinaryWriter(&m_Packet).WriteUInt16(m_usCount);
				m_Packet.Seek(end, SEEK_ORIGIN_SET);
			}

		private:
			Packet m_Packet;
			uint16_t m_usCount = 0;
		};
	}

	CNetObjectMgr::CNetObjectMgr(CNetSystem* pNet, CNetMachines* pMachines, EventHandlers::CEventHandlers* pEvents)
		: m_pNet(pNet), m_pMachines(pMachines), m_pEvents(pEvents),
		  m_pSlots(std::make_unique<Strong<CNetObject>[]>(kCapacity))
	{
		if (!pEvents)
			return;
		m_pStreamInEvent = DeclareEvent(pEvents, "OnElementStreamIn", "Called when an element is about to stream in", 2);
		m_pStreamOutEvent = DeclareEvent(pEvents, "OnElementStreamOut", "Called when an element is about to stream out", 2);
		m_pDestroyEvent = DeclareEvent(pEvents, "OnElementDestroy", "Called when an element is about to be destroyed", 1);
	}

	EventHandlers::CEventType* CNetObjectMgr::DeclareEvent(EventHandlers::CEventHandlers* pEvents, const char* name,
		const char* description, int32_t arguments)
	{
		EventHandlers::CEventType* pType = pEvents->CreateEventType(name, description, arguments, false);
		if (!pType)
			pType = pEvents->FindEventType(name);
		// The element is the source, so handlers can be bound to one element.
		pType->SetCancellable(true);
		pType->SetSourceIndex(0);
		return pType;
	}

	bool CNetObjectMgr::IsPrevented(EventHandlers::CEventType* pType, CNetObject* pElement, CNetMachine* pClient)
	{
		if (!pType)
			return false;
		CArgumentArray arguments(2);
		arguments.AddObject(pElement);
		if (pClient)
			arguments.AddObject(pClient);
		bool prevented = false;
		++m_uiHandlerDepth;
		bool handled = pType->Trigger(arguments, prevented);
		--m_uiHandlerDepth;
		// A handler may have moved, made or destroyed anything.
		if (handled)
			InvalidateIndex();
		return prevented;
	}

	CNetObjectMgr::CStreamingPass::CStreamingPass(CNetObjectMgr& manager) : m_Manager(manager)
	{
		// Anything may have changed since the last pass, or, for a call a handler makes,
		// since the handler began.
		if (m_Manager.m_uiPassDepth++ == 0 || m_Manager.m_uiHandlerDepth > 0)
			m_Manager.InvalidateIndex();
	}

	CNetObjectMgr::CStreamingPass::~CStreamingPass()
	{
		--m_Manager.m_uiPassDepth;
	}

	uint32_t CNetObjectMgr::EnsureIndex()
	{
		if (m_bIndexCurrent)
			return m_uiIndexGeneration;
		if (!m_pIndex)
			m_pIndex = std::make_unique<CStreamingIndex>();
		m_pIndex->Rebuild(m_pSlots.get());
		m_bIndexCurrent = true;
		return ++m_uiIndexGeneration;
	}

	const CSlotSet* CNetObjectMgr::GetCreatedSlots(int32_t index) const
	{
		if (index < 0 || static_cast<size_t>(index) >= CNetObject::kClientCount)
			return nullptr;
		return m_CreatedSlots[static_cast<size_t>(index)].get();
	}

	void CNetObjectMgr::NoteCreated(const CNetObject* pElement, int32_t index, bool created)
	{
		std::unique_ptr<CSlotSet>& pSlots = m_CreatedSlots[static_cast<size_t>(index)];
		if (!created)
		{
			if (pSlots)
				pSlots->Reset(pElement->m_uiSlot);
			return;
		}
		if (!pSlots)
			pSlots = std::make_unique<CSlotSet>();
		pSlots->Set(pElement->m_uiSlot);
	}

	CNetObjectMgr::~CNetObjectMgr()
	{
		// Scripts see no element destroyed at shutdown.
		for (EventHandlers::CEventType* pType : {m_pStreamInEvent, m_pStreamOutEvent, m_pDestroyEvent})
		{
			if (pType)
				pType->RemoveHandlers(nullptr);
		}
		for (size_t slot = 0; slot < kCapacity; ++slot)
		{
			if (CNetObject* pElement = m_pSlots[slot])
				DestroyObject(pElement, true, false);
		}
		// Elements that refused to go outlive the manager: they must not reach it any more.
		for (size_t slot = 0; slot < kCapacity; ++slot)
		{
			if (CNetObject* pElement = m_pSlots[slot])
			{
				pElement->SetFlag(NETOBJECT_REGISTERED, false);
				pElement->ForgetManager();
				m_pSlots[slot] = nullptr;
			}
		}
		// So do unregistered elements that scripts still hold and that were given a name.
		for (auto& [name, pElement] : m_Names)
			pElement->ForgetManager();
	}

	void CNetObjectMgr::SetDefaultStreamDistances(float in, float out)
	{
		m_fStreamInDistance = in;
		m_fStreamOutDistance = out;
	}

	CNetObject* CNetObjectMgr::FindNetObject(int32_t networkId)
	{
		if (networkId < 0)
			return nullptr;
		auto it = m_Ids.find(networkId);
		return it == m_Ids.end() ? nullptr : it->second;
	}

	CNetObject* CNetObjectMgr::FindByName(std::string_view name) const
	{
		auto it = m_Names.find(std::string(name));
		return it == m_Names.end() ? nullptr : it->second;
	}

	void CNetObjectMgr::IndexName(const std::string& name, CNetObject* pElement)
	{
		m_Names[name] = pElement;
	}

	// Another element that took the name later keeps it.
	void CNetObjectMgr::UnindexName(const std::string& name, CNetObject* pElement)
	{
		auto it = m_Names.find(name);
		if (it != m_Names.end() && it->second == pElement)
			m_Names.erase(it);
	}

	bool CNetObjectMgr::RegisterNetObject(CNetObject* pElement)
	{
		if (pElement->HasFlag(NETOBJECT_REGISTERED))
			return true;
		// A destroyed element stays destroyed: registered again it could never be destroyed.
		if (pElement->HasFlag(NETOBJECT_DELETING) || pElement->m_pManager != this)
			return false;
		while (m_uiFirstFree < kCapacity && m_pSlots[m_uiFirstFree])
			++m_uiFirstFree;
		if (m_uiFirstFree >= kCapacity)
			return false;
		size_t slot = m_uiFirstFree++;
		m_pSlots[slot] = pElement;
		++m_uiCount;
		pElement->m_uiSlot = slot;
		pElement->SetFlag(NETOBJECT_REGISTERED, true);
		if (pElement->m_iPendingParentId != kInvalidNetworkId)
			++m_uiWaitingChildren;
		if (pElement->m_iId == kInvalidNetworkId && m_pMachines && m_pNet)
			AssignId(pElement);
		pElement->OnCreated();
		if (pElement->m_iId != kInvalidNetworkId)
			ResolveParents(pElement);
		InvalidateIndex();
		return true;
	}

	void CNetObjectMgr::AssignId(CNetObject* pElement)
	{
		if (m_iNextId < 1 || m_iNextId > kHighestFreshId)
			m_iNextId = 1;
		while (m_Ids.contains(m_iNextId))
			m_iNextId = m_iNextId == std::numeric_limits<int32_t>::max() ? 1 : m_iNextId + 1;
		pElement->m_iId = m_iNextId;
		m_iNextId = m_iNextId == std::numeric_limits<int32_t>::max() ? 1 : m_iNextId + 1;
		m_Ids[pElement->m_iId] = pElement;
	}

	void CNetObjectMgr::ResolveParents(CNetObject* pElement)
	{
		if (CNetObject* pParent = FindNetObject(pElement->m_iPendingParentId))
			pElement->SetParent(pParent);
		if (m_uiWaitingChildren == 0)
			return;
		for (size_t slot = 0; slot < kCapacity; ++slot)
		{
			CNetObject* pOther = m_pSlots[slot];
			if (pOther && pOther != pElement && pOther->m_iPendingParentId == pElement->m_iId)
				pOther->SetParent(pElement);
		}
	}

	void CNetObjectMgr::UnindexId(CNetObject* pElement)
	{
		if (pElement->m_iId != kInvalidNetworkId)
			m_Ids.erase(pElement->m_iId);
		pElement->m_iId = kInvalidNetworkId;
	}

	void CNetObjectMgr::ReleaseSlot(size_t slot)
	{
		m_pSlots[slot] = nullptr;
		--m_uiCount;
		if (slot < m_uiFirstFree)
			m_uiFirstFree = slot;
	}

	bool CNetObjectMgr::DestroyObject(CNetObject* pElement, bool, bool force)
	{
		if (!pElement || pElement->HasFlag(NETOBJECT_DELETING) || !pElement->CanBeDeleted())
			return false;
		// The table's reference may be the last one; the element must live to the end here.
		Strong<CNetObject> pKeep = pElement;
		pElement->SetFlag(NETOBJECT_DELETING, true);
		bool prevented = IsPrevented(m_pDestroyEvent, pElement, nullptr);
		if (pElement->m_iId != kInvalidNetworkId)
		{
			// Every peer forgets the element, whoever had it: a prevented default cannot save
			// an element the clients know by id.
			Packet packet(SERVER_DELETE_ELEMENTS);
			CBinaryWriter writer(&packet);
			writer.WriteUInt16(kOneElement);
			writer.WriteInt32(pElement->m_iId);
			pElement->ForgetCreatedForAll();
			SendEveryonePacket(&packet);
		}
		else if (prevented && !force)
		{
			pElement->SetFlag(NETOBJECT_DELETING, false);
			return false;
		}
		if (!pElement->HasFlag(NETOBJECT_REGISTERED))
			return true;
		if (m_pMachines)
		{
			for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
			{
				CNetMachine* pMachine = m_pMachines->Get(index);
				if (pMachine && pMachine->GetPlayer() == pElement)
					pMachine->SetPlayer(nullptr);
			}
		}
		if (m_pEvents)
			m_pEvents->RemoveHandlersWithSource(pElement, nullptr);
		pElement->m_pData->Clear();
		pElement->Remove();
		UnindexId(pElement);
		pElement->ForgetCreatedForAll();
		pElement->m_ClientState.fill(CLIENTSTATE_MAY_EXIST);
		// Vehicle seats and similar links let go of the element at once, not when it is freed.
		pElement->ClearWeakReferences();
		pElement->m_pResource = nullptr;
		pElement->SetFlag(NETOBJECT_REGISTERED, false);
		if (pElement->m_iPendingParentId != kInvalidNetworkId)
			--m_uiWaitingChildren;
		ReleaseSlot(pElement->m_uiSlot);
		// A destroyed element is never registered again, so it needs its manager no more.
		pElement->ForgetManager();
		if (m_Ids.empty())
			m_iNextId = 0;
		InvalidateIndex();
		return true;
	}

	int32_t CNetObjectMgr::GetMachineDimension(CNetMachine* pClient)
	{
		CNetObject* pPlayer = pClient->GetPlayer();
		return pPlayer ? pPlayer->GetEffectiveDimension() : -1;
	}

	CNetObjectMgr::tClientView CNetObjectMgr::ViewOf(CNetMachine* pClient)
	{
		tClientView view{GetMachineDimension(pClient), std::nullopt};
		CVector3D place;
		CNetObject* pPlayer = pClient->GetPlayer();
		if (pPlayer && pPlayer->GetPosition(place))
			view.m_Place = place;
		return view;
	}

	// The tests before the event have no side effects, so the cheap ones go first; the
	// existence test of a kind may be dearer.
	bool CNetObjectMgr::StreamInTest(CNetObject* pElement, CNetMachine* pClient, int32_t clientDimension,
		std::optional<float> distance)
	{
		if (!pElement->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) && clientDimension != pElement->GetEffectiveDimension())
			return false;
		if (!pElement->HasFlag(NETOBJECT_NETWORKED))
			return false;
		bool sparedSyncer = pElement->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pElement->GetSyncer() == pClient;
		if (!sparedSyncer && pElement->HasFlag(NETOBJECT_DISTANCE_STREAMING) &&
			!(distance && *distance < pElement->m_fStreamInDistance))
			return false;
		if (!pElement->CanExistForMachine(pClient))
			return false;
		// Asked again at the next pass when prevented. A handler may destroy the element: it
		// is kept alive to be looked at, and the caller must not touch it when this fails.
		Strong<CNetObject> pKeep = pElement;
		return !IsPrevented(m_pStreamInEvent, pElement, pClient) && pElement->HasFlag(NETOBJECT_REGISTERED) &&
			!pElement->IsCreatedFor(pClient->GetIndex());
	}

	bool CNetObjectMgr::MustStreamOut(CNetObject* pElement, CNetMachine* pClient, int32_t clientDimension,
		std::optional<float> distance)
	{
		if (!pElement->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) && clientDimension != pElement->GetEffectiveDimension())
			return true;
		if (!pElement->HasFlag(NETOBJECT_NETWORKED) || !pElement->CanExistForMachine(pClient))
			return true;
		if (pElement->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pElement->GetSyncer() == pClient)
			return false;
		if (!pElement->HasFlag(NETOBJECT_DISTANCE_STREAMING) || !distance)
			return false;
		return *distance > pElement->m_fStreamOutDistance;
	}

	bool CNetObjectMgr::StreamOutAllowed(CNetObject* pElement, CNetMachine* pClient)
	{
		// Preventing keeps the element. A handler may destroy it: it is kept alive to be
		// looked at, and the caller must not touch it when this fails.
		Strong<CNetObject> pKeep = pElement;
		return !IsPrevented(m_pStreamOutEvent, pElement, pClient) && pElement->HasFlag(NETOBJECT_REGISTERED) &&
			pElement->IsCreatedFor(pClient->GetIndex());
	}

	bool CNetObjectMgr::WriteEntry(Packet* pPacket, CNetObject* pElement, bool create)
	{
		size_t start = pPacket->GetSize();
		CBinaryWriter writer(pPacket);
		bool written = writer.WriteUInt16(0) && pElement->WriteIdentifier(pPacket) &&
			(!create || pElement->WriteCreatePacket(pPacket)) && pElement->WriteSyncPacket(pPacket);
		size_t length = pPacket->GetSize() - start - kEntryLengthSize;
		// An entry the length field cannot describe would make every client misread the rest.
		if (!written || length > kMaximumEntryLength)
		{
			if (Context* pContext = GetContext())
				pContext->LogError("Element %d (type %d) could not be written", pElement->m_iId, pElement->m_iType);
			pPacket->Truncate(start);
			return false;
		}
		pPacket->Seek(static_cast<long>(start), SEEK_ORIGIN_SET);
		writer.WriteUInt16(static_cast<uint16_t>(length));
		pPacket->Seek(0, SEEK_ORIGIN_END);
		return true;
	}

	void CNetObjectMgr::FindCandidates(int32_t index, int32_t typeFilter, const tClientView& view, CSlotSet& candidates)
	{
		candidates.Clear();
		m_pIndex->AddCandidates(view.m_Place, typeFilter, GetCreatedSlots(index), candidates);
	}

	void CNetObjectMgr::CreateObjectsAsNeeded(CNetMachine* pClient, int32_t typeFilter)
	{
		if (!pClient->IsJoined() || !pClient->IsElementStreaming())
			return;
		CStreamingPass pass(*this);
		int32_t index = pClient->GetIndex();
		CCountedMessage message(SERVER_CREATE_ELEMENTS);
		bool sendPlayer = false;
		uint32_t generation = EnsureIndex();
		tClientView view = ViewOf(pClient);
		CSlotSet candidates;
		FindCandidates(index, typeFilter, view, candidates);
		// When scripts ran or the table changed, the slots after this one are looked at anew.
		auto next = [&](size_t slot) {
			if (EnsureIndex() != generation)
			{
				generation = EnsureIndex();
				view = ViewOf(pClient);
				FindCandidates(index, typeFilter, view, candidates);
			}
			return candidates.FindNext(slot + 1);
		};
		for (size_t slot = candidates.FindNext(0); slot < kCapacity; slot = next(slot))
		{
			CNetObject* pElement = m_pSlots[slot];
			if (!pElement || pElement->m_iId == kInvalidNetworkId || pElement->IsCreatedFor(index) ||
				!pElement->IsType(typeFilter) ||
				!StreamInTest(pElement, pClient, view.m_iDimension, m_pIndex->GetDistance(slot, view.m_Place)))
				continue;
			// The first client an element is created for becomes its syncer.
			if (!pElement->GetSyncer() && !pElement->HasFlag(NETOBJECT_FORCED_SYNCER))
				pElement->SetSyncer(pClient, false);
			if (!WriteEntry(message.Get(), pElement, true))
				continue;
			message.Count();
			pElement->MarkCreatedFor(index);
			sendPlayer = sendPlayer || pClient->GetPlayer() == pElement;
		}
		if (message.GetCount() == 0)
			return;
		message.Finish();
		pClient->SendPacket(message.Get(), kPriority, kFlags, kReliableChannel);
		// The client learns which element is its own only once it has been created for it.
		if (sendPlayer)
			pClient->SendPlayer();
	}

	void CNetObjectMgr::DeleteFarAwayStuff(CNetMachine* pClient)
	{
		if (!pClient->IsJoined())
			return;
		int32_t index = pClient->GetIndex();
		const CSlotSet* pCreated = GetCreatedSlots(index);
		if (!pCreated)
			return;
		CStreamingPass pass(*this);
		CCountedMessage message(SERVER_DELETE_ELEMENTS);
		uint32_t generation = EnsureIndex();
		tClientView view = ViewOf(pClient);
		// The walk reads the client's slots as they are at each step, as handlers change them.
		for (size_t slot = pCreated->FindNext(0); slot < kCapacity; slot = pCreated->FindNext(slot + 1))
		{
			if (EnsureIndex() != generation)
			{
				generation = EnsureIndex();
				view = ViewOf(pClient);
			}
			CNetObject* pElement = m_pSlots[slot];
			if (!pElement ||
				!MustStreamOut(pElement, pClient, view.m_iDimension, m_pIndex->GetDistance(slot, view.m_Place)) ||
				!StreamOutAllowed(pElement, pClient))
				continue;
			int32_t id = pElement->m_iId;
			pElement->ForgetCreatedFor(index);
			if (pElement->GetSyncer() == pClient)
				pElement->SetSyncer(nullptr, false);
			// A destroyed transient element was announced to every peer already.
			if (pElement->HasFlag(NETOBJECT_TRANSIENT) && pElement->m_iLowestCreatedIndex == -1 &&
				DestroyObject(pElement, true, false))
				continue;
			CBinaryWriter(message.Get()).WriteInt32(id);
			message.Count();
		}
		if (message.GetCount() == 0)
			return;
		message.Finish();
		pClient->SendPacket(message.Get(), kPriority, kFlags, kReliableChannel);
	}

	void CNetObjectMgr::SendCreatePacket(CNetMachine* pClient, CNetObject* pElement)
	{
		CreateAtOnce(pClient, pElement, GetMachineDimension(pClient));
	}

	void CNetObjectMgr::SendSpawnedPlayerCreatePacket(CNetMachine* pClient, CNetObject* pPlayer)
	{
		// The player always exists for its syncer, the client it is spawned for, so the
		// missing player does not hold it back by distance either.
		CreateAtOnce(pClient, pPlayer, pPlayer->GetEffectiveDimension());
	}

	void CNetObjectMgr::CreateAtOnce(CNetMachine* pClient, CNetObject* pElement, int32_t clientDimension)
	{
		if (pElement->m_iId == kInvalidNetworkId || !m_pMachines)
			return;
		int32_t index = pClient->GetIndex();
		float distance;
		std::optional<float> measured;
		if (pElement->GetDistanceToMachine(pClient, distance))
			measured = distance;
		if (pElement->IsCreatedFor(index) || !StreamInTest(pElement, pClient, clientDimension, measured))
			return;
		CCountedMessage message(SERVER_CREATE_ELEMENTS);
		if (!WriteEntry(message.Get(), pElement, true))
			return;
		message.Count();
		message.Finish();
		pClient->SendPacket(message.Get(), kPriority, kFlags, kReliableChannel);
		pElement->MarkCreatedFor(index);
		// Set after the record was written: the record names no syncer and message 13 follows.
		if (!pElement->GetSyncer() && !pElement->HasFlag(NETOBJECT_FORCED_SYNCER))
			pElement->SetSyncer(pClient, false);
	}

	void CNetObjectMgr::MarkCreatedBy(CNetMachine* pClient, CNetObject* pElement)
	{
		pElement->MarkCreatedFor(pClient->GetIndex());
	}

	void CNetObjectMgr::RepairSyncers()
	{
		if (!m_pMachines)
			return;
		for (size_t slot = 0; slot < kCapacity; ++slot)
		{
			CNetObject* pElement = m_pSlots[slot];
			if (!pElement || !pElement->HasFlag(NETOBJECT_FIND_SYNCER) || pElement->GetSyncer() ||
				pElement->HasFlag(NETOBJECT_FORCED_SYNCER))
				continue;
			if (CNetMachine* pClient = m_pMachines->Get(pElement->m_iLowestCreatedIndex))
				pElement->SetSyncer(pClient, false);
		}
	}

	void CNetObjectMgr::SendSync(CNetMachine* pClient, ePacketPriority priority, ePacketFlags flags)
	{
		const CSlotSet* pCreated = GetCreatedSlots(pClient->GetIndex());
		if (!pCreated)
			return;
		CCountedMessage message(SERVER_ELEMENT_SYNC);
		for (size_t slot = pCreated->FindNext(0); slot < kCapacity; slot = pCreated->FindNext(slot + 1))
		{
			CNetObject* pElement = m_pSlots[slot];
			if (!pElement || !pElement->HasFlag(NETOBJECT_SEND_SYNC) || pElement->m_iId == kInvalidNetworkId ||
				!pElement->CanSendSync(pClient))
				continue;
			if (WriteEntry(message.Get(), pElement, false))
				message.Count();
		}
		if (message.GetCount() == 0)
			return;
		message.Finish();
		pClient->SendPacket(message.Get(), priority, flags, kSyncChannel);
	}

	void CNetObjectMgr::ForgetMachine(CNetMachine* pClient)
	{
		int32_t index = pClient->GetIndex();
		if (index < 0 || static_cast<size_t>(index) >= CNetObject::kClientCount)
			return;
		for (size_t slot = 0; slot < kCapacity; ++slot)
		{
			Strong<CNetObject> pElement = m_pSlots[slot].Get();
			if (!pElement)
				continue;
			if (pElement->GetSyncer() == pClient)
				pElement->SetSyncer(nullptr, false);
			bool hadIt = pElement->IsCreatedFor(index);
			pElement->ForgetCreatedFor(index);
			// The next client in this slot starts with a clean state byte.
			pElement->m_ClientState[static_cast<size_t>(index)] = CLIENTSTATE_MAY_EXIST;
			// Only a transient element this client had goes: one that nobody has been sent
			// yet is not orphaned by someone leaving.
			if (hadIt && pElement->HasFlag(NETOBJECT_TRANSIENT) && pElement->m_iLowestCreatedIndex == -1)
				DestroyObject(pElement, true, false);
		}
	}

	bool CNetObjectMgr::HandleSync(CNetMachine* pSender, Stream* pStream, tMisreadSync& misread)
	{
		CRecordReader reader(pStream);
		uint16_t count;
		if (!reader.UInt16(count))
			return false;
		for (uint16_t entry = 0; entry < count; ++entry)
		{
			uint16_t length;
			int32_t type;
			int32_t id;
			// An entry too short for its identifier cannot be skipped sensibly, and one that
			// claims more than the message holds was cut short: the rest of the message is not
			// trusted.
			if (!reader.UInt16(length) || !reader.Check(length >= kIdentifierSize && reader.Remaining() >= length) ||
				!reader.Int32(type) || !reader.Int32(id))
				return false;
			long recordStart = pStream->Tell();
			size_t recordLength = length - kIdentifierSize;
			CNetObject* pElement = FindNetObject(id);
			if (pElement && pElement->GetSyncer() == pSender)
			{
				// The kind's reader sees this record alone, never the next entry.
				CStreamRangeStream record(pStream, recordStart, static_cast<long>(recordLength));
				pElement->ReadSyncPacket(&record);
				if (record.Tell() != static_cast<long>(recordLength))
				{
					if (misread.m_uiCount == 0)
						misread = {0, id, pElement->m_iType, record.Tell(), static_cast<long>(recordLength)};
					++misread.m_uiCount;
				}
			}
			// Whatever the kind's reader consumed, reading goes on after the record.
			pStream->Seek(recordStart, SEEK_ORIGIN_SET);
			reader.Skip(recordLength);
		}
		return true;
	}

	void CNetObjectMgr::HandleElementsRemoved(CNetMachine* pClient, Stream* pStream)
	{
		CRecordReader reader(pStream);
		uint16_t count;
		if (!reader.UInt16(count))
			return;
		int32_t index = pClient->GetIndex();
		for (uint16_t entry = 0; entry < count; ++entry)
		{
			int32_t id;
			if (!reader.Int32(id))
				return;
			// A client can only drop what it was given.
			CNetObject* pElement = FindNetObject(id);
			if (!pElement || !pElement->IsCreatedFor(index))
				continue;
			pElement->ForgetCreatedFor(index);
			// An element that exists for its syncer alone goes with the syncer's copy, unless the
			// client merely claimed it: taking an element over must never be a way to destroy it.
			if (pElement->GetSyncer() == pClient && !pElement->IsSyncerClaimed() &&
				pElement->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER))
			{
				DestroyObject(pElement, true, false);
				return;
			}
			if (pElement->HasFlag(NETOBJECT_TRANSIENT) && pElement->m_iLowestCreatedIndex == -1)
				DestroyObject(pElement, true, false);
		}
	}

	void CNetObjectMgr::HandleSyncerRequest(CNetMachine* pClient, Stream* pStream)
	{
		int32_t id;
		if (!CRecordReader(pStream).Int32(id))
			return;
		// Only an element the client has can be taken over, and only by a client with a slot.
		CNetObject* pElement = FindNetObject(id);
		int32_t index = pClient->GetIndex();
		if (!pElement || index < 0 || !pElement->IsCreatedFor(index) || pElement->GetSyncer() == pClient ||
			!pElement->CanBeSyncer(pClient) || pElement->HasFlag(NETOBJECT_FORCED_SYNCER))
			return;
		pElement->SetSyncer(pClient, false);
		pElement->m_bSyncerClaimed = true;
	}

	bool CNetObjectMgr::SendObjectRelatedPacket(Packet* pPacket, CNetObject* pElement)
	{
		if (!m_pMachines || pElement->m_iId == kInvalidNetworkId)
			return false;
		// Only the clients the element is created for, from the lowest up.
		for (int32_t index = pElement->m_iLowestCreatedIndex; index >= 0; index = pElement->FindCreatedIndexAbove(index))
		{
			CNetMachine* pMachine = m_pMachines->Get(index);
			if (pMachine && pMachine->IsJoined() && !pMachine->IsConsole())
				pMachine->SendPacket(pPacket, kPriority, kFlags, kReliableChannel);
		}
		return true;
	}

	bool CNetObjectMgr::SendPacketExcluding(Packet* pPacket, CNetMachine* pExcluded)
	{
		if (!m_pMachines)
			return false;
		for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
		{
			CNetMachine* pMachine = m_pMachines->Get(index);
			if (pMachine && pMachine != pExcluded && !pMachine->IsConsole())
				pMachine->SendPacket(pPacket, kPriority, kFlags, kReliableChannel);
		}
		return true;
	}

	bool CNetObjectMgr::SendEveryonePacket(Packet* pPacket)
	{
		return m_pNet && m_pNet->SendEveryonePacket(pPacket, kPriority, kFlags, kReliableChannel);
	}
}
