/*
 * Reads the process's arguments into the command-line options. Switches set their flag at once;
 * the valued options read the argument after them and step over it. A value that fails to parse,
 * or is out of range, leaves its option as it was.
 */
#include "CommandLine.h"

#include <strings.h>

#include <limits>

#include "TextValues.h"

namespace Vantor3D
{
	namespace
	{
		// A port keeps the low 16 bits of its number, as in the configuration file.
		void SetPort(std::optional<uint16_t>& port, const char* text)
		{
			int64_t value;
			if (ParseInteger(text, value))
				port = static_cast<uint16_t>(value);
		}

		void SetInteger(std::optional<int32_t>& setting, const char* text)
		{
			int64_t value;
			// The value must fit in int32_t, so 3000000000 leaves the setting as it was instead of
			// wrapping.
			if (ParseInteger(text, value) && value >= std::numeric_limits<int32_t>::min() &&
				value <= std::numeric_limits<int32_t>::max())
				setting = static_cast<int32_t>(value);
		}
	}

	void CCommandLine::Parse(int argc, const char* const* argv)
	{
		// The loop starts at 1 because argv[0] is the program's name.
		for (int i = 1; i < argc; ++i)
		{
			const char* option = argv[i];
			if (strcasecmp(option, "-noinput") == 0)
				m_bNoInput = true;
			else if (strcasecmp(option, "-dumpdoc") == 0)
				m_bDumpDoc = true;
			else if (strcasecmp(option, "-multithreaded") == 0)
				m_Multithreaded = true;
			else if (strcasecmp(option, "-disablemultithreaded") == 0)
				m_Multithreaded = false;
			else if (i + 1 < argc)
			{
				// The options below take the next argument as their value.
				const char* value = argv[i + 1];
				// An unknown option falls to continue without consuming the next argument, so that
				// argument is examined as an option itself. A valued option given last has no
				// value and is ignored.
				if (strcasecmp(option, "-config") == 0)
					m_ConfigPath = value;
				else if (strcasecmp(option, "-port") == 0)
					SetPort(m_Port, value);
				else if (strcasecmp(option, "-httpport") == 0)
					SetPort(m_HttpPort, value);
				else if (strcasecmp(option, "-rconport") == 0)
					SetPort(m_RConPort, value);
				else if (strcasecmp(option, "-maxplayers") == 0)
					SetInteger(m_MaxPlayers, value);
				else if (strcasecmp(option, "-bindip") == 0)
					m_BindIP = CutText(value, kMaximumBindAddress);
				else
					continue;
				// Steps over the consumed value: "-port 7788 -noinput" stores 7788 as the port and
				// then still sees -noinput.
				++i;
			}
		}
	}
}
