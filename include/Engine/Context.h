#pragma once

#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class Stream;
	class CFileSystem;

	// Level of a log line.
	enum eLogType : int
	{
		LOGTYPE_NONE = 0,
		LOGTYPE_VERBOSE = 1,
		LOGTYPE_DEBUG = 2,
		LOGTYPE_INFO = 3,
		LOGTYPE_WARN = 4,
		LOGTYPE_ERROR = 5,
		LOGTYPE_CRITICAL = 6,
	};

	// Where log lines go; the default forwards to the context, the remote console swaps in
	// its own for the duration of a command.
	class Logger
	{
	public:
		virtual ~Logger() = default;
		virtual void Log(eLogType type, const char* text) = 0;
	};

	class CDefaultLogger : public Logger
	{
	public:
		void Log(eLogType type, const char* text) override;
	};

	// The log file: "<time stamp> [LEVEL]   text\r\n" lines after an opening banner.
	class CFileLog
	{
	public:
		static constexpr size_t kMaximumTimestampFormat = 63;

		CFileLog();
		~CFileLog();

		// Takes the stream (positioned where lines go) and writes the opening banner.
		void Open(Strong<Stream> pStream);
		// Writes the closing banner and closes the file.
		void Close();
		bool IsOpen() const;

		void SetTimestampFormat(const char* format);
		const char* GetTimestampFormat() const { return m_szTimestampFormat; }

		// A line without level prefix (banners).
		void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
		void Write(eLogType type, const char* text);

	private:
		std::mutex m_Mutex; // guards the stream: any thread may log
		Strong<Stream> m_pStream;
		char m_szTimestampFormat[kMaximumTimestampFormat + 1];
	};

	// The process-wide context: the log, the user agent and the virtual file system.
	// Exactly one exists, created first and destroyed last.
	class Context
	{
	public:
		static constexpr size_t kMaximumLogText = 4095;

		explicit Context(const char* timestampFormat = "%d/%m/%Y - %X");
		~Context();
		Context(const Context&) = delete;
		Context& operator=(const Context&) = delete;

		// Makes this the context every part of the process reaches.
		void MakeCurrent();

		void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
		void LogWarn(const char* format, ...) __attribute__((format(printf, 2, 3)));
		void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
		void LogMessage(eLogType type, const char* format, ...) __attribute__((format(printf, 3, 4)));
		void LogMessageV(eLogType type, const char* format, va_list arguments);
		// Logs a finished text (no formatting, one trailing newline removed).
		void LogText(eLogType type, const char* text);

		CFileLog& GetFileLog() { return m_FileLog; }
		// Opens "<logPath>/ServerLog.log" through the file system, appending to it or creating
		// it, and starts the file log there. An empty path writes no file; any failure leaves
		// the log on the console only. True when the file log is open.
		bool OpenLogFile(const char* logPath);

		// Each piece after the first is separated from the previous one by one blank.
		void AppendUserAgent(const char* format, ...) __attribute__((format(printf, 2, 3)));
		const std::string& GetUserAgent() const { return m_UserAgent; }

		CFileSystem* GetFileSystem() const { return m_pFileSystem.get(); }
		void SetFileSystem(std::unique_ptr<CFileSystem> pFileSystem);

	private:
		CFileLog m_FileLog;
		std::string m_UserAgent;
		std::unique_ptr<CFileSystem> m_pFileSystem;
	};

	// The current context, or null before start-up made one current.
	Context* GetContext();

	// Console colour sequence of a level.
	const char* GetConsoleColour(eLogType type);

	// Text from outside (player names, chat, server texts) as it may reach a terminal: control
	// bytes would move the cursor, recolour or forge lines, so each becomes '?'.
	std::string PrintableText(std::string_view text);
}
