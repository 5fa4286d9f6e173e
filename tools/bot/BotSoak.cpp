/*
 * Runs a soak test against one server. Each slot in a fixed set holds a bot that joins, lives for
 * a random time, acts at random intervals and then leaves; after a short pause a new generation of
 * that slot joins again. Run drives everything from one loop: the swarm's Service hands received
 * messages to OnMessage and stage changes to OnStage, SendSync sends each joined bot's grid
 * position at the set interval, and Step moves each slot through starting, joining, acting and
 * leaving. Chats and echo events carry tags that stay outstanding until they come back, and
 * anything still outstanding when a bot leaves is counted as lost. When a server process id is
 * given, that process is sampled for liveness and memory, and the run ends early if the process
 * disappears.
 */
#include "BotSoak.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

#include "BotElements.h"
#include "BotLoad.h"
#include "BotMeasure.h"
#include "BotSwarm.h"
#include "Engine/Argument.h"
#include "Multiplayer/NetObject.h"
#include "Network/MessageIds.h"

namespace Vantor3D
{
	namespace
	{
		using Clock = CBotSwarm::Clock;
		using std::chrono::milliseconds;
		using std::chrono::seconds;

		// How long a bot stays, how long its slot stays empty, and how often it acts.
		constexpr milliseconds kShortestLife{10000};
		constexpr milliseconds kLongestLife{120000};
		constexpr milliseconds kShortestPause{200};
		constexpr milliseconds kLongestPause{2000};
		constexpr milliseconds kShortestActionGap{2000};
		constexpr milliseconds kLongestActionGap{8000};
		// Bots come in this far apart at the start, not all in one burst.
		constexpr milliseconds kStartStagger{20};
		// A reliable message that has not come back by then is lost.
		constexpr seconds kEchoPatience{10};
		// A join that has neither finished nor failed by then is given up.
		constexpr seconds kJoinPatience{60};
		// How often the server's memory is printed, and how often its process is looked for.
		constexpr seconds kMemoryInterval{60};
		// Also the rate at which CheckServer samples the process; a failed sample ends the main
		// loop.
		constexpr seconds kAliveInterval{1};
		// The neighbours each bot has on the grid, as in a load run.
		constexpr unsigned long kSoakNeighbours = 8;
		// The chat is sent without the marker's first two characters. OnMessage then finds the
		// whole marker in the line that comes back and treats the text after it as the tag.
		constexpr const char* kChatMarker = ": soak ";

		// The state of one slot across generations. Leave resets everything except the generation,
		// so a new bot's name and tags never repeat those of an earlier bot.
		struct tSoakBot
		{
			bool m_bActive = false; // a bot is in the slot
			bool m_bLost = false;   // its join failed or its connection dropped
			bool m_bJoined = false;
			bool m_bLeaving = false;
			// Raised at each start; it goes into the bot's name and into every tag.
			uint32_t m_uiGeneration = 0;
			// Set from SERVER_YOUR_PLAYER and put back to -1 by each spawn. SendSync skips the bot
			// until a new id arrives.
			int32_t m_iPlayer = -1;
			uint32_t m_uiSequence = 0;
			uint32_t m_uiSyncSequence = 0;
			Clock::time_point m_StartedAt, m_LeaveAt, m_NextAction, m_RejoinAt, m_LeavingSince;
			// Reliable messages sent and not yet back: "c" or "e" and the tag, and when sent.
			std::map<std::string, Clock::time_point> m_Outstanding;
		};

		// Totals for the whole run, filled by Step and Leave and printed by Report.
		struct tSoakCounters
		{
			uint64_t m_ulQuits = 0;
			uint64_t m_ulDropped = 0;
			uint64_t m_ulGivenUpJoins = 0;
			uint64_t m_ulChatsSent = 0;
			uint64_t m_ulEventsSent = 0;
			uint64_t m_ulRespawns = 0;
			uint64_t m_ulLost = 0;               // not back within the patience on a live connection
			uint64_t m_ulLostWithConnection = 0; // outstanding when the server dropped the bot
		};

		class CSoakRun
		{
		public:
			// The handlers are installed here, so every message and stage change the swarm
			// delivers reaches this run. The options and the interrupted flag are held by
			// reference and must outlive the run.
			CSoakRun(const tSwarmOptions& options, const std::atomic<bool>& interrupted)
				: m_Options(options), m_Interrupted(interrupted), m_Swarm(options.m_Host, options.m_usPort),
				  m_Grid(options.m_ulBots, kSoakNeighbours), m_Bots(options.m_ulBots), m_Random(options.m_ulSeed),
				  m_Epoch(Clock::now())
			{
				m_Swarm.SetMessageHandler(
					[this](size_t index, const tReceivedMessage& message) { OnMessage(index, message); });
				m_Swarm.SetStageHandler([this](size_t index, CBotJoin::eStage stage) { OnStage(index, stage); });
			}

			int Run();

		private:
			void OnMessage(size_t index, const tReceivedMessage& message);
			void OnStage(size_t index, CBotJoin::eStage stage);
			void Step(size_t index, Clock::time_point now);
			void Act(size_t index, Clock::time_point now);
			void Leave(size_t index, Clock::time_point now);
			void Spawn(size_t index);
			void SendSync();
			bool CheckServer(Clock::time_point now);
			milliseconds Between(milliseconds shortest, milliseconds longest)
			{
				// Uniform over whole milliseconds with both ends included, so Between(200 ms, 2000
				// ms) can return any of 1801 values.
				return milliseconds(std::uniform_int_distribution<int64_t>(shortest.count(), longest.count())(m_Random));
			}
			std::string Tag(size_t index)
			{
				// Bot 3 in its second generation gets "3.2.1", then "3.2.2". Because the index and
				// generation lead, a tag is unique across slots and rejoins.
				tSoakBot& bot = m_Bots[index];
				return std::to_string(index) + "." + std::to_string(bot.m_uiGeneration) + "." +
					std::to_string(++bot.m_uiSequence);
			}
			void Report(double seconds);

			const tSwarmOptions& m_Options;
			const std::atomic<bool>& m_Interrupted;
			CBotSwarm m_Swarm;
			CLoadGrid m_Grid;
			std::vector<tSoakBot> m_Bots;
			std::mt19937_64 m_Random;
			Clock::time_point m_Epoch;
			tSoakCounters m_Counters;
			bool m_bServerSampled = false;
			bool m_bServerGone = false;
			tProcessSample m_ServerStart, m_ServerEnd;
			uint64_t m_ulServerPeakKiB = 0;
			Clock::time_point m_NextMemory, m_NextAlive;
			double m_dToolCpu = 0.0;
		};

		void CSoakRun::OnMessage(size_t index, const tReceivedMessage& message)
		{
			tSoakBot& bot = m_Bots[index];
			if (message.m_uiId == SERVER_YOUR_PLAYER)
				DecodeYourPlayer(message.m_Payload, bot.m_iPlayer);
			else if (message.m_uiId == SERVER_CHAT)
			{
				tChatLine chat;
				size_t marker;
				// Lines without the marker are ignored; a line ending in ": soak 3.2.1" removes
				// the key "c3.2.1". A tag from another slot is not in this map, because tags begin
				// with the slot index, so its erase does nothing.
				if (DecodeChat(message.m_Payload, chat) && (marker = chat.m_Text.find(kChatMarker)) != std::string::npos)
					bot.m_Outstanding.erase("c" + chat.m_Text.substr(marker + strlen(kChatMarker)));
			}
			else if (message.m_uiId == SERVER_NETWORK_EVENT)
			{
				tNetworkEvent event;
				// Only echo events count. Their first argument must be a string, and it is matched
				// with the prefix "e".
				if (!DecodeNetworkEvent(message.m_Payload, event) || event.m_Name != kLoadEchoEvent)
					return;
				const CArgument* pTag = event.m_pArguments->Get(0);
				if (pTag && pTag->GetType() == ARGUMENT_STRING)
					bot.m_Outstanding.erase(std::string("e") + static_cast<const CArgumentString*>(pTag)->GetString());
			}
		}

		void CSoakRun::OnStage(size_t index, CBotJoin::eStage stage)
		{
			tSoakBot& bot = m_Bots[index];
			// Life and the first action are timed from the moment of joining. m_bJoined also
			// decides whether Leave counts the bot at all.
			if (stage == CBotJoin::STAGE_JOINED)
			{
				Clock::time_point now = Clock::now();
				bot.m_bJoined = true;
				bot.m_LeaveAt = now + Between(kShortestLife, kLongestLife);
				bot.m_NextAction = now + Between(kShortestActionGap, kLongestActionGap);
				Spawn(index);
				return;
			}
			// Stopped from Step, outside the servicing of this bot.
			bot.m_bLost = true;
		}

		void CSoakRun::Spawn(size_t index)
		{
			// Each slot keeps a fixed grid position; loadspawn gets its x and y with three
			// decimals, e.g. "12.500 -3.000".
			CVector3D position = m_Grid.GetPosition(index);
			char parameters[64];
			snprintf(parameters, sizeof(parameters), "%.3f %.3f", position.x, position.y);
			// Cleared so that no sync goes out with the old element id before SERVER_YOUR_PLAYER
			// arrives again.
			m_Bots[index].m_iPlayer = -1;
			SendCommand(*m_Swarm.Find(index), "loadspawn", parameters);
		}

		void CSoakRun::Act(size_t index, Clock::time_point now)
		{
			tSoakBot& bot = m_Bots[index];
			CBotClient& client = *m_Swarm.Find(index);
			// The next action time is drawn first, so a failed send still waits a full gap before
			// the next try.
			bot.m_NextAction = now + Between(kShortestActionGap, kLongestActionGap);
			// Chat, echo event and respawn are equally likely.
			switch (std::uniform_int_distribution<int>(0, 2)(m_Random))
			{
				case 0:
				{
					std::string tag = Tag(index);
					if (SendChat(client, std::string(kChatMarker + 2) + tag))
					{
						// Only a message that was actually sent is tracked; its key is the kind
						// letter followed by the tag.
						bot.m_Outstanding.emplace("c" + tag, now);
						++m_Counters.m_ulChatsSent;
					}
					break;
				}
				case 1:
				{
					std::string tag = Tag(index);
					CArgumentArray arguments;
					arguments.AddString(tag.c_str(), tag.size());
					if (SendNetworkEvent(client, kLoadEchoEvent, arguments))
					{
						bot.m_Outstanding.emplace("e" + tag, now);
						++m_Counters.m_ulEventsSent;
					}
					break;
				}
				default:
					Spawn(index);
					++m_Counters.m_ulRespawns;
					break;
			}
			m_Swarm.Flush(index);
		}

		void CSoakRun::Leave(size_t index, Clock::time_point now)
		{
			tSoakBot& bot = m_Bots[index];
			// For a dropped bot, its outstanding messages are charged to the dropped connection,
			// not to reliable_lost, so only losses on a live connection fail the run. A join that
			// never finished is counted in neither branch.
			if (bot.m_bLost && bot.m_bJoined)
			{
				++m_Counters.m_ulDropped;
				m_Counters.m_ulLostWithConnection += bot.m_Outstanding.size();
			}
			else if (bot.m_bJoined)
			{
				m_Counters.m_ulLost += bot.m_Outstanding.size();
				++m_Counters.m_ulQuits;
			}
			m_Swarm.Stop(index, kClientQuitReason);
			uint32_t generation = bot.m_uiGeneration;
			// The reset clears m_bActive, so Step next waits for m_RejoinAt and then starts a new
			// generation.
			bot = tSoakBot{};
			bot.m_uiGeneration = generation;
			bot.m_RejoinAt = now + Between(kShortestPause, kLongestPause);
		}

		void CSoakRun::Step(size_t index, Clock::time_point now)
		{
			tSoakBot& bot = m_Bots[index];
			if (!bot.m_bActive)
			{
				// While interrupted, no empty slot is refilled.
				if (now < bot.m_RejoinAt || m_Interrupted)
					return;
				++bot.m_uiGeneration;
				// A name of its own each time: after a dropped connection the server may still hold
				// the slot's previous bot, and would refuse its name.
				std::string name = m_Options.m_Name + std::to_string(index + 1) + "-" + std::to_string(bot.m_uiGeneration);
				// A failed start is not counted anywhere; it is retried after a pause.
				bot.m_bActive = m_Swarm.Start(index, name, m_Options.MakeJoinRequest(name));
				bot.m_StartedAt = now;
				if (!bot.m_bActive)
					bot.m_RejoinAt = now + Between(kShortestPause, kLongestPause);
				return;
			}
			// Checked before anything else, so a bot that failed while joining or after joining is
			// stopped on its next step.
			if (bot.m_bLost)
				return Leave(index, now);
			if (!bot.m_bJoined)
			{
				if (now - bot.m_StartedAt > kJoinPatience)
				{
					++m_Counters.m_ulGivenUpJoins;
					Leave(index, now);
				}
				return;
			}
			if (bot.m_bLeaving)
			{
				if (bot.m_Outstanding.empty() || now - bot.m_LeavingSince > kEchoPatience)
					Leave(index, now);
				return;
			}
			if (now >= bot.m_LeaveAt)
			{
				// A bot leaves once what it sent has come back, or the patience is out.
				bot.m_bLeaving = true;
				bot.m_LeavingSince = now;
				return;
			}
			if (now >= bot.m_NextAction)
				Act(index, now);
		}

		void CSoakRun::SendSync()
		{
			// One timestamp for the whole pass, in microseconds since the run began, so every bot
			// in a pass carries the same send time alongside its own rising sequence.
			uint64_t sent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_Epoch).count();
			for (size_t i = 0; i < m_Bots.size(); ++i)
			{
				tSoakBot& bot = m_Bots[i];
				if (!bot.m_bJoined || bot.m_bLost || bot.m_iPlayer < 0)
					continue;
				tLoadStamp stamp{sent, ++bot.m_uiSyncSequence};
				tElementEntry entry{ELEMENT_PLAYER, bot.m_iPlayer,
					WriteLoadRecord(m_Grid.GetPosition(i), stamp, m_Options.m_ucGame)};
				if (SendElementSync(*m_Swarm.Find(i), {entry}))
					m_Swarm.Flush(i);
			}
		}

		bool CSoakRun::CheckServer(Clock::time_point now)
		{
			// With no sampled process there is nothing to check. Otherwise the process is read at
			// most once per kAliveInterval.
			if (!m_bServerSampled || now < m_NextAlive)
				return true;
			m_NextAlive = now + kAliveInterval;
			tProcessSample sample;
			// A process that can no longer be read is taken as gone, which ends the main loop and
			// sets the exit code to 1.
			if (!SampleProcess(m_Options.m_ServerPid, sample))
			{
				m_bServerGone = true;
				return false;
			}
			m_ServerEnd = sample;
			m_ulServerPeakKiB = std::max(m_ulServerPeakKiB, sample.m_ulResidentKiB);
			// Progress lines are skipped in JSON mode.
			if (now >= m_NextMemory && !m_Options.m_bJson)
			{
				m_NextMemory = now + kMemoryInterval;
				size_t joined = static_cast<size_t>(
					std::count_if(m_Bots.begin(), m_Bots.end(), [](const tSoakBot& bot) { return bot.m_bJoined; }));
				printf("at %.0f s: %zu bots joined, server resident %llu KiB\n",
					std::chrono::duration<double>(now - m_Epoch).count(), joined,
					static_cast<unsigned long long>(sample.m_ulResidentKiB));
				fflush(stdout);
			}
			return true;
		}

		int CSoakRun::Run()
		{
			// Sampling is tried only with a positive process id. If that id cannot be read, the
			// run ends at once with code 1.
			m_bServerSampled = m_Options.m_ServerPid > 0 && SampleProcess(m_Options.m_ServerPid, m_ServerStart);
			if (m_Options.m_ServerPid > 0 && !m_bServerSampled)
			{
				fprintf(stderr, "cannot read the process %d\n", static_cast<int>(m_Options.m_ServerPid));
				return 1;
			}
			// End and peak start from the first sample, so they hold a value even if no later
			// sample succeeds.
			m_ServerEnd = m_ServerStart;
			m_ulServerPeakKiB = m_ServerStart.m_ulResidentKiB;
			double toolBefore = GetOwnCpuSeconds();
			Clock::time_point start = Clock::now();
			for (size_t i = 0; i < m_Bots.size(); ++i)
				m_Bots[i].m_RejoinAt = start + kStartStagger * static_cast<int64_t>(i);
			m_NextMemory = m_NextAlive = start;
			const milliseconds interval(m_Options.m_ulIntervalMilliseconds);
			Clock::time_point nextSync = start + interval;
			Clock::time_point end = start + seconds(m_Options.m_ulSeconds);
			for (Clock::time_point now = start; now < end && !m_Interrupted; now = Clock::now())
			{
				if (!CheckServer(now))
					break;
				// The deadline given to Service is never later than the next sync, so the wait
				// cannot push a sync past its time.
				m_Swarm.Service(std::min(now + CBotSwarm::kHousekeepingInterval, nextSync));
				now = Clock::now();
				if (now >= nextSync)
				{
					SendSync();
					// A late pass does not build up a backlog. With a 100 ms interval, a sync due
					// at 1000 ms but sent at 1350 ms makes the next one due at 1350 ms, not 1100
					// ms.
					nextSync = std::max(nextSync + interval, now);
				}
				for (size_t i = 0; i < m_Bots.size(); ++i)
					Step(i, now);
			}
			// Every bot leaves the way it would at the end of its life: once its messages are back.
			Clock::time_point drainEnd = Clock::now() + kEchoPatience;
			for (tSoakBot& bot : m_Bots)
			{
				bot.m_bLeaving = true;
				bot.m_LeavingSince = Clock::now();
			}
			// Step is not called here, so no bot starts, acts or leaves; echoes are only received
			// and the server is only checked. The wait ends when no live joined bot has anything
			// outstanding, when kEchoPatience runs out, or when the server is gone.
			for (Clock::time_point now = Clock::now(); !m_bServerGone && now < drainEnd; now = Clock::now())
			{
				bool waiting = std::any_of(m_Bots.begin(), m_Bots.end(),
					[](const tSoakBot& bot) { return bot.m_bJoined && !bot.m_bLost && !bot.m_Outstanding.empty(); });
				if (!waiting)
					break;
				m_Swarm.Service(now + CBotSwarm::kHousekeepingInterval);
				CheckServer(now);
			}
			// Whatever is still outstanding here is counted by Leave, either as lost or as lost
			// with a dropped connection.
			for (size_t i = 0; i < m_Bots.size(); ++i)
			{
				if (m_Bots[i].m_bActive)
					Leave(i, Clock::now());
			}
			// Forces one last sample, so the end figures show the server after every bot has left.
			m_NextAlive = Clock::now();
			CheckServer(m_NextAlive);
			double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
			m_dToolCpu = GetOwnCpuSeconds() - toolBefore;
			Report(elapsed);
			// A nonzero exit code means the server vanished or a reliable message was lost on a
			// live connection.
			return m_bServerGone || m_Counters.m_ulLost > 0 ? 1 : 0;
		}

		void CSoakRun::Report(double elapsed)
		{
			// Join times arrive in microseconds, and the 99th percentile is reported in
			// milliseconds. Failed joins add the swarm's failures to the joins Step gave up on.
			CDurationHistogram joins;
			for (std::chrono::microseconds time : m_Swarm.GetJoinTimes())
				joins.Add(static_cast<uint64_t>(time.count()));
			std::vector<tFigure> figures = {
				{"seconds", elapsed},
				{"bots", static_cast<double>(m_Bots.size())},
				{"joins", static_cast<double>(joins.GetCount())},
				{"failed_joins", static_cast<double>(m_Swarm.GetFailedJoins() + m_Counters.m_ulGivenUpJoins)},
				{"join_ms_p99", static_cast<double>(joins.GetPercentile(0.99)) / 1000.0},
				{"quits", static_cast<double>(m_Counters.m_ulQuits)},
				{"dropped_connections", static_cast<double>(m_Counters.m_ulDropped)},
				{"chats_sent", static_cast<double>(m_Counters.m_ulChatsSent)},
				{"events_sent", static_cast<double>(m_Counters.m_ulEventsSent)},
				{"respawns", static_cast<double>(m_Counters.m_ulRespawns)},
				{"reliable_lost", static_cast<double>(m_Counters.m_ulLost)},
				{"reliable_lost_with_dropped_connections", static_cast<double>(m_Counters.m_ulLostWithConnection)},
				{"tool_cpu_share", m_dToolCpu / elapsed},
			};
			// Server figures appear only when a process was sampled. CPU share is the server's CPU
			// seconds during the run divided by wall seconds, e.g. 30 s over 120 s gives 0.25.
			if (m_bServerSampled)
			{
				figures.push_back({"server_crashed", m_bServerGone ? 1.0 : 0.0});
				figures.push_back(
					{"server_cpu_share", (m_ServerEnd.m_dCpuSeconds - m_ServerStart.m_dCpuSeconds) / elapsed});
				figures.push_back({"server_rss_start_kib", static_cast<double>(m_ServerStart.m_ulResidentKiB)});
				figures.push_back({"server_rss_end_kib", static_cast<double>(m_ServerEnd.m_ulResidentKiB)});
				figures.push_back({"server_rss_peak_kib", static_cast<double>(m_ulServerPeakKiB)});
			}
			PrintFigures(figures, m_Options.m_bJson);
		}
	}

	int RunSoak(const tSwarmOptions& options, const std::atomic<bool>& interrupted)
	{
		CSoakRun run(options, interrupted);
		return run.Run();
	}
}
