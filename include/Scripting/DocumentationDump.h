#pragma once

#include <string>

namespace Vantor3D
{
	class CCommandHandlers;
	class CResourceMgr;

	// "dumpdoc" writes the script interface as XML for outside tools; "dumptypes" writes the
	// same reflected tree as TypeScript declarations and Lua annotations for script authors'
	// editors. Both are restricted and write under the folder "Documentation" of the disk
	// folder behind the virtual root; their reports go to the command registry's logger.
	void RegisterDocumentationCommands(CCommandHandlers& commands, CResourceMgr& manager);

	namespace Documentation
	{
		// The disk folder behind the virtual root followed by "Documentation/" and sub (which
		// ends in "/" unless empty), created when absent; false when the virtual root has no
		// disk folder. A folder that cannot be created is logged as an error naming it, and the
		// files written into it then report their own failures.
		bool MakeFolder(CCommandHandlers& commands, const std::string& sub, std::string& folder);

		// Each writes its files into folder (ending in "/"), logging every file that cannot be
		// written as an error naming it; true when all were written.
		bool WriteXml(CResourceMgr& manager, const std::string& folder);
		bool WriteTypings(CResourceMgr& manager, const std::string& folder);
	}
}
