#include "Network/HttpServer.h"

#include <strings.h>
#include <sys/stat.h>

#include <civetweb.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "Engine/Context.h"
#include "Network/HostAddress.h"

namespace Vantor3D
{
	namespace
	{
		int HexValue(char character)
		{
			if (character >= '0' && character <= '9')
				return character - '0';
			character = static_cast<char>(tolower(static_cast<unsigned char>(character)));
			if (character >= 'a' && character <= 'f')
				return character - 'a' + 10;
			return -1;
		}

		// Percent-decodes once; an invalid escape is kept as it is.
		std::string DecodePath(const char* path)
		{
			std::string decoded;
			for (size_t i = 0; path[i] != '\0'; ++i)
			{
				if (path[i] == '%' && HexValue(path[i + 1]) >= 0 && HexValue(path[i + 2]) >= 0)
				{
					decoded += static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
					i += 2;
				}
				else
					decoded += path[i];
			}
			return decoded;
		}

		// A path could leave the document root when, decoded, it has a ".." segment, a
		// backslash or a NUL, or when it hides a separator behind an escape.
		bool IsPathSafe(const char* path)
		{
			if (!path)
				return false;
			for (const char* escape = strchr(path, '%'); escape; escape = strchr(escape + 1, '%'))
			{
				if (strncasecmp(escape, "%2f", 3) == 0 || strncasecmp(escape, "%5c", 3) == 0 ||
					strncmp(escape, "%00", 3) == 0)
					return false;
			}
			std::string decoded = DecodePath(path);
			if (decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos)
				return false;
			size_t start = 0;
			while (start <= decoded.size())
			{
				size_t end = decoded.find('/', start);
				if (end == std::string::npos)
					end = decoded.size();
				if (decoded.compare(start, end - start, "..") == 0)
					return false;
				start = end + 1;
			}
			return true;
		}

		void SendSignature(mg_connection* pConnection)
		{
			mg_printf(pConnection,
				"HTTP/1.1 200 OK\r\n"
				"Content-Type: text/html\r\n"
				"Content-Length: %zu\r\n"
				"Connection: close\r\n"
				"\r\n"
				"%s",
				strlen(kHttpServerSignature), kHttpServerSignature);
		}

		// CivetWeb's own diagnostics (bad requests, failed binds) are not ours to log.
		int SilenceMessage(const mg_connection*, const char*)
		{
			return 1;
		}
	}

	CHttpServer::~CHttpServer()
	{
		StopServer();
	}

	int CHttpServer::HandleRequest(mg_connection* pConnection)
	{
		const mg_request_info* pRequest = mg_get_request_info(pConnection);
		if (!IsPathSafe(pRequest->request_uri) || !IsPathSafe(pRequest->local_uri_raw))
		{
			mg_send_http_error(pConnection, 403, "%s", "Forbidden");
			return 403;
		}
		if (pRequest->local_uri && strcasecmp(pRequest->local_uri, "/sig") == 0)
		{
			SendSignature(pConnection);
			return 200;
		}
		return 0;
	}

	bool CHttpServer::StartServer(const char* address, uint16_t port, const std::string& documentRoot)
	{
		if (!Start(address, port, documentRoot))
		{
			if (Context* pContext = GetContext())
				pContext->LogError("Failed to start the HTTP server!");
			return false;
		}
		return true;
	}

	bool CHttpServer::Start(const char* address, uint16_t port, const std::string& documentRoot)
	{
		if (m_pContext)
			return false;
		std::string listening = std::to_string(port);
		if (address && address[0] != '\0')
		{
			std::string dotted;
			if (!ResolveIPv4Address(address, dotted))
				return false;
			listening = dotted + ":" + listening;
		}
		// The root may not exist before the first resource puts files there.
		mkdir(documentRoot.c_str(), 0755);

		std::string threads = std::to_string(kWorkerThreads);
		std::string timeout = std::to_string(kRequestTimeoutMilliseconds);
		const char* options[] = {
			"listening_ports",
			listening.c_str(),
			"document_root",
			documentRoot.c_str(),
			"enable_directory_listing",
			"no",
			"enable_keep_alive",
			"no",
			"num_threads",
			threads.c_str(),
			"request_timeout_ms",
			timeout.c_str(),
			nullptr,
		};
		mg_callbacks callbacks{};
		callbacks.begin_request = &CHttpServer::HandleRequest;
		callbacks.log_message = &SilenceMessage;

		mg_init_library(0);
		m_pContext = mg_start(&callbacks, this, options);
		if (!m_pContext)
		{
			mg_exit_library();
			return false;
		}
		return true;
	}

	void CHttpServer::StopServer()
	{
		if (!m_pContext)
			return;
		mg_stop(m_pContext);
		m_pContext = nullptr;
		mg_exit_library();
	}
}
