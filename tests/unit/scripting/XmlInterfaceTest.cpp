/*
 * Drives the XML document and element classes that CXmlInterface registers, from JavaScript and
 * Lua snippets, and compares what the snippets record through test.record. Every document arrives
 * through test.stream, and most tests load the shared kDocument through helpers that wrap a
 * snippet around a loaded `doc`. The cases walk the tree and its parent links, read attributes
 * through the typed getters, load bad, oversized and overly deep text, and check that children a
 * script still holds stay usable after a clear or after their document is collected.
 */
#include "Scripting/XmlInterface.h"
#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;

	// A root with three children, the second with a child of its own.
	const char* const kDocument = R"(<?xml version="1.0"?>
<root id="7">
  <first number="12abc" negative=" -7" word="abc" ratio="2.5" yes="true" one="1" no="false" zero="0" loud="TRUE">hello</first>
  <second><inner deep="yes"/></second>
  <third/>
</root>
)";

	// The XML classes in the script interface; documents come from test.stream.
	class CXmlFixture : public CScriptingFixture
	{
	protected:
		void RegisterNatives() override { m_Xml.RegisterFunctions(m_pScripting.get()); }

		// JavaScript that runs body in a block where `doc` is a document loaded from kDocument
		// (the environment lives through the test: each snippet keeps its names to itself).
		static std::string WithDocumentJS(const std::string& body)
		{
			// The document goes into a template literal, which holds it verbatim since it has no
			// backtick or ${; the block keeps `doc` from clashing with later snippets, and the
			// newline before the closing brace keeps that brace out of a trailing // comment in
			// the body.
			return std::string("{\nconst doc = new XmlDocument(); doc.load(test.stream(`") + kDocument + "`));\n" + body +
				"\n}";
		}
		// Lua that makes the local `doc` a document loaded from kDocument.
		static std::string LoadLua()
		{
			// A long bracket string keeps the document verbatim since it contains no ]]; the
			// trailing newline separates the load from the caller's code.
			return std::string("local doc = XmlDocument(); doc:load(test.stream([[") + kDocument + "]]))\n";
		}

		CXmlInterface m_Xml;
	};

	// Lua indexes children from 1, so its children[1] is the JavaScript children[0]; a missing
	// parent records as "nil" in both engines.
	TEST_F(CXmlFixture, ALoadedDocumentShowsItsElementsWithTheirParents)
	{
		EXPECT_EQ(RecordJS(WithDocumentJS(R"(
			const root = doc.rootElement;
			test.record(root.name, root.childrenCount, root.children.length, root.parent);
			for (const child of root.children)
				test.record(child.name, child.parent === root, child.parent.name);
			const first = root.children[0];
			test.record(first.text, first.attributes.ratio, root.attributes.id, root.children[1].children[0].name);)")),
			(Texts{"root", "3", "3", "nil", "first", "true", "root", "second", "true", "root", "third", "true", "root",
				"hello", "2.5", "7", "inner"}));
		EXPECT_EQ(RecordLua(LoadLua() + R"(
			local root = doc.rootElement
			test.record(root.name, root.childrenCount, #root.children, root.parent)
			for _, child in ipairs(root.children) do test.record(child.name, child.parent.name) end
			test.record(root.children[1].text, root.children[1].attributes.word))"),
			(Texts{"root", "3", "3", "nil", "first", "root", "second", "root", "third", "root", "hello", "abc"}));
	}

	// The expected values show the conversions: the integer getter reads a leading number and
	// stops ("12abc" gives 12, " -7" gives -7, "abc" gives 0), while the boolean getter takes only
	// true, 1, false and 0 and raises the missing-attribute error for anything else, even "TRUE"
	// on an attribute that is there.
	TEST_F(CXmlFixture, TheAttributeGettersConvertOrRaiseTheMissingAttributeError)
	{
		const std::string first = "const e = doc.rootElement.children[0];\n";
		struct
		{
			const char* call;
			const char* result;
		} cases[] = {
			{"e.getStringAttribute('word')", "abc"},
			{"e.getIntegerAttribute('number')", "12"},
			{"e.getIntegerAttribute('negative')", "-7"},
			{"e.getIntegerAttribute('word')", "0"},
			{"e.getFloatAttribute('ratio')", "2.5"},
			{"e.getBoolAttribute('yes')", "true"},
			{"e.getBoolAttribute('one')", "true"},
			{"e.getBoolAttribute('no')", "false"},
			{"e.getBoolAttribute('zero')", "false"},
			{"e.getBoolAttribute('loud')", "attribute loud doesn't exist"},
			{"e.getBoolAttribute('word')", "attribute word doesn't exist"},
			{"e.getStringAttribute('missing')", "attribute missing doesn't exist"},
			{"e.getIntegerAttribute('missing')", "attribute missing doesn't exist"},
			{"e.getFloatAttribute('missing')", "attribute missing doesn't exist"},
		};
		for (const auto& entry : cases)
		{
			std::string body = std::string("test.record(") + entry.call + ")";
			Texts recorded = RecordJS(WithDocumentJS(first + Catch(body)));
			ASSERT_FALSE(recorded.empty()) << entry.call;
			EXPECT_EQ(recorded.front(), entry.result) << entry.call;
		}
		// children[1] here is the first element, since Lua counts from 1; the trailing "no error"
		// shows neither getter raised.
		EXPECT_EQ(RecordLua(LoadLua() + "local e = doc.rootElement.children[1]\n" +
					  Protected("test.record(e:getIntegerAttribute('number'), e:getFloatAttribute('ratio'))")),
			(Texts{"12", "2.5", "no error"}));
		EXPECT_EQ(RecordLua(LoadLua() + "local e = doc.rootElement\n" + Protected("e:getBoolAttribute('TRUE')")),
			Texts{"attribute TRUE doesn't exist"});
	}

	// A load that fails, on text that is not XML, an unclosed element or an empty stream, returns
	// false and leaves rootElement as it was: nil before any success, "a" after one.
	TEST_F(CXmlFixture, AFailedLoadKeepsThePreviousRoot)
	{
		EXPECT_EQ(RecordJS(R"({
			const doc = new XmlDocument();
			test.record(doc.rootElement, doc.load(test.stream('not xml at all')));
			test.record(doc.load(test.stream('<a><b/></a>')), doc.rootElement.name);
			test.record(doc.load(test.stream('<broken>')), doc.load(test.stream('')), doc.rootElement.name);})"),
			(Texts{"nil", "false", "true", "a", "false", "false", "a"}));
	}

	TEST_F(CXmlFixture, ANewElementIsEmpty)
	{
		EXPECT_EQ(RecordJS(R"({
			const e = new XmlElement();
			test.record(e.name, e.text, e.childrenCount, e.children.length, e.parent, Object.keys(e.attributes).length);
			e.clear();})"),
			(Texts{"", "", "0", "0", "nil", "0"}));
		EXPECT_EQ(RecordLua("local e = XmlElement() test.record(e.name, e.childrenCount, e.parent)"),
			(Texts{"", "0", "nil"}));
	}

	// Clearing the root empties its list and cuts the held child's parent link, yet the child
	// keeps its own subtree with working parent links.
	TEST_F(CXmlFixture, ClearingDetachesTheChildrenAScriptStillHolds)
	{
		EXPECT_EQ(RecordJS(WithDocumentJS(R"(
			const root = doc.rootElement;
			const second = root.children[1];
			root.clear();
			test.record(root.childrenCount, root.children.length, second.parent, second.name, second.childrenCount,
				second.children[0].parent === second);)")),
			(Texts{"0", "0", "nil", "second", "1", "true"}));
	}

	// The sanitizers watch the kept child's every read after its document is gone.
	TEST_F(CXmlFixture, AChildKeptAfterItsDocumentIsReleasedStaysWhole)
	{
		// `var` and the Lua global let `kept` outlive the blocks that held the documents, so after
		// collection only the child stays reachable from scripts; Lua's children[2] is the same
		// second element.
		ASSERT_TRUE(RunJS("var kept;\n" + WithDocumentJS("kept = doc.rootElement.children[1];")));
		ASSERT_TRUE(RunLua("do\n" + LoadLua() + "kept = doc.rootElement.children[2]\nend"));
		m_pScripting->CollectGarbage();
		m_pScripting->CollectGarbage();
		EXPECT_EQ(RecordJS("test.record(kept.name, kept.parent, kept.childrenCount, kept.children[0].name, "
						   "kept.children[0].getStringAttribute('deep'), kept.children[0].parent === kept)"),
			(Texts{"second", "nil", "1", "inner", "yes", "true"}));
		EXPECT_EQ(RecordLua("test.record(kept.name, kept.parent, kept.children[1]:getStringAttribute('deep'))"),
			(Texts{"second", "nil", "yes"}));
	}

	// A depth of 90 loads and 102 does not; the 16 MiB of text plus its tags is just over the size
	// limit, and that refusal leaves the root from the depth-90 load in place.
	TEST_F(CXmlFixture, DocumentsTooLargeOrTooDeepAreRefused)
	{
		EXPECT_EQ(RecordJS(R"({
			const doc = new XmlDocument();
			const depth = (n) => '<a>'.repeat(n) + '</a>'.repeat(n);
			test.record(doc.load(test.stream(depth(90))), doc.load(test.stream(depth(102))));
			test.record(doc.load(test.stream(depth(1000000))));
			const big = '<a>' + 'x'.repeat(16 * 1024 * 1024) + '</a>';
			test.record(doc.load(test.stream(big)), doc.rootElement.name);})"),
			(Texts{"true", "false", "false", "false", "a"}));
		EXPECT_TRUE(Logged("XmlDocument.load: documents larger than 16 MiB are refused"));
	}

	// The record is false whether the load fails or succeeds without the file's text in the
	// element.
	TEST_F(CXmlFixture, ExternalEntitiesAreNeverExpanded)
	{
		EXPECT_EQ(RecordJS(R"({
			const doc = new XmlDocument();
			const text = '<?xml version="1.0"?><!DOCTYPE a [<!ENTITY secret SYSTEM "file:///etc/passwd">]><a>&secret;</a>';
			const loaded = doc.load(test.stream(text));
			test.record(loaded && doc.rootElement.text.includes('root:'));})"),
			Texts{"false"});
	}
}
