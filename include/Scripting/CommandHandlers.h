#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "Engine/Context.h"
#include "Engine/Function.h"

namespace Vantor3D
{
	class CNetMachine;
	class CCommandHandlers;
	class CResource;
	class CScripting;

	// One named command. Built-in handlers are restricted: only privileged callers (the
	// console, the remote console, administrators) may run them.
	class CCommandHandler
	{
	public:
		// pResource is the resource that added the handler, null for built-in handlers.
		explicit CCommandHandler(bool restricted = true, CResource* pResource = nullptr)
			: m_pResource(pResource), m_bRestricted(restricted)
		{
		}
		virtual ~CCommandHandler() = default;
		CCommandHandler(const CCommandHandler&) = delete;
		CCommandHandler& operator=(const CCommandHandler&) = delete;

		// command is the name as typed; parameters may be null; pClient is the issuer or null.
		virtual void Execute(const char* command, const char* parameters, CNetMachine* pClient) = 0;

		bool IsRestricted() const { return m_bRestricted; }
		CResource* GetResource() const { return m_pResource; }
		const std::string& GetName() const { return m_Name; }
		uint32_t GetKey() const { return m_uiKey; }
		// The registry the handler was added to; null before that.
		CCommandHandlers* GetOwner() const { return m_pOwner; }

	private:
		friend class CCommandHandlers;

		CCommandHandlers* m_pOwner = nullptr;
		CResource* m_pResource; // compared only, never followed
		uint32_t m_uiKey = 0;
		std::string m_Name;
		bool m_bRestricted;
	};

	// A command added by a script: the function runs with the command as typed, the
	// parameters (or null) and, when the registry passes clients, the issuing client (or null).
	class CScriptCommandHandler : public CCommandHandler
	{
	public:
		CScriptCommandHandler(CResource* pResource, CFunction* pFunction)
			: CCommandHandler(false, pResource), m_pFunction(pFunction)
		{
		}

		void Execute(const char* command, const char* parameters, CNetMachine* pClient) override;

	private:
		Strong<CFunction> m_pFunction;
	};

	// The command registry: names (compared without regard to case, through their lower-cased
	// CRC-32 keys) mapped to handlers, the fallback for commands nobody took, and the logger
	// that command replies go to.
	class CCommandHandlers
	{
	public:
		// Handlers never see more parameter text than this.
		static constexpr size_t kMaximumParameters = 255;
		// A command line is cut to this many characters before it is split.
		static constexpr size_t kMaximumCommandLine = 256;
		// Longer console lines are refused whole.
		static constexpr size_t kMaximumConsoleLine = 255;
		// Formatted replies are cut to this many bytes, terminator included.
		static constexpr size_t kMaximumReply = 4096;
		// Any of these characters ends the command's name in a command line.
		static constexpr const char* kNameEnd = " \r\n";

		// The key of a command name.
		static uint32_t GetCommandKey(const char* name);

		// Registers the handler under the name's key; when the key is taken the existing
		// handler stays and this one is dropped (false).
		bool AddCommandHandler(std::unique_ptr<CCommandHandler> pHandler, const char* name);
		// Runs for commands that no handler took.
		void SetUnhandledCommandHandler(std::unique_ptr<CCommandHandler> pHandler);
		bool HasCommandHandler(const char* name) const;
		// Every handler by its key (for listings).
		const std::unordered_map<uint32_t, std::shared_ptr<CCommandHandler>>& GetHandlers() const { return m_Handlers; }
		// A script's handler under the name's key. A taken key is given up only with replace and
		// only by its own resource; false otherwise.
		bool AddScriptCommandHandler(const char* name, CResource* pResource, CFunction* pFunction, bool replace);
		// Removes the name's handler when the resource added it, whatever handler it is for a
		// null resource; false when nothing was removed.
		bool RemoveCommandHandler(const char* name, CResource* pResource);
		// Removes every handler the resource added (none for a null resource).
		size_t RemoveHandlers(CResource* pResource);

		// How an issuing client becomes a script value. Clients belong to replication, a layer
		// above this registry, so the owner that knows them says it; once it has, script
		// handlers receive the issuing client (or null) as a third argument.
		using ClientObject = CBaseObject* (*)(CNetMachine* pClient);
		void SetPassClient(ClientObject toObject) { m_ToObject = toObject; }
		bool IsPassingClient() const { return m_ToObject != nullptr; }
		// The client as script value; null for none.
		CBaseObject* ToObject(CNetMachine* pClient) const { return pClient && m_ToObject ? m_ToObject(pClient) : nullptr; }
		// Says whether a resource may run restricted commands through consoleCommand; the
		// resource manager sets it. Without it no resource is privileged.
		void SetResourcePrivilege(std::function<bool(CResource*)> isPrivileged)
		{
			m_IsPrivileged = std::move(isPrivileged);
		}
		bool IsPrivileged(CResource* pResource) const { return pResource && m_IsPrivileged && m_IsPrivileged(pResource); }

		// addCommandHandler, removeCommandHandler, hasCommandHandler and consoleCommand.
		void RegisterFunctions(CScripting* pScripting);

		// Runs one command; false when no handler has the name or the caller may not run it.
		bool Trigger(const char* command, const char* parameters, CNetMachine* pClient, bool privileged);
		// Splits "name parameters" at the first blank, carriage return or line feed and runs it;
		// a command nobody took goes to the unhandled-command handler.
		bool ConsoleCommandOnly(const char* line, CNetMachine* pClient, bool privileged);
		// "/name parameters" is a command without an issuer; any other line is chat (say).
		bool ConsoleCommand(const char* line, bool privileged);

		Logger& GetLogger() const { return *m_pLogger; }
		// Replies of commands go to pLogger (the default logger when null) until it is replaced
		// again; returns the logger it replaces.
		Logger* SetLogger(Logger* pLogger)
		{
			Logger* pPrevious = m_pLogger;
			m_pLogger = pLogger ? pLogger : &m_DefaultLogger;
			return pPrevious;
		}
		void LogFormatted(eLogType type, const char* format, ...) __attribute__((format(printf, 3, 4)));

	private:
		// The fallback runs when it is open to everyone or the caller is privileged.
		void RunUnhandled(const char* command, const char* parameters, CNetMachine* pClient, bool privileged);

		// Shared so that a handler removed or replaced by its own Execute lives until it returns.
		std::unordered_map<uint32_t, std::shared_ptr<CCommandHandler>> m_Handlers;
		std::unique_ptr<CCommandHandler> m_pUnhandledHandler;
		CDefaultLogger m_DefaultLogger;
		Logger* m_pLogger = &m_DefaultLogger;
		ClientObject m_ToObject = nullptr;
		std::function<bool(CResource*)> m_IsPrivileged;
	};
}
