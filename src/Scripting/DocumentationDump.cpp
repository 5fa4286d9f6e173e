/*
 * Writes engine documentation as XML files into a folder under the file system's resolved root, on
 * the console commands dumpdoc and dumptypes. A command handler first builds the folder with
 * MakeFolder and then calls its writer function. WriteXml produces four files, for defines, event
 * types, commands and the reflected script interface. Each file is built in its own tinyxml2
 * document and saved through Save, which logs any failure. The interface writer walks namespaces
 * recursively and keeps a map from each written class to its element, so that derived classes nest
 * under their base.
 */
#include "Scripting/DocumentationDump.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <tinyxml2.h>

#include "Engine/Argument.h"
#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/FileSystem.h"
#include "Engine/Reflection.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	namespace
	{
		// The root is joined to this with a slash, and the name carries its own trailing slash, so
		// sub-folders and file names are appended directly.
		constexpr const char* kFolderName = "Documentation/";
		// Owner may read, write and enter; group and others may read and enter.
		constexpr mode_t kFolderMode = 0755;
		// Readers of Documentation.xml learn the signature letters from its first comment.
		constexpr const char* kMaskComment = "\n        Mask Values\n\n        b - bool\n        i - int32\n"
											 "        f - float\n        s - string\n        c - function/callback\n"
											 "        x - class/instance\n        z - vector2D\n        v - vector3D\n"
											 "        t - thiscall\n        | - optional arguments\n"
											 "        * - infinite arguments\n        . - any type\n    ";

		const char* Truth(bool value)
		{
			return value ? "true" : "false";
		}

		// The name the documentation gives a property's type code; null for codes it leaves out.
		const char* PropertyTypeName(uint8_t type)
		{
			switch (type)
			{
				case ARGUMENT_NIL: return "void";
				case ARGUMENT_BOOLEAN: return "bool";
				case ARGUMENT_STRING: return "string";
				case ARGUMENT_INTEGER: return "int";
				// Both floating-point codes get the one script-facing name.
				case ARGUMENT_FLOAT:
				case ARGUMENT_DOUBLE: return "number";
				case ARGUMENT_NETOBJECT: return "NetObject";
				case ARGUMENT_OBJECT: return "Object";
				case ARGUMENT_VECTOR2D: return "Vector2D";
				case ARGUMENT_VECTOR3D: return "Vector3D";
				case ARGUMENT_VECTOR4D: return "Vector4D";
				case ARGUMENT_MATRIX4X4: return "Matrix4x4";
				case ARGUMENT_LONGINTEGER: return "int64";
				// Null makes WriteMembers leave out the Type attribute for this property.
				default: return nullptr;
			}
		}

		// A document that starts with the bare version declaration.
		void StartDocument(tinyxml2::XMLDocument& document)
		{
			// tinyxml2 wraps this text in <? ?>, which gives <?xml version="1.0"?> with no
			// encoding attribute.
			document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\""));
		}

		bool Save(CCommandHandlers& commands, tinyxml2::XMLDocument& document, const std::string& path)
		{
			// The failure is logged here, so each writer only passes the result on.
			if (document.SaveFile(path.c_str()) == tinyxml2::XML_SUCCESS)
				return true;
			commands.LogFormatted(LOGTYPE_ERROR, "Failed to write the documentation file %s", path.c_str());
			return false;
		}

		bool WriteDefines(CCommandHandlers& commands, const CDefineHandlers& defines, const std::string& path)
		{
			tinyxml2::XMLDocument document;
			StartDocument(document);
			tinyxml2::XMLElement* pRoot = document.NewElement("Defines");
			document.InsertEndChild(pRoot);
			for (const CDefineHandlers::IntDefine& define : defines.GetDefines())
			{
				tinyxml2::XMLElement* pDefine = pRoot->InsertNewChildElement("Define");
				pDefine->SetAttribute("Name", define.name.c_str());
				// Signed defines are narrowed to 32 bits, so a stored 4294967295 is written as -1.
				if (define.isUnsigned)
					pDefine->SetAttribute("Value", define.value);
				else
					pDefine->SetAttribute("Value", static_cast<int32_t>(define.value));
			}
			return Save(commands, document, path);
		}

		bool WriteEventTypes(CCommandHandlers& commands, const EventHandlers::CEventHandlers& events,
			const std::string& path)
		{
			tinyxml2::XMLDocument document;
			StartDocument(document);
			tinyxml2::XMLElement* pRoot = document.NewElement("EventTypes");
			document.InsertEndChild(pRoot);
			for (const auto& [key, pType] : events.GetEventTypes())
			{
				// The description goes in a comment just before its element, and an empty
				// description still yields an empty comment.
				pRoot->InsertNewComment(pType->GetDescription().c_str());
				tinyxml2::XMLElement* pEvent = pRoot->InsertNewChildElement("EventType");
				pEvent->SetAttribute("Name", pType->GetName().c_str());
				pEvent->SetAttribute("Hash", key);
				// The Arguments attribute is left out for event types that take any number of
				// arguments.
				if (pType->GetRequiredArguments() != EventHandlers::CEventType::kAnyArgumentCount)
					pEvent->SetAttribute("Arguments", pType->GetRequiredArguments());
				pEvent->SetAttribute("CanPreventDefault", Truth(pType->IsCancellable()));
			}
			return Save(commands, document, path);
		}

		bool WriteCommands(CCommandHandlers& commands, const std::string& path)
		{
			tinyxml2::XMLDocument document;
			StartDocument(document);
			tinyxml2::XMLElement* pRoot = document.NewElement("Commands");
			document.InsertEndChild(pRoot);
			// Entries are written in the order GetHandlers yields them; Hash is the key each
			// handler is stored under.
			for (const auto& [key, pHandler] : commands.GetHandlers())
			{
				tinyxml2::XMLElement* pCommand = pRoot->InsertNewChildElement("Command");
				pCommand->SetAttribute("Name", pHandler->GetName().c_str());
				pCommand->SetAttribute("Hash", key);
			}
			return Save(commands, document, path);
		}

		// Writes the reflected tree; classes go inside their base class's element, wherever
		// in the tree the base was written before them.
		class CInterfaceWriter
		{
		public:
			void WriteNamespace(const ReflectedNamespace& space, tinyxml2::XMLElement* pParent)
			{
				tinyxml2::XMLElement* pElement = pParent->InsertNewChildElement("Namespace");
				pElement->SetAttribute("Name", space.GetName());
				WriteMembers(space.GetProperties(), space.GetFunctions(), pElement);
				for (const auto& pClass : space.GetClasses())
				{
					// The lookup finds only classes already written in this walk, including ones
					// from parent or earlier sibling namespaces. A class whose base comes later,
					// or which has no base, is placed in this namespace.
					auto base = m_ClassElements.find(pClass->GetBaseClass());
					tinyxml2::XMLElement* pHome = base == m_ClassElements.end() ? pElement : base->second;
					tinyxml2::XMLElement* pClassElement = pHome->InsertNewChildElement("Class");
					pClassElement->SetAttribute("Name", pClass->GetName());
					WriteMembers(pClass->GetProperties(), pClass->GetFunctions(), pClassElement);
					// The class is recorded after its own members are written, so later classes
					// derived from it can nest inside.
					m_ClassElements[pClass.get()] = pClassElement;
				}
				// Child namespaces come after this namespace's classes, so their classes can nest
				// under bases defined here.
				for (const auto& pChild : space.GetNamespaces())
					WriteNamespace(*pChild, pElement);
			}

		private:
			static void WriteMembers(const std::vector<std::unique_ptr<ReflectedProperty>>& properties,
				const std::vector<std::unique_ptr<ReflectedFunction>>& functions, tinyxml2::XMLElement* pParent)
			{
				for (const auto& pProperty : properties)
				{
					tinyxml2::XMLElement* pElement = pParent->InsertNewChildElement("Property");
					pElement->SetAttribute("Name", pProperty->name.c_str());
					pElement->SetAttribute("ReadOnly", Truth(pProperty->IsReadOnly()));
					pElement->SetAttribute("Obsolete", Truth(pProperty->obsolete));
					if (const char* typeName = PropertyTypeName(pProperty->type))
						pElement->SetAttribute("Type", typeName);
				}
				for (const auto& pFunction : functions)
				{
					tinyxml2::XMLElement* pElement = pParent->InsertNewChildElement("Function");
					const char* signature = pFunction->function.GetSignature();
					pElement->SetAttribute("Name", pFunction->function.GetName());
					pElement->SetAttribute("Mask", signature);
					// This count is computed from the mask each time; it is not stored on the
					// function.
					pElement->SetAttribute("RequiredArguments", Reflection::GetRequiredArgumentCount(signature));
					pElement->SetAttribute("Obsolete", Truth(pFunction->obsolete));
				}
			}

			// Maps every class written so far to its element. It lives only as long as one writer,
			// which means one WriteInterface call.
			std::unordered_map<const ReflectedClass*, tinyxml2::XMLElement*> m_ClassElements;
		};

		bool WriteInterface(CCommandHandlers& commands, const ReflectedNamespace& global, const std::string& path)
		{
			tinyxml2::XMLDocument document;
			StartDocument(document);
			tinyxml2::XMLElement* pRoot = document.NewElement("Documentation");
			document.InsertEndChild(pRoot);
			// The mask legend is the first child of the root.
			pRoot->InsertNewComment(kMaskComment);
			// A fresh writer is used per dump, so class elements from an earlier document are
			// never looked up.
			CInterfaceWriter().WriteNamespace(global, pRoot);
			return Save(commands, document, path);
		}

		// dumpdoc and dumptypes: restricted, since they write files on the server's disk.
		class CDocumentationCommandHandler : public CCommandHandler
		{
		public:
			// Writes the files into the folder; true when all were written.
			using Writer = bool (*)(CResourceMgr& manager, const std::string& folder);

			// sub is the sub-folder under the documentation folder (empty for none), write
			// produces the files, and done is the message logged on success. Both strings are kept
			// as pointers, so they must outlive the handler; string literals are passed here.
			CDocumentationCommandHandler(CResourceMgr& manager, const char* sub, Writer write, const char* done)
				: m_Manager(manager), m_Sub(sub), m_Write(write), m_Done(done)
			{
			}

			// The command's arguments and the issuing machine are ignored.
			void Execute(const char*, const char*, CNetMachine*) override
			{
				CCommandHandlers& commands = *m_Manager.GetCommands();
				std::string folder;
				// The writer runs only when MakeFolder found a root. Folder creation errors are
				// logged but do not stop it.
				if (Documentation::MakeFolder(commands, m_Sub, folder) && m_Write(m_Manager, folder))
					commands.LogFormatted(LOGTYPE_INFO, "%s", m_Done);
			}

		private:
			CResourceMgr& m_Manager;
			const char* m_Sub;
			Writer m_Write;
			const char* m_Done;
		};

		void MakeOneFolder(CCommandHandlers& commands, const std::string& folder)
		{
			if (mkdir(folder.c_str(), kFolderMode) == 0)
				return;
			// errno is saved before stat can overwrite it.
			int error = errno;
			struct stat information;
			// An existing directory counts as success. An existing non-directory with that name is
			// reported as 'not a directory' instead of 'exists'.
			if (error == EEXIST && stat(folder.c_str(), &information) == 0 && S_ISDIR(information.st_mode))
				return;
			// The failure is only logged: MakeFolder still returns true, and the later file saves
			// log their own failures.
			commands.LogFormatted(LOGTYPE_ERROR, "Failed to create the documentation folder %s (%s)", folder.c_str(),
				strerror(error == EEXIST ? ENOTDIR : error));
		}
	}

	void RegisterDocumentationCommands(CCommandHandlers& commands, CResourceMgr& manager)
	{
		// dumpdoc writes straight into the documentation folder, and dumptypes writes into its
		// types/ sub-folder.
		commands.AddCommandHandler(std::make_unique<CDocumentationCommandHandler>(manager, "", Documentation::WriteXml,
									   "Documentation dumped"),
			"dumpdoc");
		commands.AddCommandHandler(std::make_unique<CDocumentationCommandHandler>(manager, "types/",
									   Documentation::WriteTypings, "Script typings dumped"),
			"dumptypes");
	}

	namespace Documentation
	{
		// Returns false only when there is no file system or the root does not resolve. For
		// example, the root "/srv/data//" becomes "/srv/data/Documentation/", and with sub
		// "types/" it becomes "/srv/data/Documentation/types/".
		bool MakeFolder(CCommandHandlers& commands, const std::string& sub, std::string& folder)
		{
			CFileSystem* pFileSystem = GetContext()->GetFileSystem();
			std::string root;
			if (!pFileSystem || !pFileSystem->ResolvePath(root))
				return false;
			// The root may end in slashes of its own.
			while (!root.empty() && root.back() == '/')
				root.pop_back();
			folder = root + "/" + kFolderName;
			MakeOneFolder(commands, folder);
			if (!sub.empty())
			{
				folder += sub;
				MakeOneFolder(commands, folder);
			}
			return true;
		}

		bool WriteXml(CResourceMgr& manager, const std::string& folder)
		{
			// The manager's commands and scripting objects must exist, because both are
			// dereferenced directly.
			CCommandHandlers& commands = *manager.GetCommands();
			CScripting* pScripting = manager.GetScripting();
			// Every file is attempted, so one failure does not hide another.
			bool written = WriteDefines(commands, *pScripting->GetDefines(), folder + "Defines.xml");
			// &= on the bool keeps it false once any writer has failed, while the later writers
			// still run.
			written &= WriteEventTypes(commands, manager.GetEvents(), folder + "EventTypes.xml");
			written &= WriteCommands(commands, folder + "Commands.xml");
			written &= WriteInterface(commands, pScripting->GetGlobal(), folder + "Documentation.xml");
			return written;
		}
	}
}
