/*
 * Applies the server host's configuration keys to the settings and subsystems in a fixed order,
 * stopping at the first step that finds a value start-up cannot accept. Most keys are read with
 * the current setting as their default, so an absent key keeps it. Some keys default to an empty
 * text and clear their setting instead. Errors go to the context's log, and are dropped when there
 * is no context. The constructor also registers the named entries. These are setters, looked up by
 * name, that receive the server through a void pointer and write the same settings.
 */
#include "ConfigurationReader.h"

#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <limits>

#include "BaseServer.h"
#include "ServedGames.h"
#include "ServerConfiguration.h"
#include "ServerResourceMgr.h"
#include "TextValues.h"
#include "Engine/Context.h"

namespace Vantor3D
{
	namespace
	{
		// ParseMaxPlayers checks against this; its error text spells out the same number.
		constexpr int32_t kMaximumPlayers = 127;
		// The accepted stream interval is inclusive of both bounds, as the error in ParseStreaming
		// states.
		constexpr uint16_t kMinimumStreamInterval = 500;
		constexpr uint16_t kMaximumStreamInterval = 5000;
		// An hour is long enough for any download a script should make.
		constexpr unsigned kMaximumHttpTimeout = 3600;

		// The format attribute lets the compiler check each call's arguments against its format
		// string.
		void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
		void LogError(const char* format, ...)
		{
			Context* pContext = GetContext();
			if (!pContext)
				return;
			va_list arguments;
			va_start(arguments, format);
			pContext->LogMessageV(LOGTYPE_ERROR, format, arguments);
			va_end(arguments);
		}

		// A password that cannot be hashed must not leave the server open: start-up stops.
		bool StorePassword(bool stored)
		{
			if (!stored)
				LogError("Failed to store the password!");
			return stored;
		}

		// The word's position in the list, compared without regard to case; -1 when absent.
		int FindWord(const char* word, std::initializer_list<const char*> words)
		{
			// Callers cast the index straight to an enum, so each list passed must follow that
			// enum's order.
			int index = 0;
			for (const char* candidate : words)
			{
				if (strcasecmp(word, candidate) == 0)
					return index;
				++index;
			}
			return -1;
		}

		// "major.minor.patch.build": the parts present replace the defaults, in order, up to the
		// first that is not a number.
		void ParseClientVersion(const char* text, tClientVersion& version)
		{
			const char* position = text;
			for (uint32_t& part : version.m_auiParts)
			{
				char* end = nullptr;
				// strtoll never clears errno, so it is reset here; otherwise an older ERANGE would
				// end the parse.
				errno = 0;
				long long value = strtoll(position, &end, 10);
				if (end == position || errno == ERANGE || value < 0 || value > std::numeric_limits<uint32_t>::max())
					return;
				part = static_cast<uint32_t>(value);
				// A part is kept even without a following dot. For "1.2.x", major becomes 1 and
				// minor 2, then "x" ends the parse and leaves patch and build at their defaults.
				if (*end != '.')
					return;
				position = end + 1;
			}
		}

		// Every element of the root with the key that has both a name and a value attribute;
		// the others are reported (as label) and skipped.
		template<class Apply>
		void ForEachNameValue(const CServerConfiguration& configuration, const char* key, const char* label, Apply apply)
		{
			for (const CConfigurationEntry& entry : configuration.GetElements(key))
			{
				const char* name = entry.GetAttribute("name");
				const char* value = entry.GetAttribute("value");
				if (!name)
					LogError("%s in config without name attribute!", label);
				else if (!value)
					LogError("%s %s in config without value attribute!", label, name);
				else
					apply(name, value);
			}
		}

		// The context is the &m_Server that RegisterNamedEntries passes with each entry.
		CBaseServer* Server(void* pContext)
		{
			return static_cast<CBaseServer*>(pContext);
		}
	}

	// The named entries are registered here, before any Parse.
	CConfigurationReader::CConfigurationReader(CBaseServer& server) : m_Server(server), m_Settings(server.GetSettings())
	{
		RegisterNamedEntries();
	}

	bool CConfigurationReader::Parse(const CServerConfiguration& configuration)
	{
		// Log settings come first, so that errors from the later steps can reach the log file
		// opened here.
		ParseLogSettings(configuration);
		ParseIdentity(configuration);
		// The || stops early, so services are not read when the player count is rejected.
		if (!ParseMaxPlayers(configuration) || !ParseServices(configuration))
			return false;
		ParseSyncSettings(configuration);
		if (!ParseAccess(configuration))
			return false;
		ParseModules(configuration);
		ParseScriptTimeout(configuration);
		// Native modules have added their classes by now; every engine builds its own.
		if (!m_Server.GetScripting().DefineClasses())
			return false;
		ParseLists(configuration);
		// SIZE_MAX reads the key without cutting it; the value stored is what ServedGames::Find
		// returns for that text.
		m_Settings.m_iGame = ServedGames::Find(configuration.GetText("game", "ordex:alb", SIZE_MAX).c_str());
		return ParseStreaming(configuration);
	}

	void CConfigurationReader::ParseLogSettings(const CServerConfiguration& configuration)
	{
		m_Settings.m_LogPath = configuration.GetText("logpath", "", CServerSettings::kMaximumText);
		m_Settings.m_LogTimestamp =
			configuration.GetText("logtimestamp", m_Settings.m_LogTimestamp, CServerSettings::kMaximumText);
		Context* pContext = GetContext();
		if (!pContext)
			return;
		pContext->GetFileLog().SetTimestampFormat(m_Settings.m_LogTimestamp.c_str());
		// An empty path opens no log file.
		if (!m_Settings.m_LogPath.empty())
			pContext->OpenLogFile(m_Settings.m_LogPath.c_str());
	}

	void CConfigurationReader::ParseIdentity(const CServerConfiguration& configuration)
	{
		constexpr size_t kLimit = CServerSettings::kMaximumText;
		// These keys default to empty and not to the current setting, so an absent key clears what
		// was set before.
		m_Settings.m_BindIP = configuration.GetText("bindip", "", kLimit);
		m_Settings.m_ServerName = configuration.GetText("servername", "", kLimit);
		m_Settings.m_GameMode = configuration.GetText("gamemode", "", kLimit);
		m_Settings.m_ServerListingURL = configuration.GetText("serverlistingurl", kDefaultServerListingURL, kLimit);
		m_Settings.m_bServerBrowser = configuration.GetBoolValue("serverbrowser", false);
	}

	bool CConfigurationReader::ParseMaxPlayers(const CServerConfiguration& configuration)
	{
		// The value is read as 64 bits, so the range is checked before narrowing: 200 stops
		// start-up, while 32 is stored.
		int64_t maxPlayers = configuration.GetInteger("maxplayers", m_Settings.m_iMaxPlayers);
		if (maxPlayers == 0)
		{
			LogError("The max players should at least be 1!");
			return false;
		}
		// Negative numbers are as wrong as too large ones.
		if (maxPlayers < 0 || maxPlayers > kMaximumPlayers)
		{
			LogError("The max players should not be set to anything more than 127!");
			return false;
		}
		m_Settings.m_iMaxPlayers = static_cast<int32_t>(maxPlayers);
		return true;
	}

	bool CConfigurationReader::ParseServices(const CServerConfiguration& configuration)
	{
		m_Settings.m_usPort = configuration.GetUInt16("port", m_Settings.m_usPort);
		m_Settings.m_usHttpPort = configuration.GetUInt16("httpport", m_Settings.m_usHttpPort);
		m_Settings.m_HttpURL = configuration.GetText("httpurl", "", SIZE_MAX);
		m_Settings.m_usHttpTimeout = configuration.GetUInt16("httptimeout", m_Settings.m_usHttpTimeout);
		// libcurl reads 0 as no limit at all.
		if (m_Settings.m_usHttpTimeout < 1 || m_Settings.m_usHttpTimeout > kMaximumHttpTimeout)
		{
			LogError("The httptimeout must be greater than or equal to 1 and less than or equal to %u!",
				kMaximumHttpTimeout);
			return false;
		}
		// The RCon port is read even when RCon is off.
		m_Settings.m_usRConPort = configuration.GetUInt16("rconport", m_Settings.m_usRConPort);
		m_Settings.m_bHttpServer = configuration.GetBoolValue("httpserver", m_Settings.m_bHttpServer);
		m_Settings.m_bMetrics = configuration.GetBoolValue("metrics", m_Settings.m_bMetrics);
		m_Settings.m_MetricsToken = configuration.GetText("metricstoken", "", SIZE_MAX);
		Context* pContext = GetContext();
		// Metrics without the HTTP server only earn a warning; start-up goes on.
		if (m_Settings.m_bMetrics && !m_Settings.m_bHttpServer && pContext)
			pContext->LogWarn("The metrics are served by the HTTP server, which is off.");
		m_Settings.m_bRCon = configuration.GetBoolValue("rcon", m_Settings.m_bRCon);
		// With RCon off, neither the port clash nor the password is checked.
		if (!m_Settings.m_bRCon)
			return true;
		// For example, 8080 for both ports stops start-up.
		if (m_Settings.m_usRConPort == m_Settings.m_usHttpPort)
		{
			LogError("The rconport and httpport cannot match!");
			return false;
		}
		return StorePassword(m_Server.SetRConPassword(configuration.GetText("rconpassword", "", SIZE_MAX).c_str()));
	}

	void CConfigurationReader::ParseSyncSettings(const CServerConfiguration& configuration)
	{
		m_Settings.m_usSyncInterval = configuration.GetUInt16("syncinterval", m_Settings.m_usSyncInterval);
		if (const char* method = configuration.GetValue("syncmethod"))
		{
			int index = FindWord(method, {"none", "interval", "replay"});
			if (index < 0)
				LogError("Invalid syncmethod specified, using interval!");
			// A present but unknown method falls back to interval, and an absent key keeps the
			// current one; the priority below behaves the same way with low.
			m_Settings.m_SyncMethod = index < 0 ? SYNCMETHOD_INTERVAL : static_cast<eSyncMethod>(index);
		}
		if (const char* priority = configuration.GetValue("syncpacketpriority"))
		{
			int index = FindWord(priority, {"immediate", "high", "medium", "low"});
			if (index < 0)
				LogError("Invalid syncpriority specified, using low!");
			m_Settings.m_SyncPacketPriority = index < 0 ? PACKETPRIORITY_LOW : static_cast<ePacketPriority>(index);
		}
		// The flags are rebuilt from nothing, so only keys that are present and true set them.
		m_Settings.m_ucSyncPacketFlags = 0;
		if (configuration.GetBoolValue("syncpacketreliable", false))
			m_Settings.m_ucSyncPacketFlags |= PACKETFLAG_RELIABLE;
		if (configuration.GetBoolValue("syncpacketunsequenced", false))
			m_Settings.m_ucSyncPacketFlags |= PACKETFLAG_UNSEQUENCED;
		m_Settings.m_bDuplicateNames = configuration.GetBoolValue("duplicatenames", m_Settings.m_bDuplicateNames);
		m_Settings.m_bMultithreaded = configuration.GetBoolValue("multithreaded", m_Settings.m_bMultithreaded);
	}

	bool CConfigurationReader::ParseAccess(const CServerConfiguration& configuration)
	{
		// The version is reset first, so an absent key gives the default and a partial one
		// replaces only its leading parts.
		m_Settings.m_MinClientVersion = tClientVersion();
		if (const char* version = configuration.GetValue("minclientversion"))
			ParseClientVersion(version, m_Settings.m_MinClientVersion);
		return StorePassword(m_Server.SetPassword(configuration.GetText("password", "", SIZE_MAX).c_str()));
	}

	void CConfigurationReader::ParseModules(const CServerConfiguration& configuration)
	{
		// Without a modules element, the module loader is never called.
		if (configuration.GetElements("modules").empty())
			return;
		std::vector<const char*> sources;
		for (const CConfigurationEntry& module : configuration.GetListEntries("modules", "module"))
		{
			const char* source = module.GetAttribute("src");
			if (source)
				m_Settings.m_Modules.emplace_back(source);
			// sources keeps one slot per module entry, null where src is missing, while m_Modules
			// lists only the named ones.
			sources.push_back(source);
		}
		m_Server.GetModules().Load(m_Server.GetScripting(), sources);
	}

	// Scripts run on the main thread: one that never returns would hold every client and
	// query with it.
	void CConfigurationReader::ParseScriptTimeout(const CServerConfiguration& configuration)
	{
		// A negative value or one above uint32_t is logged, and the current timeout is kept.
		int64_t seconds = configuration.GetInteger("scripttimeout", m_Settings.m_uiScriptTimeout);
		if (seconds < 0 || seconds > std::numeric_limits<uint32_t>::max())
			LogError("Invalid scripttimeout specified, using %u seconds!", m_Settings.m_uiScriptTimeout);
		else
			m_Settings.m_uiScriptTimeout = static_cast<uint32_t>(seconds);
		// The watchdog is set in every case, including when the configured value was rejected.
		m_Server.GetScripting().GetWatchdog().SetTimeout(m_Settings.m_uiScriptTimeout);
	}

	void CConfigurationReader::ParseLists(const CServerConfiguration& configuration)
	{
		// The refresh runs before the list is read, so the lookup by name below sees the refreshed
		// resources.
		m_Server.GetResourceMgr().RefreshResources(false);
		for (const CConfigurationEntry& resource : configuration.GetListEntries("resources", "resource"))
		{
			const char* name = resource.GetAttribute("src");
			if (!name)
				continue;
			tConfiguredResource entry;
			entry.m_Name = name;
			bool privileged;
			// Only an attribute that parses as a boolean marks the entry as having a privilege
			// setting. A resource already known to the manager gets the setting at once.
			if (ParseBoolean(resource.GetAttribute("privileged"), privileged))
			{
				entry.m_bHasPrivileged = true;
				entry.m_bPrivileged = privileged;
				if (CResource* pResource = m_Server.GetResourceMgr().FindResourceByName(name))
					pResource->SetPrivileged(privileged);
			}
			// The entry is kept even when no resource of that name was found.
			m_Settings.m_Resources.push_back(std::move(entry));
		}
		// An element missing its name or value is logged and skipped; the rest go to the
		// configuration variables, then to the rules.
		ForEachNameValue(configuration, "cvar", "CVar",
			[this](const char* name, const char* value) { m_Server.GetCVars().Set(name, value); });
		ForEachNameValue(configuration, "rule", "Rule",
			[this](const char* name, const char* value) { m_Server.SetRule(name, value); });
	}

	bool CConfigurationReader::ParseStreaming(const CServerConfiguration& configuration)
	{
		// The decimals are read as double and narrowed to float.
		m_Settings.m_fStreamInDistance =
			static_cast<float>(configuration.GetDecimal("streamindistance", m_Settings.m_fStreamInDistance));
		m_Settings.m_fStreamOutDistance =
			static_cast<float>(configuration.GetDecimal("streamoutdistance", m_Settings.m_fStreamOutDistance));
		// Without a net object manager, the distances are only stored in the settings.
		if (CNetObjectMgr* pElements = m_Server.GetNetObjectMgr())
			pElements->SetDefaultStreamDistances(m_Settings.m_fStreamInDistance, m_Settings.m_fStreamOutDistance);
		// For example, 250 stops start-up, while 1000 is stored.
		uint16_t interval = configuration.GetUInt16("streaminterval", m_Settings.m_usStreamInterval);
		// Streaming is the costliest pass of the loop; it may neither run too often nor starve.
		if (interval < kMinimumStreamInterval || interval > kMaximumStreamInterval)
		{
			LogError("The streaminterval must be greater than or equal to 500 and less than or equal to 5000!");
			return false;
		}
		m_Settings.m_usStreamInterval = interval;
		return true;
	}

	// Each setter gets the server as its void pointer. Text values are cut to kMaximumText, as
	// they are for the file's keys.
	void CConfigurationReader::RegisterNamedEntries()
	{
		using Entry = CConfig::CConfigEntry;
		constexpr size_t kLimit = CServerSettings::kMaximumText;
		// Registers one named entry whose setter takes a text value.
		auto text = [this](const char* name, Entry::TextSetter setter) {
			m_NamedEntries.RegisterCommand(name, &m_Server, std::make_unique<Entry>(setter));
		};
		text("server_name", [](const char*, const char* value, void* p) {
			Server(p)->GetSettings().m_ServerName = CutText(value, kLimit);
		});
		text("listen_ip",
			[](const char*, const char* value, void* p) { Server(p)->GetSettings().m_BindIP = CutText(value, kLimit); });
		text("password", [](const char*, const char* value, void* p) { Server(p)->SetPassword(value); });
		text("owner", [](const char*, const char* value, void* p) { Server(p)->SetRule("Owner", value); });
		text("website", [](const char*, const char* value, void* p) { Server(p)->SetRule("Website", value); });
		text("gamemode_name",
			[](const char*, const char* value, void* p) { Server(p)->GetSettings().m_GameMode = CutText(value, kLimit); });
		text("map_name",
			[](const char*, const char* value, void* p) { Server(p)->GetSettings().m_MapName = CutText(value, kLimit); });
		text("rcon_pass", [](const char*, const char* value, void* p) { Server(p)->SetRConPassword(value); });

		auto integer = [this](const char* name, Entry::IntegerSetter setter) {
			m_NamedEntries.RegisterCommand(name, &m_Server, std::make_unique<Entry>(setter));
		};
		integer("listen_port",
			[](const char*, int32_t value, void* p) { Server(p)->GetSettings().m_usPort = static_cast<uint16_t>(value); });
		integer("max_players", [](const char*, int32_t value, void* p) { Server(p)->GetSettings().m_iMaxPlayers = value; });
		integer("rcon_port", [](const char*, int32_t value, void* p) {
			Server(p)->GetSettings().m_usRConPort = static_cast<uint16_t>(value);
		});

		// The only named entry that takes a boolean.
		m_NamedEntries.RegisterCommand("rcon", &m_Server,
			std::make_unique<Entry>(
				Entry::BoolSetter([](const char*, bool value, void* p) { Server(p)->GetSettings().m_bRCon = value; })));
	}
}
