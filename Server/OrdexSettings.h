#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Hash.h"

namespace Vantor3D
{
	// A game file whose digest each client must match.
	struct tAnticheatFile
	{
		std::string m_GamePath;   // where the client looks the file up inside the game
		std::string m_SourcePath; // the file in the server's virtual file system
		CMD5Hash::Digest m_Digest;
	};

	// The settings of the game-specific server.
	struct COrdexSettings
	{
		bool m_bSyncLocalEntities = false;
		std::vector<tAnticheatFile> m_AnticheatFiles;
		float m_fPickupStreamInDistance = 50.0f;
		float m_fPickupStreamOutDistance = 100.0f;
		bool m_bTimeSync = true;
		bool m_bWeatherSync = true;
		bool m_bNativeMultiplayer = false;
		int32_t m_iDunGameMode = 8; // -1: no quick matching
		int32_t m_iDunEpisode = -1; // -1: the episode the client asked for
		double m_dMinuteDuration = 1.0;
	};
}
