/*
 * Keeps bans as address-to-expiry entries in 64-bit milliseconds, where 0 means permanent; expired
 * bans are dropped only when IsBanned looks them up.
 */
#include "BanList.h"

namespace Vantor3D
{
	void CBanList::Ban(const std::string& address, uint64_t durationMilliseconds, uint64_t now)
	{
		// A 60000 ms ban given at now 1000 ends at 61000.
		m_Expiries[address] = durationMilliseconds != 0 ? now + durationMilliseconds : 0;
	}

	bool CBanList::Unban(const std::string& address)
	{
		return m_Expiries.erase(address) != 0;
	}

	void CBanList::UnbanAll()
	{
		m_Expiries.clear();
	}

	bool CBanList::IsBanned(const std::string& address, uint64_t now)
	{
		auto entry = m_Expiries.find(address);
		if (entry == m_Expiries.end())
			return false;
		if (entry->second == 0)
			return true;
		if (now >= entry->second)
		{
			m_Expiries.erase(entry);
			return false;
		}
		return true;
	}
}
