#pragma once

#include <cstdint>
#include <string>

struct mg_context;
struct mg_connection;

namespace Vantor3D
{
	// The four letters a client probes at "/sig" to recognise one of our servers.
	constexpr const char* kHttpServerSignature = "ZLKR";

	// The file server from which clients fetch the client files of started resources: it
	// serves one document root, never lists folders and refuses paths that would leave the
	// root. CivetWeb serves it on a few threads of its own; the request handler touches only
	// files under the root, never server or script state.
	class CHttpServer
	{
	public:
		// Connections served at once; a few are plenty for file downloads at join time.
		static constexpr int kWorkerThreads = 4;
		// A client that stalls mid-request frees its worker after this long.
		static constexpr int kRequestTimeoutMilliseconds = 10000;

		CHttpServer() = default;
		~CHttpServer();
		CHttpServer(const CHttpServer&) = delete;
		CHttpServer& operator=(const CHttpServer&) = delete;

		// Listens on address:port (all addresses when address is empty). Logs
		// "Failed to start the HTTP server!" and returns false when it is already running, the
		// address cannot be resolved or the port cannot be bound.
		bool StartServer(const char* address, uint16_t port, const std::string& documentRoot);
		// Safe to call when the server was never started.
		void StopServer();
		bool IsRunning() const { return m_pContext != nullptr; }

	private:
		// Answers "/sig" and refuses paths that leave the root; 0 hands the request on to
		// CivetWeb's static file serving.
		static int HandleRequest(mg_connection* pConnection);
		bool Start(const char* address, uint16_t port, const std::string& documentRoot);

		mg_context* m_pContext = nullptr;
	};
}
