#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace Vantor3D
{
	// One configuration variable: free-form name and value texts that the configuration file
	// declares, that joining clients receive and that scripts read.
	class ConfigVariable
	{
	public:
		ConfigVariable(std::string name, std::string value) : m_Name(std::move(name)), m_Value(std::move(value)) {}
		virtual ~ConfigVariable() = default;

		const std::string& GetName() const { return m_Name; }
		const std::string& GetValue() const { return m_Value; }

	private:
		friend class CVarSystem;

		std::string m_Name;
		std::string m_Value;
	};

	// The configuration variables, keyed by the lower-cased CRC-32 of their names, so names
	// that differ only in letter case are one variable.
	class CVarSystem
	{
	public:
		using VariableMap = std::unordered_map<uint32_t, std::unique_ptr<ConfigVariable>>;

		// Stores the value under the name; a variable with the same key takes the new name and value.
		ConfigVariable* Set(const char* name, const char* value);
		ConfigVariable* Find(const char* name) const;

		// Every variable, in the map's order.
		const VariableMap& GetVariables() const { return m_Variables; }

	private:
		VariableMap m_Variables;
	};

	// Named configuration entries: each describes one server setting and how to set it from text.
	class CConfig
	{
	public:
		class CConfigEntry
		{
		public:
			enum eValueType : uint8_t
			{
				VALUE_TEXT = 0,
				VALUE_BOOL = 1,
				VALUE_INTEGER = 2,
			};

			// Setters receive the entry's name, the value converted to the entry's type and the
			// context the entry was registered with (the server object).
			using TextSetter = void (*)(const char* name, const char* value, void* pContext);
			using BoolSetter = void (*)(const char* name, bool value, void* pContext);
			using IntegerSetter = void (*)(const char* name, int32_t value, void* pContext);

			explicit CConfigEntry(TextSetter setter) : m_Type(VALUE_TEXT), m_pSetText(setter) {}
			explicit CConfigEntry(BoolSetter setter) : m_Type(VALUE_BOOL), m_pSetBool(setter) {}
			explicit CConfigEntry(IntegerSetter setter) : m_Type(VALUE_INTEGER), m_pSetInteger(setter) {}
			virtual ~CConfigEntry() = default;
			CConfigEntry(const CConfigEntry&) = delete;
			CConfigEntry& operator=(const CConfigEntry&) = delete;

			eValueType GetType() const { return m_Type; }
			void* GetContext() const { return m_pContext; }

			// Converts text to the entry's type and calls the setter. Booleans are exactly
			// "true" or "1" and "false" or "0"; integers are base 10. Text that is not a value of
			// the type sets nothing and gives false.
			bool Apply(const char* name, const char* text) const;

		private:
			friend class CConfig;

			eValueType m_Type;
			union
			{
				TextSetter m_pSetText;
				BoolSetter m_pSetBool;
				IntegerSetter m_pSetInteger;
			};
			void* m_pContext = nullptr;
		};

		// Stores the entry under the name's key; an entry already registered there is destroyed.
		void RegisterCommand(const char* name, void* pContext, std::unique_ptr<CConfigEntry> pEntry);
		CConfigEntry* Find(const char* name) const;

	private:
		// Owning each entry in the map means every entry is destroyed exactly once.
		std::unordered_map<uint32_t, std::unique_ptr<CConfigEntry>> m_Entries;
	};
}
