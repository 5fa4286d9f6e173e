/*
 * Checks an optional bearer token on metrics requests and lets request threads wait for another
 * thread to produce the metrics text. Request takes a rising ticket, raises m_bRequested and waits
 * for an Answer whose snapshot of m_uiAsked covers that ticket. Answer snapshots the counter,
 * builds the text with the lock released, then publishes it and wakes every waiter. Close makes
 * waiting and later requests fail.
 */
#include "Network/MetricsEndpoint.h"

#include <strings.h>

#include <cstring>
#include <string_view>

#include "Engine/Password.h"

namespace Vantor3D
{
	namespace
	{
		constexpr char kBearerScheme[] = "Bearer ";

		CSHA256::Digest DigestOf(const char* text, size_t length)
		{
			CSHA256::Digest digest{};
			CSHA256 hash;
			hash.Add(text, length);
			hash.Finish(digest);
			return digest;
		}

		std::string_view ViewOf(const CSHA256::Digest& digest)
		{
			return std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
		}
	}

	// An empty token turns authorisation off; otherwise only the token's digest is stored.
	CMetricsEndpoint::CMetricsEndpoint(const std::string& token) : m_bHasToken(!token.empty())
	{
		if (m_bHasToken)
			m_TokenDigest = DigestOf(token.data(), token.size());
	}

	bool CMetricsEndpoint::IsAuthorised(const char* authorization) const
	{
		if (!m_bHasToken)
			return true;
		// The scheme's name is case-insensitive; the token itself is compared exactly.
		constexpr size_t schemeLength = sizeof(kBearerScheme) - 1;
		// With a token configured, a missing header or any other scheme is refused.
		if (!authorization || strncasecmp(authorization, kBearerScheme, schemeLength) != 0)
			return false;
		// Everything after the scheme counts as the token, including any trailing spaces.
		const char* presented = authorization + schemeLength;
		// Hashing both sides first gives two values of equal length, so the constant-time
		// comparison does not depend on how long the presented token is.
		return ConstantTimeEquals(ViewOf(DigestOf(presented, strlen(presented))), ViewOf(m_TokenDigest));
	}

	bool CMetricsEndpoint::Request(std::string& text)
	{
		std::unique_lock lock(m_Lock);
		if (m_bClosed)
			return false;
		// With two earlier requests, m_uiAsked becomes 3 and this caller needs an answer that
		// covers ticket 3.
		uint64_t ticket = ++m_uiAsked;
		m_bRequested.store(true, std::memory_order_relaxed);
		// A timeout with no covering answer and a close during the wait both end in failure.
		if (!m_Answered.wait_for(lock, kAnswerWait, [&] { return m_bClosed || m_uiAnswered >= ticket; }) || m_bClosed)
			return false;
		text = m_Text;
		return true;
	}

	void CMetricsEndpoint::Answer(const std::function<std::string()>& write)
	{
		// A request made while the text is written waits for the next answer, so every
		// answer is at least as new as its request.
		uint64_t answering = 0;
		{
			std::lock_guard lock(m_Lock);
			// A request arriving after this snapshot gets a higher ticket and keeps waiting for
			// the next answer.
			answering = m_uiAsked;
			m_bRequested.store(false, std::memory_order_relaxed);
		}
		std::string text = write();
		std::lock_guard lock(m_Lock);
		m_Text = std::move(text);
		// Covers every ticket up to the snapshot, so a single answer releases every request that
		// was waiting.
		m_uiAnswered = answering;
		m_Answered.notify_all();
	}

	void CMetricsEndpoint::Close()
	{
		std::lock_guard lock(m_Lock);
		// Set under the lock so that no waiter misses the change between its check and its wait.
		m_bClosed = true;
		m_Answered.notify_all();
	}
}
