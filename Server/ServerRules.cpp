/*
 * Keeps rules as an ordered list, searched linearly by exact name. SetRule replaces an existing
 * value, so each name appears at most once and GetRule finds it.
 */
#include "ServerRules.h"

namespace Vantor3D
{
	void CServerRules::SetRule(const std::string& name, const std::string& value)
	{
		for (tRule& rule : m_Rules)
		{
			if (rule.first == name)
			{
				rule.second = value;
				return;
			}
		}
		m_Rules.emplace_back(name, value);
	}

	const std::string* CServerRules::GetRule(const std::string& name) const
	{
		for (const tRule& rule : m_Rules)
		{
			if (rule.first == name)
				return &rule.second;
		}
		return nullptr;
	}
}
