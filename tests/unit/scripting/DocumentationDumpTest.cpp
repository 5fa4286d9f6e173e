/*
 * Tests the "dumpdoc" and "dumptypes" console commands, which RegisterDocumentationCommands adds
 * to the fixture's command registry. SetUp builds a small reflected interface: a "tools"
 * namespace, a Shape class with two derived classes, two event types and two defines. Each test
 * runs a command through Run, then reads the files written under the fixture folder's
 * "Documentation" directory. XML output is parsed with tinyxml2, and Collect gathers elements by
 * their Name attribute at any depth. Typings are checked by searching for exact text.
 */
#include <tinyxml2.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "Engine/Argument.h"
#include "Engine/NativeState.h"
#include "Scripting/DocumentationDump.h"
#include "Scripting/EventHandlers.h"
#include "unit/scripting/ResourceTestSupport.h"

namespace ResourceTest
{
	namespace
	{
		using tinyxml2::XMLElement;

		// Used for every registered function, property getter and setter, and constructor. The
		// dump only needs the callback to exist.
		bool Nothing(CNativeState*, int, void*)
		{
			return true;
		}

		// Every element named name under parent (at any depth), by its "Name" attribute.
		void Collect(XMLElement* pParent, const char* name, std::map<std::string, XMLElement*>& found)
		{
			for (XMLElement* pChild = pParent->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
			{
				if (std::string(pChild->Name()) == name && pChild->Attribute("Name"))
					found[pChild->Attribute("Name")] = pChild;
				Collect(pChild, name, found);
			}
		}

		// Returns "(none)" for a missing element or attribute, so a failed lookup gives a readable
		// mismatch instead of a null dereference. This matters because map operator[] inserts null
		// for any name that was not found.
		std::string Attribute(const XMLElement* pElement, const char* name)
		{
			const char* value = pElement ? pElement->Attribute(name) : nullptr;
			return value ? value : "(none)";
		}

		// A small interface with the shapes the documentation must render: optional and rest
		// arguments, methods, properties of every kind, and classes derived across namespaces.
		class DocumentationDump : public CResourceFixture
		{
		protected:
			// The base SetUp runs first so m_pManager and m_pScripting exist. Masks cover a single
			// optional "s|i", a callback "sc|b", rest arguments "ci*" and an empty mask. The
			// trailing true on "old" marks it obsolete, as the Obsolete expectations show.
			void SetUp() override
			{
				CResourceFixture::SetUp();
				RegisterDocumentationCommands(m_Commands, *m_pManager);
				ReflectedNamespace& global = m_pScripting->GetGlobal();
				ReflectedNamespace* pTools = global.AddNamespace("tools");
				pTools->RegisterFunction("optional", "s|i", Nothing);
				pTools->RegisterFunction("callback", "sc|b", Nothing);
				pTools->RegisterFunction("rest", "ci*", Nothing);
				pTools->RegisterFunction("old", "", Nothing, nullptr, true);
				// "level" has a setter and is not read-only. "label" has a null setter, so it is
				// read-only, and its trailing true makes it obsolete. "list" is an array property,
				// which the dump writes with no Type attribute. "ratio" is a double, written as
				// "number".
				pTools->AddProperty(nullptr, "level", ARGUMENT_INTEGER, Nothing, Nothing);
				pTools->AddProperty(nullptr, "label", ARGUMENT_STRING, Nothing, nullptr, true);
				pTools->AddProperty(nullptr, "list", ARGUMENT_ARRAY, Nothing, nullptr);
				pTools->AddProperty(nullptr, "ratio", ARGUMENT_DOUBLE, Nothing, nullptr);
				ReflectedClass* pShape = global.NewClass("Shape");
				pShape->RegisterFunction("area", "t", Nothing);
				pShape->RegisterFunction("scale", "ts", Nothing);
				pShape->AddProperty(nullptr, "title", ARGUMENT_STRING, Nothing, Nothing);
				// Square derives from Shape in the global namespace, while Circle lives in "tools"
				// but derives from the same global Shape.
				global.NewClass("Square", pShape);
				pTools->NewClass("Circle", pShape)->RegisterConstructor("f|f", Nothing);
				// An argument count of -1 produces no Arguments attribute. The final flag becomes
				// CanPreventDefault.
				m_pManager->GetEvents().CreateEventType("OnAnything", "Takes any count", -1, false);
				m_pManager->GetEvents().CreateEventType("OnTwo", "Takes two", 2, true);
				m_Defines.Define("MINUS_FIVE", -5);
				// An unsigned value above the int32 range, which must be written as 4000000000 and
				// not wrapped to a negative number.
				m_Defines.Define("BIG", 4000000000u);
			}

			// Runs the command with a null client and privilege. It returns true when a registered
			// handler ran, even if that handler then failed to write a file.
			bool Run(const char* command) { return m_Commands.ConsoleCommandOnly(command, nullptr, true); }

			// The root element of a written file; null when it cannot be read.
			XMLElement* Load(tinyxml2::XMLDocument& document, const std::string& file)
			{
				// Reads the file from the "Documentation" folder under the fixture folder.
				if (document.LoadFile((m_Folder / ("Documentation/" + file)).c_str()) != tinyxml2::XML_SUCCESS)
					return nullptr;
				return document.RootElement();
			}
		};
	}

	TEST_F(DocumentationDump, WritesTheFourFiles)
	{
		// Each file must start with the XML declaration; rfind from position 0 tests for a prefix.
		ASSERT_TRUE(Run("dumpdoc"));
		EXPECT_TRUE(Logged("Documentation dumped"));
		for (const char* file : {"Defines.xml", "EventTypes.xml", "Commands.xml", "Documentation.xml"})
			EXPECT_EQ(m_Folder.ReadFile(std::string("Documentation/") + file).rfind("<?xml version=\"1.0\"?>\n", 0), 0u)
				<< file;

		tinyxml2::XMLDocument defines;
		XMLElement* pDefines = Load(defines, "Defines.xml");
		ASSERT_NE(pDefines, nullptr);
		std::map<std::string, XMLElement*> defineElements;
		Collect(pDefines, "Define", defineElements);
		EXPECT_EQ(Attribute(defineElements["MINUS_FIVE"], "Value"), "-5");
		EXPECT_EQ(Attribute(defineElements["BIG"], "Value"), "4000000000");

		tinyxml2::XMLDocument events;
		XMLElement* pEvents = Load(events, "EventTypes.xml");
		ASSERT_NE(pEvents, nullptr);
		std::map<std::string, XMLElement*> eventElements;
		Collect(pEvents, "EventType", eventElements);
		XMLElement* pAnything = eventElements["OnAnything"];
		ASSERT_NE(pAnything, nullptr);
		// An event that takes any count has no Arguments attribute. Its description is written as
		// a comment node just before its element.
		EXPECT_EQ(pAnything->Attribute("Arguments"), nullptr);
		EXPECT_EQ(Attribute(pAnything, "CanPreventDefault"), "false");
		// The Hash attribute must match the key the event registry computes for the name.
		EXPECT_EQ(Attribute(pAnything, "Hash"), std::to_string(EventHandlers::CEventHandlers::GetEventKey("OnAnything")));
		ASSERT_NE(pAnything->PreviousSibling(), nullptr);
		ASSERT_NE(pAnything->PreviousSibling()->ToComment(), nullptr);
		EXPECT_STREQ(pAnything->PreviousSibling()->Value(), "Takes any count");
		EXPECT_EQ(Attribute(eventElements["OnTwo"], "Arguments"), "2");
		EXPECT_EQ(Attribute(eventElements["OnTwo"], "CanPreventDefault"), "true");

		tinyxml2::XMLDocument commands;
		XMLElement* pCommands = Load(commands, "Commands.xml");
		ASSERT_NE(pCommands, nullptr);
		std::map<std::string, XMLElement*> commandElements;
		Collect(pCommands, "Command", commandElements);
		// Commands are listed with the key the registry uses for them, and both documentation
		// commands appear.
		EXPECT_EQ(Attribute(commandElements["dumpdoc"], "Hash"),
			std::to_string(CCommandHandlers::GetCommandKey("dumpdoc")));
		EXPECT_NE(commandElements["dumptypes"], nullptr);
	}

	TEST_F(DocumentationDump, DescribesTheInterface)
	{
		ASSERT_TRUE(Run("dumpdoc"));
		tinyxml2::XMLDocument document;
		XMLElement* pRoot = Load(document, "Documentation.xml");
		ASSERT_NE(pRoot, nullptr);
		// The first child of the root is a comment holding the legend of mask letters, checked
		// character for character, indentation included.
		ASSERT_NE(pRoot->FirstChild()->ToComment(), nullptr);
		EXPECT_STREQ(pRoot->FirstChild()->Value(),
			"\n        Mask Values\n\n        b - bool\n        i - int32\n        f - float\n        s - string\n"
			"        c - function/callback\n        x - class/instance\n        z - vector2D\n        v - vector3D\n"
			"        t - thiscall\n        | - optional arguments\n        * - infinite arguments\n        . - any type\n    ");
		XMLElement* pGlobal = pRoot->FirstChildElement("Namespace");
		ASSERT_NE(pGlobal, nullptr);
		EXPECT_EQ(Attribute(pGlobal, "Name"), "global");

		std::map<std::string, XMLElement*> functions;
		// Collect searches the whole tree, so this also finds the Shape methods "area" and
		// "scale".
		Collect(pGlobal, "Function", functions);
		struct tFunction
		{
			const char* name;
			const char* mask;
			const char* required;
			const char* obsolete;
		};
		// RequiredArguments counts mask letters before "|" or "*", leaving out "t". So "sc|b"
		// gives 2, "ts" gives 1, "t" gives 0, and "ci*" gives 2.
		for (const tFunction& expected :
			{tFunction{"optional", "s|i", "1", "false"}, {"callback", "sc|b", "2", "false"}, {"scale", "ts", "1", "false"},
				{"area", "t", "0", "false"}, {"rest", "ci*", "2", "false"}, {"old", "", "0", "true"}})
		{
			XMLElement* pFunction = functions[expected.name];
			ASSERT_NE(pFunction, nullptr) << expected.name;
			EXPECT_EQ(Attribute(pFunction, "Mask"), expected.mask) << expected.name;
			EXPECT_EQ(Attribute(pFunction, "RequiredArguments"), expected.required) << expected.name;
			EXPECT_EQ(Attribute(pFunction, "Obsolete"), expected.obsolete) << expected.name;
		}

		std::map<std::string, XMLElement*> properties;
		Collect(pGlobal, "Property", properties);
		struct tProperty
		{
			const char* name;
			const char* readOnly;
			const char* obsolete;
			const char* type;
		};
		for (const tProperty& expected : {tProperty{"level", "false", "false", "int"}, {"label", "true", "true", "string"},
				 {"list", "true", "false", "(none)"}, {"ratio", "true", "false", "number"},
				 {"title", "false", "false", "string"}})
		{
			XMLElement* pProperty = properties[expected.name];
			ASSERT_NE(pProperty, nullptr) << expected.name;
			EXPECT_EQ(Attribute(pProperty, "ReadOnly"), expected.readOnly) << expected.name;
			EXPECT_EQ(Attribute(pProperty, "Obsolete"), expected.obsolete) << expected.name;
			EXPECT_EQ(Attribute(pProperty, "Type"), expected.type) << expected.name;
		}

		// Derived classes sit inside their base class, also one from another namespace.
		std::map<std::string, XMLElement*> classes;
		// A derived class is nested inside its base element, even when it was declared in another
		// namespace: Circle sits under Shape, not under "tools".
		Collect(pGlobal, "Class", classes);
		ASSERT_NE(classes["Shape"], nullptr);
		EXPECT_STREQ(classes["Shape"]->Parent()->ToElement()->Attribute("Name"), "global");
		for (const char* derived : {"Square", "Circle"})
		{
			ASSERT_NE(classes[derived], nullptr) << derived;
			EXPECT_EQ(classes[derived]->Parent(), classes["Shape"]) << derived;
		}
		std::map<std::string, XMLElement*> namespaces;
		Collect(pGlobal, "Namespace", namespaces);
		ASSERT_NE(namespaces["tools"], nullptr);
		// Namespaces nest inside the namespace that created them, and functions sit inside their
		// own namespace.
		EXPECT_EQ(namespaces["tools"]->Parent(), pGlobal);
		EXPECT_EQ(functions["optional"]->Parent(), namespaces["tools"]);
	}

	TEST_F(DocumentationDump, RunningAgainOverwritesTheFiles)
	{
		ASSERT_TRUE(Run("dumpdoc"));
		// Overwrites the file with junk and adds a define after the first dump. This checks that
		// the second run replaces the whole file and reads the defines anew.
		Write("Documentation/Defines.xml", "stale");
		m_Defines.Define("LATER", 7);
		ASSERT_TRUE(Run("dumpdoc"));
		std::string defines = m_Folder.ReadFile("Documentation/Defines.xml");
		EXPECT_EQ(defines.find("stale"), std::string::npos);
		EXPECT_NE(defines.find("<Define Name=\"LATER\" Value=\"7\"/>"), std::string::npos);
	}

	// What cannot be written is named, and success is claimed only when everything was.
	TEST_F(DocumentationDump, ReportsWhatCannotBeWritten)
	{
		// Each case blocks one output file by creating a directory at its path. The command still
		// returns true, logs the full path of the file it could not write, and leaves out its
		// success message. The blocker is removed before the next case.
		struct tCase
		{
			const char* command;
			const char* blocker; // a folder where the command wants to write a file
			std::vector<std::string> reported;
			const char* success;
		};
		const tCase cases[] = {
			{"dumpdoc", "Documentation/Commands.xml", {"Documentation/Commands.xml"}, "Documentation dumped"},
			{"dumptypes", "Documentation/types/zelkor.lua", {"Documentation/types/zelkor.lua"}, "Script typings dumped"},
		};
		for (const tCase& entry : cases)
		{
			std::filesystem::create_directories(m_Folder / entry.blocker);
			ASSERT_TRUE(Run(entry.command));
			for (const std::string& file : entry.reported)
				EXPECT_TRUE(Logged("Failed to write the documentation file " + m_Folder / file)) << entry.command;
			EXPECT_FALSE(Logged(entry.success)) << entry.command;
			std::filesystem::remove_all(m_Folder / entry.blocker);
		}
		// A file where the folder should be: every file of both commands is reported.
		std::filesystem::remove_all(m_Folder / "Documentation");
		// With a plain file named "Documentation", neither the folder nor its "types" subfolder
		// can be created. Both failures are logged alongside the files that could not be written.
		Write("Documentation", "a file");
		ASSERT_TRUE(Run("dumpdoc"));
		ASSERT_TRUE(Run("dumptypes"));
		for (const char* folder : {"Documentation/", "Documentation/types/"})
			EXPECT_TRUE(Logged("Failed to create the documentation folder " + m_Folder / folder)) << folder;
		for (const char* file : {"Defines.xml", "EventTypes.xml", "Documentation.xml", "types/zelkor.d.ts"})
			EXPECT_TRUE(
				Logged("Failed to write the documentation file " + m_Folder / ("Documentation/" + std::string(file))))
				<< file;
		EXPECT_FALSE(Logged("Documentation dumped"));
		EXPECT_FALSE(Logged("Script typings dumped"));
	}

	TEST_F(DocumentationDump, TypingsDeclareTheInterface)
	{
		// Checks exact text in both typing files. "s" maps to string, "i" to number or integer,
		// "c" to a function type and "b" to boolean. Arguments after "|" get "?", and "*" adds a
		// rest parameter. Obsolete functions carry @deprecated. A read-write property becomes let
		// and a read-only one const. A class without a registered constructor gets a protected
		// one. Defines become literal types, and event names become members of a string union.
		ASSERT_TRUE(Run("dumptypes"));
		EXPECT_TRUE(Logged("Script typings dumped"));
		std::string ts = m_Folder.ReadFile("Documentation/types/zelkor.d.ts");
		for (const char* expected :
			{
				"\tfunction optional(arg1: string, arg2?: number): any;\n",
				"\tfunction callback(arg1: string, arg2: (...args: any[]) => any, arg3?: boolean): any;\n",
				"\tfunction rest(arg1: (...args: any[]) => any, arg2: number, ...rest: any[]): any;\n",
				"\t/** @deprecated */\n\tfunction old(): any;\n",
				"\tlet level: number;\n",
				"\tconst label: string;\n",
				"declare class Shape {\n\tprotected constructor();\n\ttitle: string;\n\tarea(): any;\n\tscale(arg1: string): any;\n}\n",
				"declare class Square extends Shape {\n",
				"\tclass Circle extends Shape {\n\t\tconstructor(arg1: number | ((...args: any[]) => any), arg2?: number | ((...args: any[]) => any));\n",
				"declare const MINUS_FIVE: -5;\n",
				"declare const BIG: 4000000000;\n",
				"\t| \"OnAnything\"\n",
			})
			EXPECT_NE(ts.find(expected), std::string::npos) << expected << "\nin\n" << ts;

		// The Lua file declares namespaced functions with dots and methods with a colon. A class
		// declared in "tools" is named "tools.Circle", and its constructor mask becomes an
		// @overload.
		std::string lua = m_Folder.ReadFile("Documentation/types/zelkor.lua");
		for (const char* expected :
			{
				"---@meta\n",
				"---@param arg1 string\n---@param arg2? integer\n---@return any\nfunction tools.optional(arg1, arg2) end\n",
				"---@param arg1 function\n---@param arg2 integer\n---@param ... any\n---@return any\nfunction tools.rest(arg1, arg2, ...) end\n",
				"---@class Shape\n---@field title string\nShape = {}\n",
				"function Shape:scale(arg1) end\n",
				"---@class tools.Circle: Shape\n---@overload fun(arg1: number|function, arg2?: number|function): tools.Circle\ntools.Circle = {}\n",
				"---@type integer\nMINUS_FIVE = -5\n",
				"---| \"OnTwo\"\n",
			})
			EXPECT_NE(lua.find(expected), std::string::npos) << expected << "\nin\n" << lua;
	}
}
