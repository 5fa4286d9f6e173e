// The streaming pass against a literal reading of its rules — every slot of the table, for
// every client, measured through GetDistanceToMachine — over many rounds of random moves and
// changes: the same creates and removals per client in the same order, the same syncers.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "ReplicationTestSupport.h"

using namespace ReplicationTest;

namespace
{
	// Ten client slots. RunRounds fills every one, so the lookups here by index, such as the
	// player pick in Move, find a machine in each slot.
	constexpr int32_t kClients = 10;
	// Shake removes an element only while more than this many are held and adds one only while
	// fewer than the maximum are held. RunRounds starts at (40 + 150) / 2 = 95, and that count
	// includes the ten players.
	constexpr size_t kMinimumElements = 40;
	constexpr size_t kMaximumElements = 150;
	// The table fills from its first free slot, so no element ever stands beyond this one.
	constexpr size_t kSlotsInUse = kMaximumElements;
	// Used both as coordinates and as stream distances. Every comparison with NaN is false, so a
	// NaN distance passes neither the stream-in nor the stream-out test.
	constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
	constexpr float kInfinity = std::numeric_limits<float>::infinity();
	// Elements stand within this of the origin on both axes, mostly.
	constexpr float kRange = 200.0f;

	// Stream-in and stream-out distances an element may be given: the defaults, bands of
	// every width, distances that hold any place, and values no distance passes.
	const std::pair<float, float> kDistances[] = {{100.0f, 200.0f}, {50.0f, 50.0f}, {30.0f, 250.0f}, {0.0f, 0.0f},
		{1e30f, 1e30f}, {kInfinity, kInfinity}, {kNaN, kNaN}, {0.25f, 0.5f}, {700.0f, 900.0f}, {-5.0f, 10.0f},
		{128.0f, 128.0f}};

	// The mutable state of the pass, per element: for which clients it is created, who syncs
	// it and whether that was forced.
	struct tElementState
	{
		// One flag per client, indexed by the client's slot index.
		std::array<bool, kClients> m_Created{};
		// -1 means no client syncs the element.
		int32_t m_iSyncer = -1;
		// A copy of the NETOBJECT_FORCED_SYNCER flag. The literal pass clears it whenever it
		// changes the syncer.
		bool m_bForced = false;

		// The defaulted equality lets RunRounds compare the real pass's state with the expected
		// state in one assertion per element.
		bool operator==(const tElementState&) const = default;
	};

	// The rules walked as they are written, on a copy of the pass's state; what each client
	// would be sent goes into a transcript per client.
	class CLiteralPass
	{
	public:
		// Snapshots every occupied slot before anything runs. It must be built after Shake and
		// before the real pass, because the real pass rewrites the same live flags that StateOf
		// reads.
		CLiteralPass(CNetObjectMgr& manager, CNetMachines& machines) : m_Manager(manager), m_Machines(machines)
		{
			for (size_t slot = 0; slot < kSlotsInUse; ++slot)
			{
				if (CNetObject* pElement = manager.GetAt(slot))
					m_States[pElement] = StateOf(pElement);
			}
		}

		// Reads the live element. It is used once for the snapshot and again afterwards to check
		// what the real pass left behind.
		static tElementState StateOf(CNetObject* pElement)
		{
			tElementState state;
			for (int32_t index = 0; index < kClients; ++index)
				state.m_Created[static_cast<size_t>(index)] = pElement->IsCreatedFor(index);
			state.m_iSyncer = pElement->GetSyncerId();
			state.m_bForced = pElement->HasFlag(NETOBJECT_FORCED_SYNCER);
			return state;
		}

		// As the game server's main loop runs it.
		void Run()
		{
			// Clients are visited in index order, and absent or unjoined ones are skipped. Each
			// gets vehicles first, then the second type filter, then removals. The syncer repair
			// runs once, after every client. The order matters: an unclaimed element goes to the
			// first client that creates it.
			for (int32_t index = 0; index < kClients; ++index)
			{
				CNetMachine* pClient = m_Machines.Get(index);
				if (!pClient || !pClient->IsJoined())
					continue;
				Create(pClient, ELEMENT_VEHICLE);
				// Repeats the joined check that the real loop in RunRounds makes between its two
				// create calls.
				if (pClient->IsJoined())
					Create(pClient, ELEMENT_ELEMENT);
				Delete(pClient);
			}
			RepairSyncers();
		}

		const std::map<CNetObject*, tElementState>& States() const { return m_States; }
		const std::map<int32_t, std::vector<std::string>>& Transcripts() const { return m_Transcripts; }

	private:
		// A client without a player gets -1. Such a client shares a dimension only with elements
		// whose effective dimension is also -1, or with elements on all dimensions.
		static int32_t DimensionOf(CNetMachine* pClient)
		{
			CNetObject* pPlayer = pClient->GetPlayer();
			return pPlayer ? pPlayer->GetEffectiveDimension() : -1;
		}

		// Reads the syncer from the copied state, not from the element, because earlier steps of
		// this walk may already have changed it.
		bool IsSpared(CNetObject* pElement, CNetMachine* pClient)
		{
			return pElement->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) &&
				m_States[pElement].m_iSyncer == pClient->GetIndex();
		}

		bool InSameDimension(CNetObject* pElement, CNetMachine* pClient)
		{
			return pElement->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) ||
				DimensionOf(pClient) == pElement->GetEffectiveDimension();
		}

		// The element must be in the client's dimension, be networked, and be allowed for this
		// client. After that, a spared element or one without distance streaming is created at any
		// distance. Any other element needs a distance strictly below stream-in. With stream-in
		// 100, a distance of exactly 100 creates nothing, and the {0, 0} and {-5, 10} bands never
		// create by distance.
		bool StreamInTest(CNetObject* pElement, CNetMachine* pClient)
		{
			if (!InSameDimension(pElement, pClient) || !pElement->HasFlag(NETOBJECT_NETWORKED) ||
				!pElement->CanExistForMachine(pClient))
				return false;
			if (IsSpared(pElement, pClient) || !pElement->HasFlag(NETOBJECT_DISTANCE_STREAMING))
				return true;
			float distance;
			return pElement->GetDistanceToMachine(pClient, distance) && distance < pElement->GetStreamInDistance();
		}

		// The mirror of StreamInTest, with the result flipped. When no distance can be measured,
		// for example an unplaced element, the element stays. Removal needs a distance strictly
		// above stream-out. So in the {50, 50} band, an element at exactly 50 is neither created
		// nor removed, and between the two distances the current state is kept.
		bool MustStreamOut(CNetObject* pElement, CNetMachine* pClient)
		{
			if (!InSameDimension(pElement, pClient) || !pElement->HasFlag(NETOBJECT_NETWORKED) ||
				!pElement->CanExistForMachine(pClient))
				return true;
			float distance;
			if (IsSpared(pElement, pClient) || !pElement->HasFlag(NETOBJECT_DISTANCE_STREAMING) ||
				!pElement->GetDistanceToMachine(pClient, distance))
				return false;
			return distance > pElement->GetStreamOutDistance();
		}

		// Message 13 to every joined client that has the element.
		void ChangeSyncer(CNetObject* pElement, int32_t syncer)
		{
			// Writes only to the copy. The syncer line goes to each joined client that holds the
			// element at this moment. The callers use this order: Create calls it before marking
			// its own client, and Delete calls it after unmarking. So the client gaining or losing
			// the element gets no syncer line for it.
			tElementState& state = m_States[pElement];
			state.m_iSyncer = syncer;
			state.m_bForced = false;
			for (int32_t index = 0; index < kClients; ++index)
			{
				CNetMachine* pHolder = m_Machines.Get(index);
				if (pHolder && pHolder->IsJoined() && state.m_Created[static_cast<size_t>(index)])
				{
					m_Transcripts[index].push_back(
						"syncer " + std::to_string(pElement->GetNetworkId()) + " " + std::to_string(syncer));
				}
			}
		}

		// A client without element streaming gets nothing here. Slots are walked in order, and all
		// ids created in one call share a single "create" line, which is written only when at
		// least one id is listed.
		void Create(CNetMachine* pClient, int32_t typeFilter)
		{
			if (!pClient->IsElementStreaming())
				return;
			size_t index = static_cast<size_t>(pClient->GetIndex());
			std::string created;
			for (size_t slot = 0; slot < kSlotsInUse; ++slot)
			{
				CNetObject* pElement = m_Manager.GetAt(slot);
				if (!pElement || m_States[pElement].m_Created[index] || !pElement->IsType(typeFilter) ||
					!StreamInTest(pElement, pClient))
					continue;
				// Only an element with no syncer that is not forced is claimed, and only by the
				// first client that creates it in this walk.
				if (m_States[pElement].m_iSyncer == -1 && !m_States[pElement].m_bForced)
					ChangeSyncer(pElement, pClient->GetIndex());
				m_States[pElement].m_Created[index] = true;
				created += " " + std::to_string(pElement->GetNetworkId());
			}
			if (!created.empty())
				m_Transcripts[pClient->GetIndex()].push_back("create" + created);
		}

		// Unlike Create, Delete does not check element streaming, so removals still happen for a
		// client that has it switched off.
		void Delete(CNetMachine* pClient)
		{
			size_t index = static_cast<size_t>(pClient->GetIndex());
			std::string removed;
			for (size_t slot = 0; slot < kSlotsInUse; ++slot)
			{
				CNetObject* pElement = m_Manager.GetAt(slot);
				if (!pElement || !m_States[pElement].m_Created[index] || !MustStreamOut(pElement, pClient))
					continue;
				// The flag is cleared first, so this client is left out of the syncer-change line
				// for the element it just lost.
				m_States[pElement].m_Created[index] = false;
				if (m_States[pElement].m_iSyncer == pClient->GetIndex())
					ChangeSyncer(pElement, -1);
				removed += " " + std::to_string(pElement->GetNetworkId());
			}
			if (!removed.empty())
				m_Transcripts[pClient->GetIndex()].push_back("remove" + removed);
		}

		// Only elements flagged to find a syncer, with none and not forced, are given one. The new
		// syncer is the lowest-indexed client that has the element created, provided a machine
		// sits in that slot.
		void RepairSyncers()
		{
			for (size_t slot = 0; slot < kSlotsInUse; ++slot)
			{
				CNetObject* pElement = m_Manager.GetAt(slot);
				if (!pElement)
					continue;
				const tElementState& state = m_States[pElement];
				if (!pElement->HasFlag(NETOBJECT_FIND_SYNCER) || state.m_iSyncer != -1 || state.m_bForced)
					continue;
				auto lowest = std::find(state.m_Created.begin(), state.m_Created.end(), true);
				if (lowest != state.m_Created.end() &&
					m_Machines.Get(static_cast<int32_t>(lowest - state.m_Created.begin())))
					ChangeSyncer(pElement, static_cast<int32_t>(lowest - state.m_Created.begin()));
			}
		}

		CNetObjectMgr& m_Manager;
		CNetMachines& m_Machines;
		std::map<CNetObject*, tElementState> m_States;
		std::map<int32_t, std::vector<std::string>> m_Transcripts;
	};

	// Parameterised by a seed, so each instantiation replays the same random rounds and a failure
	// can be repeated.
	class StreamingPassTest : public CReplicationTest, public ::testing::WithParamInterface<uint32_t>
	{
	protected:
		std::mt19937 m_Random{GetParam()};
		// Held, so that an element destroyed with its parent can still be looked at.
		std::vector<Strong<CTestElement>> m_Elements;

		bool Chance(double probability) { return std::bernoulli_distribution(probability)(m_Random); }
		// count must be above zero, since count - 1 would wrap. m_Elements never drops below 40,
		// so the picks from it are valid.
		size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(m_Random); }
		float Coordinate(float range) { return std::uniform_real_distribution<float>(-range, range)(m_Random); }

		// x and y fall within ±200 and z within ±20. The type is one of three, and about 15% of
		// elements get no distance streaming.
		CTestElement* AddRandomElement()
		{
			static const int32_t kTypes[] = {ELEMENT_OBJECT, ELEMENT_VEHICLE, ELEMENT_PLAYER};
			CTestElement* pElement =
				AddElement({Coordinate(kRange), Coordinate(kRange), Coordinate(20.0f)}, kTypes[Pick(std::size(kTypes))]);
			pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, !Chance(0.15));
			m_Elements.push_back(pElement);
			return pElement;
		}

		// Somewhere random, on whole units, or exactly one of its distances away from a player.
		void Move(CTestElement* pElement)
		{
			CNetObject* pPlayer = m_Machines.Get(static_cast<int32_t>(Pick(kClients)))->GetPlayer();
			CVector3D near;
			// Six cases. Case 0 puts the element on whole units at z 0. Cases 1 and 2 put it
			// exactly one stream distance from a player along y or x, to test the strict
			// comparisons. Those fall through to case 3 when there is no player or the player has
			// no position. Case 4 nudges x by up to ±120. The last case gives it a NaN or infinite
			// coordinate.
			switch (Pick(6))
			{
				case 0:
					pElement->m_Position = {std::round(Coordinate(kRange)), std::round(Coordinate(kRange)), 0.0f};
					break;
				case 1:
				case 2:
					if (pPlayer && pPlayer->GetPosition(near))
					{
						float distance = Chance(0.5) ? pElement->GetStreamInDistance() : pElement->GetStreamOutDistance();
						pElement->m_Position =
							Chance(0.5) ? near + CVector3D(0.0f, distance, 0.0f) : near + CVector3D(distance, 0.0f, 0.0f);
						break;
					}
					[[fallthrough]];
				case 3: pElement->m_Position = {Coordinate(kRange), Coordinate(kRange), Coordinate(20.0f)}; break;
				case 4: pElement->m_Position.x += Coordinate(120.0f); break;
				default:
					pElement->m_Position = Chance(0.5) ? CVector3D(kNaN, 0.0f, 0.0f) : CVector3D(0.0f, kInfinity, 0.0f);
			}
		}

		void Change(CTestElement* pElement)
		{
			static const eNetObjectFlags kFlags[] = {NETOBJECT_DISTANCE_STREAMING, NETOBJECT_ALWAYS_EXIST_FOR_SYNCER,
				NETOBJECT_ON_ALL_DIMENSIONS, NETOBJECT_NETWORKED, NETOBJECT_DEFAULT_EXISTANCE, NETOBJECT_FIND_SYNCER};
			// Eight cases: toggle one of six flags; set or clear existence for one client; clear
			// existence for all; pick a dimension from 0 to 2; pick a distance pair; set a parent
			// from the held elements or none; toggle placement; or set the syncer to a random
			// client, passing true as the second argument three times in ten.
			switch (Pick(8))
			{
				case 0:
				{
					eNetObjectFlags flag = kFlags[Pick(std::size(kFlags))];
					pElement->SetFlag(flag, !pElement->HasFlag(flag));
					break;
				}
				case 1: pElement->SetExistsFor(static_cast<int32_t>(Pick(kClients)), Chance(0.5)); break;
				case 2: pElement->ClearExistsFor(); break;
				case 3: pElement->SetDimension(static_cast<int32_t>(Pick(3))); break;
				case 4:
				{
					auto [in, out] = kDistances[Pick(std::size(kDistances))];
					pElement->SetStreamInDistance(in);
					pElement->SetStreamOutDistance(out);
					break;
				}
				case 5: pElement->SetParent(Chance(0.5) ? m_Elements[Pick(m_Elements.size())] : nullptr); break;
				case 6: pElement->m_bPlaced = !pElement->m_bPlaced; break;
				default: pElement->SetSyncer(m_Machines.Get(static_cast<int32_t>(Pick(kClients))), Chance(0.3));
			}
		}

		void ChangeClient(CNetMachine* pClient)
		{
			// Toggles joined, toggles element streaming, or gives the client any held element as
			// its player. One time in five it gets none, and nothing stops two clients sharing one
			// player.
			switch (Pick(3))
			{
				case 0: pClient->SetJoined(!pClient->IsJoined()); break;
				case 1: pClient->SetElementStreaming(!pClient->IsElementStreaming()); break;
				default:
				{
					// Another player, or none.
					CTestElement* pPlayer = m_Elements[Pick(m_Elements.size())];
					pClient->SetPlayer(Chance(0.8) ? pPlayer : nullptr);
				}
			}
		}

		// The order is moves and changes per element, then client changes, then at most one
		// destruction and at most one addition.
		void Shake()
		{
			for (CTestElement* pElement : m_Elements)
			{
				if (Chance(0.3))
					Move(pElement);
				if (Chance(0.1))
					Change(pElement);
			}
			for (int32_t index = 0; index < kClients; ++index)
			{
				if (Chance(0.1))
					ChangeClient(m_Machines.Get(index));
			}
			if (m_Elements.size() > kMinimumElements && Chance(0.3))
			{
				// Its children go with it.
				m_Manager.DestroyObject(m_Elements[Pick(m_Elements.size())], true, false);
				// Drops every held element that is no longer registered, including children
				// destroyed with their parent. Until this line, the strong references keep them
				// alive.
				std::erase_if(m_Elements, [](const Strong<CTestElement>& p) { return !p->HasFlag(NETOBJECT_REGISTERED); });
			}
			if (m_Elements.size() < kMaximumElements && Chance(0.3))
				AddRandomElement();
		}

		// What each client was sent of creates, removals and syncer changes, in order.
		std::map<int32_t, std::vector<std::string>> Transcripts() const
		{
			// Rebuilds the real pass's messages into the same line format as CLiteralPass. Other
			// message ids are skipped, and broadcasts never appear because SentTo matches the
			// client's own peer.
			std::map<int32_t, std::vector<std::string>> transcripts;
			for (int32_t index = 0; index < kClients; ++index)
			{
				for (const tSentMessage& sent : SentTo(index))
				{
					std::ostringstream line;
					if (sent.m_uiId == SERVER_CREATE_ELEMENTS || sent.m_uiId == SERVER_DELETE_ELEMENTS)
					{
						line << (sent.m_uiId == SERVER_CREATE_ELEMENTS ? "create" : "remove");
						for (int32_t id : ElementIds(sent.m_Payload, sent.m_uiId == SERVER_CREATE_ELEMENTS))
							line << ' ' << id;
					}
					else if (sent.m_uiId == SERVER_SYNCER_CHANGED)
					{
						// One element: its id, then the syncer's index.
						int32_t syncer;
						// Offset 6 skips the uint16 count (2 bytes) and the single int32 id (4
						// bytes). The syncer's index comes right after.
						memcpy(&syncer, sent.m_Payload.data() + 6, sizeof(syncer));
						line << "syncer " << ElementIds(sent.m_Payload, false).at(0) << ' ' << syncer;
					}
					else
						continue;
					transcripts[index].push_back(line.str());
				}
			}
			return transcripts;
		}

		void RunRounds(int rounds)
		{
			// Each client gets its own random element as its player before the table is filled to
			// 95.
			for (int32_t index = 0; index < kClients; ++index)
				AddClient(index)->SetPlayer(AddRandomElement());
			while (m_Elements.size() < (kMinimumElements + kMaximumElements) / 2)
				AddRandomElement();
			for (int round = 0; round < rounds; ++round)
			{
				Shake();
				CLiteralPass expected(m_Manager, m_Machines);
				expected.Run();
				// Clears the recordings, so only messages from this round's real pass are
				// compared.
				Forget();
				// Half the rounds as the server runs them, in one pass; the others call by call.
				std::optional<CNetObjectMgr::CStreamingPass> pass;
				if (Chance(0.5))
					pass.emplace(m_Manager);
				for (int32_t index = 0; index < kClients; ++index)
				{
					CNetMachine* pClient = m_Machines.Get(index);
					// No null check is needed here, because RunRounds placed a machine in every
					// slot.
					if (!pClient->IsJoined())
						continue;
					m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_VEHICLE);
					if (pClient->IsJoined())
						m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_ELEMENT);
					m_Manager.DeleteFarAwayStuff(pClient);
				}
				m_Manager.RepairSyncers();
				// Ends the pass, if one was made, only after RepairSyncers has run.
				pass.reset();

				ASSERT_EQ(Transcripts(), expected.Transcripts()) << "round " << round;
				for (const auto& [pElement, state] : expected.States())
				{
					ASSERT_EQ(CLiteralPass::StateOf(pElement), state)
						<< "element " << pElement->GetNetworkId() << ", round " << round;
					auto lowest = std::find(state.m_Created.begin(), state.m_Created.end(), true);
					// The element's cached lowest created index must equal the first set flag in
					// the expected state, or -1 when none is set.
					ASSERT_EQ(pElement->GetLowestCreatedIndex(),
						lowest == state.m_Created.end() ? -1 : static_cast<int32_t>(lowest - state.m_Created.begin()));
				}
			}
		}
	};
}

TEST_P(StreamingPassTest, MatchesTheRulesWalkedSlotBySlotOverManyRandomRounds)
{
	RunRounds(500);
}

// Three seeds of 500 rounds each.
INSTANTIATE_TEST_SUITE_P(Seeds, StreamingPassTest, ::testing::Values(1u, 2u, 3u));
