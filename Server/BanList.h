#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Vantor3D
{
	// Addresses that may not connect, permanently or until a moment. Kept in memory only.
	// Moments are milliseconds since process start in 64 bits, so a timed ban still ends
	// correctly on a server that has been up for longer than 32 bits of milliseconds.
	class CBanList
	{
	public:
		// Replaces any entry of the address; a duration of 0 bans permanently.
		void Ban(const std::string& address, uint64_t durationMilliseconds, uint64_t now);
		// True when an entry was removed.
		bool Unban(const std::string& address);
		void UnbanAll();
		// An expired entry is removed when it is looked up.
		bool IsBanned(const std::string& address, uint64_t now);

		size_t GetCount() const { return m_Expiries.size(); }

	private:
		// Address text, compared exactly, to the moment the ban ends (0: never).
		std::unordered_map<std::string, uint64_t> m_Expiries;
	};
}
