/*
 * Keeps command handlers keyed by a hash of their name and dispatches typed lines to them. Console
 * lines starting with a slash are split into a name and parameters, and any other line is given to
 * the "say" command. A line that finds no handler, or only a restricted one without privilege,
 * falls through to the optional unhandled handler. Script handlers belong to a resource, which
 * limits who may replace or remove them.
 */
#include "Scripting/CommandHandlers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Engine/Argument.h"
#include "Engine/Hash.h"

namespace Vantor3D
{
	void CScriptCommandHandler::Execute(const char* command, const char* parameters, CNetMachine* pClient)
	{
		// Holds the command, its parameters or a null, and an optional client object.
		CArgumentArray arguments(3);
		arguments.AddString(command);
		if (parameters)
			arguments.AddString(parameters);
		else
			arguments.AddNull();
		if (GetOwner() && GetOwner()->IsPassingClient())
			arguments.AddObject(GetOwner()->ToObject(pClient));
		m_pFunction->Call(arguments, nullptr);
	}

	uint32_t CCommandHandlers::GetCommandKey(const char* name)
	{
		// Handlers are found by this key alone, so two names with the same key cannot both be
		// registered.
		return CRC32Hash::Key(name, true);
	}

	bool CCommandHandlers::AddCommandHandler(std::unique_ptr<CCommandHandler> pHandler, const char* name)
	{
		uint32_t key = GetCommandKey(name);
		// A duplicate key or a null handler is refused, and the handler is then destroyed.
		if (!pHandler || m_Handlers.contains(key))
			return false;
		pHandler->m_pOwner = this;
		pHandler->m_uiKey = key;
		pHandler->m_Name = name;
		m_Handlers.emplace(key, std::move(pHandler));
		return true;
	}

	void CCommandHandlers::SetUnhandledCommandHandler(std::unique_ptr<CCommandHandler> pHandler)
	{
		if (pHandler)
			pHandler->m_pOwner = this;
		m_pUnhandledHandler = std::move(pHandler);
	}

	bool CCommandHandlers::HasCommandHandler(const char* name) const
	{
		return m_Handlers.contains(GetCommandKey(name));
	}

	bool CCommandHandlers::AddScriptCommandHandler(const char* name, CResource* pResource, CFunction* pFunction,
		bool replace)
	{
		auto found = m_Handlers.find(GetCommandKey(name));
		if (found != m_Handlers.end())
		{
			// Only the same resource may replace a handler, and only when asked to; after the
			// erase, adding cannot fail.
			if (!replace || found->second->GetResource() != pResource)
				return false;
			m_Handlers.erase(found);
		}
		return AddCommandHandler(std::make_unique<CScriptCommandHandler>(pResource, pFunction), name);
	}

	bool CCommandHandlers::RemoveCommandHandler(const char* name, CResource* pResource)
	{
		auto found = m_Handlers.find(GetCommandKey(name));
		// A null resource removes the handler whatever its owner.
		if (found == m_Handlers.end() || (pResource && found->second->GetResource() != pResource))
			return false;
		m_Handlers.erase(found);
		return true;
	}

	size_t CCommandHandlers::RemoveHandlers(CResource* pResource)
	{
		// A null resource removes nothing and returns 0.
		if (!pResource)
			return 0;
		return std::erase_if(m_Handlers,
			[pResource](const auto& entry) { return entry.second->GetResource() == pResource; });
	}

	bool CCommandHandlers::Trigger(const char* command, const char* parameters, CNetMachine* pClient, bool privileged)
	{
		auto found = m_Handlers.find(GetCommandKey(command));
		if (found == m_Handlers.end())
			return false;
		// The copy keeps the handler alive even if Execute removes it from the map.
		std::shared_ptr<CCommandHandler> pHandler = found->second;
		if (pHandler->IsRestricted() && !privileged)
			return false;
		// Parameters are capped at kMaximumParameters characters and trailing CR and LF are
		// stripped, so "hello\r\n" becomes "hello".
		std::string copied(parameters ? parameters : "", parameters ? strnlen(parameters, kMaximumParameters) : 0);
		while (!copied.empty() && (copied.back() == '\r' || copied.back() == '\n'))
			copied.pop_back();
		pHandler->Execute(command, copied.c_str(), pClient);
		return true;
	}

	bool CCommandHandlers::ConsoleCommandOnly(const char* line, CNetMachine* pClient, bool privileged)
	{
		std::string copied(line, strnlen(line, kMaximumCommandLine));
		// Only the first separator splits the line; later separators stay in the parameters.
		size_t end = copied.find_first_of(kNameEnd);
		if (end == std::string::npos)
		{
			// A false result also covers a restricted handler refused without privilege, which
			// then falls through to the unhandled handler.
			if (Trigger(copied.c_str(), "", pClient, privileged))
				return true;
			RunUnhandled(copied.c_str(), nullptr, pClient, privileged);
			return false;
		}
		std::string command = copied.substr(0, end);
		std::string parameters = copied.substr(end + 1);
		// Parameters longer than the limit skip the handler and go straight to the unhandled one.
		if (parameters.size() <= kMaximumParameters && Trigger(command.c_str(), parameters.c_str(), pClient, privileged))
			return true;
		RunUnhandled(command.c_str(), parameters.c_str(), pClient, privileged);
		return false;
	}

	bool CCommandHandlers::ConsoleCommand(const char* line, bool privileged)
	{
		// Reading one character past the limit tells an over-long line apart without scanning
		// beyond it.
		size_t length = strnlen(line, kMaximumConsoleLine + 1);
		if (length == 0 || length > kMaximumConsoleLine)
			return false;
		if (line[0] == '/')
			return line[1] != '\0' && ConsoleCommandOnly(line + 1, nullptr, privileged);
		if (Trigger("say", line, nullptr, privileged))
			return true;
		RunUnhandled("say", line, nullptr, privileged);
		return false;
	}

	void CCommandHandlers::RunUnhandled(const char* command, const char* parameters, CNetMachine* pClient, bool privileged)
	{
		// The unhandled handler obeys the same restriction rule as the others.
		if (m_pUnhandledHandler && (!m_pUnhandledHandler->IsRestricted() || privileged))
			m_pUnhandledHandler->Execute(command, parameters, pClient);
	}

	void CCommandHandlers::LogFormatted(eLogType type, const char* format, ...)
	{
		char text[kMaximumReply];
		va_list arguments;
		va_start(arguments, format);
		// Text longer than kMaximumReply - 1 characters is cut off.
		vsnprintf(text, sizeof(text), format, arguments);
		va_end(arguments);
		m_pLogger->Log(type, text);
	}
}
