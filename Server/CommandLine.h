#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Vantor3D
{
	// The options of the command line. Options are matched without regard to case; anything
	// else is ignored. An option that takes a value takes the next argument.
	struct CCommandLine
	{
		static constexpr size_t kMaximumBindAddress = 63;

		std::string m_ConfigPath = "server.xml";
		bool m_bNoInput = false;
		bool m_bDumpDoc = false;
		std::optional<bool> m_Multithreaded;
		std::optional<uint16_t> m_Port;
		std::optional<uint16_t> m_HttpPort;
		std::optional<uint16_t> m_RConPort;
		std::optional<int32_t> m_MaxPlayers;
		std::optional<std::string> m_BindIP;

		void Parse(int argc, const char* const* argv);
	};
}
