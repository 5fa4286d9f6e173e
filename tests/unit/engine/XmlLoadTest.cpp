/*
 * Tests loading CElementChunk trees from XML text. It covers element names, decoded text,
 * attributes, children with their parent and index links, the byte order mark and the starting
 * stream position. It also covers the documents for which Load gives null, including nesting
 * deeper than kMaximumChunkDepth.
 */
#include <gtest/gtest.h>

#include <string>

#include "ElementTree.h"
#include "Engine/ElementChunk.h"

using namespace Vantor3D;
using ElementTree::AttributeText;
using ElementTree::Child;
using ElementTree::Load;

TEST(XmlLoad, TextAttributesChildrenAndNesting)
{
	// The entity is decoded and the CDATA section becomes text. The comment is skipped, so modules
	// ends up with exactly two children.
	auto pRoot = Load(R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
	<servername>My &amp; your server</servername>
	<cvar name="trainers" value="0" />
	<modules>
		<module src="alpha"><![CDATA[a<b]]></module>
		<!-- a comment is skipped -->
		<other src="beta" />
	</modules>
	<port>22000</port>
</config>)");
	ASSERT_NE(pRoot, nullptr);
	EXPECT_EQ(pRoot->GetName(), "config");
	EXPECT_EQ(pRoot->GetParent(), nullptr);
	ASSERT_EQ(pRoot->GetChildCount(), 4u);

	const CElementChunk& name = Child(*pRoot, 0);
	EXPECT_EQ(name.GetName(), "servername");
	EXPECT_EQ(name.GetText(), "My & your server");
	EXPECT_EQ(name.GetParent(), pRoot.get());

	const CElementChunk& cvar = Child(*pRoot, 1);
	EXPECT_EQ(AttributeText(cvar, "name"), "trainers");
	EXPECT_EQ(AttributeText(cvar, "value"), "0");
	EXPECT_EQ(AttributeText(cvar, "Name"), "<none>") << "attribute names are case-sensitive";
	EXPECT_EQ(cvar.GetText(), "");

	const CElementChunk& modules = Child(*pRoot, 2);
	EXPECT_EQ(modules.GetText(), "") << "whitespace between elements is no text";
	ASSERT_EQ(modules.GetChildCount(), 2u);
	EXPECT_EQ(Child(modules, 0).GetText(), "a<b");
	EXPECT_EQ(AttributeText(Child(modules, 1), "src"), "beta");
	EXPECT_EQ(Child(modules, 1).GetIndex(), 1u);
	EXPECT_EQ(Child(*pRoot, 3).GetText(), "22000");
}

TEST(XmlLoad, TextIsTheFirstChildNodeOnly)
{
	// Text comes from the first child node only. Here that node is the element b, so "after" is
	// never taken.
	auto pRoot = Load("<a><b/>after</a>");
	ASSERT_NE(pRoot, nullptr);
	EXPECT_EQ(pRoot->GetText(), "");
	pRoot = Load("<a>before<b/>after</a>");
	ASSERT_NE(pRoot, nullptr);
	EXPECT_EQ(pRoot->GetText(), "before");
}

TEST(XmlLoad, RootWithoutChildElements)
{
	auto pRoot = Load("<meta/>");
	ASSERT_NE(pRoot, nullptr);
	EXPECT_EQ(pRoot->GetName(), "meta");
	EXPECT_EQ(pRoot->GetChildCount(), 0u);
}

TEST(XmlLoad, ByteOrderMarkAndPositionedStream)
{
	auto pRoot = Load("\xEF\xBB\xBF<meta><x/></meta>");
	ASSERT_NE(pRoot, nullptr);
	EXPECT_EQ(pRoot->GetChildCount(), 1u);

	// Loading starts where the stream stands.
	Strong<CMemoryStream> pStream = TestSupport::StreamOver("garbage<meta a=\"1\"/>");
	// Offset 7 is just past "garbage", so loading begins at the "<meta" element.
	ASSERT_TRUE(pStream->Seek(7, SEEK_ORIGIN_SET));
	pRoot = CElementChunk::Load(pStream);
	ASSERT_NE(pRoot, nullptr);
	EXPECT_EQ(AttributeText(*pRoot, "a"), "1");
}

TEST(XmlLoad, TextEncodingsFollowTheByteOrderMark)
{
	// Each character becomes a two-byte unit after the mark: low byte first when little-endian,
	// NUL first when big-endian.
	auto utf16 = [](const std::string& mark, const std::string& text, bool bigEndian) {
		std::string bytes = mark;
		for (char c : text)
			bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
		return bytes;
	};
	// UTF-16 little-endian keeps the low byte of every unit.
	auto pRoot = Load(utf16("\xFF\xFE", "<m a=\"x\"/>", false));
	ASSERT_NE(pRoot, nullptr);
	EXPECT_EQ(pRoot->GetName(), "m");
	EXPECT_EQ(AttributeText(*pRoot, "a"), "x");
	// Big-endian text is not read at all.
	EXPECT_EQ(Load(utf16("\xFE\xFF", "<m/>", true)), nullptr);
}

TEST(XmlLoad, DocumentsThatAreNotElementTreesGiveNone)
{
	const char* const cases[] = {
		"",
		"   \n",
		"<!-- only a comment -->",
		"<meta>",
		"<meta></other>",
		"<meta a=\"1\" a=\"2\"/>", // the XML parser refuses a repeated attribute
		"not xml at all",
	};
	for (const char* text : cases)
		EXPECT_EQ(Load(text), nullptr) << text;
}

TEST(XmlLoad, NestingBeyondTheLimitGivesNone)
{
	auto nested = [](int depth) {
		std::string text;
		for (int i = 0; i < depth; ++i)
			text += "<e>";
		for (int i = 0; i < depth; ++i)
			text += "</e>";
		return text;
	};
	EXPECT_NE(Load(nested(50)), nullptr);
	// A depth of 50 loads. kMaximumChunkDepth + 50 and 100000 levels are both refused, so the
	// limit holds far beyond its bound.
	EXPECT_EQ(Load(nested(kMaximumChunkDepth + 50)), nullptr);
	EXPECT_EQ(Load(nested(100000)), nullptr);
}
