#pragma once

// Version numbers the engine and server carry; clients must speak the protocol version.
namespace Vantor3D
{
	constexpr int kEngineVersionMajor = 1;
	constexpr int kEngineVersionMinor = 2;
	constexpr int kEngineVersionPatch = 0;

	constexpr int kServerVersionMajor = 1;
	constexpr int kServerVersionMinor = 7;
	constexpr int kServerVersionPatch = 0;
	constexpr const char* kServerVersionText = "1.7.0";

	constexpr unsigned kNetworkProtocolVersion = 29;

	// The product name shown to server browsers.
	constexpr const char* kProductName = "Zelkor";
}
