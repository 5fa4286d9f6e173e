#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Engine/DefineHandlers.h"
#include "Scripting/KeyBinds.h"

namespace ScriptingTest
{
	using namespace Vantor3D;

	// The key defines as SDL 2 numbers them, in their groups' order: key states, scan codes
	// up to the last media key and the count, key codes up to the sleep key, modifier masks.
	TEST(KeyDefines, EveryGroupIsInOrderWithSdlsValues)
	{
		CDefineHandlers defines;
		KeyBinds::DefineKeyConstants(defines);
		const std::vector<CDefineHandlers::IntDefine>& all = defines.GetDefines();
		auto indexOf = [&all](const std::string& name) {
			return std::find_if(all.begin(), all.end(), [&name](const auto& entry) { return entry.name == name; }) -
				all.begin();
		};
		const std::vector<std::string> landmarks = {"KEYSTATE_UP", "KEYSTATE_BOTH", "SDL_SCANCODE_UNKNOWN",
			"SDL_SCANCODE_AUDIOFASTFORWARD", "SDL_NUM_SCANCODES", "SDLK_UNKNOWN", "SDLK_SLEEP", "KMOD_NONE", "KMOD_GUI"};
		for (size_t i = 0; i + 1 < landmarks.size(); ++i)
			EXPECT_LT(indexOf(landmarks[i]), indexOf(landmarks[i + 1])) << landmarks[i];
		EXPECT_EQ(indexOf("KEYSTATE_UP"), 0);
		EXPECT_EQ(static_cast<size_t>(indexOf("KMOD_GUI")), all.size() - 1);
		// Adjacent groups touch: nothing lies between one group's last name and the next's first.
		EXPECT_EQ(indexOf("SDL_NUM_SCANCODES") + 1, indexOf("SDLK_UNKNOWN"));
		EXPECT_EQ(indexOf("SDLK_SLEEP") + 1, indexOf("KMOD_NONE"));

		struct
		{
			const char* name;
			uint32_t value;
		} values[] = {
			{"KEYSTATE_UP", 0},
			{"KEYSTATE_DOWN", 1},
			{"KEYSTATE_BOTH", 2},
			{"SDL_SCANCODE_A", 4},
			{"SDL_SCANCODE_RETURN", 40},
			{"SDL_SCANCODE_F1", 58},
			{"SDL_SCANCODE_LCTRL", 224},
			{"SDL_SCANCODE_MODE", 257},
			{"SDL_SCANCODE_AUDIOFASTFORWARD", 286},
			{"SDL_NUM_SCANCODES", 512},
			{"SDLK_RETURN", '\r'},
			{"SDLK_SPACE", ' '},
			{"SDLK_a", 'a'},
			{"SDLK_DELETE", 127},
			{"SDLK_CAPSLOCK", 0x40000039},
			{"SDLK_F1", 0x4000003A},
			{"SDLK_KP_ENTER", 0x40000058},
			{"SDLK_LCTRL", 0x400000E0},
			{"SDLK_SLEEP", 0x4000011A},
			{"KMOD_LCTRL", 64},
			{"KMOD_RESERVED", 32768},
			{"KMOD_CTRL", 192},
			{"KMOD_SHIFT", 3},
			{"KMOD_ALT", 768},
			{"KMOD_GUI", 3072},
		};
		for (const auto& entry : values)
		{
			auto found = all.begin() + indexOf(entry.name);
			ASSERT_NE(found, all.end()) << entry.name;
			EXPECT_EQ(found->value, entry.value) << entry.name;
		}
		// Every name once.
		for (const auto& entry : all)
			EXPECT_EQ(std::count_if(all.begin(), all.end(), [&entry](const auto& e) { return e.name == entry.name; }), 1)
				<< entry.name;
	}
}
