/*
 * Drives a load run against a server. Every bot starts its handshake, and on joining asks to be
 * spawned at its grid position. Once spawned, the bots send stamped player sync on a schedule
 * spread evenly over the interval. After a warm-up, a measured window counts the relayed entries,
 * their freshness and latency, the gaps between sync messages, the traffic and the CPU use. It
 * also samples the server's process and frame histogram when asked, and prints the lot as figures.
 * Message handling, sending and sampling all happen inside RunUntil on the calling thread, so the
 * counters need no locking.
 */
#include "BotLoad.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "BotElements.h"
#include "BotMeasure.h"
#include "BotSwarm.h"
#include "Engine/RecordStream.h"
#include "Engine/VantorStream.h"
#include "Multiplayer/NetObject.h"
#include "Network/MessageIds.h"
#include "Server/Elements/ElementRecords.h"

namespace Vantor3D
{
	namespace
	{
		using Clock = CBotSwarm::Clock;
		using std::chrono::duration_cast;
		using std::chrono::microseconds;
		using std::chrono::milliseconds;

		// Joining hundreds of bots through the handshake takes a while on a loaded machine.
		constexpr std::chrono::seconds kJoinTimeout{120};
		// Spawning is one command per bot; the server answers within a few frames.
		constexpr std::chrono::seconds kSpawnTimeout{20};
		// Long enough for two streaming passes at the default interval, so that every bot has
		// been given its neighbours before anything is counted.
		constexpr milliseconds kWarmUp{2500};
		// How often the server's memory is read during the measured window.
		constexpr milliseconds kSampleInterval{250};
		// The server's default sync interval, until its welcome says otherwise.
		constexpr uint32_t kDefaultSyncInterval = 30;

		// Where in the player record's free block the stamp goes.
		constexpr size_t kStampTimeOffset = 0;
		// The send time takes eight bytes from offset 0, the sequence four from 8 and the marker
		// four from 12, so the stamp fills the block's first sixteen bytes.
		constexpr size_t kStampSequenceOffset = 8;
		constexpr size_t kStampMarkerOffset = 12;

		// Per-bot state, indexed the same way as the swarm's bots and the grid positions.
		struct tLoadBot
		{
			// Stays -1 until SERVER_YOUR_PLAYER decodes. Both CountSpawned and SendSync treat a
			// negative id as "not spawned yet".
			int32_t m_iPlayer = -1; // the bot's player element, once spawned
			uint32_t m_uiSequence = 0;
			std::unordered_set<int32_t> m_Visible;                // player elements created for the bot
			// operator[] creates a missing sender at 0, and sequences start at 1, so the first
			// entry from any sender counts as fresh.
			std::unordered_map<int32_t, uint32_t> m_LastSequence; // per sender, the newest relayed
			// Zero means no sync message has come inside the window yet, so the first one records
			// no gap.
			uint64_t m_ulLastSyncMicroseconds = 0;                // when the last sync message came
		};

		// Filled only while m_bMeasuring is set, so warm-up traffic never reaches the report.
		struct tWindowCounters
		{
			uint64_t m_ulSyncSent = 0;
			uint64_t m_ulSyncSkipped = 0;  // sends the tool fell too far behind to make
			uint64_t m_ulEntries = 0;      // relayed player entries of the tool
			uint64_t m_ulFreshEntries = 0; // entries newer than the last one from that sender
			CDurationHistogram m_Latency;
			// Between two sync messages to one bot: the period of the server's sync passes.
			CDurationHistogram m_SyncGaps;
		};

		double Milliseconds(uint64_t microseconds)
		{
			// For example, 2500 microseconds gives 2.5.
			return static_cast<double>(microseconds) / 1000.0;
		}
	}

	// The grid is as close to square as the count allows. For example, 10 bots give ceil(sqrt(10))
	// = 4 columns in three rows, the last holding two. Asking for 8 neighbours gives a spacing of
	// 100 * sqrt(pi / 9), about 59.1. That makes the circle's area of 31416 about nine grid cells,
	// one of them the bot's own.
	CLoadGrid::CLoadGrid(size_t bots, unsigned long neighbours)
		: m_uiBots(bots), m_uiColumns(static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(bots))))),
		  // A bot sees the others inside a circle of the stream-in distance: on a grid of
		  // spacing s that circle holds about pi r^2 / s^2 points, the bot itself among them.
		  m_dSpacing(kLoadStreamInDistance * std::sqrt(std::numbers::pi / static_cast<double>(neighbours + 1)))
	{
		// Zero bots give ceil(sqrt(0)) = 0 columns, and GetPosition divides by the column count.
		if (m_uiColumns == 0)
			m_uiColumns = 1;
	}

	CVector3D CLoadGrid::GetPosition(size_t index) const
	{
		// Indices fill the grid row by row. With 4 columns, index 5 is column 1 of row 1, at (s,
		// s) for spacing s.
		return {static_cast<float>(static_cast<double>(index % m_uiColumns) * m_dSpacing),
			static_cast<float>(static_cast<double>(index / m_uiColumns) * m_dSpacing), 0.0f};
	}

	// Checks every other index by brute force, so Report's pass over all bots costs the square of
	// the bot count. Only bots strictly closer than the stream-in distance count, and indices past
	// either the grid size or present's size are ignored.
	size_t CLoadGrid::CountNeighbours(size_t index, const std::vector<bool>& present) const
	{
		CVector3D here = GetPosition(index);
		size_t count = 0;
		for (size_t other = 0; other < m_uiBots && other < present.size(); ++other)
		{
			CVector3D there = GetPosition(other);
			double dx = there.x - here.x, dy = there.y - here.y;
			if (other != index && present[other] && std::sqrt(dx * dx + dy * dy) < kLoadStreamInDistance)
				++count;
		}
		return count;
	}

	// The ped record carries the position, and the stamp rides in the player record's free block.
	// The stamp fields are copied in the machine's own byte order, the same way ReadLoadRecord
	// copies them out. A failed write returns an empty vector rather than a partial record.
	std::vector<uint8_t> WriteLoadRecord(const CVector3D& position, const tLoadStamp& stamp, int32_t game)
	{
		tPedSyncRecord ped;
		ped.m_Position = position;
		tPlayerSyncRecord player;
		memcpy(player.m_Block.data() + kStampTimeOffset, &stamp.m_ulSentMicroseconds, sizeof(uint64_t));
		memcpy(player.m_Block.data() + kStampSequenceOffset, &stamp.m_uiSequence, sizeof(uint32_t));
		memcpy(player.m_Block.data() + kStampMarkerOffset, &kLoadRecordMarker, sizeof(uint32_t));
		CUnlimitedStream stream;
		CRecordWriter writer(&stream);
		if (!ped.Write(writer, game) || !player.Write(writer) || !writer.IsOk())
			return {};
		return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetLength());
	}

	bool ReadLoadRecord(const std::vector<uint8_t>& record, int32_t game, tLoadStamp& stamp)
	{
		// stamp is written only after every check passes, so a rejected record leaves it as it
		// was.
		CMemoryStream stream(record.data(), record.size());
		CRecordReader reader(&stream);
		tPedSyncRecord ped;
		tPlayerSyncRecord player;
		// IsAtEnd rejects a record with trailing bytes, so only records of exactly this layout get
		// as far as the marker check.
		if (!ped.Read(reader, game) || !player.Read(reader) || !reader.IsAtEnd())
			return false;
		uint32_t marker;
		memcpy(&marker, player.m_Block.data() + kStampMarkerOffset, sizeof(uint32_t));
		if (marker != kLoadRecordMarker)
			return false;
		memcpy(&stamp.m_ulSentMicroseconds, player.m_Block.data() + kStampTimeOffset, sizeof(uint64_t));
		memcpy(&stamp.m_uiSequence, player.m_Block.data() + kStampSequenceOffset, sizeof(uint32_t));
		return true;
	}

	namespace
	{
		// One load run: the bots, what they have seen, and the measured window's counters.
		class CLoadRun
		{
		public:
			CLoadRun(const tSwarmOptions& options, const std::atomic<bool>& interrupted)
				: m_Options(options), m_Interrupted(interrupted), m_Swarm(options.m_Host, options.m_usPort),
				  m_Grid(options.m_ulBots, options.m_ulNeighbours), m_Bots(options.m_ulBots), m_Epoch(Clock::now())
			{
				// Both handlers capture this, so the run must stay where it was built while the
				// swarm can still call them.
				m_Swarm.SetMessageHandler(
					[this](size_t index, const tReceivedMessage& message) { OnMessage(index, message); });
				m_Swarm.SetStageHandler([this](size_t index, CBotJoin::eStage stage) {
					// Spawning is asked for once per bot, at the join stage, with the bot's grid x
					// and y to three decimals, for example "59.082 0.000".
					if (stage == CBotJoin::STAGE_JOINED)
					{
						CVector3D position = m_Grid.GetPosition(index);
						char parameters[64];
						snprintf(parameters, sizeof(parameters), "%.3f %.3f", position.x, position.y);
						SendCommand(*m_Swarm.Find(index), "loadspawn", parameters);
					}
				});
			}

			int Run();

		private:
			void OnMessage(size_t index, const tReceivedMessage& message);
			void OnSync(size_t index, const tReceivedMessage& message);
			void SendDueSync();
			void SendSync(size_t index);
			// Services the bots and sends sync until the time or until done holds.
			template<class Done>
			void RunUntil(Clock::time_point until, Done done);
			void Report(double windowSeconds, double joinSeconds);

			// Microseconds since the run's epoch. Stamps are written and read against the same
			// clock in this process, so their difference is the relay time.
			uint64_t Now() const { return duration_cast<microseconds>(Clock::now() - m_Epoch).count(); }
			size_t CountJoined() const;
			size_t CountSpawned() const;

			const tSwarmOptions& m_Options;
			const std::atomic<bool>& m_Interrupted;
			CBotSwarm m_Swarm;
			CLoadGrid m_Grid;
			std::vector<tLoadBot> m_Bots;
			Clock::time_point m_Epoch;
			uint32_t m_uiSyncInterval = kDefaultSyncInterval;
			// Sync goes out spread over the interval: tick t sends for bot t mod N at t * interval / N.
			bool m_bSyncing = false;
			// Counts every tick since sync began, the skipped ones included, so the tick modulo
			// the bot count picks the next bot in turn.
			uint64_t m_ulTick = 0;
			Clock::time_point m_SyncStart;
			Clock::time_point m_NextTick;
			bool m_bMeasuring = false;
			tWindowCounters m_Window;
			// The server's process over the window.
			bool m_bServerSampled = false;
			// Before is taken before any bot connects, Start when the window opens and End after
			// it closes.
			tProcessSample m_ServerBefore, m_ServerStart, m_ServerEnd;
			uint64_t m_ulServerPeakKiB = 0;
			Clock::time_point m_NextSample;
			double m_dToolCpu = 0.0;
			CENetSystem::tTraffic m_Traffic;
			bool m_bFramesRead = false;
			tFrameHistogram m_FramesBefore, m_FramesAfter;
		};

		size_t CLoadRun::CountJoined() const
		{
			size_t count = 0;
			// Joined means the swarm says so now, so a bot that dropped after joining is not
			// counted.
			for (size_t i = 0; i < m_Bots.size(); ++i)
				count += m_Swarm.IsJoined(i) ? 1 : 0;
			return count;
		}

		size_t CLoadRun::CountSpawned() const
		{
			return static_cast<size_t>(
				std::count_if(m_Bots.begin(), m_Bots.end(), [](const tLoadBot& bot) { return bot.m_iPlayer >= 0; }));
		}

		void CLoadRun::OnMessage(size_t index, const tReceivedMessage& message)
		{
			tLoadBot& bot = m_Bots[index];
			switch (message.m_uiId)
			{
				case SERVER_WELCOME:
				{
					tWelcome welcome;
					// One interval serves every bot, so the last welcome decoded wins. A zero is
					// ignored because Report divides by this value.
					if (DecodeWelcome(message.m_Payload, welcome) && welcome.m_usSyncInterval > 0)
						m_uiSyncInterval = welcome.m_usSyncInterval;
					break;
				}
				case SERVER_YOUR_PLAYER: DecodeYourPlayer(message.m_Payload, bot.m_iPlayer); break;
				case SERVER_CREATE_ELEMENTS:
				{
					std::vector<tElementEntry> entries;
					if (!DecodeElementEntries(message.m_Payload, entries))
						break;
					for (const tElementEntry& entry : entries)
					{
						// Kept as a set, so a player created twice counts once and a delete of an
						// unknown id does nothing.
						if (entry.m_iType == ELEMENT_PLAYER)
							bot.m_Visible.insert(entry.m_iId);
					}
					break;
				}
				case SERVER_DELETE_ELEMENTS:
				{
					std::vector<int32_t> ids;
					if (DecodeDeletedElements(message.m_Payload, ids))
					{
						for (int32_t id : ids)
							bot.m_Visible.erase(id);
					}
					break;
				}
				case SERVER_ELEMENT_SYNC: OnSync(index, message); break;
				default: break;
			}
		}

		void CLoadRun::OnSync(size_t index, const tReceivedMessage& message)
		{
			// The time is read before decoding, so decoding the payload does not count toward
			// latency.
			uint64_t now = Now();
			std::vector<tElementEntry> entries;
			// Messages outside the window are dropped whole, gap bookkeeping included, so the
			// first gap in the window starts from a message inside it.
			if (!m_bMeasuring || !DecodeElementEntries(message.m_Payload, entries))
				return;
			tLoadBot& bot = m_Bots[index];
			if (bot.m_ulLastSyncMicroseconds != 0)
				m_Window.m_SyncGaps.Add(now - bot.m_ulLastSyncMicroseconds);
			bot.m_ulLastSyncMicroseconds = now;
			for (const tElementEntry& entry : entries)
			{
				tLoadStamp stamp;
				if (entry.m_iType != ELEMENT_PLAYER || !ReadLoadRecord(entry.m_Record, m_Options.m_ucGame, stamp))
					continue;
				// Every readable entry counts toward delivery, repeats included. Freshness and
				// latency count only entries that advance the sender's sequence.
				++m_Window.m_ulEntries;
				uint32_t& last = bot.m_LastSequence[entry.m_iId];
				// A repeated or older entry is not fresh: with last at 7, a relayed 7 or 5 is
				// skipped.
				if (stamp.m_uiSequence <= last)
					continue;
				last = stamp.m_uiSequence;
				++m_Window.m_ulFreshEntries;
				// The check keeps the unsigned difference from wrapping when a stamp is ahead of
				// the clock reading.
				if (now >= stamp.m_ulSentMicroseconds)
					m_Window.m_Latency.Add(now - stamp.m_ulSentMicroseconds);
			}
		}

		void CLoadRun::SendSync(size_t index)
		{
			tLoadBot& bot = m_Bots[index];
			CBotClient* pBot = m_Swarm.Find(index);
			// A bot that has not spawned, or is no longer joined, simply misses its turn. The tick
			// still advances in SendDueSync.
			if (!pBot || bot.m_iPlayer < 0 || !m_Swarm.IsJoined(index))
				return;
			// The sequence is raised before stamping, so a bot's first record carries 1 and the
			// receivers' default of 0 stays below it.
			tLoadStamp stamp{Now(), ++bot.m_uiSequence};
			tElementEntry entry{ELEMENT_PLAYER, bot.m_iPlayer,
				WriteLoadRecord(m_Grid.GetPosition(index), stamp, m_Options.m_ucGame)};
			if (!SendElementSync(*pBot, {entry}))
				return;
			m_Swarm.Flush(index);
			// Only sends SendElementSync accepted during the window are counted.
			if (m_bMeasuring)
				++m_Window.m_ulSyncSent;
		}

		void CLoadRun::SendDueSync()
		{
			if (!m_bSyncing)
				return;
			Clock::time_point now = Clock::now();
			const int64_t bots = static_cast<int64_t>(m_Bots.size());
			const auto interval = duration_cast<microseconds>(milliseconds(m_Options.m_ulIntervalMilliseconds));
			// Each tick's time comes from the start, not from the tick before, so rounding never
			// accumulates. For example, 100 bots at a 50 ms interval put tick k at k * 500
			// microseconds, and each bot sends every 50 ms.
			auto tickTime = [&](uint64_t tick) { return m_SyncStart + interval * static_cast<int64_t>(tick) / bots; };
			// One round of the bots at most: a tool that has fallen a whole interval behind skips
			// the missed sends, and says so, rather than never getting back to its bots.
			for (int64_t sent = 0; m_NextTick <= now && sent < bots; ++sent)
			{
				SendSync(static_cast<size_t>(m_ulTick % m_Bots.size()));
				m_NextTick = tickTime(++m_ulTick);
			}
			// A lag of up to one interval is left for later calls to work off.
			if (now - m_NextTick <= interval)
				return;
			// The lag becomes whole ticks. For example, 120 ms behind with 100 bots at a 50 ms
			// interval gives 120 * 100 / 50 = 240 skipped ticks.
			auto behind = static_cast<uint64_t>((now - m_NextTick) * bots / interval);
			m_ulTick += behind;
			if (m_bMeasuring)
				m_Window.m_ulSyncSkipped += behind;
			m_NextTick = tickTime(m_ulTick);
		}

		template<class Done>
		void CLoadRun::RunUntil(Clock::time_point until, Done done)
		{
			// Every phase of Run waits here, and an interruption ends any of them early.
			while (!m_Interrupted && !done())
			{
				Clock::time_point now = Clock::now();
				if (now >= until)
					return;
				// Service blocks until the nearest of the deadline, the housekeeping interval, the
				// next sync tick and the next memory sample. This way no tick or sample is more
				// than one service late.
				Clock::time_point next = std::min(until, now + CBotSwarm::kHousekeepingInterval);
				if (m_bSyncing)
					next = std::min(next, m_NextTick);
				if (m_bServerSampled && m_bMeasuring)
					next = std::min(next, m_NextSample);
				m_Swarm.Service(next);
				SendDueSync();
				if (m_bServerSampled && m_bMeasuring && Clock::now() >= m_NextSample)
				{
					tProcessSample sample;
					if (SampleProcess(m_Options.m_ServerPid, sample))
						m_ulServerPeakKiB = std::max(m_ulServerPeakKiB, sample.m_ulResidentKiB);
					// The sample time advances by a fixed step rather than from now, which keeps
					// the cadence even when a sample comes late.
					m_NextSample += kSampleInterval;
				}
			}
		}

		int CLoadRun::Run()
		{
			// A pid that cannot be read stops the run before any bot connects, rather than
			// producing a report with no server figures.
			m_bServerSampled = m_Options.m_ServerPid > 0 && SampleProcess(m_Options.m_ServerPid, m_ServerBefore);
			if (m_Options.m_ServerPid > 0 && !m_bServerSampled)
			{
				fprintf(stderr, "cannot read the process %d\n", static_cast<int>(m_Options.m_ServerPid));
				return 1;
			}
			for (size_t i = 0; i < m_Bots.size(); ++i)
			{
				std::string name = m_Options.m_Name + std::to_string(i + 1);
				if (!m_Swarm.Start(i, name, m_Options.MakeJoinRequest(name)))
				{
					fprintf(stderr, "cannot connect to %s:%u\n", m_Options.m_Host.c_str(), m_Options.m_usPort);
					return 1;
				}
			}
			Clock::time_point joinStart = Clock::now();
			RunUntil(joinStart + kJoinTimeout,
				[this] { return m_Swarm.GetJoinTimes().size() + m_Swarm.GetFailedJoins() >= m_Bots.size(); });
			double joinSeconds = std::chrono::duration<double>(Clock::now() - joinStart).count();
			size_t joined = CountJoined();
			// The spawn wait only asks for as many spawns as there were joins, so failed joins
			// cannot hold it to its timeout.
			RunUntil(Clock::now() + kSpawnTimeout, [this, joined] { return CountSpawned() >= joined; });

			if (m_Options.m_ulIntervalMilliseconds > 0)
			{
				m_bSyncing = true;
				// Start and first tick are the same moment, so tick 0 is due on the next
				// SendDueSync.
				m_SyncStart = m_NextTick = Clock::now();
			}
			// The warm-up sends sync with the counters off, so streaming settles before anything
			// is counted.
			RunUntil(Clock::now() + kWarmUp, [] { return false; });

			// Measuring is switched on before the baselines are taken, so no sync in the window
			// goes uncounted.
			m_bMeasuring = true;
			double toolBefore = GetOwnCpuSeconds();
			CENetSystem::tTraffic trafficBefore = m_Swarm.GetTraffic();
			if (m_bServerSampled)
			{
				SampleProcess(m_Options.m_ServerPid, m_ServerStart);
				m_ulServerPeakKiB = m_ServerStart.m_ulResidentKiB;
				m_NextSample = Clock::now() + kSampleInterval;
			}
			// The server's frame times over the window, from its /metrics page when asked.
			m_bFramesRead = m_Options.m_usHttpPort > 0 &&
				FetchFrameHistogram(m_Options.m_Host, m_Options.m_usHttpPort, m_FramesBefore);
			Clock::time_point windowStart = Clock::now();
			RunUntil(windowStart + std::chrono::seconds(m_Options.m_ulSeconds), [] { return false; });
			double windowSeconds = std::chrono::duration<double>(Clock::now() - windowStart).count();
			m_bMeasuring = false;
			if (m_Options.m_usHttpPort > 0 && !m_bFramesRead)
				fprintf(stderr, "cannot read the server's frame times from its /metrics page (is <metrics> on?)\n");
			// The && means the closing fetch is only made when the opening one succeeded. A window
			// without a start has no delta to take.
			m_bFramesRead = m_bFramesRead && FetchFrameHistogram(m_Options.m_Host, m_Options.m_usHttpPort, m_FramesAfter);
			if (m_bServerSampled && !SampleProcess(m_Options.m_ServerPid, m_ServerEnd))
				fprintf(stderr, "the server's process %d ended during the run\n", static_cast<int>(m_Options.m_ServerPid));
			m_dToolCpu = GetOwnCpuSeconds() - toolBefore;
			CENetSystem::tTraffic trafficAfter = m_Swarm.GetTraffic();
			// Traffic is reported as the change over the window, not the totals since connecting.
			m_Traffic = {trafficAfter.m_ulSent - trafficBefore.m_ulSent,
				trafficAfter.m_ulReceived - trafficBefore.m_ulReceived};
			Report(windowSeconds, joinSeconds);
			for (size_t i = 0; i < m_Bots.size(); ++i)
				m_Swarm.Stop(i, kClientQuitReason);
			// The exit status is 1 when any bot failed to join, even though the report is still
			// printed.
			return joined == m_Bots.size() ? 0 : 1;
		}

		void CLoadRun::Report(double windowSeconds, double joinSeconds)
		{
			CDurationHistogram joins;
			for (microseconds time : m_Swarm.GetJoinTimes())
				joins.Add(static_cast<uint64_t>(time.count()));
			std::vector<bool> spawned(m_Bots.size());
			for (size_t i = 0; i < m_Bots.size(); ++i)
				spawned[i] = m_Bots[i].m_iPlayer >= 0;
			double expectedNeighbours = 0.0, seenNeighbours = 0.0;
			size_t spawnedCount = CountSpawned();
			for (size_t i = 0; i < m_Bots.size(); ++i)
			{
				if (!spawned[i])
					continue;
				expectedNeighbours += static_cast<double>(m_Grid.CountNeighbours(i, spawned));
				seenNeighbours +=
					static_cast<double>(m_Bots[i].m_Visible.size() - m_Bots[i].m_Visible.count(m_Bots[i].m_iPlayer));
			}
			// Every bot is sent, at each sync interval of the server, one entry per neighbour.
			double expectedEntries = m_bSyncing ? expectedNeighbours * 1000.0 / m_uiSyncInterval : 0.0;
			double receivedEntries = static_cast<double>(m_Window.m_ulEntries) / windowSeconds;
			// The same against the passes the server made: a pass is due once the interval has
			// passed and is seen once per frame, so passes come less often than the interval.
			double passMilliseconds = Milliseconds(m_Window.m_SyncGaps.GetPercentile(0.5));
			// The same expectation, taken over the median measured gap. Passes of 40 ms would make
			// 800 neighbours worth 20000 entries per second.
			double entriesPerPass =
				passMilliseconds > 0.0 && m_bSyncing ? expectedNeighbours * 1000.0 / passMilliseconds : 0.0;
			std::vector<tFigure> figures = {
				{"bots", static_cast<double>(m_Bots.size())},
				{"joined", static_cast<double>(m_Swarm.GetJoinTimes().size())},
				{"failed_joins", static_cast<double>(m_Swarm.GetFailedJoins())},
				{"joins_per_second",
					joins.GetCount() > 0
						? static_cast<double>(joins.GetCount()) / (static_cast<double>(joins.GetMaximum()) / 1e6)
						: 0.0},
				{"join_phase_seconds", joinSeconds},
				{"join_ms_p50", Milliseconds(joins.GetPercentile(0.5))},
				{"join_ms_p90", Milliseconds(joins.GetPercentile(0.9))},
				{"join_ms_p99", Milliseconds(joins.GetPercentile(0.99))},
				{"join_ms_max", Milliseconds(joins.GetMaximum())},
				{"spawned", static_cast<double>(spawnedCount)},
				{"neighbours_expected", spawnedCount > 0 ? expectedNeighbours / static_cast<double>(spawnedCount) : 0.0},
				{"neighbours_seen", spawnedCount > 0 ? seenNeighbours / static_cast<double>(spawnedCount) : 0.0},
				{"server_sync_interval_ms", static_cast<double>(m_uiSyncInterval)},
				{"window_seconds", windowSeconds},
				{"sync_sent_per_second", static_cast<double>(m_Window.m_ulSyncSent) / windowSeconds},
				{"sync_skipped_per_second", static_cast<double>(m_Window.m_ulSyncSkipped) / windowSeconds},
				{"entries_per_second", receivedEntries},
				{"entries_expected_per_second", expectedEntries},
				{"delivery", expectedEntries > 0.0 ? receivedEntries / expectedEntries : 0.0},
				{"sync_pass_ms_p50", passMilliseconds},
				{"delivery_per_pass", entriesPerPass > 0.0 ? receivedEntries / entriesPerPass : 0.0},
				{"fresh_entries_per_second", static_cast<double>(m_Window.m_ulFreshEntries) / windowSeconds},
				{"latency_ms_p50", Milliseconds(m_Window.m_Latency.GetPercentile(0.5))},
				{"latency_ms_p90", Milliseconds(m_Window.m_Latency.GetPercentile(0.9))},
				{"latency_ms_p99", Milliseconds(m_Window.m_Latency.GetPercentile(0.99))},
				{"latency_ms_max", Milliseconds(m_Window.m_Latency.GetMaximum())},
				{"bytes_out_per_second", static_cast<double>(m_Traffic.m_ulSent) / windowSeconds},
				{"bytes_in_per_second", static_cast<double>(m_Traffic.m_ulReceived) / windowSeconds},
				{"tool_cpu_share", m_dToolCpu / windowSeconds},
			};
			if (m_bServerSampled)
			{
				// CPU share is CPU seconds per wall second, so a server busy on two cores reads
				// near 2.
				figures.push_back(
					{"server_cpu_share", (m_ServerEnd.m_dCpuSeconds - m_ServerStart.m_dCpuSeconds) / windowSeconds});
				figures.push_back({"server_rss_before_kib", static_cast<double>(m_ServerBefore.m_ulResidentKiB)});
				figures.push_back({"server_rss_start_kib", static_cast<double>(m_ServerStart.m_ulResidentKiB)});
				figures.push_back(
					{"server_rss_peak_kib", static_cast<double>(std::max(m_ulServerPeakKiB, m_ServerEnd.m_ulResidentKiB))});
				figures.push_back({"server_rss_end_kib", static_cast<double>(m_ServerEnd.m_ulResidentKiB)});
			}
			if (m_bFramesRead)
			{
				uint64_t frames = 0;
				// frames is filled by the call, so the frame rate below is the count of frames in
				// the window.
				double p50 = GetFramePercentile(m_FramesBefore, m_FramesAfter, 0.5, frames);
				double p99 = GetFramePercentile(m_FramesBefore, m_FramesAfter, 0.99, frames);
				figures.push_back({"frames_per_second", static_cast<double>(frames) / windowSeconds});
				figures.push_back({"frame_ms_p50_bound", p50});
				figures.push_back({"frame_ms_p99_bound", p99});
			}
			PrintFigures(figures, m_Options.m_bJson);
		}

	}

	int RunLoad(const tSwarmOptions& options, const std::atomic<bool>& interrupted)
	{
		// The run captures its own address in the swarm handlers, so it is built in place here and
		// never moved.
		CLoadRun run(options, interrupted);
		return run.Run();
	}
}
