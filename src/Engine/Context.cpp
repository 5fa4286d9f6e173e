/*
 * Sends log lines to the console in colour and, once a log file is opened, to that file with a
 * timestamp and a level prefix. A Context owns the file log and the file system the log file is
 * opened through. MakeCurrent publishes it through one process-wide pointer, which the default
 * logger and assertion reports reach through GetContext. CFileLog guards its stream and timestamp
 * format with one mutex, which Write takes for each line.
 */
#include "Engine/Context.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "Engine/FileSystem.h"
#include "Engine/VantorStream.h"
#include "Engine/Version.h"

namespace Vantor3D
{
	bool g_bAssertionsEnabled = false;

	namespace
	{
		Context* g_pContext = nullptr;

		constexpr const char* kConsoleReset = "\033[0;0m";
		constexpr const char* kBannerRule = "------------------------------------------------------------";

		// Ten characters each, so the texts line up in the file.
		const char* GetLevelPrefix(eLogType type)
		{
			switch (type)
			{
				case LOGTYPE_VERBOSE: return "[VERBOSE] ";
				case LOGTYPE_DEBUG: return "[DEBUG]   ";
				case LOGTYPE_INFO: return "[INFO]    ";
				case LOGTYPE_WARN: return "[WARN]    ";
				case LOGTYPE_ERROR: return "[ERROR]   ";
				case LOGTYPE_CRITICAL: return "[CRITICAL]";
				default: return "";
			}
		}

		// Formats into the caller's buffer and removes one trailing newline.
		void FormatLogText(char (&buffer)[Context::kMaximumLogText + 1], const char* format, va_list arguments)
		{
			// vsnprintf cuts the text to kMaximumLogText characters, and a formatting error leaves
			// an empty line. Only one newline is stripped, so "a\n\n" keeps one.
			int written = vsnprintf(buffer, sizeof(buffer), format, arguments);
			if (written < 0)
				buffer[0] = '\0';
			size_t length = strlen(buffer);
			if (length > 0 && buffer[length - 1] == '\n')
				buffer[length - 1] = '\0';
		}

		void WriteConsoleLine(eLogType type, const char* text)
		{
			// The whole line is built first so it goes out in one fwrite, and stdout is flushed so
			// it shows at once.
			std::string line = GetConsoleColour(type);
			line += text;
			line += kConsoleReset;
			line += '\n';
			fwrite(line.data(), 1, line.size(), stdout);
			fflush(stdout);
		}
	}

	void ReportAssertion(const char* file, const char* function, int line, const char* expression)
	{
		// Nothing is reported while assertions are off or while no context is current.
		if (!g_bAssertionsEnabled || !g_pContext)
			return;
		g_pContext->LogError("Assertion failed!\n\nFile: %s\nFunction: %s\nLine: %d\n\nExpression: %s", file, function,
			line, expression);
	}

	std::string PrintableText(std::string_view text)
	{
		std::string printable(text);
		for (char& c : printable)
		{
			auto byte = static_cast<unsigned char>(c);
			// Control bytes and DEL become '?', tabs and newlines included; bytes from 0x80 up are
			// kept, so UTF-8 text passes unchanged.
			if (byte < 0x20 || byte == 0x7F)
				c = '?';
		}
		return printable;
	}

	const char* GetConsoleColour(eLogType type)
	{
		switch (type)
		{
			case LOGTYPE_WARN: return "\033[33;1m";
			case LOGTYPE_ERROR: return "\033[31;1m";
			case LOGTYPE_CRITICAL: return "\033[37;41m";
			default: return "\033[32;1m";
		}
	}

	void CDefaultLogger::Log(eLogType type, const char* text)
	{
		// Text is dropped when no context is current.
		if (Context* pContext = GetContext())
			pContext->LogText(type, text);
	}

	CFileLog::CFileLog()
	{
		SetTimestampFormat("%d/%m/%Y - %X");
	}

	CFileLog::~CFileLog()
	{
		Close();
	}

	void CFileLog::Open(Strong<Stream> pStream)
	{
		{
			// The lock is released before IsOpen and Print run, because they take the same mutex
			// themselves.
			std::lock_guard lock(m_Mutex);
			m_pStream = std::move(pStream);
		}
		if (!IsOpen())
			return;
		// The banner's machine line reports the kernel name and hardware type that uname fills in.
		utsname system{};
		uname(&system);
		Print("%s", kBannerRule);
		Print("--------------------- Logging Started ----------------------");
		Print("%s", kBannerRule);
		Print("Vantor %d.%d.%d", kEngineVersionMajor, kEngineVersionMinor, kEngineVersionPatch);
		Print("Platform: %s", "Linux");
		Print("%s %s", system.sysname, system.machine);
		Print("%s", kBannerRule);
	}

	void CFileLog::Close()
	{
		if (!IsOpen())
			return;
		// The closing banner is printed before the lock is taken, because Print goes through
		// Write, which locks the same mutex.
		Print("%s", kBannerRule);
		Print("---------------------- Logging Ended -----------------------");
		Print("%s", kBannerRule);
		std::lock_guard lock(m_Mutex);
		m_pStream = nullptr;
	}

	bool CFileLog::IsOpen() const
	{
		std::lock_guard lock(const_cast<std::mutex&>(m_Mutex));
		return m_pStream != nullptr;
	}

	void CFileLog::SetTimestampFormat(const char* format)
	{
		std::lock_guard lock(m_Mutex);
		snprintf(m_szTimestampFormat, sizeof(m_szTimestampFormat), "%s", format ? format : "");
	}

	void CFileLog::Print(const char* format, ...)
	{
		char text[Context::kMaximumLogText + 1];
		va_list arguments;
		va_start(arguments, format);
		FormatLogText(text, format, arguments);
		va_end(arguments);
		Write(LOGTYPE_NONE, text);
	}

	void CFileLog::Write(eLogType type, const char* text)
	{
		std::lock_guard lock(m_Mutex);
		if (!m_pStream)
			return;
		std::string line;
		// An empty format leaves out the timestamp. strftime gives 0 when the text does not fit in
		// 512 bytes, which leaves "<> " on the line.
		if (m_szTimestampFormat[0] != '\0')
		{
			char stamp[512];
			time_t now = time(nullptr);
			tm local{};
			localtime_r(&now, &local);
			size_t length = strftime(stamp, sizeof(stamp), m_szTimestampFormat, &local);
			line += '<';
			line.append(stamp, length);
			line += "> ";
		}
		line += GetLevelPrefix(type);
		line += text;
		line += "\r\n";
		m_pStream->Write(line.data(), line.size());
		// Standard file streams are flushed after every line, so the file holds each line as soon
		// as it is logged.
		if (auto* pFile = dynamic_cast<CStandardStream*>(m_pStream.Get()))
			pFile->Flush();
	}

	Context::Context(const char* timestampFormat)
	{
		m_FileLog.SetTimestampFormat(timestampFormat);
	}

	Context::~Context()
	{
		m_FileLog.Close();
		m_pFileSystem.reset();
		// The pointer is cleared only when this context is the current one, so destroying another
		// context keeps the current pointer.
		if (g_pContext == this)
			g_pContext = nullptr;
	}

	void Context::MakeCurrent()
	{
		g_pContext = this;
	}

	Context* GetContext()
	{
		return g_pContext;
	}

	void Context::LogText(eLogType type, const char* text)
	{
		char buffer[kMaximumLogText + 1];
		// The text is copied rather than used as a format, so a '%' prints as it is. The copy is
		// cut to kMaximumLogText characters and loses one trailing newline.
		snprintf(buffer, sizeof(buffer), "%s", text);
		size_t length = strlen(buffer);
		if (length > 0 && buffer[length - 1] == '\n')
			buffer[length - 1] = '\0';
		WriteConsoleLine(type, buffer);
		m_FileLog.Write(type, buffer);
	}

	void Context::LogMessageV(eLogType type, const char* format, va_list arguments)
	{
		char buffer[kMaximumLogText + 1];
		FormatLogText(buffer, format, arguments);
		WriteConsoleLine(type, buffer);
		m_FileLog.Write(type, buffer);
	}

	void Context::LogMessage(eLogType type, const char* format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		LogMessageV(type, format, arguments);
		va_end(arguments);
	}

	void Context::Log(const char* format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		LogMessageV(LOGTYPE_INFO, format, arguments);
		va_end(arguments);
	}

	void Context::LogWarn(const char* format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		LogMessageV(LOGTYPE_WARN, format, arguments);
		va_end(arguments);
	}

	void Context::LogError(const char* format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		LogMessageV(LOGTYPE_ERROR, format, arguments);
		va_end(arguments);
	}

	void Context::AppendUserAgent(const char* format, ...)
	{
		char piece[512];
		va_list arguments;
		va_start(arguments, format);
		vsnprintf(piece, sizeof(piece), format, arguments);
		va_end(arguments);
		// Pieces are joined by single spaces, and each piece is cut to 511 characters.
		if (!m_UserAgent.empty())
			m_UserAgent += ' ';
		m_UserAgent += piece;
	}

	bool Context::OpenLogFile(const char* logPath)
	{
		if (!logPath || logPath[0] == '\0' || !m_pFileSystem)
			return false;
		// Example: "logs" gives "logs/ServerLog.log". An existing file is opened with write
		// access, and a missing one is created through the file system.
		std::string path = std::string(logPath) + "/ServerLog.log";
		Strong<Stream> pStream = m_pFileSystem->Open(path.c_str(), true);
		if (!pStream)
			pStream = m_pFileSystem->Create(path.c_str());
		// Lines go after what the file already holds, never over it.
		if (!pStream || !pStream->Seek(0, SEEK_ORIGIN_END))
			return false;
		m_FileLog.Open(std::move(pStream));
		return m_FileLog.IsOpen();
	}

	void Context::SetFileSystem(std::unique_ptr<CFileSystem> pFileSystem)
	{
		m_pFileSystem = std::move(pFileSystem);
	}
}
