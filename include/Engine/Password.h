#pragma once

#include <string>
#include <string_view>

namespace Vantor3D
{
	namespace BCrypt
	{
		// Work factor of every password the server stores: 2^10 expansion rounds.
		constexpr unsigned kPasswordCost = 10;

		// The published bcrypt: setting is "$2a$" (or another variant prefix), a two-digit cost,
		// "$" and 22 base-64 salt characters; out receives the setting followed by the 31
		// characters of the hash. False when the setting is refused.
		bool bcrypt(const char* password, const char* setting, std::string& out);
	}

	// The only form in which the server keeps a password: "b" followed by the bcrypt string
	// of the password with cost 10 and a fresh random salt. An empty password is stored as
	// the empty text ("no password"). False (and stored empty) if hashing failed.
	bool HashPassword(const char* password, std::string& stored);

	// Compares over the longer of the two lengths without stopping at the first difference,
	// so the time taken tells nothing about where a guess went wrong.
	bool ConstantTimeEquals(std::string_view a, std::string_view b);

	// Whether candidate is the password whose stored form is stored. Every malformed stored
	// form is false, and the comparison takes the same time wherever the texts differ.
	bool VerifyPassword(const char* candidate, const char* stored);
}
