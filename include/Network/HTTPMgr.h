#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vantor3D
{
	class CHTTPMgr;

	// One outgoing transfer. The manager delivers its body in the pieces libcurl hands over,
	// never the whole body at once, then its outcome.
	class CHTTPRequest
	{
	public:
		// pOwner is what may cancel the request (compared only, never followed); may be null.
		explicit CHTTPRequest(const void* pOwner = nullptr) : m_pOwner(pOwner) {}
		virtual ~CHTTPRequest() = default;
		CHTTPRequest(const CHTTPRequest&) = delete;
		CHTTPRequest& operator=(const CHTTPRequest&) = delete;

		// A piece of the body; the result is the count of bytes taken, and fewer than size
		// (a negative count is none) aborts the transfer with libcurl's write error.
		virtual int64_t Write(const uint8_t* data, size_t size) = 0;
		// The transfer ended: libcurl's result code (0 for success) and the HTTP status (0 when
		// no response came).
		virtual void OnCompleted(int32_t result, int32_t response) = 0;

		const void* GetOwner() const { return m_pOwner; }
		int32_t GetSlot() const { return m_iSlot; }

	private:
		friend class CHTTPMgr;

		const void* m_pOwner;
		void* m_pEasy = nullptr; // the libcurl easy handle
		int32_t m_iSlot = -1;
		bool m_bAdded = false;     // in the multi handle
		bool m_bCancelled = false; // its callbacks never run again
	};

	// Outgoing HTTP requests on libcurl's multi interface, driven once per frame on the main
	// thread without blocking it. Only http and https are spoken, for the request and for every
	// redirect: libcurl's other protocols (file, dict, gopher, ...) would let a script read local
	// files or talk to local services.
	class CHTTPMgr
	{
	public:
		// Simultaneous requests for the whole server; the table is fixed.
		static constexpr size_t kSlotCount = 1024;
		// Redirects a request follows before it fails.
		static constexpr long kMaximumRedirects = 10;
		// A server that does not accept the connection in this time fails the request.
		static constexpr uint32_t kConnectTimeoutSeconds = 10;
		// A whole transfer, redirects included, may take this long unless the server's
		// configuration says otherwise; a stalled server cannot keep a slot forever.
		static constexpr uint32_t kDefaultTotalTimeoutSeconds = 120;

		// Once per process, before other threads run: libcurl's global set-up with all its
		// features; its clean-up runs at exit. Should it fail, libcurl tries again on the first
		// request.
		static void InitialiseGlobally();

		CHTTPMgr() = default;
		// Every remaining request is destroyed without its completion.
		~CHTTPMgr();
		CHTTPMgr(const CHTTPMgr&) = delete;
		CHTTPMgr& operator=(const CHTTPMgr&) = delete;

		// Starts a request in the lowest free slot: a GET, or a POST of postData when it is not
		// empty. False (and the request is dropped) when every slot is in use or libcurl cannot
		// make a transfer. Started from inside a callback, the transfer joins the others when
		// the current perform has returned.
		bool Start(std::unique_ptr<CHTTPRequest> pRequest, const std::string& url, const std::string& postData,
			const std::string& userAgent);
		// Runs the transfers once and delivers every one that finished.
		void Process();
		// Cancels the owner's requests: their callbacks never run again. Inside a callback the
		// transfers are taken apart once the current perform has returned.
		size_t CancelRequests(const void* pOwner);

		size_t GetRequestCount() const { return m_RequestCount; }
		void SetTotalTimeout(uint32_t seconds) { m_uiTotalTimeoutSeconds = seconds; }

	private:
		static size_t ReceiveData(char* data, size_t size, size_t count, void* pUser);
		// Removes the request's transfer and frees its slot; the request is handed back.
		std::unique_ptr<CHTTPRequest> Detach(CHTTPRequest* pRequest);
		void AddPending();
		void RemoveCancelled();
		void DeliverCompleted();

		void* m_pMulti = nullptr; // the libcurl multi handle, while any request exists
		std::vector<std::unique_ptr<CHTTPRequest>> m_Slots{kSlotCount};
		size_t m_RequestCount = 0;
		uint32_t m_uiTotalTimeoutSeconds = kDefaultTotalTimeoutSeconds;
		// libcurl refuses calls on its multi handle from inside its own callbacks: what they
		// start or cancel waits here until the perform returned.
		bool m_bPerforming = false;
		std::vector<CHTTPRequest*> m_Pending;
		std::vector<CHTTPRequest*> m_Cancelled;
	};
}
