/*
 * Sends one blocking GET to the loopback address through libcurl and collects the outcome. Append
 * copies each chunk libcurl hands over into a string: the body goes into one, and the raw header
 * block, status line included, goes into another. The status is read only after a transfer that
 * libcurl reports as finished.
 */
#include "integration/HttpClient.h"

#include <curl/curl.h>

#include <memory>

namespace ZelkorTests
{
	namespace
	{
		size_t Append(char* data, size_t size, size_t count, void* pTarget)
		{
			static_cast<std::string*>(pTarget)->append(data, size * count);
			// Returning the whole count tells libcurl the chunk was taken. A smaller value would
			// make libcurl abort the transfer with a write error.
			return size * count;
		}
	}

	tHttpResponse HttpGet(uint16_t port, const std::string& path, const std::vector<std::string>& headers)
	{
		tHttpResponse response;
		std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
		if (!curl)
			return response;
		std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
		curl_slist* pHeaders = nullptr;
		for (const std::string& header : headers)
			pHeaders = curl_slist_append(pHeaders, header.c_str());
		std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(pHeaders, &curl_slist_free_all);

		curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
		curl_easy_setopt(curl.get(), CURLOPT_PATH_AS_IS, 1L);
		curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
		curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Append);
		curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.m_Body);
		curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &Append);
		curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &response.m_Headers);
		curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
		curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
		// On any libcurl failure, such as a refused connection or the 30-second timeout,
		// m_bCompleted stays false and m_lStatus stays 0.
		if (curl_easy_perform(curl.get()) == CURLE_OK)
		{
			response.m_bCompleted = true;
			curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.m_lStatus);
		}
		return response;
	}
}
