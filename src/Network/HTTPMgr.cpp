/*
 * Runs HTTP transfers through a libcurl multi handle, with one easy handle per request, and each
 * request owned by a slot in m_Slots until it completes or is cancelled. Start configures and
 * queues a transfer. Process must be called repeatedly: it drives curl_multi_perform and then
 * hands results to each request's OnCompleted. CancelRequests drops the requests of one owner.
 * While perform runs, m_bPerforming is set, and starts or cancels made from inside a write
 * callback wait in m_Pending and m_Cancelled until Process applies them. Detach releases a
 * request's easy handle and hands back its ownership.
 */
#include "Network/HTTPMgr.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>

namespace Vantor3D
{
	namespace
	{
		constexpr const char* kProtocols = "http,https";
		constexpr long kMillisecondsPerSecond = 1000;

		CURLM* Multi(void* pMulti)
		{
			return static_cast<CURLM*>(pMulti);
		}

		CURL* Easy(void* pEasy)
		{
			return static_cast<CURL*>(pEasy);
		}

		void CleanUpGlobally()
		{
			curl_global_cleanup();
		}
	}

	void CHTTPMgr::InitialiseGlobally()
	{
		// The exit hook is registered only after a successful init, so cleanup always pairs with
		// an init.
		if (curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK)
			atexit(CleanUpGlobally);
	}

	// Each Detach result is discarded here, so every live request is destroyed with its handle
	// before the multi handle goes.
	CHTTPMgr::~CHTTPMgr()
	{
		for (std::unique_ptr<CHTTPRequest>& pRequest : m_Slots)
		{
			if (pRequest)
				Detach(pRequest.get());
		}
		if (m_pMulti)
			curl_multi_cleanup(Multi(m_pMulti));
	}

	bool CHTTPMgr::Start(std::unique_ptr<CHTTPRequest> pRequest, const std::string& url, const std::string& postData,
		const std::string& userAgent)
	{
		// The scan for a free slot below stops at the first empty entry; this count check is what
		// keeps it in range.
		if (m_RequestCount >= kSlotCount)
			return false;
		// The multi handle is created lazily, because Process frees it whenever no request is
		// left.
		if (!m_pMulti)
			m_pMulti = curl_multi_init();
		CURL* pEasy = curl_easy_init();
		if (!m_pMulti || !pEasy)
		{
			if (pEasy)
				curl_easy_cleanup(pEasy);
			return false;
		}
		CHTTPRequest* pRaw = pRequest.get();
		curl_easy_setopt(pEasy, CURLOPT_URL, url.c_str());
		if (!postData.empty())
		{
			// The handle keeps its own copy of the body until the transfer ends.
			curl_easy_setopt(pEasy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postData.size()));
			curl_easy_setopt(pEasy, CURLOPT_COPYPOSTFIELDS, postData.data());
		}
		curl_easy_setopt(pEasy, CURLOPT_WRITEFUNCTION, ReceiveData);
		curl_easy_setopt(pEasy, CURLOPT_WRITEDATA, pRaw);
		curl_easy_setopt(pEasy, CURLOPT_USERAGENT, userAgent.c_str());
		curl_easy_setopt(pEasy, CURLOPT_FOLLOWLOCATION, 1L);
		curl_easy_setopt(pEasy, CURLOPT_MAXREDIRS, kMaximumRedirects);
		// Both the first request and any redirect are limited to plain HTTP and HTTPS.
		curl_easy_setopt(pEasy, CURLOPT_PROTOCOLS_STR, kProtocols);
		curl_easy_setopt(pEasy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
		// For example, a setting of 10 seconds becomes 10000 milliseconds.
		curl_easy_setopt(pEasy, CURLOPT_CONNECTTIMEOUT_MS,
			static_cast<long>(kConnectTimeoutSeconds) * kMillisecondsPerSecond);
		curl_easy_setopt(pEasy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_uiTotalTimeoutSeconds) * kMillisecondsPerSecond);
		// Timeouts must not raise signals in a process with several threads.
		curl_easy_setopt(pEasy, CURLOPT_NOSIGNAL, 1L);
		curl_easy_setopt(pEasy, CURLOPT_PRIVATE, pRaw);

		size_t slot = 0;
		while (m_Slots[slot])
			++slot;
		pRaw->m_pEasy = pEasy;
		pRaw->m_iSlot = static_cast<int32_t>(slot);
		m_Slots[slot] = std::move(pRequest);
		++m_RequestCount;
		// A handle cannot be added while perform is running, so it waits in m_Pending for Process.
		if (m_bPerforming)
			m_Pending.push_back(pRaw);
		else if (curl_multi_add_handle(Multi(m_pMulti), pEasy) == CURLM_OK)
			pRaw->m_bAdded = true;
		else
		{
			Detach(pRaw);
			return false;
		}
		return true;
	}

	size_t CHTTPMgr::ReceiveData(char* data, size_t size, size_t count, void* pUser)
	{
		auto* pRequest = static_cast<CHTTPRequest*>(pUser);
		// For example, 1 byte times 512 items gives 512 bytes offered.
		size_t total = size * count;
		if (pRequest->m_bCancelled)
			return 0;
		// Returning fewer bytes than offered makes libcurl abort the transfer with a write error.
		// The clamp turns a negative Write result into 0, and caps an oversized result at total.
		int64_t taken = pRequest->Write(reinterpret_cast<const uint8_t*>(data), total);
		// Cancelled by its own callback: the transfer ends here.
		if (pRequest->m_bCancelled)
			return 0;
		return static_cast<size_t>(std::clamp<int64_t>(taken, 0, static_cast<int64_t>(total)));
	}

	// Precondition: the request is in a slot. If the caller drops the returned pointer, the
	// request is destroyed.
	std::unique_ptr<CHTTPRequest> CHTTPMgr::Detach(CHTTPRequest* pRequest)
	{
		if (pRequest->m_bAdded)
			curl_multi_remove_handle(Multi(m_pMulti), Easy(pRequest->m_pEasy));
		curl_easy_cleanup(Easy(pRequest->m_pEasy));
		pRequest->m_pEasy = nullptr;
		pRequest->m_bAdded = false;
		std::unique_ptr<CHTTPRequest> pOwned = std::move(m_Slots[static_cast<size_t>(pRequest->m_iSlot)]);
		pRequest->m_iSlot = -1;
		--m_RequestCount;
		return pOwned;
	}

	void CHTTPMgr::Process()
	{
		if (!m_pMulti)
			return;
		// With no requests left, the multi handle is freed; Start creates it again.
		if (m_RequestCount == 0)
		{
			curl_multi_cleanup(Multi(m_pMulti));
			m_pMulti = nullptr;
			return;
		}
		int running = 0;
		m_bPerforming = true;
		curl_multi_perform(Multi(m_pMulti), &running);
		m_bPerforming = false;
		// Cancelled transfers go first: a finished one's message leaves with its handle.
		RemoveCancelled();
		AddPending();
		DeliverCompleted();
	}

	void CHTTPMgr::AddPending()
	{
		std::vector<CHTTPRequest*> pending;
		// The whole list is taken, so m_Pending is empty afterwards.
		pending.swap(m_Pending);
		for (CHTTPRequest* pRequest : pending)
		{
			if (curl_multi_add_handle(Multi(m_pMulti), Easy(pRequest->m_pEasy)) == CURLM_OK)
				pRequest->m_bAdded = true;
			else
			{
				// The script was told the request started: it learns the failure as a result.
				std::unique_ptr<CHTTPRequest> pOwned = Detach(pRequest);
				pOwned->OnCompleted(CURLE_FAILED_INIT, 0);
			}
		}
	}

	void CHTTPMgr::RemoveCancelled()
	{
		std::vector<CHTTPRequest*> cancelled;
		cancelled.swap(m_Cancelled);
		for (CHTTPRequest* pRequest : cancelled)
		{
			// A cancelled request may still be waiting to be added; it is removed so that
			// AddPending never uses its freed handle.
			std::erase(m_Pending, pRequest);
			Detach(pRequest);
		}
	}

	void CHTTPMgr::DeliverCompleted()
	{
		int queued = 0;
		while (CURLMsg* pMessage = curl_multi_info_read(Multi(m_pMulti), &queued))
		{
			if (pMessage->msg != CURLMSG_DONE)
				continue;
			CURL* pEasy = pMessage->easy_handle;
			CURLcode result = pMessage->data.result;
			char* pPrivate = nullptr;
			long response = 0;
			// libcurl returns the private pointer as char*; it is the request pointer stored in
			// Start.
			curl_easy_getinfo(pEasy, CURLINFO_PRIVATE, &pPrivate);
			curl_easy_getinfo(pEasy, CURLINFO_RESPONSE_CODE, &response);
			// Out of its slot before the script hears of it, so that the completion may start
			// or cancel requests freely.
			std::unique_ptr<CHTTPRequest> pRequest = Detach(reinterpret_cast<CHTTPRequest*>(pPrivate));
			pRequest->OnCompleted(static_cast<int32_t>(result), static_cast<int32_t>(response));
		}
	}

	size_t CHTTPMgr::CancelRequests(const void* pOwner)
	{
		size_t cancelled = 0;
		for (std::unique_ptr<CHTTPRequest>& pRequest : m_Slots)
		{
			// Requests that are already cancelled are skipped, so the count returned covers only
			// newly cancelled ones.
			if (!pRequest || pRequest->m_pOwner != pOwner || pRequest->m_bCancelled)
				continue;
			pRequest->m_bCancelled = true;
			++cancelled;
			// During perform the request may be the one whose callback is running, so detaching
			// waits. m_bCancelled already makes ReceiveData refuse further data.
			if (m_bPerforming)
				m_Cancelled.push_back(pRequest.get());
			else
				Detach(pRequest.get());
		}
		return cancelled;
	}
}
