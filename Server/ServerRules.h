#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Vantor3D
{
	// Named texts that describe the server ("Version", "Owner", ...), in order of first setting.
	// Names are case-sensitive; rules are never removed.
	class CServerRules
	{
	public:
		using tRule = std::pair<std::string, std::string>;

		// Replaces the value in place, or appends a new rule at the end.
		void SetRule(const std::string& name, const std::string& value);
		// The value, or null when there is no such rule.
		const std::string* GetRule(const std::string& name) const;

		const std::vector<tRule>& GetRules() const { return m_Rules; }
		void Clear() { m_Rules.clear(); }

	private:
		std::vector<tRule> m_Rules;
	};
}
