/*
 * CNetObject is a server-side networked element. It holds a type and id, a parent link, a fixed
 * array of children with empty holes, a syncer machine, a dimension, a name indexed by its
 * manager, a data map, flag bits and one state byte per client. Each setter updates local state
 * first and then tells the machines that hold the element, through the manager's
 * SendObjectRelatedPacket. The per-client created bits and m_iLowestCreatedIndex change together
 * in MarkCreatedFor, ForgetCreatedFor and ForgetCreatedForAll, and a registered element reports
 * each change to its manager. WriteCreatePacket and ReadCreatePacket use the same record layout.
 */
#include "Multiplayer/NetObject.h"

#include <algorithm>

#include "Engine/BinaryStream.h"
#include "Engine/RecordStream.h"
#include "Engine/Threading.h"
#include "Multiplayer/DataMap.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		// Messages about one element carry an element count; the server always names one.
		constexpr uint16_t kOneElement = 1;
		constexpr uint16_t kOneEntry = 1;

		// The common start of the per-change messages: one element, its id.
		void WriteElementHead(CBinaryWriter& writer, int32_t id)
		{
			writer.WriteUInt16(kOneElement);
			writer.WriteInt32(id);
		}

		// Message 22 up to the value's type code: one element, one entry.
		void WriteDataHead(CBinaryWriter& writer, int32_t id, const char* key, uint8_t type)
		{
			WriteElementHead(writer, id);
			writer.WriteUInt16(kOneEntry);
			writer.WriteString(key);
			writer.WriteUInt8(type);
		}
	}

	CNetObject::CNetObject(CNetObjectMgr* pManager, int32_t type)
		: m_pManager(pManager), m_iType(type),
		  m_fStreamInDistance(pManager ? pManager->GetDefaultStreamInDistance() : kDefaultStreamInDistance),
		  m_fStreamOutDistance(pManager ? pManager->GetDefaultStreamOutDistance() : kDefaultStreamOutDistance),
		  m_pData(Strong<CArgumentMap>::Adopt(new CArgumentMap))
	{
		// Every client starts with the may-exist bit set and no created bit.
		m_ClientState.fill(CLIENTSTATE_MAY_EXIST);
		// The data map resolves through the manager, and ForgetManager clears both together.
		m_pData->SetResolver(pManager);
	}

	// A registered element is destroyed before it is freed; an unregistered one may still be
	// linked to others, and nobody may be left pointing at it.
	CNetObject::~CNetObject()
	{
		// The element first leaves its parent, then clears each child's parent pointer and finally
		// drops its name from the manager's index, so nothing is left pointing at freed memory.
		Detach();
		for (CNetObject*& pChild : m_Children)
		{
			if (pChild)
				pChild->m_pParent = nullptr;
			pChild = nullptr;
		}
		if (m_bHasName && m_pManager)
			m_pManager->UnindexName(m_Name, this);
	}

	bool CNetObject::WriteIdentifier(Stream* pStream) const
	{
		CBinaryWriter writer(pStream);
		// An identifier is the type followed by the id, both as 32-bit values.
		return writer.WriteInt32(m_iType) && writer.WriteInt32(m_iId);
	}

	void CNetObject::SendToHolders(Packet* pPacket)
	{
		// With no manager, nothing is sent.
		if (m_pManager)
			m_pManager->SendObjectRelatedPacket(pPacket, this);
	}

	void CNetObject::StampSyncTime()
	{
		m_uiLastSyncTime = Clock::GetMilliseconds();
	}

	void CNetObject::ForgetManager()
	{
		m_pManager = nullptr;
		// The data map's resolver is cleared together with the manager, so the map never holds a
		// manager the element has dropped.
		m_pData->SetResolver(nullptr);
	}

	void CNetObject::Detach()
	{
		if (!m_pParent)
			return;
		auto& siblings = m_pParent->m_Children;
		// The slot is set to null rather than erased, so the array keeps its fixed size with
		// holes, and SetParent fills the first hole.
		auto it = std::find(siblings.begin(), siblings.end(), this);
		if (it != siblings.end())
		{
			*it = nullptr;
			--m_pParent->m_uiChildCount;
		}
		m_pParent = nullptr;
	}

	bool CNetObject::SetParent(CNetObject* pParent)
	{
		// The same parent, including null when there is already no parent, returns false and sends
		// nothing.
		if (pParent == m_pParent)
			return false;
		Detach();
		if (pParent)
		{
			// An element cannot hang below itself or below one of its own descendants: the
			// parent chain would loop and every walk up it would never end.
			for (CNetObject* pAncestor = pParent; pAncestor; pAncestor = pAncestor->m_pParent)
			{
				if (pAncestor == this)
					return false;
			}
			// The element takes the first empty child slot. A parent whose kMaximumChildren slots
			// are all full refuses it.
			auto it = std::find(pParent->m_Children.begin(), pParent->m_Children.end(), nullptr);
			if (it == pParent->m_Children.end())
				return false;
			*it = this;
			++pParent->m_uiChildCount;
			m_pParent = pParent;
		}
		Packet packet(SERVER_PARENT_CHANGED);
		CBinaryWriter writer(&packet);
		WriteElementHead(writer, m_iId);
		// No parent is sent as kInvalidNetworkId.
		writer.WriteInt32(pParent ? pParent->m_iId : kInvalidNetworkId);
		SendToHolders(&packet);
		return true;
	}

	void CNetObject::Remove()
	{
		SetParent(nullptr);
		// A child's destruction detaches it from this array, so walk a copy. The copy counts
		// its references: a destroy handler may destroy the other children and let go of the
		// last script value that held them.
		std::array<Strong<CNetObject>, kMaximumChildren> children;
		std::copy(m_Children.begin(), m_Children.end(), children.begin());
		for (const Strong<CNetObject>& pChild : children)
		{
			// A child the manager destroys is gone. A child it does not destroy, or every child
			// when there is no manager, is only unparented.
			if (pChild && (!m_pManager || !m_pManager->DestroyObject(pChild, true, true)))
				pChild->SetParent(nullptr);
		}
		// The name goes last, which also removes it from the manager's index.
		SetName(nullptr);
	}

	// The create record's head, writer and reader side by side.
	bool CNetObject::WriteCreatePacket(Stream* pStream)
	{
		StampSyncTime();
		CBinaryWriter writer(pStream);
		// The record is: syncer index (-1 for none), parent id, dimension, name (empty for none),
		// then the data map. ReadCreatePacket reads the same order.
		return writer.WriteInt32(GetSyncerId()) && writer.WriteInt32(m_pParent ? m_pParent->m_iId : kInvalidNetworkId) &&
			writer.WriteInt32(m_iDimension) && writer.WriteString(m_bHasName ? m_Name : std::string()) &&
			WriteDataMap(pStream, *m_pData);
	}

	bool CNetObject::ReadCreatePacket(Stream* pStream)
	{
		StampSyncTime();
		CRecordReader reader(pStream);
		int32_t syncer;
		int32_t parent;
		int32_t dimension;
		std::string name;
		if (!reader.Int32(syncer) || !reader.Int32(parent) || !reader.Int32(dimension) || !reader.String(name))
			return false;
		// Everything is read into locals and a fresh map first, so a failed read leaves the
		// element exactly as it was.
		Strong<CArgumentMap> pData = Strong<CArgumentMap>::Adopt(new CArgumentMap);
		pData->SetResolver(m_pManager);
		if (!ReadDataMap(pStream, *pData, m_pManager))
			return false;
		SetSyncerId(syncer);
		// The parent is kept only as a pending id here and is not linked.
		SetPendingParentId(parent);
		m_iDimension = dimension;
		SetName(name.c_str());
		m_pData = std::move(pData);
		return true;
	}

	void CNetObject::SetPendingParentId(int32_t id)
	{
		// The manager counts registered elements that wait for a parent.
		if (m_pManager && HasFlag(NETOBJECT_REGISTERED))
		{
			// For example, going from pending 5 to invalid lowers the count by one, going from
			// invalid to 7 raises it by one, and going from 5 to 7 leaves it unchanged.
			m_pManager->m_uiWaitingChildren -= m_iPendingParentId != kInvalidNetworkId ? 1 : 0;
			m_pManager->m_uiWaitingChildren += id != kInvalidNetworkId ? 1 : 0;
		}
		m_iPendingParentId = id;
	}

	bool CNetObject::ReadSyncPacket(Stream*)
	{
		StampSyncTime();
		return true;
	}

	bool CNetObject::WriteSyncPacket(Stream*)
	{
		StampSyncTime();
		return true;
	}

	bool CNetObject::CanBeDeleted()
	{
		return true;
	}

	bool CNetObject::CanSendSync()
	{
		if (!HasFlag(NETOBJECT_SEND_SYNC) || !HasFlag(NETOBJECT_NETWORKED))
			return false;
		// When the only-if-detached flag is set, an attached element sends no sync.
		return !m_pParent || !HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED);
	}

	bool CNetObject::CanSendSync(CNetMachine* pMachine)
	{
		if (!HasFlag(NETOBJECT_SEND_SYNC) || !HasFlag(NETOBJECT_NETWORKED))
			return false;
		// A machine is also refused when the parent already exists on it. The element needs a
		// syncer, and that syncer is never sent its own sync.
		if (m_pParent && HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED) && m_pParent->IsCreatedFor(pMachine->GetIndex()))
			return false;
		CNetMachine* pSyncer = m_pSyncer;
		return pSyncer && pSyncer != pMachine;
	}

	bool CNetObject::CanBeSyncer(CNetMachine*)
	{
		return HasFlag(NETOBJECT_NETWORKED);
	}

	bool CNetObject::CanExistForMachine(CNetMachine* pMachine)
	{
		// All three must hold: networked, the may-exist bit for that client's index, and the
		// default-existence flag.
		return HasFlag(NETOBJECT_NETWORKED) && ExistsFor(pMachine->GetIndex()) && HasFlag(NETOBJECT_DEFAULT_EXISTANCE);
	}

	bool CNetObject::SetPosition(const CVector3D&)
	{
		return false;
	}

	bool CNetObject::GetPosition(CVector3D&)
	{
		return false;
	}

	bool CNetObject::SetRotation(const CVector3D&)
	{
		return false;
	}

	bool CNetObject::GetRotation(CVector3D&)
	{
		return false;
	}

	void CNetObject::OnCreated()
	{
	}

	int32_t CNetObject::GetSyncerId() const
	{
		CNetMachine* pSyncer = m_pSyncer;
		// -1 stands for no syncer, and in SetSyncerId it maps back to null through
		// CNetMachines::Get.
		return pSyncer ? pSyncer->GetIndex() : -1;
	}

	void CNetObject::SetSyncer(CNetMachine* pMachine, bool forced)
	{
		if (pMachine != m_pSyncer.Get())
		{
			// Moving a transient element away from an existing syncer drops its
			// always-exist-for-syncer flag.
			if (m_pSyncer && HasFlag(NETOBJECT_TRANSIENT))
				SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
			m_pSyncer = pMachine;
			// A new syncer starts unclaimed.
			m_bSyncerClaimed = false;
			Packet packet(SERVER_SYNCER_CHANGED);
			CBinaryWriter writer(&packet);
			WriteElementHead(writer, m_iId);
			writer.WriteInt32(pMachine ? pMachine->GetIndex() : -1);
			SendToHolders(&packet);
		}
		// This runs even when the machine is unchanged: forced is recorded only alongside a
		// machine, and null clears it.
		SetFlag(NETOBJECT_FORCED_SYNCER, pMachine && forced);
		if (!pMachine && HasFlag(NETOBJECT_TRANSIENT))
			SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
	}

	void CNetObject::SetSyncerId(int32_t index)
	{
		// A forced syncer ignores syncer ids, for example the one read from a create record.
		if (HasFlag(NETOBJECT_FORCED_SYNCER))
			return;
		CNetMachines* pMachines = m_pManager ? m_pManager->GetMachines() : nullptr;
		SetSyncer(pMachines ? pMachines->Get(index) : nullptr, false);
	}

	void CNetObject::SetDimension(int32_t dimension)
	{
		if (dimension == m_iDimension)
			return;
		m_iDimension = dimension;
		Packet packet(SERVER_ELEMENT_DIMENSION_CHANGED);
		CBinaryWriter writer(&packet);
		WriteElementHead(writer, m_iId);
		writer.WriteInt32(dimension);
		SendToHolders(&packet);
	}

	void CNetObject::SetName(const char* name)
	{
		if (m_bHasName && m_pManager)
			m_pManager->UnindexName(m_Name, this);
		// Null and "" both mean no name, and then nothing is indexed.
		m_bHasName = name && *name;
		m_Name = m_bHasName ? name : "";
		if (m_bHasName && m_pManager)
			m_pManager->IndexName(m_Name, this);
		// An element that has no id yet updates its name and index but sends no message.
		if (m_iId == kInvalidNetworkId)
			return;
		Packet packet(SERVER_ELEMENT_NAME_CHANGED);
		CBinaryWriter writer(&packet);
		WriteElementHead(writer, m_iId);
		writer.WriteString(m_Name);
		SendToHolders(&packet);
	}

	bool CNetObject::SetData(const char* key, const CArgument* pValue, bool sync)
	{
		CDataChange change;
		// This follows the same order as CNetMachine::SetData: clone, encode and send, then apply,
		// with the value sent as message SERVER_ELEMENT_DATA.
		if (!change.Prepare(pValue))
			return false;
		if (sync)
		{
			Packet packet(SERVER_ELEMENT_DATA);
			CBinaryWriter writer(&packet);
			WriteDataHead(writer, m_iId, key, change.GetType());
			// A value that cannot be encoded would leave the clients with something else.
			if (!change.WriteValue(&packet))
				return false;
			SendToHolders(&packet);
		}
		change.Apply(*m_pData, key);
		return true;
	}

	bool CNetObject::RemoveData(const char* key)
	{
		// Removing an absent key sends nothing. A present key goes out as an entry of type nil.
		if (!m_pData->Remove(key))
			return false;
		Packet packet(SERVER_ELEMENT_DATA);
		CBinaryWriter writer(&packet);
		WriteDataHead(writer, m_iId, key, ARGUMENT_NIL);
		SendToHolders(&packet);
		return true;
	}

	void CNetObject::ClearData()
	{
		m_pData->Clear();
		Packet packet(SERVER_ELEMENT_DATA_CLEARED);
		CBinaryWriter writer(&packet);
		WriteElementHead(writer, m_iId);
		SendToHolders(&packet);
	}

	bool CNetObject::GetDistanceToMachine(CNetMachine* pMachine, float& distance)
	{
		CNetObject* pPlayer = pMachine->GetPlayer();
		CVector3D own;
		CVector3D theirs;
		// This needs a non-null machine. It gives false when the machine has no player or either
		// position is unavailable, and the base GetPosition always returns false.
		if (!pPlayer || !GetPosition(own) || !pPlayer->GetPosition(theirs))
			return false;
		distance = own.GetDistance(theirs);
		return true;
	}

	void CNetObject::SetFlag(eNetObjectFlags flag, bool on)
	{
		// For example, with flags 0b0101, clearing flag 0b0100 leaves 0b0001.
		m_usFlags = static_cast<uint16_t>(on ? (m_usFlags | flag) : (m_usFlags & ~flag));
	}

	void CNetObject::SetExistsFor(int32_t index, bool exists)
	{
		// An out-of-range index is ignored.
		if (index < 0 || static_cast<size_t>(index) >= kClientCount)
			return;
		uint8_t& state = m_ClientState[static_cast<size_t>(index)];
		state = static_cast<uint8_t>(exists ? (state | CLIENTSTATE_MAY_EXIST) : (state & ~CLIENTSTATE_MAY_EXIST));
	}

	void CNetObject::ClearExistsFor()
	{
		// This sets may-exist back on for every client and leaves the created bits untouched.
		for (uint8_t& state : m_ClientState)
			state |= CLIENTSTATE_MAY_EXIST;
	}

	int32_t CNetObject::FindCreatedIndexAbove(int32_t index) const
	{
		// The scan starts just above index. For example, with created bits at 2 and 5, forgetting
		// 2 scans from 3 and finds 5.
		for (size_t next = static_cast<size_t>(index + 1); next < kClientCount; ++next)
		{
			if (m_ClientState[next] & CLIENTSTATE_CREATED)
				return static_cast<int32_t>(next);
		}
		return -1;
	}

	void CNetObject::NoteCreated(int32_t index, bool created)
	{
		if (m_pManager && HasFlag(NETOBJECT_REGISTERED))
			m_pManager->NoteCreated(this, index, created);
	}

	void CNetObject::ForgetCreatedFor(int32_t index)
	{
		if (index < 0 || static_cast<size_t>(index) >= kClientCount)
			return;
		m_ClientState[static_cast<size_t>(index)] &= static_cast<uint8_t>(~CLIENTSTATE_CREATED);
		NoteCreated(index, false);
		// The lowest index is recomputed only when the forgotten index was the lowest one.
		if (m_iLowestCreatedIndex == index)
			m_iLowestCreatedIndex = FindCreatedIndexAbove(index);
	}

	void CNetObject::MarkCreatedFor(int32_t index)
	{
		if (index < 0 || static_cast<size_t>(index) >= kClientCount)
			return;
		m_ClientState[static_cast<size_t>(index)] |= CLIENTSTATE_CREATED;
		NoteCreated(index, true);
		// -1 means no client has the element yet, so the first marked index becomes the lowest.
		if (m_iLowestCreatedIndex == -1 || index < m_iLowestCreatedIndex)
			m_iLowestCreatedIndex = index;
	}

	void CNetObject::ForgetCreatedForAll()
	{
		for (size_t index = 0; index < kClientCount; ++index)
		{
			if (m_ClientState[index] & CLIENTSTATE_CREATED)
			{
				m_ClientState[index] &= static_cast<uint8_t>(~CLIENTSTATE_CREATED);
				// The manager is told about each client whose created bit is cleared, one at a
				// time.
				NoteCreated(static_cast<int32_t>(index), false);
			}
		}
		m_iLowestCreatedIndex = -1;
	}
}
