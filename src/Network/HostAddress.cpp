/*
 * Resolves a host name to the dotted text of the first IPv4 address getaddrinfo returns, and
 * leaves the output untouched on any failure.
 */
#include "Network/HostAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace Vantor3D
{
	bool ResolveIPv4Address(const char* host, std::string& dotted)
	{
		addrinfo hints{};
		hints.ai_family = AF_INET;
		addrinfo* pResults = nullptr;
		if (getaddrinfo(host, nullptr, &hints, &pResults) != 0 || !pResults)
			return false;
		char text[INET_ADDRSTRLEN];
		auto* pAddress = reinterpret_cast<sockaddr_in*>(pResults->ai_addr);
		bool converted = inet_ntop(AF_INET, &pAddress->sin_addr, text, sizeof(text)) != nullptr;
		freeaddrinfo(pResults);
		if (converted)
			dotted = text;
		return converted;
	}
}
