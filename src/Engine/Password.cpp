#include "Engine/Password.h"

#include <crypt.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Vantor3D
{
	namespace
	{
		// Marks the stored form as a bcrypt string.
		constexpr char kStoredPrefix = 'b';
		constexpr const char* kSettingPrefix = "$2a$";
		constexpr int kSaltBytes = 16;
		// Salt characters that any bcrypt setting carries after "$2a$NN$".
		constexpr size_t kSaltCharacters = 22;
		// Highest cost the algorithm defines (2^31 rounds).
		constexpr unsigned kMaximumCost = 31;

		void RandomSalt(unsigned char (&salt)[kSaltBytes])
		{
			if (RAND_bytes(salt, kSaltBytes) == 1)
				return;
			// A salt only has to differ between passwords, not be secret.
			for (unsigned char& byte : salt)
				byte = static_cast<unsigned char>(rand());
		}

		bool IsDigit(char c)
		{
			return c >= '0' && c <= '9';
		}

		// The format checks of a stored form; text points after the "b".
		bool IsWellFormed(const char* text)
		{
			if (text[0] != '$' || text[1] == '\0' || text[1] > '2')
				return false;
			size_t position = 2;
			if (text[position] == 'a')
				++position;
			if (text[position] != '$' || !IsDigit(text[position + 1]) || !IsDigit(text[position + 2]) ||
				text[position + 3] != '$')
				return false;
			unsigned cost = static_cast<unsigned>((text[position + 1] - '0') * 10 + (text[position + 2] - '0'));
			if (cost > kMaximumCost)
				return false;
			return strlen(text + position + 4) >= kSaltCharacters;
		}
	}

	bool BCrypt::bcrypt(const char* password, const char* setting, std::string& out)
	{
		out.clear();
		// crypt_r's work area is tens of kilobytes: too much for a stack frame.
		auto pData = std::make_unique<crypt_data>();
		const char* result = crypt_r(password ? password : "", setting, pData.get());
		// libxcrypt reports a refused setting as null or as a text starting with '*'.
		if (!result || result[0] == '*')
			return false;
		out = result;
		return true;
	}

	bool HashPassword(const char* password, std::string& stored)
	{
		stored.clear();
		if (!password || password[0] == '\0')
			return true;
		unsigned char salt[kSaltBytes];
		RandomSalt(salt);
		char setting[CRYPT_GENSALT_OUTPUT_SIZE];
		if (!crypt_gensalt_rn(kSettingPrefix, BCrypt::kPasswordCost, reinterpret_cast<const char*>(salt), kSaltBytes,
				setting, sizeof(setting)))
			return false;
		std::string hash;
		if (!BCrypt::bcrypt(password, setting, hash))
			return false;
		stored = kStoredPrefix + hash;
		return true;
	}

	bool ConstantTimeEquals(std::string_view a, std::string_view b)
	{
		size_t length = a.size() > b.size() ? a.size() : b.size();
		volatile unsigned char difference = a.size() == b.size() ? 0 : 1;
		for (size_t i = 0; i < length; ++i)
		{
			unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
			unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
			difference = difference | static_cast<unsigned char>(x ^ y);
		}
		return difference == 0;
	}

	bool VerifyPassword(const char* candidate, const char* stored)
	{
		if (!stored || stored[0] != kStoredPrefix || !IsWellFormed(stored + 1))
			return false;
		std::string hash;
		if (!BCrypt::bcrypt(candidate, stored + 1, hash))
			return false;
		return ConstantTimeEquals(hash, stored + 1);
	}
}
