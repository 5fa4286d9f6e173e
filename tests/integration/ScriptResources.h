#pragma once

// Resources of one server script, written into a server folder for tests that run scripts on
// the real server.

#include <string>
#include <vector>

#include "integration/ServerProcess.h"

namespace ZelkorTests
{
	// The meta file's language of a server script and the file it is kept in.
	struct tScriptFile
	{
		const char* language;
		const char* file;
	};

	constexpr tScriptFile kLuaServerScript{"lua", "server.lua"};
	constexpr tScriptFile kJSServerScript{"javascript", "server.js"};
	constexpr tScriptFile kSqServerScript{"squirrel", "server.nut"};

	// resources/<name>/ with a meta file naming the one server script, and the script.
	void WriteResource(const CServerProcess& server, const std::string& name, const tScriptFile& script,
		const std::string& code);
	// The configuration's list of resources to start, in order.
	std::string StartList(const std::vector<std::string>& names);
	// A query gets an answer within the test's patience (one sent while a script holds the
	// main thread is answered once the script is stopped).
	bool AnswersQuery(const CServerProcess& server);
}
