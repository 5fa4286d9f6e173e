#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor3D
{
	class CElementChunk;

	// One element of the configuration that carries its data in attributes (a module, a
	// resource, a cvar, a rule, an anticheat file).
	class CConfigurationEntry
	{
	public:
		explicit CConfigurationEntry(CElementChunk* pElement) : m_pElement(pElement) {}

		// The attribute's text, or null when the element has no such attribute.
		const char* GetAttribute(const char* name) const;

	private:
		CElementChunk* m_pElement;
	};

	// The configuration file as the server reads it: every setting is a child element of the
	// root, its value the element's text. A key that is absent, or present with no text,
	// yields the default; so does a text that is not a value of the key's kind.
	class CServerConfiguration
	{
	public:
		explicit CServerConfiguration(CElementChunk* pRoot) : m_pRoot(pRoot) {}

		// The key's text, or null when the key is absent or has no text.
		const char* GetValue(const char* key) const;
		// The text cut to limit characters.
		std::string GetText(const char* key, const std::string& defaultValue, size_t limit) const;
		// Exactly "true" or "1", "false" or "0"; anything else keeps the default.
		bool GetBoolValue(const char* key, bool defaultValue) const;
		int64_t GetInteger(const char* key, int64_t defaultValue) const;
		// A number outside the 32-bit range keeps the default.
		int32_t GetInt32(const char* key, int32_t defaultValue) const;
		// A 16-bit setting keeps the low 16 bits of its number.
		uint16_t GetUInt16(const char* key, uint16_t defaultValue) const;
		double GetDecimal(const char* key, double defaultValue) const;

		// The entries of a list element: the first child named entryName, and every element
		// after it whatever its name.
		std::vector<CConfigurationEntry> GetListEntries(const char* listKey, const char* entryName) const;
		// Every child of the root with the name, in file order.
		std::vector<CConfigurationEntry> GetElements(const char* name) const;

	private:
		CElementChunk* Find(const char* key) const;

		CElementChunk* m_pRoot;
	};
}
