/*
 * Stores configuration variables and registered command entries in maps keyed by the CRC32 of the
 * lower-cased name, so names that differ only in letter case share one slot. Apply turns a
 * command's text into the entry's value type before calling its setter.
 */
#include "Engine/Config.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Engine/Hash.h"
#include "Engine/Text.h"

namespace Vantor3D
{
	namespace
	{
		// The key of a configuration name: letter case never matters.
		uint32_t NameKey(const char* name)
		{
			return CRC32Hash::Key(name, true);
		}

		// Parses a base-ten number with strtol, which skips leading spaces and stops at the first
		// non-digit, so "12abc" gives 12. Empty text and values outside the 32-bit range fail.
		bool ParseInteger(const char* text, int32_t& value)
		{
			char* end = nullptr;
			errno = 0;
			long number = strtol(text, &end, 10);
			if (end == text || errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
				return false;
			value = static_cast<int32_t>(number);
			return true;
		}
	}

	ConfigVariable* CVarSystem::Set(const char* name, const char* value)
	{
		std::unique_ptr<ConfigVariable>& pVariable = m_Variables[NameKey(name)];
		if (!pVariable)
		{
			pVariable = std::make_unique<ConfigVariable>(name ? name : "", value ? value : "");
			return pVariable.get();
		}
		// An existing variable takes the name and value of the latest call, so its stored name
		// follows the letter case last used.
		pVariable->m_Name = name ? name : "";
		pVariable->m_Value = value ? value : "";
		return pVariable.get();
	}

	ConfigVariable* CVarSystem::Find(const char* name) const
	{
		auto it = m_Variables.find(NameKey(name));
		return it == m_Variables.end() ? nullptr : it->second.get();
	}

	bool CConfig::CConfigEntry::Apply(const char* name, const char* text) const
	{
		// On every false return the setter is left uncalled: no text, no setter for the entry's
		// type, or text that does not parse.
		if (!text)
			return false;
		switch (m_Type)
		{
			case VALUE_TEXT:
				if (!m_pSetText)
					return false;
				m_pSetText(name, text, m_pContext);
				return true;
			case VALUE_BOOL:
			{
				bool value;
				if (!m_pSetBool || !ParseBoolean(text, value))
					return false;
				m_pSetBool(name, value, m_pContext);
				return true;
			}
			case VALUE_INTEGER:
			{
				int32_t value;
				if (!m_pSetInteger || !ParseInteger(text, value))
					return false;
				m_pSetInteger(name, value, m_pContext);
				return true;
			}
		}
		return false;
	}

	void CConfig::RegisterCommand(const char* name, void* pContext, std::unique_ptr<CConfigEntry> pEntry)
	{
		if (!pEntry)
			return;
		pEntry->m_pContext = pContext;
		// Assigning over an existing entry destroys it.
		m_Entries[NameKey(name)] = std::move(pEntry);
	}

	CConfig::CConfigEntry* CConfig::Find(const char* name) const
	{
		auto it = m_Entries.find(NameKey(name));
		return it == m_Entries.end() ? nullptr : it->second.get();
	}
}
