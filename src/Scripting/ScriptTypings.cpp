// Script typings: the reflected tree as TypeScript declarations and as Lua annotations in the
// "---@meta" format, so that editors complete and check scripts against the server's interface.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Engine/Argument.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Reflection.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/DocumentationDump.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/Scripting.h"

namespace Vantor3D::Documentation
{
	namespace
	{
		// WriteTypings appends these names to its folder with no separator, so the folder must
		// already end in one or be empty.
		constexpr const char* kTypeScriptFile = "zelkor.d.ts";
		constexpr const char* kLuaFile = "zelkor.lua";
		// The name of the TypeScript type and the Lua alias that list every event name at the end
		// of each file.
		constexpr const char* kEventNameType = "EventName";

		// The language a file is written for: its names of value types and the words it
		// reserves.
		enum class eLanguage
		{
			TypeScript,
			Lua,
		};

		// One argument of a signature string.
		struct tParameter
		{
			// The signature letter; '.' for the rest parameter that '*' produces.
			char letter;
			// True for every letter after a '|' in the signature.
			bool optional;
			bool rest; // any number of further values of any type
		};

		// A function's calling form as its signature string documents it.
		struct tCallForm
		{
			bool method = false; // runs on an instance ('t')
			std::vector<tParameter> parameters;
		};

		// Walks the signature one letter at a time: 't' marks a method and adds no parameter, '|'
		// makes every later letter optional, and '*' adds one rest parameter and ends the walk.
		// Example: "ts|i*" gives a method with a required 's', an optional 'i' and a rest
		// parameter.
		tCallForm ParseSignature(const char* signature)
		{
			tCallForm form;
			bool optional = false;
			for (const char* p = signature; *p; ++p)
			{
				if (*p == 't')
					form.method = true;
				else if (*p == '|')
					optional = true;
				else if (*p == '*')
				{
					form.parameters.push_back({'.', true, true});
					break;
				}
				else
					form.parameters.push_back({*p, optional, false});
			}
			return form;
		}

		// Accepts only non-empty ASCII names made of letters, digits and underscores (plus '$' in
		// TypeScript) that don't start with a digit and aren't a reserved word of the language.
		// The TypeScript writer skips names that fail; the Lua writer writes them in bracket form.
		bool IsIdentifier(std::string_view name, eLanguage language)
		{
			static const std::set<std::string_view> s_TypeScriptReserved = {"break", "case", "catch", "class", "const",
				"continue", "debugger", "default", "delete", "do", "else", "enum", "export", "extends", "false", "finally",
				"for", "function", "if", "import", "in", "instanceof", "new", "null", "return", "super", "switch", "this",
				"throw", "true", "try", "typeof", "var", "void", "while", "with", "let", "static", "yield", "await",
				"implements", "interface", "package", "private", "protected", "public"};
			static const std::set<std::string_view> s_LuaReserved = {"and", "break", "do", "else", "elseif", "end", "false",
				"for", "function", "goto", "if", "in", "local", "nil", "not", "or", "repeat", "return", "then", "true",
				"until", "while"};
			if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
				return false;
			for (char character : name)
			{
				bool letter = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
				bool digit = character >= '0' && character <= '9';
				if (!letter && !digit && character != '_' && !(character == '$' && language == eLanguage::TypeScript))
					return false;
			}
			const auto& reserved = language == eLanguage::TypeScript ? s_TypeScriptReserved : s_LuaReserved;
			return reserved.count(name) == 0;
		}

		// A name as a quoted string literal of either language.
		std::string Quote(std::string_view text)
		{
			std::string quoted = "\"";
			for (char character : text)
			{
				// A quote or backslash gets a backslash in front; a byte below 0x20 becomes a \x
				// escape with two hex digits, so a tab becomes \x09; every other byte, including
				// those of 0x80 and above, is copied unchanged.
				if (character == '"' || character == '\\')
					quoted += '\\';
				if (static_cast<unsigned char>(character) < 0x20)
				{
					char escape[8];
					snprintf(escape, sizeof(escape), "\\x%02x", static_cast<unsigned char>(character));
					quoted += escape;
				}
				else
					quoted += character;
			}
			return quoted + "\"";
		}

		// A constructor whose signature documents no argument is taken to accept any: the
		// vector and matrix constructors take optional components without saying so.
		tCallForm ConstructorForm(const ReflectedClass& type)
		{
			tCallForm form = ParseSignature(type.GetConstructor().function.GetSignature());
			if (form.parameters.empty())
				form.parameters.push_back({'.', true, true});
			return form;
		}

		// What both writers share: the qualified names of the classes, whose bases may live in
		// another namespace.
		class CTypingWriter
		{
		public:
			// All class names are gathered here, before any text is written, so a base class is
			// found even when its namespace is written later.
			CTypingWriter(const ReflectedNamespace& global, eLanguage language) : m_Global(global), m_Language(language)
			{
				NameClasses(global, "");
			}

		protected:
			// Records each class under its dotted path from the top, so a class C in namespace b
			// inside namespace a becomes "a.b.C". A namespace whose name is no identifier in the
			// language is not entered, so the classes under it get no name and are never written
			// after "extends"; a class reached twice keeps the last path.
			void NameClasses(const ReflectedNamespace& space, const std::string& prefix)
			{
				for (const auto& pClass : space.GetClasses())
					m_ClassNames[pClass.get()] = prefix + pClass->GetName();
				for (const auto& pChild : space.GetNamespaces())
				{
					if (IsIdentifier(pChild->GetName(), m_Language))
						NameClasses(*pChild, prefix + pChild->GetName() + ".");
				}
			}

			// The class's name as seen from the top level; empty for a class that cannot be named.
			std::string ClassName(const ReflectedClass* pClass) const
			{
				auto found = m_ClassNames.find(pClass);
				return found == m_ClassNames.end() ? std::string() : found->second;
			}

			// A built-in class gets its qualified name, or the fallback when the class is null or
			// has no name.
			std::string WellKnown(const ReflectedClass* pClass, const char* fallback) const
			{
				std::string name = pClass ? ClassName(pClass) : std::string();
				return name.empty() ? fallback : name;
			}

			// The type of one signature letter.
			std::string ParameterType(char letter) const
			{
				bool ts = m_Language == eLanguage::TypeScript;
				switch (letter)
				{
					case 'b': return "boolean";
					// Lua annotations tell integer from number; TypeScript has only number.
					case 'i': return ts ? "number" : "integer";
					// Registrations write 'f' for numbers and, in the event natives, for functions.
					case 'f': return ts ? "number | ((...args: any[]) => any)" : "number|function";
					case 's': return "string";
					case 'c': return ts ? "(...args: any[]) => any" : "function";
					case 'x': return ts ? "object" : "any";
					// Vector arguments are typed as the vector class or a plain number array, with
					// "any" in place of the class when it has no name.
					case 'z': return WellKnown(m_Global.m_pVector2DClass, "any") + (ts ? " | number[]" : "|number[]");
					case 'v': return WellKnown(m_Global.m_pVector3DClass, "any") + (ts ? " | number[]" : "|number[]");
					default: return "any";
				}
			}

			// The type of a property's type code.
			std::string PropertyType(uint8_t type) const
			{
				bool ts = m_Language == eLanguage::TypeScript;
				switch (type)
				{
					case ARGUMENT_NIL: return ts ? "undefined" : "nil";
					case ARGUMENT_BOOLEAN: return "boolean";
					case ARGUMENT_STRING: return "string";
					case ARGUMENT_INTEGER:
					case ARGUMENT_LONGINTEGER: return ts ? "number" : "integer";
					case ARGUMENT_FLOAT:
					case ARGUMENT_DOUBLE: return "number";
					case ARGUMENT_NETOBJECT:
					case ARGUMENT_OBJECT: return ts ? "object" : "any";
					case ARGUMENT_VECTOR2D: return WellKnown(m_Global.m_pVector2DClass, "any");
					case ARGUMENT_VECTOR3D: return WellKnown(m_Global.m_pVector3DClass, "any");
					case ARGUMENT_MATRIX4X4: return WellKnown(m_Global.m_pMatrix4x4Class, "any");
					case ARGUMENT_VECTOR4D:
					case ARGUMENT_ARRAY: return "any[]";
					case ARGUMENT_MAP: return ts ? "{ [key: string]: any }" : "table<string, any>";
					default: return "any";
				}
			}

			const ReflectedNamespace& m_Global;
			eLanguage m_Language;
			std::unordered_map<const ReflectedClass*, std::string> m_ClassNames;
		};

		// The defines by name: scripts see the last value of a name defined twice.
		std::vector<std::pair<std::string, const CDefineHandlers::IntDefine*>> LastDefines(const CDefineHandlers& defines)
		{
			std::vector<std::pair<std::string, const CDefineHandlers::IntDefine*>> ordered;
			std::unordered_map<std::string, size_t> positions;
			for (const CDefineHandlers::IntDefine& define : defines.GetDefines())
			{
				// Each name keeps the slot of its first appearance but points at its last
				// definition: A=1, B=2, A=3 gives A=3, then B=2.
				auto [it, added] = positions.emplace(define.name, ordered.size());
				if (added)
					ordered.emplace_back(define.name, &define);
				else
					ordered[it->second].second = &define;
			}
			return ordered;
		}

		std::string DefineValue(const CDefineHandlers::IntDefine& define)
		{
			// A define not marked unsigned is printed as a signed 32-bit value, so a stored
			// 0xFFFFFFFF prints as -1; a marked one prints as stored.
			return define.isUnsigned ? std::to_string(define.value) : std::to_string(static_cast<int32_t>(define.value));
		}

		std::vector<std::string> EventNames(const EventHandlers::CEventHandlers& events)
		{
			std::vector<std::string> names;
			for (const auto& [key, pType] : events.GetEventTypes())
				names.push_back(pType->GetName());
			// Sorting gives the same event order on every run, whatever order the event type
			// container holds.
			std::sort(names.begin(), names.end());
			return names;
		}

		class CTypeScriptWriter : public CTypingWriter
		{
		public:
			explicit CTypeScriptWriter(const ReflectedNamespace& global) : CTypingWriter(global, eLanguage::TypeScript) {}

			std::string Write(const CDefineHandlers& defines, const EventHandlers::CEventHandlers& events)
			{
				m_Text = "// The server's script interface for editors and the TypeScript compiler; written by the\n"
						 "// \"dumptypes\" console command.\n\n";
				// One name set covers the whole top level, shared by properties, functions,
				// classes, namespaces and defines. The first entry to claim a name is written and
				// later ones with that name are dropped, except functions, which are written
				// whenever their name is an identifier.
				std::set<std::string> taken;
				WriteMembers(m_Global, "", "declare ", taken);
				m_Text += "\n// The script defines.\n";
				for (const auto& [name, pDefine] : LastDefines(defines))
				{
					if (IsIdentifier(name, m_Language) && taken.insert(name).second)
						m_Text += "declare const " + name + ": " + DefineValue(*pDefine) + ";\n";
				}
				m_Text += "\n// The names of the server's events.\ndeclare type " + std::string(kEventNameType) + " =";
				std::vector<std::string> names = EventNames(events);
				// An empty union would not parse, so a server with no events gets "never".
				if (names.empty())
					m_Text += " never";
				for (const std::string& name : names)
					m_Text += "\n\t| " + Quote(name);
				m_Text += ";\n";
				return m_Text;
			}

		private:
			// The members of a namespace; keyword is "declare " at the top level, else empty.
			void WriteMembers(const ReflectedNamespace& space, const std::string& indent, const char* keyword,
				std::set<std::string>& taken)
			{
				// Within a namespace the output runs properties, functions, classes, then child
				// namespaces.
				for (const auto& pProperty : space.GetProperties())
				{
					if (!IsIdentifier(pProperty->name, m_Language) || !taken.insert(pProperty->name).second)
						continue;
					m_Text += indent + keyword + (pProperty->IsReadOnly() ? "const " : "let ") + pProperty->name + ": " +
						PropertyType(pProperty->type) + ";\n";
				}
				for (const auto& pFunction : space.GetFunctions())
				{
					const char* name = pFunction->function.GetName();
					if (!IsIdentifier(name, m_Language))
						continue;
					taken.insert(name);
					WriteObsolete(pFunction->obsolete, indent);
					m_Text += indent + keyword + "function " + name +
						Parameters(ParseSignature(pFunction->function.GetSignature())) + ": any;\n";
				}
				for (const auto& pClass : space.GetClasses())
				{
					if (IsIdentifier(pClass->GetName(), m_Language) && taken.insert(pClass->GetName()).second)
						WriteClass(*pClass, indent, keyword);
				}
				for (const auto& pChild : space.GetNamespaces())
				{
					if (!IsIdentifier(pChild->GetName(), m_Language) || !taken.insert(pChild->GetName()).second)
						continue;
					// A child namespace becomes a nested namespace block with its own empty name
					// set, because its members are scoped inside it and cannot clash with outer
					// names.
					m_Text += indent + keyword + "namespace " + pChild->GetName() + " {\n";
					std::set<std::string> childTaken;
					WriteMembers(*pChild, indent + "\t", "", childTaken);
					m_Text += indent + "}\n";
					// The alias is written as an import of the namespace under the alias name, but
					// only if the alias is an identifier not yet taken at this level.
					if (pChild->HasAlias() && IsIdentifier(pChild->GetAlias(), m_Language) &&
						taken.insert(pChild->GetAlias()).second)
						m_Text += indent + "import " + pChild->GetAlias() + " = " + pChild->GetName() + ";\n";
				}
			}

			void WriteObsolete(bool obsolete, const std::string& indent)
			{
				if (obsolete)
					m_Text += indent + "/** @deprecated */\n";
			}

			void WriteClass(const ReflectedClass& type, const std::string& indent, const char* keyword)
			{
				m_Text += indent + keyword + "class " + type.GetName();
				std::string base = type.GetBaseClass() ? ClassName(type.GetBaseClass()) : std::string();
				if (!base.empty())
					m_Text += " extends " + base;
				m_Text += " {\n";
				std::string inner = indent + "\t";
				// A class with no script constructor gets a protected one, so the declarations
				// forbid "new" on it while still letting subclasses extend it.
				if (type.HasConstructor())
					m_Text += inner + "constructor" + Parameters(ConstructorForm(type)) + ";\n";
				else
					m_Text += inner + "protected constructor();\n";
				// Property names are tracked per class, and a function that shares a property's
				// name is left out.
				std::set<std::string> properties;
				for (const auto& pProperty : type.GetProperties())
				{
					if (!IsIdentifier(pProperty->name, m_Language) || !properties.insert(pProperty->name).second)
						continue;
					WriteObsolete(pProperty->obsolete, inner);
					m_Text += inner + (pProperty->IsReadOnly() ? "readonly " : "") + pProperty->name + ": " +
						PropertyType(pProperty->type) + ";\n";
				}
				for (const auto& pFunction : type.GetFunctions())
				{
					const char* name = pFunction->function.GetName();
					if (!IsIdentifier(name, m_Language) || properties.count(name))
						continue;
					tCallForm form = ParseSignature(pFunction->function.GetSignature());
					WriteObsolete(pFunction->obsolete, inner);
					// A function whose signature has no 't' is declared static.
					m_Text += inner + (form.method ? "" : "static ") + name + Parameters(form) + ": any;\n";
				}
				m_Text += indent + "}\n";
			}

			// Parameters are named by position: signature "s|i" gives "(arg1: string, arg2?:
			// number)", and a rest parameter becomes "...rest: any[]".
			std::string Parameters(const tCallForm& form) const
			{
				std::string text = "(";
				for (size_t i = 0; i < form.parameters.size(); ++i)
				{
					const tParameter& parameter = form.parameters[i];
					if (i > 0)
						text += ", ";
					if (parameter.rest)
						text += "...rest: any[]";
					else
						text += "arg" + std::to_string(i + 1) + (parameter.optional ? "?: " : ": ") +
							ParameterType(parameter.letter);
				}
				return text + ")";
			}

			std::string m_Text;
		};

		class CLuaWriter : public CTypingWriter
		{
		public:
			explicit CLuaWriter(const ReflectedNamespace& global) : CTypingWriter(global, eLanguage::Lua) {}

			std::string Write(const CDefineHandlers& defines, const EventHandlers::CEventHandlers& events)
			{
				// The "---@meta" first line marks the file as declarations only, not code to run.
				m_Text = "---@meta\n-- The server's script interface for editors (LuaLS annotations); written by the\n"
						 "-- \"dumptypes\" console command.\n\n";
				WriteMembers(m_Global, "");
				m_Text += "\n-- The script defines.\n";
				// Unlike the TypeScript writer, this writes every define with no check against
				// other globals; a name that is no identifier goes through Field and comes out as
				// _G["name"].
				for (const auto& [name, pDefine] : LastDefines(defines))
				{
					m_Text += "---@type integer\n" + Field("", name) + " = " + DefineValue(*pDefine) + "\n";
				}
				m_Text += "\n-- The names of the server's events.\n---@alias " + std::string(kEventNameType) + "\n";
				for (const std::string& name : EventNames(events))
					m_Text += "---| " + Quote(name) + "\n";
				return m_Text;
			}

		private:
			// How a member is reached: "prefix.name", or prefix["name"] when name is no
			// identifier; a global under an empty prefix.
			std::string Field(const std::string& prefix, const std::string& name) const
			{
				// Examples: prefix "a" with name "x" gives a.x; prefix "a" with the reserved name
				// "end" gives a["end"]; "end" at top level gives _G["end"].
				if (IsIdentifier(name, m_Language))
					return prefix.empty() ? name : prefix + "." + name;
				return (prefix.empty() ? std::string("_G") : prefix) + "[" + Quote(name) + "]";
			}

			void WriteMembers(const ReflectedNamespace& space, const std::string& prefix)
			{
				for (const auto& pProperty : space.GetProperties())
				{
					// Properties get a typed nil placeholder; read-only shows only in a trailing
					// comment.
					m_Text += "---@type " + PropertyType(pProperty->type) + "\n";
					m_Text +=
						Field(prefix, pProperty->name) + " = nil" + (pProperty->IsReadOnly() ? " -- read-only\n" : "\n");
				}
				for (const auto& pFunction : space.GetFunctions())
					WriteFunction(prefix, pFunction->function, pFunction->obsolete, false);
				for (const auto& pClass : space.GetClasses())
					WriteClass(*pClass, prefix);
				for (const auto& pChild : space.GetNamespaces())
				{
					std::string child = Field(prefix, pChild->GetName());
					// The child table is assigned before its members, so the member assignments
					// below refer to a table that exists; the alias then points at the same table.
					m_Text += "\n" + child + " = {}\n";
					WriteMembers(*pChild, child);
					if (pChild->HasAlias())
						m_Text += Field(prefix, pChild->GetAlias()) + " = " + child + "\n";
				}
			}

			void WriteClass(const ReflectedClass& type, const std::string& prefix)
			{
				// A class under a namespace that NameClasses did not enter falls back to its bare
				// name.
				std::string name = ClassName(&type);
				if (name.empty())
					name = type.GetName();
				m_Text += "\n---@class " + name;
				std::string base = type.GetBaseClass() ? ClassName(type.GetBaseClass()) : std::string();
				if (!base.empty())
					m_Text += ": " + base;
				m_Text += "\n";
				for (const auto& pProperty : type.GetProperties())
				{
					m_Text += "---@field " +
						(IsIdentifier(pProperty->name, m_Language) ? pProperty->name : "[" + Quote(pProperty->name) + "]") +
						" " + PropertyType(pProperty->type) + (pProperty->IsReadOnly() ? " read-only" : "") + "\n";
				}
				// The constructor becomes an @overload on the class, so calling the class is typed
				// as returning an instance.
				if (type.HasConstructor())
					m_Text += "---@overload fun(" + Parameters(ConstructorForm(type), true) + "): " + name + "\n";
				// The class's functions are written onto this table, which is created after the
				// class annotations.
				std::string field = Field(prefix, type.GetName());
				m_Text += field + " = {}\n";
				for (const auto& pFunction : type.GetFunctions())
					WriteFunction(field, pFunction->function, pFunction->obsolete, true);
			}

			// Writes @param and @return annotations, then an empty function body. Example: member
			// function get with signature "ti" under field "a.B" gives "function a.B:get(arg1)
			// end", where the colon supplies self.
			void WriteFunction(const std::string& prefix, const ScriptFunction& function, bool obsolete, bool member)
			{
				tCallForm form = ParseSignature(function.GetSignature());
				if (obsolete)
					m_Text += "---@deprecated\n";
				for (size_t i = 0; i < form.parameters.size(); ++i)
				{
					const tParameter& parameter = form.parameters[i];
					if (parameter.rest)
						m_Text += "---@param ... any\n";
					else
						m_Text += "---@param arg" + std::to_string(i + 1) + (parameter.optional ? "? " : " ") +
							ParameterType(parameter.letter) + "\n";
				}
				m_Text += "---@return any\n";
				std::string name = function.GetName();
				// When the name is no identifier or the prefix already uses brackets, the else
				// branch assigns a function expression to the field and writes self out for
				// methods, as in a.B["end"] = function(self, arg1) end.
				std::string parameters = Parameters(form, false);
				// "function a.b:c()" needs a dotted path of identifiers.
				if (IsIdentifier(name, m_Language) && prefix.find('[') == std::string::npos)
				{
					// Inside a class only methods use ':'; static class functions and namespace
					// functions use '.', and top-level functions have no prefix.
					const char* separator = prefix.empty() ? "" : (member && form.method ? ":" : ".");
					m_Text += "function " + prefix + separator + name + "(" + parameters + ") end\n";
				}
				else
					m_Text += Field(prefix, name) + " = function(" + std::string(member && form.method ? "self" : "") +
						(member && form.method && !parameters.empty() ? ", " : "") + parameters + ") end\n";
			}

			// The parameter list; typed for a "fun(...)" type, else bare names.
			std::string Parameters(const tCallForm& form, bool typed) const
			{
				// For signature "s|i*", typed gives "arg1: string, arg2?: integer, ...: any" and
				// untyped gives "arg1, arg2, ...".
				std::string text;
				for (size_t i = 0; i < form.parameters.size(); ++i)
				{
					const tParameter& parameter = form.parameters[i];
					if (i > 0)
						text += ", ";
					if (parameter.rest)
						text += typed ? "...: any" : "...";
					else
					{
						text += "arg" + std::to_string(i + 1);
						if (typed)
							text += std::string(parameter.optional ? "?: " : ": ") + ParameterType(parameter.letter);
					}
				}
				return text;
			}

			std::string m_Text;
		};

		// Binary mode writes the text byte for byte. A failed open, a short write or a failed
		// close each make the result false and log one error that names the path.
		bool WriteText(CCommandHandlers& commands, const std::string& path, const std::string& text)
		{
			FILE* pFile = fopen(path.c_str(), "wb");
			bool written = pFile && fwrite(text.data(), 1, text.size(), pFile) == text.size();
			if (pFile && fclose(pFile) != 0)
				written = false;
			if (!written)
				commands.LogFormatted(LOGTYPE_ERROR, "Failed to write the documentation file %s", path.c_str());
			return written;
		}
	}

	bool WriteTypings(CResourceMgr& manager, const std::string& folder)
	{
		CCommandHandlers& commands = *manager.GetCommands();
		const ReflectedNamespace& global = manager.GetScripting()->GetGlobal();
		const CDefineHandlers& defines = *manager.GetScripting()->GetDefines();
		bool written =
			WriteText(commands, folder + kTypeScriptFile, CTypeScriptWriter(global).Write(defines, manager.GetEvents()));
		// The Lua file is still written when the TypeScript file failed, because &= does not
		// short-circuit; the result is true only when both files were written.
		written &= WriteText(commands, folder + kLuaFile, CLuaWriter(global).Write(defines, manager.GetEvents()));
		return written;
	}
}
