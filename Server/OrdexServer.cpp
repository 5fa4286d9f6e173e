#include "OrdexServer.h"

#include "ServerConfiguration.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"

namespace Vantor3D
{
	namespace
	{
		constexpr double kDunMinuteDuration = 2.0;

		// The MD5 digest of a file of the virtual file system; false when it cannot be read.
		bool DigestFile(const char* path, CMD5Hash::Digest& digest)
		{
			CFileSystem* pFileSystem = GetContext() ? GetContext()->GetFileSystem() : nullptr;
			Strong<Stream> pStream = pFileSystem ? pFileSystem->Open(path, false) : nullptr;
			if (!pStream)
				return false;
			CMD5Hash hash;
			return hash.AddStream(pStream) && hash.Finish(digest);
		}
	}

	bool COrdexServer::ParseConfig(const CServerConfiguration& configuration)
	{
		if (!CBaseServer::ParseConfig(configuration))
			return false;
		Context* pContext = GetContext();
		m_GameSettings.m_bSyncLocalEntities = configuration.GetBoolValue("synclocalentities", false);
		ParseAnticheat(configuration);
		ParseGameOptions(configuration);
		if (!m_VehicleColours.Load(pContext ? pContext->GetFileSystem() : nullptr, m_Settings.m_iGame))
		{
			if (pContext)
				pContext->LogError("Failed to load vehicle colours!");
			return false;
		}
		double defaultMinute = m_Settings.m_iGame == GAME_ORDEX_DUN ? kDunMinuteDuration : 1.0;
		double minute = configuration.GetDecimal("minuteduration", defaultMinute);
		// The world clock divides by the length of a minute.
		m_GameSettings.m_dMinuteDuration = minute > 0.0 ? minute : defaultMinute;
		m_pWorld->SetMinuteDuration(m_GameSettings.m_dMinuteDuration);
		ConfigureManager();
		return true;
	}

	void COrdexServer::ConfigureManager()
	{
		m_pManager->SetGame(m_Settings.m_iGame);
		m_pManager->SetDefaultPickupStreamDistances(m_GameSettings.m_fPickupStreamInDistance,
			m_GameSettings.m_fPickupStreamOutDistance);
	}

	void COrdexServer::ParseAnticheat(const CServerConfiguration& configuration)
	{
		Context* pContext = GetContext();
		if (!pContext)
			return;
		for (const CConfigurationEntry& file : configuration.GetListEntries("anticheat", "file"))
		{
			const char* gamePath = file.GetAttribute("path");
			const char* source = file.GetAttribute("src");
			if (!gamePath)
			{
				pContext->LogError("Anticheat file in config without path attribute!");
				continue;
			}
			if (!source)
			{
				pContext->LogError("Anticheat file %s in config without src attribute!", gamePath);
				continue;
			}
			if (source[0] == '\0')
			{
				pContext->LogWarn("An anticheat file path is blank.");
				continue;
			}
			pContext->Log("Adding anticheat file %s. Game path: %s", source, gamePath);
			tAnticheatFile entry{gamePath, source, {}};
			if (!DigestFile(source, entry.m_Digest))
			{
				pContext->LogWarn("Failed to read anticheat file %s.", source);
				continue;
			}
			m_GameSettings.m_AnticheatFiles.push_back(std::move(entry));
		}
	}

	void COrdexServer::ParseGameOptions(const CServerConfiguration& configuration)
	{
		COrdexSettings& settings = m_GameSettings;
		settings.m_fPickupStreamInDistance =
			static_cast<float>(configuration.GetDecimal("pickupstreamindistance", settings.m_fPickupStreamInDistance));
		settings.m_fPickupStreamOutDistance =
			static_cast<float>(configuration.GetDecimal("pickupstreamoutdistance", settings.m_fPickupStreamOutDistance));
		settings.m_bTimeSync = configuration.GetBoolValue("timesync", settings.m_bTimeSync);
		settings.m_bWeatherSync = configuration.GetBoolValue("weathersync", settings.m_bWeatherSync);
		// Only clients of the fourth title can relay their own session data.
		bool dun = m_Settings.m_iGame == GAME_ORDEX_DUN;
		settings.m_bNativeMultiplayer = dun && configuration.GetBoolValue("dun_nativemultiplayer", true);
		settings.m_iDunGameMode = configuration.GetInt32("dun_gamemode", settings.m_iDunGameMode);
		settings.m_iDunEpisode = configuration.GetInt32("dun_episode", settings.m_iDunEpisode);
	}
}
