/*
 * Writes a one-script test resource into the server folder and builds the configuration's list of
 * resources to start. AnswersQuery asks the running server on loopback for its name and reports
 * whether an answer came within kPatience.
 */
#include "integration/ScriptResources.h"

#include "BotText.h"
#include "integration/ServerSteps.h"

namespace ZelkorTests
{
	void WriteResource(const CServerProcess& server, const std::string& name, const tScriptFile& script,
		const std::string& code)
	{
		// The meta file gives the script's file name, the server type and the language from the
		// same tScriptFile, so both files always agree on the script's name.
		server.WriteFile("resources/" + name + "/meta.xml",
			std::string("<meta>\n<script src=\"") + script.file + "\" type=\"server\" language=\"" + script.language +
				"\"/>\n</meta>\n");
		server.WriteFile("resources/" + name + "/" + script.file, code);
	}

	std::string StartList(const std::vector<std::string>& names)
	{
		std::string list = "<resources>\n";
		for (const std::string& name : names)
			list += "<resource src=\"" + name + "\"/>\n";
		return list + "</resources>\n";
	}

	bool AnswersQuery(const CServerProcess& server)
	{
		Vantor3D::tQueryRequest request;
		request.m_ucFlags = Vantor3D::QUERYFLAG_INFORMATION;
		request.m_ucInformation = Vantor3D::QUERYINFO_SERVER_NAME;
		Vantor3D::tQueryAnswer answer;
		return Vantor3D::QueryServer(kLoopback, server.GetPort(), request, kPatience, answer);
	}
}
