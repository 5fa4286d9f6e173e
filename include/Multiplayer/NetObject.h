#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Argument.h"
#include "Engine/Mathematics/Vector.h"
#include "Engine/NetObjectBase.h"
#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CNetMachine;
	class CNetObjectMgr;
	class Packet;
	class Stream;

	// Element type codes. Each kind has a bit of its own and carries the bits of all its
	// ancestors, so an element is of kind K exactly when (K & ~type) == 0.
	constexpr int32_t ELEMENT_ELEMENT = 0;
	constexpr int32_t ELEMENT_TRANSFORMABLE = 2;
	constexpr int32_t ELEMENT_ENTITY = 6;
	constexpr int32_t ELEMENT_PHYSICAL = 14;
	constexpr int32_t ELEMENT_PED = 30;
	constexpr int32_t ELEMENT_PLAYER = 94;
	constexpr int32_t ELEMENT_VEHICLE = 142;
	constexpr int32_t ELEMENT_BLIP = 258;
	constexpr int32_t ELEMENT_OBJECT = 526;
	constexpr int32_t ELEMENT_BUILDING = 1030;
	constexpr int32_t ELEMENT_TRAIN = 2190;
	constexpr int32_t ELEMENT_PICKUP = 4098;
	// Scripts have no define for markers; getMarkers uses the code directly.
	constexpr int32_t ELEMENT_MARKER = 8194;

	// True when an element of the given type code is of the kind (0 matches every element).
	constexpr bool IsElementType(int32_t type, int32_t kind)
	{
		return (kind & ~type) == 0;
	}

	// Replication flags of an element; scripts see them by these names through NetObjectFlags.
	enum eNetObjectFlags : uint16_t
	{
		NETOBJECT_REGISTERED = 1 << 0,              // in the manager's table (read-only)
		NETOBJECT_DELETING = 1 << 1,                // destruction has begun (read-only)
		NETOBJECT_ON_ALL_DIMENSIONS = 1 << 2,       // exists for clients in every dimension
		NETOBJECT_FORCED_SYNCER = 1 << 3,           // automatic syncer changes are ignored
		NETOBJECT_FIND_SYNCER = 1 << 4,             // the streaming pass gives it a syncer
		NETOBJECT_SEND_SYNC = 1 << 5,               // its sync record goes to clients
		NETOBJECT_DISTANCE_STREAMING = 1 << 6,      // created and removed by distance
		NETOBJECT_ALWAYS_EXIST_FOR_SYNCER = 1 << 7, // the distance rule spares its syncer
		NETOBJECT_DEFAULT_EXISTANCE = 1 << 8,       // master switch: off, it exists for nobody
		NETOBJECT_TRANSIENT = 1 << 9,               // destroyed once created for no client
		NETOBJECT_ONLY_SYNC_IF_DETACHED = 1 << 10,  // no sync while it has a parent
		NETOBJECT_NETWORKED = 1 << 11,              // replicated at all
	};

	// findSyncer, sendSync, defaultExistance and networked; each kind adjusts it.
	constexpr uint16_t kDefaultNetObjectFlags = 0x0930;

	// Bits of an element's state byte for one client.
	enum eClientState : uint8_t
	{
		CLIENTSTATE_CREATED = 1 << 0,   // the client was sent the element and not told to delete it
		CLIENTSTATE_MAY_EXIST = 1 << 2, // the element may exist for the client
	};

	// Distances that new elements stream in and out at, unless the server configures others.
	constexpr float kDefaultStreamInDistance = 100.0f;
	constexpr float kDefaultStreamOutDistance = 200.0f;

	// One replicated element of the shared world. What every kind has: id, type, syncer,
	// dimension, parent and children, name, data, per-client state and streaming distances.
	// The kinds (players, vehicles, ...) derive from it and add their records.
	class CNetObject : public CNetObjectBase
	{
	public:
		// A parent holds at most this many children.
		static constexpr size_t kMaximumChildren = 8;
		static constexpr size_t kClientCount = 256;

		// pManager may be null (nothing is sent then, and the element cannot be registered).
		CNetObject(CNetObjectMgr* pManager, int32_t type);
		~CNetObject() override;

		int32_t GetNetworkId() const override { return m_iId; }

		// Virtual operations of every element, in this order. CreateArgument comes from
		// CNetObjectBase: a net-object value holding the element and its current id.

		// False when unchanged, or when the new parent already holds kMaximumChildren (the
		// element then stays without a parent and nothing is sent). Otherwise message 15.
		virtual bool SetParent(CNetObject* pParent);
		// Detaches from the parent, destroys the children (forced), drops the name.
		virtual void Remove();
		// The create record: the head below, followed by the kind's fields.
		virtual bool ReadCreatePacket(Stream* pStream);
		// The sync record; the base part is empty and only stamps the last sync time.
		virtual bool ReadSyncPacket(Stream* pStream);
		virtual bool WriteCreatePacket(Stream* pStream);
		virtual bool WriteSyncPacket(Stream* pStream);
		virtual bool CanBeDeleted();
		// Whether the element sends sync at all.
		virtual bool CanSendSync();
		// Whether this client gets the element's sync: never its own syncer, never without one.
		virtual bool CanSendSync(CNetMachine* pMachine);
		virtual bool CanBeSyncer(CNetMachine* pMachine);
		virtual bool CanExistForMachine(CNetMachine* pMachine);
		// Elements without a position report false.
		virtual bool SetPosition(const CVector3D& position);
		virtual bool GetPosition(CVector3D& position);
		virtual bool SetRotation(const CVector3D& rotation);
		virtual bool GetRotation(CVector3D& rotation);
		// Called once the manager has registered the element.
		virtual void OnCreated();

		// Identifier heading every create and sync entry: int32 type, int32 id.
		bool WriteIdentifier(Stream* pStream) const;

		// Changes the syncer (message 13 when it changes); forcedSyncer follows forced.
		void SetSyncer(CNetMachine* pMachine, bool forced);
		// The machine at that index, not forced; ignored while the syncer is forced.
		void SetSyncerId(int32_t index);
		CNetMachine* GetSyncer() const { return m_pSyncer; }
		// Whether the syncer took the element over at its own request (message 31) rather than
		// being given it by the server or a script; cleared whenever the syncer changes.
		bool IsSyncerClaimed() const { return m_bSyncerClaimed; }
		// The syncer's index, or -1.
		int32_t GetSyncerId() const;

		// Message 28 when it changes.
		void SetDimension(int32_t dimension);
		int32_t GetDimension() const { return m_iDimension; }
		// The dimension that streaming uses: the parent's when there is one.
		int32_t GetEffectiveDimension() const { return m_pParent ? m_pParent->m_iDimension : m_iDimension; }

		CNetObject* GetParent() const { return m_pParent; }
		// The child in a slot of the child array (null for a free slot or beyond it).
		CNetObject* GetChild(size_t slot) const { return slot < kMaximumChildren ? m_Children[slot] : nullptr; }
		size_t GetChildCount() const { return m_uiChildCount; }

		// Null or empty clears the name. The name index maps a name to the element that took
		// it last; message 18 when the element has an id.
		void SetName(const char* name);
		// Null when the element has no name.
		const char* GetName() const { return m_bHasName ? m_Name.c_str() : nullptr; }

		// Stores a clone under key (null or nil removes it); with sync, message 22 tells the
		// clients that have the element first. False, nothing stored or sent, when the value
		// cannot be cloned or, with sync, cannot travel.
		bool SetData(const char* key, const CArgument* pValue, bool sync);
		CArgument* GetData(const char* key) const { return m_pData->Get(key); }
		const CArgumentMap& GetDataMap() const { return *m_pData; }
		// Removes the key; when it was there, message 22 without a value.
		bool RemoveData(const char* key);
		// Removes every key; message 23.
		void ClearData();

		// Distance from the element to the client's player; false without a player or a position.
		bool GetDistanceToMachine(CNetMachine* pMachine, float& distance);

		int32_t GetType() const { return m_iType; }
		bool IsType(int32_t kind) const { return IsElementType(m_iType, kind); }
		CNetObjectMgr* GetManager() const { return m_pManager; }

		uint16_t GetFlags() const { return m_usFlags; }
		bool HasFlag(eNetObjectFlags flag) const { return (m_usFlags & flag) != 0; }
		void SetFlag(eNetObjectFlags flag, bool on);
		// The flags scripts may change (all but registered and deleting).
		static constexpr uint16_t kScriptWritableFlags =
			static_cast<uint16_t>(~(NETOBJECT_REGISTERED | NETOBJECT_DELETING));

		// Per-client state (CLIENTSTATE_* bits); an index outside the table reads 0.
		uint8_t GetClientState(int32_t index) const
		{
			return index < 0 || static_cast<size_t>(index) >= kClientCount ? 0 : m_ClientState[static_cast<size_t>(index)];
		}
		bool IsCreatedFor(int32_t index) const { return (GetClientState(index) & CLIENTSTATE_CREATED) != 0; }
		bool ExistsFor(int32_t index) const { return (GetClientState(index) & CLIENTSTATE_MAY_EXIST) != 0; }
		void SetExistsFor(int32_t index, bool exists);
		// The element may exist for every client again.
		void ClearExistsFor();
		// The lowest client index the element is created for, or -1.
		int32_t GetLowestCreatedIndex() const { return m_iLowestCreatedIndex; }

		float GetStreamInDistance() const { return m_fStreamInDistance; }
		void SetStreamInDistance(float distance) { m_fStreamInDistance = distance; }
		float GetStreamOutDistance() const { return m_fStreamOutDistance; }
		void SetStreamOutDistance(float distance) { m_fStreamOutDistance = distance; }

		// The resource that created the element; null for none.
		CBaseObject* GetResource() const { return m_pResource; }
		void SetResource(CBaseObject* pResource) { m_pResource = pResource; }

		uint32_t GetLastSyncTime() const { return m_uiLastSyncTime; }
		int32_t GetPendingParentId() const { return m_iPendingParentId; }
		size_t GetSlot() const { return m_uiSlot; }

	protected:
		// Sends a message about this element to every joined client that has it.
		void SendToHolders(Packet* pPacket);
		void StampSyncTime();

	private:
		friend class CNetObjectMgr;

		// Takes the element out of its parent's child array.
		void Detach();
		// The next higher client index after index that has the element, or -1.
		int32_t FindCreatedIndexAbove(int32_t index) const;
		// Clears the client's created bit and moves the lowest created index past it.
		void ForgetCreatedFor(int32_t index);
		void MarkCreatedFor(int32_t index);
		// The element is created for no client any more.
		void ForgetCreatedForAll();
		// Tells the manager whose table holds the element that the client's created bit changed.
		void NoteCreated(int32_t index, bool created);
		void SetPendingParentId(int32_t id);
		// The manager goes or no longer keeps the element: nothing may reach it from here on.
		void ForgetManager();

		// What the streaming and sync passes read of each element they look at comes first, in
		// as few cache lines as it fits.
		CNetObjectMgr* m_pManager;
		int32_t m_iType;
		int32_t m_iId = kInvalidNetworkId;
		uint16_t m_usFlags = kDefaultNetObjectFlags;
		int32_t m_iDimension = 0;
		CNetObject* m_pParent = nullptr;
		Weak<CNetMachine> m_pSyncer;
		float m_fStreamInDistance;
		float m_fStreamOutDistance;
		int32_t m_iLowestCreatedIndex = -1;
		std::array<uint8_t, kClientCount> m_ClientState;
		Weak<CBaseObject> m_pResource;
		size_t m_uiSlot = 0;
		int32_t m_iPendingParentId = kInvalidNetworkId;
		std::array<CNetObject*, kMaximumChildren> m_Children{};
		size_t m_uiChildCount = 0;
		bool m_bHasName = false;
		bool m_bSyncerClaimed = false;
		std::string m_Name;
		uint32_t m_uiLastSyncTime = 0;
		Strong<CArgumentMap> m_pData;
	};
}
