/*
 * Checks the engine's chunk file reader against files assembled byte by byte by
 * ChunkFileBuilder.h, then checks the chunk tree it yields. A parameterised test loads one element
 * tree in each version and storage form and compares it, through ElementTree.h, with the same tree
 * parsed from XML. The other tests cover raw and registered chunk types, attributes that are not
 * text, write and read round trips, the stream's starting position, the depth limit, FindChunk and
 * Orphan. The test that registers chunk factories removes them again at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChunkFileBuilder.h"
#include "ElementTree.h"
#include "Engine/Chunk.h"
#include "Engine/ElementChunk.h"
#include "Engine/VantorStream.h"

using namespace Vantor3D;
using namespace ChunkFiles;
using ElementTree::AttributeText;
using ElementTree::Child;
using ElementTree::Load;

namespace
{
	// The reference tree for the parameterised test: MetaChunks must build the same elements,
	// texts and attributes, with the four children of meta in this order.
	const char* const kMetaXml = R"(<meta>
	<info name="Sample" author="Zelkor" version="1.0" />
	<script src="server.js" type="server" lang="javascript" />
	<script src="client.js" type="client" />
	<map src="world.map">spawn points</map>
</meta>)";

	// kMetaXml as chunks, with version 6 header extensions and data padding on some nodes.
	std::vector<Node> MetaChunks()
	{
		Node info = Element("info", "", {Text("name", "Sample"), Text("author", "Zelkor"), Text("version", "1.0")});
		// In a version 6 file the name-length field counts the name, its one length byte and these
		// three bytes, 4 + 1 + 3 = 8 for "info", so the reader has to step over the extra bytes to
		// reach the data size; other versions never write them.
		info.extraHeader = "\x01\x02\x03";
		Node server = Element("script", "", {Text("src", "server.js"), Text("type", "server"), Text("lang", "javascript")});
		// In version 6 the outer size becomes 4 + data size + 5 while the inner size stays the
		// data size, so the reader must use the outer size to find the child count behind the
		// padding.
		server.padding = std::string(5, '\xAA');
		Node client = Element("script", "", {Text("src", "client.js"), Text("type", "client")});
		Node map = Element("map", "spawn points", {Text("src", "world.map")});
		return {Element("meta", "", {}, {info, server, client, map})};
	}

	// One of the six forms the parameterised test loads: the header version, and whether the body
	// is deflated behind a 'Z' header or stored as is.
	struct FileForm
	{
		uint32_t version;
		bool compressed;
	};

	std::string MakeFile(const std::vector<Node>& topLevel, const FileForm& form)
	{
		return form.compressed ? CompressedFile(topLevel, form.version) : StoredFile(topLevel, form.version);
	}

	// A chunk type of the tests' own, recording what it was given.
	class CProbeChunk : public CChunk
	{
	public:
		// The 0 is only the constructor argument; the loader gives the chunk its type from the
		// file, as the checks for 42 and 50000 below show.
		CProbeChunk() : CChunk(0) {}
		bool ReadData(Stream* pStream) override
		{
			// The stream covers only this chunk's data range, so its length is the data size, 6
			// for "abcdef".
			m_DataLength = pStream->GetLength();
			// Reads only part of its data: the reader must still go on after the whole range.
			uint8_t first = 0;
			pStream->Read(&first, 1);
			m_FirstByte = first;
			return true;
		}
		// -1 in either field means ReadData was never called.
		long m_DataLength = -1;
		int m_FirstByte = -1;
	};
}

class ChunkFileForms : public testing::TestWithParam<FileForm>
{
};

TEST_P(ChunkFileForms, LoadsTheSameTreeAsTheXml)
{
	// Load gets the XML text through the same entry point as the chunk files, and the ASSERT
	// requires it to parse.
	auto pXml = Load(kMetaXml);
	ASSERT_NE(pXml, nullptr);
	auto pChunks = Load(MakeFile(MetaChunks(), GetParam()));
	ASSERT_NE(pChunks, nullptr);
	ElementTree::ExpectSameTree(*pXml, *pChunks);
	// The top-level element comes back as a root with no parent and index 0, even though in the
	// file it sits below the unnamed node RootBody writes.
	EXPECT_EQ(pChunks->GetParent(), nullptr);
	EXPECT_EQ(pChunks->GetIndex(), 0u);
	// The header version is kept on every chunk; child 3, the map element, is checked as well as
	// the root.
	EXPECT_EQ(pChunks->GetVersion(), GetParam().version);
	EXPECT_EQ(pChunks->GetChild(3)->GetVersion(), GetParam().version);
	EXPECT_EQ(pChunks->GetChild(3)->GetParent(), pChunks.get());
}

// The lambda builds names such as Version6Compressed; gtest accepts only letters, digits and
// underscores in them.
INSTANTIATE_TEST_SUITE_P(EveryVersionAndStorage, ChunkFileForms,
	testing::Values(FileForm{6, false}, FileForm{6, true}, FileForm{7, false}, FileForm{7, true}, FileForm{8, false},
		FileForm{8, true}),
	[](const testing::TestParamInfo<FileForm>& info) {
		return "Version" + std::to_string(info.param.version) + (info.param.compressed ? "Compressed" : "Stored");
	});

TEST(ChunkFile, ChunkTypesWithoutFactoryAreKeptAsRawData)
{
	// The zero byte in the middle checks that raw data is copied by its length and not cut at the
	// first NUL.
	Node big{4242, "blob", std::string("\x01\x00\x02", 3), {}, {}, {}};
	Node small{77, "small", "xyz", {}, {}, {}};
	// CHUNK_HISTORY has its own class and is read as text; the other three stay CDataChunk.
	Node history{CHUNK_HISTORY, "notes", "hello", {}, {}, {}};
	Node empty{CHUNK_DATA, "empty", "", {}, {}, {}};
	auto pRoot = Load(StoredFile({Element("meta", "", {}, {big, small, history, empty, Element("x", "")})}, 7));
	ASSERT_NE(pRoot, nullptr);
	ASSERT_EQ(pRoot->GetChildCount(), 5u);

	auto* pBig = dynamic_cast<CDataChunk*>(pRoot->GetChild(0));
	ASSERT_NE(pBig, nullptr);
	EXPECT_EQ(pBig->GetType(), 4242u);
	EXPECT_EQ(pBig->GetName(), "blob");
	EXPECT_EQ(std::string(pBig->GetData().begin(), pBig->GetData().end()), std::string("\x01\x00\x02", 3));

	auto* pSmall = dynamic_cast<CDataChunk*>(pRoot->GetChild(1));
	ASSERT_NE(pSmall, nullptr);
	EXPECT_EQ(pSmall->GetType(), 77u);

	auto* pHistory = dynamic_cast<CHistoryChunk*>(pRoot->GetChild(2));
	ASSERT_NE(pHistory, nullptr);
	EXPECT_EQ(pHistory->GetText(), "hello");
	EXPECT_STREQ(pHistory->GetText().c_str(), "hello");

	auto* pEmpty = dynamic_cast<CDataChunk*>(pRoot->GetChild(3));
	ASSERT_NE(pEmpty, nullptr);
	EXPECT_TRUE(pEmpty->GetData().empty());
	// The element after the zero-length chunk is still found, so reading went on right after an
	// empty data range.
	EXPECT_EQ(Child(*pRoot, 4).GetName(), "x");
}

TEST(ChunkFile, RegisteredTypesAreCreatedAndReadingResumesAfterEachDataRange)
{
	CChunkTypes::Get().RegisterCustomChunk(42, &MakeChunk<CProbeChunk>);
	CChunkTypes::Get().RegisterCustomChunk(50000, &MakeChunk<CProbeChunk>);
	Node low{42, "low", "abcdef", {}, {}, {}};
	// A custom chunk with a child: the loader must attach inner below the probe with its parent
	// and index set.
	Node high{50000, "high", "Z", {Element("inner", "t")}, {}, {}};
	// Element data followed by bytes its reader does not consume.
	Node trailing = Element("trailing", "text", {Text("k", "v")});
	// Four bytes the element reader leaves unread; the loader must skip them by the data size to
	// reach the child count and still keep attribute k.
	trailing.data += "junk";
	// Versions 6 and 7 lay out the size fields differently, as Body shows, so both are loaded.
	for (uint32_t version : {6u, 7u})
	{
		auto pRoot = Load(StoredFile({Element("meta", "", {}, {low, high, trailing})}, version));
		ASSERT_NE(pRoot, nullptr) << version;
		auto* pLow = dynamic_cast<CProbeChunk*>(pRoot->GetChild(0));
		auto* pHigh = dynamic_cast<CProbeChunk*>(pRoot->GetChild(1));
		ASSERT_NE(pLow, nullptr);
		ASSERT_NE(pHigh, nullptr);
		EXPECT_EQ(pLow->GetType(), 42u);
		// The probe read only its first byte yet saw a stream of exactly its own 6 bytes.
		EXPECT_EQ(pLow->m_DataLength, 6);
		EXPECT_EQ(pLow->m_FirstByte, 'a');
		EXPECT_EQ(pHigh->GetType(), 50000u);
		EXPECT_EQ(pHigh->GetIndex(), 1u);
		EXPECT_EQ(pHigh->GetParent(), pRoot.get());
		ASSERT_EQ(pHigh->GetChildCount(), 1u);
		EXPECT_EQ(Child(*pHigh, 0).GetText(), "t");
		EXPECT_EQ(AttributeText(Child(*pRoot, 2), "k"), "v");
	}
	// Registering nullptr removes the factory; the Create check below shows type 42 falls back to
	// CDataChunk.
	CChunkTypes::Get().RegisterCustomChunk(42, nullptr);
	CChunkTypes::Get().RegisterCustomChunk(50000, nullptr);
	EXPECT_NE(dynamic_cast<CDataChunk*>(CChunkTypes::Get().Create(42).get()), nullptr);
}

TEST(ChunkFile, AttributesOfOtherTypesAreKeptButAreNoText)
{
	std::string integer;
	// Payload of the type 4 attribute: 1234 as four little-endian bytes, the way U32 writes them.
	U32(integer, 1234);
	// An array of two elements: an integer and a nested empty array.
	std::string array = "\x02\x04";
	U32(array, 7);
	array += std::string("\x11\x00", 2);
	// Text with a zero byte inside, to check that text values are returned with their length.
	std::string binary("a\0b", 3);
	std::string binaryPayload;
	CompactString(binaryPayload, binary);
	// Only code 2, the one Text uses, is text, so "nul" and "s" are text while "count" and "list"
	// are not.
	auto pRoot =
		Load(StoredFile({Element("e", "",
							{{4, "count", integer}, {17, "list", array}, {2, "nul", binaryPayload}, Text("s", "x")})},
			7));
	ASSERT_NE(pRoot, nullptr);
	// Attribute answers only for text values: the integer and the array are in the map but give
	// nullptr, just like a missing name or a null name.
	EXPECT_EQ(pRoot->Attribute("count"), nullptr);
	EXPECT_EQ(pRoot->Attribute("list"), nullptr);
	EXPECT_EQ(pRoot->Attribute("missing"), nullptr);
	EXPECT_EQ(pRoot->Attribute(nullptr), nullptr);
	EXPECT_EQ(AttributeText(*pRoot, "nul"), binary);
	auto* pCount = dynamic_cast<CArgumentInteger*>(pRoot->GetAttributes()->Get("count"));
	ASSERT_NE(pCount, nullptr);
	EXPECT_EQ(pCount->m_Value, 1234);
	auto* pList = dynamic_cast<CArgumentArray*>(pRoot->GetAttributes()->Get("list"));
	ASSERT_NE(pList, nullptr);
	ASSERT_EQ(pList->GetCount(), 2u);
	// Element 1 is the nested empty array from the payload.
	EXPECT_EQ(pList->Get(1)->GetType(), ARGUMENT_ARRAY);

	// Writing the data and reading it back gives the same element.
	auto pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
	ASSERT_TRUE(pRoot->WriteData(pOut));
	// Rewinds so ReadData starts at the first written byte.
	ASSERT_TRUE(pOut->Seek(0, SEEK_ORIGIN_SET));
	// copy is filled from the written data alone; the name is not part of that range, so it is set
	// by hand before the trees are compared.
	CElementChunk copy;
	ASSERT_TRUE(copy.ReadData(pOut));
	copy.SetName(pRoot->GetName());
	ElementTree::ExpectSameTree(*pRoot, copy);
}

TEST(ChunkFile, DataAndHistoryChunksWriteWhatTheyRead)
{
	CDataChunk data;
	// The trailing zero checks that the history chunk takes its text by length: 4 characters come
	// back, not 3.
	data.SetData({1, 2, 3, 0});
	auto pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
	ASSERT_TRUE(data.WriteData(pOut));
	ASSERT_TRUE(pOut->Seek(0, SEEK_ORIGIN_SET));
	CHistoryChunk history;
	ASSERT_TRUE(history.ReadData(pOut));
	EXPECT_EQ(history.GetText(), std::string("\x01\x02\x03\x00", 4));
}

TEST(ChunkFile, LoadingStartsWhereTheStreamStands)
{
	// The six-byte prefix is not part of the file; Seek(6) lands on the header, and Load must
	// start there rather than at offset 0.
	std::string file = "prefix" + CompressedFile({Element("meta", "body")}, 8);
	Strong<CMemoryStream> pStream = TestSupport::StreamOver(file);
	ASSERT_TRUE(pStream->Seek(6, SEEK_ORIGIN_SET));
	auto pRoot = CElementChunk::Load(pStream);
	ASSERT_NE(pRoot, nullptr);
	EXPECT_EQ(pRoot->GetText(), "body");
}

TEST(ChunkFile, OnlyTheFirstTopLevelChunkIsReturned)
{
	auto pRoot = Load(StoredFile({Element("first", "1"), Element("second", "2")}, 7));
	ASSERT_NE(pRoot, nullptr);
	EXPECT_EQ(pRoot->GetName(), "first");
}

TEST(ChunkFile, NestingUpToTheLimitLoads)
{
	// The loop wraps the leaf kMaximumChunkDepth - 1 times, so the chain holds kMaximumChunkDepth
	// elements; with a limit of 3, depth takes the values 2 and 1, giving e, e, leaf.
	Node chain = Element("leaf", "deep");
	// The top-level element sits one level below the root.
	for (int depth = kMaximumChunkDepth - 1; depth > 0; --depth)
		chain = Element("e", "", {}, {chain});
	// Counting the unnamed node RootBody writes, the file nests one level deeper than the chain,
	// and the test requires that depth to load.
	auto pRoot = Load(StoredFile({chain}, 7));
	ASSERT_NE(pRoot, nullptr);
	const CChunk* pChunk = pRoot.get();
	// Starts at 1 for the returned element and adds one for each step down the first-child path.
	int levels = 1;
	while (pChunk->GetChildCount() != 0)
	{
		pChunk = pChunk->GetChild(0);
		++levels;
	}
	EXPECT_EQ(levels, kMaximumChunkDepth);
	EXPECT_EQ(pChunk->GetName(), "leaf");
}

TEST(FindChunk, FindsElementsIgnoringCaseFromTheStartIndex)
{
	// A data chunk named script, which FindChunk must pass over because it is not an element.
	Node data{CHUNK_DATA, "script", "raw", {}, {}, {}};
	auto pRoot = Load(
		StoredFile({Element("meta", "", {},
					   {Element("info", ""), data, Element("Script", "1"), Element("map", ""), Element("SCRIPT", "2")})},
			7));
	ASSERT_NE(pRoot, nullptr);
	std::vector<std::string> found;
	// Each search restarts one past the last match's index, so the loop finds "Script" and then
	// "SCRIPT" and ends when FindChunk returns nullptr.
	for (CElementChunk* pScript = FindChunk(pRoot.get(), 0, "script"); pScript;
		 pScript = FindChunk(pRoot.get(), pScript->GetIndex() + 1, "script"))
		found.push_back(pScript->GetText());
	EXPECT_EQ(found, (std::vector<std::string>{"1", "2"})) << "data chunks named alike are not elements";
	EXPECT_EQ(FindChunk(pRoot.get(), 0, "nothing"), nullptr);
	// A start index past the child count gives nullptr instead of failing.
	EXPECT_EQ(FindChunk(pRoot.get(), 99, "info"), nullptr);
}

TEST(CChunk, OrphanDetachesAndRenumbersTheSiblings)
{
	CElementChunk parent;
	for (const char* name : {"a", "b", "c"})
	{
		auto pChild = std::make_unique<CElementChunk>();
		pChild->SetName(name);
		parent.AddChild(std::move(pChild));
	}
	// Orphan gives ownership of b to the caller and takes it out of the parent; c moves from index
	// 2 to 1 and its stored index follows.
	std::unique_ptr<CChunk> pB = parent.GetChild(1)->Orphan();
	ASSERT_NE(pB, nullptr);
	EXPECT_EQ(pB->GetName(), "b");
	EXPECT_EQ(pB->GetParent(), nullptr);
	ASSERT_EQ(parent.GetChildCount(), 2u);
	EXPECT_EQ(parent.GetChild(1)->GetName(), "c");
	EXPECT_EQ(parent.GetChild(1)->GetIndex(), 1u);
	EXPECT_EQ(pB->Orphan(), nullptr) << "a chunk without parent has no owner to take it from";
}
