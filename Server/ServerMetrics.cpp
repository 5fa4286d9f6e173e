/*
 * Builds the Prometheus exposition text and feeds the frame histogram. EndFrame runs once per
 * main-loop frame: it sorts the frame's busy time into a bucket and adds it to the total. When the
 * endpoint reports a waiting request, it hands over Write, which appends gauges, the frame
 * histogram, per-message traffic and per-resource script time, in that order. Each section writes
 * its HELP and TYPE header before its samples, and the helpers below escape label values and
 * format numbers.
 */
#include "ServerMetrics.h"

#include <cstdio>
#include <map>

#include "BaseServer.h"
#include "ServerResourceMgr.h"
#include "Engine/Threading.h"
#include "Network/MessageIds.h"
#include "Scripting/Resource.h"

namespace Vantor3D
{
	namespace
	{
		// A label value as the format wants it: backslash, quote and line feed escaped.
		std::string EscapeLabel(const std::string& value)
		{
			std::string escaped;
			for (char character : value)
			{
				// Example: the value a"b\c becomes a\"b\\c, so a label value can never close its
				// quotes early.
				if (character == '\\' || character == '"')
					escaped += '\\';
				if (character == '\n')
				{
					escaped += "\\n";
					// The continue keeps the raw line feed from being appended after its
					// two-character escape.
					continue;
				}
				escaped += character;
			}
			return escaped;
		}

		void WriteHeader(std::string& text, const char* name, const char* type, const char* help)
		{
			text += "# HELP ";
			text += name;
			text += ' ';
			text += help;
			text += "\n# TYPE ";
			text += name;
			text += ' ';
			text += type;
			text += '\n';
		}

		// One sample: the name with its labels ("" for none), then the value.
		void WriteSample(std::string& text, const std::string& name, const std::string& labels, uint64_t value)
		{
			text += name;
			if (!labels.empty())
				text += '{' + labels + '}';
			text += ' ';
			text += std::to_string(value);
			text += '\n';
		}

		void WriteSample(std::string& text, const std::string& name, const std::string& labels, double value)
		{
			char number[32];
			// "%.9g" keeps nine significant digits and prints a value such as 0.0025 without a
			// tail of zeros.
			snprintf(number, sizeof(number), "%.9g", value);
			text += name;
			if (!labels.empty())
				text += '{' + labels + '}';
			text += ' ';
			text += number;
			text += '\n';
		}

		double ToSeconds(uint64_t ticks)
		{
			// Example: at a clock frequency of 1,000,000 ticks per second, 2,500 ticks are 0.0025
			// seconds.
			return static_cast<double>(ticks) / static_cast<double>(Clock::GetFrequency());
		}

		struct tTrafficMetric
		{
			const char* m_szName;
			const char* m_szHelp;
			CTrafficCounters::eDirection m_eDirection;
			bool m_bBytes;
		};

		// Each entry is one metric family. The message and byte families of a direction read the
		// same buckets and differ only in m_bBytes.
		constexpr tTrafficMetric kTrafficMetrics[] = {
			{"zelkor_messages_received_total", "Game messages received from clients, by message id.",
				CTrafficCounters::TRAFFIC_IN, false},
			{"zelkor_received_bytes_total", "Bytes of game messages received from clients, by message id.",
				CTrafficCounters::TRAFFIC_IN, true},
			{"zelkor_messages_sent_total", "Game messages sent to clients, by message id.", CTrafficCounters::TRAFFIC_OUT,
				false},
			{"zelkor_sent_bytes_total", "Bytes of game messages sent to clients, by message id.",
				CTrafficCounters::TRAFFIC_OUT, true},
		};

		// The labels of a traffic bucket: the id and, where the direction knows it, its name.
		std::string TrafficLabels(CTrafficCounters::eDirection direction, uint32_t bucket)
		{
			// The other bucket gets fixed labels instead of a number and a looked-up name.
			if (bucket == CTrafficCounters::kOtherBucket)
				return "id=\"other\",name=\"unknown\"";
			const char* name =
				direction == CTrafficCounters::TRAFFIC_IN ? GetClientMessageName(bucket) : GetServerMessageName(bucket);
			// A null name from the lookup becomes "unknown". Only the name is escaped, because the
			// numeric id needs no escaping.
			return "id=\"" + std::to_string(bucket) + "\",name=\"" + EscapeLabel(name ? name : "unknown") + '"';
		}
	}

	void CServerMetrics::Enable(const std::string& token)
	{
		m_pEndpoint = std::make_unique<CMetricsEndpoint>(token);
	}

	void CServerMetrics::EndFrame(uint64_t ticks)
	{
		// Without an endpoint the metrics are off, so nothing is counted and no request can be
		// waiting.
		if (!m_pEndpoint)
			return;
		size_t bucket = 0;
		double seconds = ToSeconds(ticks);
		// Finds the first bound the frame does not exceed, so bounds are inclusive. Example: 0.003
		// s passes 0.0005, 0.001 and 0.002 and lands in bucket 3 (le 0.005). Anything over 1.0
		// runs past every bound into the extra bucket at index 10.
		while (bucket < kFrameBuckets.size() && seconds > kFrameBuckets[bucket])
			++bucket;
		++m_FrameBuckets[bucket];
		m_uiFrameTicks += ticks;
		if (m_pEndpoint->IsRequested())
			m_pEndpoint->Answer([this] { return Write(); });
	}

	void CServerMetrics::Close()
	{
		if (m_pEndpoint)
			m_pEndpoint->Close();
	}

	std::string CServerMetrics::Write() const
	{
		std::string text;
		WriteGauges(text);
		WriteFrames(text);
		WriteTraffic(text);
		WriteScriptTime(text);
		return text;
	}

	void CServerMetrics::WriteGauges(std::string& text) const
	{
		WriteHeader(text, "zelkor_players", "gauge", "Clients that completed the handshake.");
		WriteSample(text, "zelkor_players", "", m_Server.GetSessions().GetPlayerCount());

		// By the script class of each element, in name order.
		std::map<std::string, uint64_t> kinds;
		if (CNetObjectMgr* pManager = m_Server.GetNetObjectMgr())
		{
			for (size_t slot = 0; slot < CNetObjectMgr::kCapacity; ++slot)
			{
				CNetObject* pElement = pManager->GetAt(slot);
				if (!pElement)
					continue;
				ReflectedClass* pClass = pElement->GetReflectedClass();
				// An element without a reflected class is counted under "Element".
				++kinds[pClass ? pClass->GetName() : "Element"];
			}
		}
		WriteHeader(text, "zelkor_elements", "gauge", "Elements in the world, by kind.");
		for (const auto& [kind, count] : kinds)
			WriteSample(text, "zelkor_elements", "kind=\"" + EscapeLabel(kind) + '"', count);

		uint64_t running = 0;
		for (const Strong<CResource>& pResource : m_Server.GetResourceMgr().GetResources())
		{
			// Resources that are loaded but not started are not counted.
			if (pResource->IsStarted())
				++running;
		}
		WriteHeader(text, "zelkor_resources_running", "gauge", "Resources started.");
		WriteSample(text, "zelkor_resources_running", "", running);

		WriteHeader(text, "zelkor_queries_answered_total", "counter", "Server-browser queries answered.");
		WriteSample(text, "zelkor_queries_answered_total", "", m_Traffic.GetQueryAnswers());
	}

	void CServerMetrics::WriteFrames(std::string& text) const
	{
		WriteHeader(text, "zelkor_frame_seconds", "histogram", "Busy time of one main-loop frame, without its pause.");
		uint64_t cumulative = 0;
		for (size_t bucket = 0; bucket < kFrameBuckets.size(); ++bucket)
		{
			// Prometheus buckets are cumulative: each le sample counts every frame at or below its
			// bound, so the running sum is written rather than the bucket's own count.
			cumulative += m_FrameBuckets[bucket];
			char bound[32];
			snprintf(bound, sizeof(bound), "%g", kFrameBuckets[bucket]);
			WriteSample(text, "zelkor_frame_seconds_bucket", std::string("le=\"") + bound + '"', cumulative);
		}
		// The extra last bucket holds frames over 1 s. Adding it makes +Inf equal to the number of
		// frames, which is also the _count sample.
		cumulative += m_FrameBuckets.back();
		WriteSample(text, "zelkor_frame_seconds_bucket", "le=\"+Inf\"", cumulative);
		WriteSample(text, "zelkor_frame_seconds_sum", "", ToSeconds(m_uiFrameTicks));
		WriteSample(text, "zelkor_frame_seconds_count", "", cumulative);
	}

	void CServerMetrics::WriteTraffic(std::string& text) const
	{
		// Only the ids that were seen: most of the id range never travels.
		for (const tTrafficMetric& metric : kTrafficMetrics)
		{
			WriteHeader(text, metric.m_szName, "counter", metric.m_szHelp);
			for (uint32_t bucket = 0; bucket < CTrafficCounters::kBucketCount; ++bucket)
			{
				uint64_t messages = m_Traffic.GetMessages(metric.m_eDirection, bucket);
				// The byte families also test the message count, so both families of a direction
				// list exactly the same ids.
				if (messages == 0)
					continue;
				uint64_t value = metric.m_bBytes ? m_Traffic.GetBytes(metric.m_eDirection, bucket) : messages;
				WriteSample(text, metric.m_szName, TrafficLabels(metric.m_eDirection, bucket), value);
			}
		}
	}

	void CServerMetrics::WriteScriptTime(std::string& text) const
	{
		WriteHeader(text, "zelkor_script_seconds_total", "counter",
			"Time the scripts of each started resource ran, since it started.");
		for (const Strong<CResource>& pResource : m_Server.GetResourceMgr().GetResources())
		{
			// Stopped resources are left out, so a resource's series disappears when it stops.
			if (pResource->IsStarted())
				WriteSample(text, "zelkor_script_seconds_total", "resource=\"" + EscapeLabel(pResource->GetName()) + '"',
					ToSeconds(pResource->GetScriptRunTime()));
		}
	}
}
