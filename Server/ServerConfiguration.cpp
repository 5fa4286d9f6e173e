/*
 * Reads typed settings from the children of the configuration root. GetValue finds the element by
 * key and returns its text only when it is non-empty. The typed getters start from the default and
 * let the parser overwrite it, so a missing key or an unparsable text keeps the default. List and
 * repeated elements are wrapped as entries that read attributes.
 */
#include "ServerConfiguration.h"

#include <limits>

#include "TextValues.h"
#include "Engine/ElementChunk.h"

namespace Vantor3D
{
	const char* CConfigurationEntry::GetAttribute(const char* name) const
	{
		return m_pElement->Attribute(name);
	}

	CElementChunk* CServerConfiguration::Find(const char* key) const
	{
		// With no root, every lookup finds nothing and the defaults apply.
		return m_pRoot ? FindChunk(m_pRoot, 0, key) : nullptr;
	}

	const char* CServerConfiguration::GetValue(const char* key) const
	{
		CElementChunk* pElement = Find(key);
		// The returned pointer points into the element's own text and lives as long as the
		// element.
		if (!pElement || pElement->GetText().empty())
			return nullptr;
		return pElement->GetText().c_str();
	}

	std::string CServerConfiguration::GetText(const char* key, const std::string& defaultValue, size_t limit) const
	{
		const char* value = GetValue(key);
		// The default is cut to the same limit as a configured value.
		return value ? CutText(value, limit) : defaultValue.substr(0, limit);
	}

	bool CServerConfiguration::GetBoolValue(const char* key, bool defaultValue) const
	{
		bool value = defaultValue;
		ParseBoolean(GetValue(key), value);
		return value;
	}

	int64_t CServerConfiguration::GetInteger(const char* key, int64_t defaultValue) const
	{
		int64_t value = defaultValue;
		ParseInteger(GetValue(key), value);
		return value;
	}

	int32_t CServerConfiguration::GetInt32(const char* key, int32_t defaultValue) const
	{
		int64_t value = GetInteger(key, defaultValue);
		// For example, 3000000000 is out of range and gives the default rather than a wrapped
		// value.
		if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
			return defaultValue;
		return static_cast<int32_t>(value);
	}

	uint16_t CServerConfiguration::GetUInt16(const char* key, uint16_t defaultValue) const
	{
		// No range check is made here. For example, 70000 becomes 4464, and -1 becomes 65535.
		return static_cast<uint16_t>(GetInteger(key, defaultValue));
	}

	double CServerConfiguration::GetDecimal(const char* key, double defaultValue) const
	{
		double value = defaultValue;
		ParseDecimal(GetValue(key), value);
		return value;
	}

	std::vector<CConfigurationEntry> CServerConfiguration::GetListEntries(const char* listKey, const char* entryName) const
	{
		std::vector<CConfigurationEntry> entries;
		CElementChunk* pList = Find(listKey);
		CElementChunk* pFirst = pList ? FindChunk(pList, 0, entryName) : nullptr;
		if (!pFirst)
			return entries;
		// Iteration starts at the first matching child's index, so earlier children are skipped
		// and later ones are taken whatever their name. Children that are not elements are passed
		// over.
		for (size_t i = pFirst->GetIndex(); i < pList->GetChildCount(); ++i)
		{
			if (auto* pElement = dynamic_cast<CElementChunk*>(pList->GetChild(i)))
				entries.emplace_back(pElement);
		}
		return entries;
	}

	std::vector<CConfigurationEntry> CServerConfiguration::GetElements(const char* name) const
	{
		std::vector<CConfigurationEntry> entries;
		if (!m_pRoot)
			return entries;
		// Each search resumes one past the last match, so every matching child is found once, in
		// order.
		for (CElementChunk* pElement = FindChunk(m_pRoot, 0, name); pElement;
			 pElement = FindChunk(m_pRoot, pElement->GetIndex() + 1, name))
			entries.emplace_back(pElement);
		return entries;
	}
}
