#pragma once

#include "Engine/Config.h"

namespace Vantor3D
{
	class CBaseServer;
	class CServerConfiguration;
	struct CServerSettings;

	// Reads the server host's keys of the configuration file into the server's settings,
	// configuration variables, rules and start list, in the order the keys are applied, and
	// keeps the named configuration entries (the settings others may set by name).
	class CConfigurationReader
	{
	public:
		explicit CConfigurationReader(CBaseServer& server);
		CConfigurationReader(const CConfigurationReader&) = delete;
		CConfigurationReader& operator=(const CConfigurationReader&) = delete;

		// False when start-up must stop (the reason is logged).
		bool Parse(const CServerConfiguration& configuration);

		const CConfig& GetNamedEntries() const { return m_NamedEntries; }

	private:
		void RegisterNamedEntries();
		// The steps of Parse, in the order the keys are applied.
		void ParseLogSettings(const CServerConfiguration& configuration);
		void ParseIdentity(const CServerConfiguration& configuration);
		bool ParseMaxPlayers(const CServerConfiguration& configuration);
		bool ParseServices(const CServerConfiguration& configuration);
		void ParseSyncSettings(const CServerConfiguration& configuration);
		bool ParseAccess(const CServerConfiguration& configuration);
		void ParseModules(const CServerConfiguration& configuration);
		void ParseScriptTimeout(const CServerConfiguration& configuration);
		void ParseLists(const CServerConfiguration& configuration);
		bool ParseStreaming(const CServerConfiguration& configuration);

		CBaseServer& m_Server;
		// The server's settings, where most keys go.
		CServerSettings& m_Settings;
		CConfig m_NamedEntries;
	};
}
