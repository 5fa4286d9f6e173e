/*
 * Tests case-insensitive lookup in CVarSystem and CConfig. Names that differ only in case share
 * one slot, and the later call replaces the earlier one. CConfig entries hold a callback and a
 * context pointer, and Apply accepts or rejects the text according to the callback's value type
 * before passing it on.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Engine/Config.h"

using namespace Vantor3D;
using CConfigEntry = CConfig::CConfigEntry;

TEST(CVarSystem, NamesDifferingInCaseAreOneVariableAndTheLaterValueWins)
{
	CVarSystem cvars;
	cvars.Set("Trainers", "0");
	// The same name in another case overwrites the value and takes on this spelling, as GetName
	// below shows.
	cvars.Set("TRAINERS", "1");
	ConfigVariable* pVariable = cvars.Find("trainers");
	ASSERT_NE(pVariable, nullptr);
	EXPECT_EQ(pVariable->GetName(), "TRAINERS");
	EXPECT_EQ(pVariable->GetValue(), "1");
	EXPECT_EQ(cvars.GetVariables().size(), 1u);
	// Lookup needs the whole name; a prefix does not match.
	EXPECT_EQ(cvars.Find("trainer"), nullptr);
}

TEST(CVarSystem, IterationVisitsEveryVariable)
{
	CVarSystem cvars;
	cvars.Set("a", "1");
	cvars.Set("b", "2");
	cvars.Set("C", "3");
	std::map<std::string, std::string> seen;
	// Values are gathered by GetName, so "C" keeps its capital whatever form the map key has.
	for (const auto& [key, pVariable] : cvars.GetVariables())
		seen[pVariable->GetName()] = pVariable->GetValue();
	EXPECT_EQ(seen, (std::map<std::string, std::string>{{"C", "3"}, {"a", "1"}, {"b", "2"}}));
}

namespace
{
	// Counts how many entries of this kind are alive.
	class CCountedEntry : public CConfigEntry
	{
	public:
		// Passes Ignore as a text callback; the entry only counts its constructions and
		// destructions in the caller's alive.
		explicit CCountedEntry(int& alive) : CConfigEntry(&Ignore), m_rAlive(alive) { ++m_rAlive; }
		~CCountedEntry() override { --m_rAlive; }

	private:
		static void Ignore(const char*, const char*, void*) {}
		int& m_rAlive;
	};

	struct Settings
	{
		std::string text;
		bool flag = false;
		int32_t number = 0;
		std::string lastName;
	};

	void SetText(const char* name, const char* value, void* pContext)
	{
		auto* pSettings = static_cast<Settings*>(pContext);
		pSettings->text = value;
		pSettings->lastName = name;
	}

	void SetFlag(const char*, bool value, void* pContext)
	{
		static_cast<Settings*>(pContext)->flag = value;
	}

	void SetNumber(const char*, int32_t value, void* pContext)
	{
		static_cast<Settings*>(pContext)->number = value;
	}
}

TEST(CConfig, RegisteringUnderAnExistingNameDestroysTheFirstEntry)
{
	int alive = 0;
	{
		CConfig config;
		config.RegisterCommand("server_name", nullptr, std::make_unique<CCountedEntry>(alive));
		CConfigEntry* pFirst = config.Find("server_name");
		EXPECT_EQ(alive, 1);
		// Registering under another case destroys the first entry at once: alive stays 1 and Find
		// returns the new entry.
		config.RegisterCommand("SERVER_NAME", nullptr, std::make_unique<CCountedEntry>(alive));
		EXPECT_EQ(alive, 1);
		EXPECT_NE(config.Find("Server_Name"), pFirst);
		config.RegisterCommand("owner", nullptr, std::make_unique<CCountedEntry>(alive));
		EXPECT_EQ(alive, 2);
	}
	// Destroying config destroys every entry it still owns.
	EXPECT_EQ(alive, 0);
}

TEST(CConfig, EntriesSetTheirValueThroughTheContext)
{
	Settings settings;
	CConfig config;
	// The entry's value type follows the callback's parameter: SetText gives VALUE_TEXT, SetFlag a
	// flag and SetNumber a number.
	config.RegisterCommand("server_name", &settings, std::make_unique<CConfigEntry>(&SetText));
	config.RegisterCommand("rcon", &settings, std::make_unique<CConfigEntry>(&SetFlag));
	config.RegisterCommand("max_players", &settings, std::make_unique<CConfigEntry>(&SetNumber));

	CConfigEntry* pName = config.Find("SERVER_NAME");
	ASSERT_NE(pName, nullptr);
	EXPECT_EQ(pName->GetType(), CConfigEntry::VALUE_TEXT);
	EXPECT_EQ(pName->GetContext(), &settings);
	EXPECT_TRUE(pName->Apply("server_name", "My server"));
	EXPECT_EQ(settings.text, "My server");
	EXPECT_EQ(settings.lastName, "server_name");

	struct Case
	{
		const char* entry;
		const char* text;
		bool applied;
	};
	// Flags accept only lower-case true and the digits 0 and 1; numbers reject letters and values
	// beyond int32, since 99999999999 is above 2147483647.
	const Case cases[] = {
		{"rcon", "true", true},
		{"rcon", "0", true},
		{"rcon", "1", true},
		{"rcon", "TRUE", false},
		{"rcon", "yes", false},
		{"max_players", "64", true},
		{"max_players", "-3", true},
		{"max_players", "abc", false},
		{"max_players", "99999999999", false},
	};
	for (const Case& c : cases)
		EXPECT_EQ(config.Find(c.entry)->Apply(c.entry, c.text), c.applied) << c.entry << '=' << c.text;
	// Rejected texts leave the target as it was: flag keeps the last accepted "1", number the last
	// accepted -3.
	EXPECT_TRUE(settings.flag);
	EXPECT_EQ(settings.number, -3);
	EXPECT_EQ(config.Find("missing"), nullptr);
}
