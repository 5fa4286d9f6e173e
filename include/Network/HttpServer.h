#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Network/WebConnection.h"

struct mg_context;
struct mg_connection;

namespace Vantor3D
{
	struct tWebSocketRegistry;
	class CMetricsEndpoint;

	// The four letters a client probes at "/sig" to recognise one of our servers.
	constexpr const char* kHttpServerSignature = "ZLKR";

	// The file server from which clients fetch the client files of started resources: it
	// serves one document root, never lists folders and refuses paths that would leave the
	// root. CivetWeb serves it on a few threads of its own; the request handler touches only
	// files under the root, never server or script state.
	class CHttpServer
	{
	public:
		// Connections served at once. Each one that sends its request slowly holds a worker
		// until the request timeout, so there are many more than joining clients need, and more
		// than one address may hold (kMaximumRequestsPerAddress).
		static constexpr int kWorkerThreads = 32;
		// A server that also serves WebSocket connections has a few more.
		static constexpr int kWebSocketWorkerThreads = 8;
		// A client that stalls mid-request (its request line and headers included) frees its
		// worker after this long: long enough for a slow link, short enough that connections
		// left half-sent cannot hold the workers for long.
		static constexpr int kRequestTimeoutMilliseconds = 5000;
		// Requests one address may have in service at once: a client that reads its files slowly
		// cannot take every worker. Clients behind one address that join together fetch their
		// files a few at a time.
		static constexpr int kMaximumRequestsPerAddress = 8;

		CHttpServer();
		~CHttpServer();
		CHttpServer(const CHttpServer&) = delete;
		CHttpServer& operator=(const CHttpServer&) = delete;

		// Listens on address:port (all addresses when address is empty). Logs
		// "Failed to start the HTTP server!" and returns false when it is already running, the
		// address cannot be resolved or the port cannot be bound.
		bool StartServer(const char* address, uint16_t port, const std::string& documentRoot);
		// The same, without the log line, and with WebSocket connections accepted on "/" when
		// webSockets is set: their events wait in a queue for the main thread.
		bool Listen(const char* address, uint16_t port, const std::string& documentRoot, bool webSockets);
		// Safe to call when the server was never started.
		void StopServer();
		// Answers "/metrics" from the endpoint (not owned; it outlives the server) instead of
		// the document root. Set before the server starts.
		void SetMetrics(CMetricsEndpoint* pMetrics) { m_pMetrics = pMetrics; }
		bool IsRunning() const { return m_pContext != nullptr; }

		// WebSocket connections (a server listening with webSockets). CivetWeb serves each on a
		// worker thread of its own; these calls come from the main thread and name connections
		// by id, so a connection that closed meanwhile is simply not found.
		// WebSocket connections open at once; each holds a worker thread, and the rest stay free
		// for plain HTTP requests.
		static constexpr int kMaximumWebSockets = kWebSocketWorkerThreads - 2;
		// An idle WebSocket connection is pinged this often, which is also how soon one that was
		// told to close goes.
		static constexpr int kWebSocketPingMilliseconds = 1000;
		// Moves the queued events into events (which is emptied first).
		void TakeWebEvents(std::vector<tWebEvent>& events);
		// Sends one binary message; false when the connection is gone or the write failed.
		bool SendWebSocket(uint32_t connection, const void* data, size_t size);
		// Closes the connection: at once for a client that answers the close, else at its next
		// frame or pong.
		void CloseWebSocket(uint32_t connection);

	private:
		// Answers "/sig" (and "/metrics" when set) and refuses paths that leave the root; 0
		// hands the request on to CivetWeb's static file serving.
		static int HandleRequest(mg_connection* pConnection);
		int AnswerMetrics(mg_connection* pConnection);

		// Counts the request in and refuses it (503) when its address has too many in service.
		bool AdmitRequest(mg_connection* pConnection);
		static void EndRequest(const mg_connection* pConnection, int status);

		mg_context* m_pContext = nullptr;
		CMetricsEndpoint* m_pMetrics = nullptr;
		std::unique_ptr<tWebSocketRegistry> m_pWebSockets;
		std::mutex m_RequestsLock; // guards m_RequestsInService
		// Per remote address, the requests between their beginning and their end.
		std::unordered_map<std::string, int> m_RequestsInService;
	};
}
