#pragma once

#include <string>

namespace Vantor3D
{
	// Resolves a host name (IPv4 only) or a dotted IPv4 address to its dotted form.
	bool ResolveIPv4Address(const char* host, std::string& dotted);
}
