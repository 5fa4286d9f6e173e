// XML documents on the real server: a resource reads a file of its own into a document from
// JavaScript, Lua and Squirrel, reads its elements, meets the attribute errors, and keeps a child
// after letting go of the document. The server stops cleanly at the end, so the sanitizers
// watch the kept child until the engines are gone.
#include <gtest/gtest.h>

#include <string>

#include "integration/ScriptResources.h"
#include "integration/ServerSteps.h"

using namespace ZelkorTests;

namespace
{
	// The root has three spawns; only "pier" has a child, whose text is "keep me".
	const std::string kData = R"(<?xml version="1.0"?>
<spawns map="harbour">
  <spawn x="12.5" y="-3" name="dock" enabled="true"/>
  <spawn x="4" y="9" name="pier" enabled="false"><note>keep me</note></spawn>
  <spawn x="0" y="0" name="gate" enabled="TRUE"/>
</spawns>
)";

	// The document and root live only inside the function, so after it returns only kept refers to
	// them. collectGarbage in the next frame frees the unreachable objects before the kept child
	// is read.
	const std::string kReaderJS = R"(
let kept;
(function() {
  const doc = new XmlDocument();
  const stream = openFile("data.xml");
  console.log("xml: loaded " + doc.load(stream));
  stream.close();
  const root = doc.rootElement;
  console.log(`xml: ${root.name} ${root.attributes.map} ${root.childrenCount}`);
  for (const spawn of root.children)
    console.log(`xml: ${spawn.getStringAttribute("name")} ${spawn.getFloatAttribute("x")} ${spawn.getIntegerAttribute("y")} ${spawn.parent === root}`);
  try { root.children[2].getBoolAttribute("enabled"); } catch (e) { console.log("xml: error " + e.message); }
  try { root.getStringAttribute("size"); } catch (e) { console.log("xml: error " + e.message); }
  kept = root.children[1];
})();
// The next frame, with the document's objects on no script's stack any more.
setImmediate(() => {
  collectGarbage();
  console.log(`xml: kept ${kept.getStringAttribute("name")} ${kept.children[0].text}`);
});
)";

	// Lua indexes from 1, so children[3] and [2] are the same elements as index 2 and 1 in the
	// other scripts. The gsub strips everything up to the first ": " from the error message, so
	// the logged text matches the other engines.
	const std::string kReaderLua = R"(
local kept
do
  local doc = XmlDocument()
  local stream = openFile("data.xml")
  print("xml: loaded " .. tostring(doc:load(stream)))
  stream:close()
  local root = doc.rootElement
  print(string.format("xml: %s %s %d", root.name, root.attributes.map, root.childrenCount))
  for _, spawn in ipairs(root.children) do
    print(string.format("xml: %s %s %d %s", spawn:getStringAttribute("name"), tostring(spawn:getFloatAttribute("x")),
      spawn:getIntegerAttribute("y"), tostring(spawn.parent.name == root.name)))
  end
  local ok, message = pcall(function() return root.children[3]:getBoolAttribute("enabled") end)
  print("xml: error " .. tostring(message):gsub("^.-: ", ""))
  ok, message = pcall(function() return root:getStringAttribute("size") end)
  print("xml: error " .. tostring(message):gsub("^.-: ", ""))
  kept = root.children[2]
end
collectgarbage("collect")
print("xml: kept " .. kept:getStringAttribute("name") .. " " .. kept.children[1].text)
)";

	// The document is local to read(), so after the call only the returned child refers to it when
	// garbage is collected.
	const std::string kReaderSq = R"(
function read() {
  local doc = XmlDocument();
  local stream = openFile("data.xml");
  print("xml: loaded " + doc.load(stream));
  stream.close();
  local root = doc.rootElement;
  print(format("xml: %s %s %d", root.name, root.attributes.map, root.childrenCount));
  foreach (spawn in root.children)
    print("xml: " + spawn.getStringAttribute("name") + " " + spawn.getFloatAttribute("x") + " " +
      spawn.getIntegerAttribute("y") + " " + (spawn.parent == root));
  try { root.children[2].getBoolAttribute("enabled"); } catch (e) { print("xml: error " + e); }
  try { root.getStringAttribute("size"); } catch (e) { print("xml: error " + e); }
  return root.children[1];
}
kept <- read();
collectgarbage();
print("xml: kept " + kept.getStringAttribute("name") + " " + kept.children[0].text);
)";

	// code refers to the script strings above, which live for the whole program.
	struct tCase
	{
		const char* name;
		tScriptFile script;
		const std::string& code;
		// How each engine writes the floating-point numbers.
		const char* dock;
		const char* pier;
		const char* gate;
	};

	// Only Lua writes whole floating-point numbers with ".0".
	const tCase kCases[] = {
		{"JavaScript", kJSServerScript, kReaderJS, "xml: dock 12.5 -3 true", "xml: pier 4 9 true", "xml: gate 0 0 true"},
		{"Lua", kLuaServerScript, kReaderLua, "xml: dock 12.5 -3 true", "xml: pier 4.0 9 true", "xml: gate 0.0 0 true"},
		{"Squirrel", kSqServerScript, kReaderSq, "xml: dock 12.5 -3 true", "xml: pier 4 9 true", "xml: gate 0 0 true"},
	};

	class XmlDocuments : public ::testing::TestWithParam<tCase>
	{
	};
}

// StartServer is enough here; the test reads only the server's log, not its game port.
TEST_P(XmlDocuments, AResourceReadsItsFileAndKeepsAChildAfterTheDocumentGoes)
{
	CServerProcess server;
	WriteResource(server, "reader", GetParam().script, GetParam().code);
	server.WriteFile("resources/reader/data.xml", kData);
	server.WriteConfig({}, StartList({"reader"}));
	ASSERT_TRUE(StartServer(server));
	// Each script logs "xml: kept" last, so once it appears every other line is there.
	ASSERT_TRUE(server.WaitForLine("xml: kept"));
	EXPECT_TRUE(server.HasLine("xml: loaded true"));
	EXPECT_TRUE(server.HasLine("xml: spawns harbour 3"));
	EXPECT_TRUE(server.HasLine(GetParam().dock));
	EXPECT_TRUE(server.HasLine(GetParam().pier));
	EXPECT_TRUE(server.HasLine(GetParam().gate));
	// Each engine reports the failed attribute reads with the same message.
	EXPECT_TRUE(server.HasLine("xml: error attribute enabled doesn't exist"));
	EXPECT_TRUE(server.HasLine("xml: error attribute size doesn't exist"));
	// The kept child still reads its attribute and its child's text after the document was
	// collected.
	EXPECT_TRUE(server.HasLine("xml: kept pier keep me"));
	// A clean stop with status zero ends the engines while the kept child still exists.
	EXPECT_EQ(StopServer(server), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, XmlDocuments, ::testing::ValuesIn(kCases),
	[](const ::testing::TestParamInfo<tCase>& info) { return std::string(info.param.name); });
