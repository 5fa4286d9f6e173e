#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Multiplayer/NetObject.h"
#include "Network/NetSystem.h"

namespace Vantor3D
{
	class CNetMachine;
	class CNetMachines;
	class CSlotSet;
	class CStreamingIndex;
	class Packet;
	class Stream;

	namespace EventHandlers
	{
		class CEventHandlers;
		class CEventType;
	}

	// The entries of a sync message whose record the element's reader did not read exactly: the
	// first of them and how many there were. Bad input, reported by the caller as it sees fit.
	struct tMisreadSync
	{
		uint32_t m_uiCount = 0;
		int32_t m_iId = kInvalidNetworkId;
		int32_t m_iType = 0;
		long m_lRead = 0;
		long m_lLength = 0;
	};

	// Owner of every element of the server: registers them and gives them network ids,
	// destroys them and tells the clients, and for each joined client decides at a fixed
	// interval which elements exist for it (distance streaming), who syncs each element, and
	// what sync it receives. The game layer supplies the element factory.
	class CNetObjectMgr : public INetObjectResolver
	{
	public:
		// The table never grows or moves, so slot order is stable for the passes.
		static constexpr size_t kCapacity = 16384;
		// Ids are allocated from 1 up to this value before the counter starts over.
		static constexpr int32_t kHighestFreshId = 32767;

		// The streaming calls read where the elements are once for as long as one of these
		// lives, and again only after a script handler ran or the table changed. The server
		// holds one over each whole pass over its clients; each streaming call holds one of
		// its own, so a call made alone, or by a handler, reads the world as it is. While one
		// lives, elements may move only through handlers of the manager's own events.
		class CStreamingPass
		{
		public:
			explicit CStreamingPass(CNetObjectMgr& manager);
			~CStreamingPass();
			CStreamingPass(const CStreamingPass&) = delete;
			CStreamingPass& operator=(const CStreamingPass&) = delete;

		private:
			CNetObjectMgr& m_Manager;
		};

		// Any may be null: without a transport nothing is sent, without the machine table
		// elements get no ids, without the event registry no script is asked (its events
		// "OnElementStreamIn", "OnElementStreamOut" and "OnElementDestroy" are declared there).
		CNetObjectMgr(CNetSystem* pNet, CNetMachines* pMachines, EventHandlers::CEventHandlers* pEvents = nullptr);
		virtual ~CNetObjectMgr();
		CNetObjectMgr(const CNetObjectMgr&) = delete;
		CNetObjectMgr& operator=(const CNetObjectMgr&) = delete;

		// A new unregistered element of the given type code, or null for an unknown code.
		virtual Strong<CNetObject> Create(int32_t type) = 0;

		// Puts the element in the table and gives it an id; false when the table is full or
		// the element was destroyed before.
		bool RegisterNetObject(CNetObject* pElement);
		// Destroys the element: clients are told, children go first, the id is cleared and the
		// table lets go of it. False when refused or already under way. notifyHost matters
		// only to a client-side manager.
		bool DestroyObject(CNetObject* pElement, bool notifyHost, bool force);

		// The two halves of a client's streaming pass: create what came into range (only
		// elements whose type includes typeFilter; 0 takes all), remove what went out of it.
		void CreateObjectsAsNeeded(CNetMachine* pClient, int32_t typeFilter);
		void DeleteFarAwayStuff(CNetMachine* pClient);
		// Creates one element for one client at once, if the stream-in test lets it.
		void SendCreatePacket(CNetMachine* pClient, CNetObject* pElement);
		// Creates a player being spawned for the client about to take it, so the client knows
		// the element before it is told the element is its own. Until then the client has no
		// player and so no dimension: here alone it is judged in the player's dimension, as it
		// will be; the rest of the stream-in test holds as for any create.
		void SendSpawnedPlayerCreatePacket(CNetMachine* pClient, CNetObject* pPlayer);
		// The client made the element itself: it counts as created for the client, which is
		// sent no create message for it.
		void MarkCreatedBy(CNetMachine* pClient, CNetObject* pElement);
		// Every syncer-less element that wants one is taken over by the lowest-index client
		// that has it.
		void RepairSyncers();
		// Message 4 with the sync of everything the client has and does not sync itself;
		// nothing when there is none.
		void SendSync(CNetMachine* pClient, ePacketPriority priority, ePacketFlags flags);

		// A client is leaving: it syncs nothing any more, its state byte on every element
		// returns to the may-exist bit alone, and transient elements only it had are destroyed.
		void ForgetMachine(CNetMachine* pClient);

		// Client messages. Message 4: false when the message was malformed and its processing
		// stopped early (the sender then gets no replay answer); misread tells of records that
		// were not read exactly.
		bool HandleSync(CNetMachine* pSender, Stream* pStream, tMisreadSync& misread);
		// Message 12: the client has removed these elements (only those it was given count).
		void HandleElementsRemoved(CNetMachine* pClient, Stream* pStream);
		// Message 31: the client asks to sync an element it has.
		void HandleSyncerRequest(CNetMachine* pClient, Stream* pStream);

		// To every joined client that has the element (the console never); false when there
		// is no machine table or the element has no id.
		bool SendObjectRelatedPacket(Packet* pPacket, CNetObject* pElement);
		// To every client but the excluded one and the console, joined or not.
		bool SendPacketExcluding(Packet* pPacket, CNetMachine* pExcluded);
		// The transport's broadcast to every connected peer.
		bool SendEveryonePacket(Packet* pPacket);

		// The registered element with that id; null for a negative or unknown id.
		CNetObject* FindNetObject(int32_t networkId) override;
		// The element the name index maps the name to, or null.
		CNetObject* FindByName(std::string_view name) const;
		// The element in a table slot (null for a free slot or beyond the table).
		CNetObject* GetAt(size_t slot) const { return slot < kCapacity ? m_pSlots[slot].Get() : nullptr; }
		size_t GetCount() const { return m_uiCount; }

		CNetSystem* GetNetSystem() const { return m_pNet; }
		CNetMachines* GetMachines() const { return m_pMachines; }

		// The distances new elements get (the kinds with their own settings apply those).
		float GetDefaultStreamInDistance() const { return m_fStreamInDistance; }
		float GetDefaultStreamOutDistance() const { return m_fStreamOutDistance; }
		void SetDefaultStreamDistances(float in, float out);

		// A client's dimension for streaming: its player's (or the player's parent's), -1
		// without a player.
		static int32_t GetMachineDimension(CNetMachine* pClient);

	protected:
		// Messages owned by the manager go reliably on channel 0 at low priority.
		static constexpr ePacketPriority kPriority = PACKETPRIORITY_LOW;
		static constexpr ePacketFlags kFlags = PACKETFLAG_RELIABLE;

	private:
		friend class CNetObject;

		// What the streaming tests need of a client: its dimension and its player's place.
		struct tClientView
		{
			int32_t m_iDimension;
			std::optional<CVector3D> m_Place;
		};

		// Declares (or finds) one of the manager's cancellable events, bound to its element.
		static EventHandlers::CEventType* DeclareEvent(EventHandlers::CEventHandlers* pEvents, const char* name,
			const char* description, int32_t arguments);
		// Triggers a cancellable event with the element (and the client, when given); true
		// when a handler prevented the default. False without the event.
		bool IsPrevented(EventHandlers::CEventType* pType, CNetObject* pElement, CNetMachine* pClient);

		static tClientView ViewOf(CNetMachine* pClient);
		// Reads the world into the streaming index unless it is current; returns the index's
		// generation, which changes whenever it is read again.
		uint32_t EnsureIndex();
		// Scripts ran or the table changed: the index is read again before its next use.
		void InvalidateIndex() { m_bIndexCurrent = false; }
		// The slots the client has, or null when it has none (or is outside the table).
		const CSlotSet* GetCreatedSlots(int32_t index) const;
		// Keeps the client's created slots in step with the element's created bit.
		void NoteCreated(const CNetObject* pElement, int32_t index, bool created);
		// The slots not created for the client whose elements of the kind typeFilter may stream
		// in for it.
		void FindCandidates(int32_t index, int32_t typeFilter, const tClientView& view, CSlotSet& candidates);

		// Whether the element may be created for the client now (distance, dimension,
		// existence, and the stream-in event), the client being in clientDimension at
		// distance from the element (none when either has no position).
		bool StreamInTest(CNetObject* pElement, CNetMachine* pClient, int32_t clientDimension,
			std::optional<float> distance);
		// The create of one element for one client at once, the client being in clientDimension.
		void CreateAtOnce(CNetMachine* pClient, CNetObject* pElement, int32_t clientDimension);
		// Whether an element the client has must go (the stream-out event not yet asked).
		bool MustStreamOut(CNetObject* pElement, CNetMachine* pClient, int32_t clientDimension,
			std::optional<float> distance);
		// The stream-out event: false when a handler kept the element or destroyed it.
		bool StreamOutAllowed(CNetObject* pElement, CNetMachine* pClient);
		// Appends one entry (length, identifier, records) to a message; false, with nothing
		// appended, when the element's records cannot be written or do not fit an entry.
		bool WriteEntry(Packet* pPacket, CNetObject* pElement, bool create);
		void AssignId(CNetObject* pElement);
		void ResolveParents(CNetObject* pElement);
		void ReleaseSlot(size_t slot);
		// Name index upkeep for CNetObject::SetName.
		void IndexName(const std::string& name, CNetObject* pElement);
		void UnindexName(const std::string& name, CNetObject* pElement);
		void UnindexId(CNetObject* pElement);

		CNetSystem* m_pNet;
		CNetMachines* m_pMachines;
		EventHandlers::CEventHandlers* m_pEvents;
		EventHandlers::CEventType* m_pStreamInEvent = nullptr;
		EventHandlers::CEventType* m_pStreamOutEvent = nullptr;
		EventHandlers::CEventType* m_pDestroyEvent = nullptr;
		std::unique_ptr<Strong<CNetObject>[]> m_pSlots;
		size_t m_uiCount = 0;
		// Every slot below this one is used, so registration need not scan from 0.
		size_t m_uiFirstFree = 0;
		std::unordered_map<int32_t, CNetObject*> m_Ids;
		std::unordered_map<std::string, CNetObject*> m_Names;
		int32_t m_iNextId = 0;
		// Registered elements still waiting for their parent to register; while there are
		// none, registering needs no walk of the table.
		size_t m_uiWaitingChildren = 0;
		float m_fStreamInDistance = kDefaultStreamInDistance;
		float m_fStreamOutDistance = kDefaultStreamOutDistance;
		// Made at the first streaming call, so a manager that never streams carries none of it.
		std::unique_ptr<CStreamingIndex> m_pIndex;
		bool m_bIndexCurrent = false;
		uint32_t m_uiIndexGeneration = 0;
		uint32_t m_uiPassDepth = 0;
		// Handlers of the manager's events running now, one inside another.
		uint32_t m_uiHandlerDepth = 0;
		// Per client index, the slots of the elements created for it: what its removal and
		// sync passes walk. Made at the client's first create.
		std::array<std::unique_ptr<CSlotSet>, CNetObject::kClientCount> m_CreatedSlots;
	};
}
