/*
 * Builds damaged chunk files byte by byte with the ChunkFileBuilder helpers and requires
 * ElementTree::Load to return nullptr for each, without crashing. The cases include bad headers
 * and versions, names and sizes that reach past the file, and trees deeper or larger than the
 * limits. They also include attribute types that may not be stored, cut-short values, corrupted or
 * mis-sized zlib data, and a file that would inflate too far. Further tests truncate valid files
 * at every length, apply seeded random damage, and check that nesting within the limit still loads
 * and re-encodes to the same bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ChunkFileBuilder.h"
#include "ElementTree.h"
#include "Engine/Chunk.h"
#include "Engine/ChunkInput.h"

using namespace Vantor3D;
using namespace ChunkFiles;
using ElementTree::Load;

namespace
{
	constexpr size_t kBombSize = 65 * 1024 * 1024;

	// A small valid tree: one element with text, two text attributes and two child elements.
	std::vector<Node> Sample()
	{
		return {Element("meta", "text", {Text("a", "1"), Text("b", "22")},
			{Element("child", "", {Text("src", "x.js")}), Element("other", "o")})};
	}

	// A stored version 7 file whose root holds the given bytes as its body after the name.
	std::string RootWithBody(const std::string& afterName)
	{
		std::string out = Header(0xFF, 7);
		U32(out, 0); // root type id
		U8(out, 0);  // empty root name
		return out + afterName;
	}

	// A stored version 7 file whose only top-level chunk is an element with this data.
	std::string ElementWithData(const std::string& data)
	{
		// One element chunk named "e" whose raw element data is given, so each case can damage
		// just that data.
		return StoredFile({Node{CHUNK_ELEMENT, "e", data, {}, {}, {}}}, 7);
	}

	std::string OneAttribute(uint8_t type, const std::string& payload)
	{
		return ElementData("", {{type, "x", payload}});
	}

	// Each level is a count of 1 followed by 0x11, type 17 as used for array attributes, and the
	// innermost array is empty. Depth 2 gives 01 11 01 11 00.
	std::string NestedArrays(int depth)
	{
		std::string payload;
		for (int i = 0; i < depth; ++i)
			payload += std::string("\x01\x11", 2); // one element, of type array
		return payload + std::string("\x00", 1);
	}

	// The deltas shift the declared sizes away from the true ones. For instance, an uncompressed
	// delta of 1 declares one byte more than the data inflates to. keepBytes cuts the compressed
	// payload, and SIZE_MAX keeps all of it.
	std::string Compressed(uint32_t version, int64_t uncompressedDelta, int64_t compressedDelta, size_t keepBytes)
	{
		std::string body = RootBody(Sample(), version);
		std::string compressed = Deflate(body);
		uint32_t compressedSize = static_cast<uint32_t>(static_cast<int64_t>(compressed.size()) + compressedDelta);
		return CompressedFile(version, static_cast<uint32_t>(static_cast<int64_t>(body.size()) + uncompressedDelta),
			compressedSize, compressed.substr(0, keepBytes));
	}

	std::string Corrupted(std::string file, size_t offset)
	{
		// XOR with 0x5A changes every byte it touches; up to four bytes are hit, fewer near the
		// end of the file.
		for (size_t i = offset; i < offset + 4 && i < file.size(); ++i)
			file[i] = static_cast<char>(file[i] ^ 0x5A);
		return file;
	}

	struct MalformedCase
	{
		const char* what;
		std::string bytes;
	};

	std::vector<MalformedCase> MalformedCases()
	{
		std::string deepChain;
		{
			Node chain = Element("leaf", "");
			// Wraps the leaf in kMaximumChunkDepth more elements, putting it one level deeper than
			// the limit allows.
			for (int depth = kMaximumChunkDepth; depth > 0; --depth)
				chain = Element("e", "", {}, {chain});
			deepChain = StoredFile({chain}, 7);
		}
		std::string compressed = CompressedFile(Sample(), 7);
		// A well-formed file that inflates to more than any chunk file may: an element holding
		// a data chunk of zeros, from a few tens of kilobytes.
		std::string bomb =
			CompressedFile({Element("meta", "", {}, {Node{CHUNK_DATA, "zeros", std::string(kBombSize, '\0'), {}, {}, {}}})},
				7);
		// A root whose first child is a real element, followed by empty data chunks up to one
		// more chunk than a file may hold.
		std::string manyBody;
		// Chunks here are laid out as type id, name length, data size, data, then child count, and
		// the root claims kMaximumChunkCount children.
		U32(manyBody, 0); // root type id
		U8(manyBody, 0);  // root name
		U32(manyBody, 0); // root data size
		U32(manyBody, static_cast<uint32_t>(kMaximumChunkCount));
		// The first child is an element with two zero bytes of data and no children of its own.
		U32(manyBody, CHUNK_ELEMENT);
		U8(manyBody, 0);
		U32(manyBody, 2);
		manyBody += std::string("\x00\x00", 2);
		U32(manyBody, 0);
		std::string emptyChild;
		U32(emptyChild, CHUNK_DATA);
		U8(emptyChild, 0);
		U32(emptyChild, 0);
		U32(emptyChild, 0);
		for (size_t i = 1; i < kMaximumChunkCount; ++i)
			manyBody += emptyChild;
		std::string manyCompressed = Deflate(manyBody);

		std::string sixByteName = Header(0xFF, 7);
		U32(sixByteName, 0);
		// A continuation bit on each of the first five bytes stretches the name length over six
		// bytes.
		sixByteName += "\x80\x80\x80\x80\x80\x01";

		std::string hugeName = Header(0xFF, 7);
		U32(hugeName, 0);
		// The name claims 0xFFFFFFFF bytes, but only "abc" follows.
		VarUInt(hugeName, 0xFFFFFFFF);
		hugeName += "abc";

		std::string v6ShortHeader = Header(0xFF, 6);
		U32(v6ShortHeader, 0);
		// Version 6 gives a header size after the type id. Here it is 2 bytes, too few for the
		// three-character name that follows.
		U16(v6ShortHeader, 2);
		CompactString(v6ShortHeader, "abc");

		std::string v6ChildrenInData = Header(0xFF, 6);
		U32(v6ChildrenInData, 0);
		U16(v6ChildrenInData, 1);
		U8(v6ChildrenInData, 0);
		U32(v6ChildrenInData, 4);  // children offset: right after the data size field
		U32(v6ChildrenInData, 10); // but 10 bytes of data
		v6ChildrenInData += std::string(12, '\0');

		std::string hugeData;
		// The data size claims nearly 4 GiB with no bytes behind it.
		U32(hugeData, 0xFFFFFFF0);
		// The root's one child: a raw data chunk that claims almost 4 GiB.
		std::string hugeChildData;
		// The root has no data of its own and one child.
		U32(hugeChildData, 0);
		U32(hugeChildData, 1);
		U32(hugeChildData, CHUNK_DATA);
		U8(hugeChildData, 0);
		U32(hugeChildData, 0xFFFFFFF0);
		hugeChildData += std::string(16, 'x');
		std::string hugeChildCount;
		U32(hugeChildCount, 0);
		// The child count claims 0xFFFFFFFF children with no chunk bytes behind it.
		U32(hugeChildCount, 0xFFFFFFFF);

		return {
			{"empty input", ""},
			{"magic only", "HBF"},
			{"storage byte A is XML text", Header('A', 7) + RootBody(Sample(), 7)},
			{"version 9 is XML text", Header(0xFF, 9) + RootBody(Sample(), 7)},
			{"version 5 is XML text", Header(0xFF, 5) + RootBody(Sample(), 7)},
			{"version 8 without its reserved word", (Header(0xFF, 7) + RootBody(Sample(), 7)).replace(4, 1, "\x08")},
			{"name length of six bytes", sixByteName},
			{"name longer than the file", hugeName},
			{"data size beyond the file", RootWithBody(hugeData)},
			{"data chunk larger than the file", RootWithBody(hugeChildData)},
			{"child count beyond the file", RootWithBody(hugeChildCount)},
			{"version 6 header shorter than the name", v6ShortHeader},
			{"version 6 children inside the data", v6ChildrenInData},
			{"nested deeper than the limit", deepChain},
			{"no top-level chunk", StoredFile({}, 7)},
			{"first top-level chunk is not an element", StoredFile({Node{CHUNK_DATA, "d", "x", {}, {}, {}}}, 7)},
			{"element data without text", ElementWithData("")},
			{"element text cut short",
				ElementWithData("\x05"
								"ab")},
			{"attribute name cut short", ElementWithData(std::string("\x00\x01\x02\x05", 4) + "ab")},
			{"attribute of type table", ElementWithData(OneAttribute(3, ""))},
			{"attribute of type plain object", ElementWithData(OneAttribute(7, ""))},
			{"attribute of type four-dimensional vector", ElementWithData(OneAttribute(10, std::string(16, '\0')))},
			{"attribute of a script engine type", ElementWithData(OneAttribute(13, ""))},
			{"attribute of an unknown type", ElementWithData(OneAttribute(22, ""))},
			{"attribute of type 255", ElementWithData(OneAttribute(255, ""))},
			{"string attribute cut short",
				ElementWithData(OneAttribute(2,
					"\x09"
					"abc"))},
			{"array element without a code", ElementWithData(OneAttribute(17, "\x02\x04\x01\x00\x00\x00"))},
			{"map entry key cut short",
				ElementWithData(OneAttribute(18,
					"\x01\x04\x05"
					"ab"))},
			{"attribute arrays nested too deep",
				ElementWithData(OneAttribute(17, NestedArrays(static_cast<int>(kMaximumArgumentDepth))))},
			{"compressed data cut short", Compressed(7, 0, 0, 20)},
			{"compressed size beyond the file", Compressed(7, 0, 1000, SIZE_MAX)},
			{"compressed size zero", Compressed(7, 0, -1000000, SIZE_MAX)},
			{"compressed size too small for the zlib stream", Compressed(7, 0, -5, SIZE_MAX)},
			{"inflates to less than declared", Compressed(7, 1, 0, SIZE_MAX)},
			{"inflates to more than declared", Compressed(7, -1, 0, SIZE_MAX)},
			{"declared size beyond what a file may inflate to", bomb},
			{"corrupt zlib header", Corrupted(compressed, 20)},
			{"corrupt zlib data", Corrupted(compressed, compressed.size() / 2 + 10)},
			{"corrupt zlib checksum", Corrupted(compressed, compressed.size() - 4)},
			{"more chunks than a file may hold",
				CompressedFile(7, static_cast<uint32_t>(manyBody.size()), static_cast<uint32_t>(manyCompressed.size()),
					manyCompressed)},
		};
	}
}

TEST(MalformedChunkFiles, FailWithoutCrashing)
{
	for (const MalformedCase& c : MalformedCases())
		EXPECT_EQ(Load(c.bytes), nullptr) << c.what;
}

TEST(MalformedChunkFiles, NestedAttributeValuesWithinTheLimitLoad)
{
	auto pRoot = Load(ElementWithData(OneAttribute(17, NestedArrays(10))));
	ASSERT_NE(pRoot, nullptr);
	const CArgument* pValue = pRoot->GetAttributes()->Get("x");
	ASSERT_NE(pValue, nullptr);
	// The loaded attribute encodes back to exactly the bytes it was read from.
	EXPECT_EQ(ElementTree::Encoded(*pValue), NestedArrays(10));
}

TEST(MalformedChunkFiles, EveryTruncationFails)
{
	for (uint32_t version : {6u, 7u, 8u})
	{
		for (const std::string& file : {StoredFile(Sample(), version), CompressedFile(Sample(), version)})
		{
			// The whole file must load first, so a failing prefix shows truncation and not a bad
			// builder.
			ASSERT_NE(Load(file), nullptr) << version;
			// Every shorter prefix, down to empty, must fail, for each version and both storage
			// forms.
			for (size_t length = 0; length < file.size(); ++length)
				EXPECT_EQ(Load(file.substr(0, length)), nullptr) << "version " << version << ", " << length << " bytes";
		}
	}
}

TEST(MalformedChunkFiles, RandomDamageNeverCrashes)
{
	// A fixed-seed generator keeps every run the same.
	uint32_t state = 0x2545F491;
	// The xorshift 13, 17, 5 step gives a long, repeatable sequence from the fixed seed.
	auto next = [&state]() {
		state ^= state << 13;
		state ^= state >> 17;
		state ^= state << 5;
		return state;
	};
	for (uint32_t version : {6u, 7u, 8u})
	{
		for (const std::string& original : {StoredFile(Sample(), version), CompressedFile(Sample(), version)})
		{
			for (int round = 0; round < 400; ++round)
			{
				std::string file = original;
				// One to four bytes are overwritten with random values at random positions.
				int changes = 1 + static_cast<int>(next() % 4);
				for (int i = 0; i < changes; ++i)
					file[next() % file.size()] = static_cast<char>(next());
				std::unique_ptr<CElementChunk> pRoot = Load(file);
				if (pRoot)
				{
					// Damage may still leave a loadable file, but it must not produce more
					// children than the two in the sample.
					EXPECT_LE(pRoot->GetChildCount(), 2u);
				}
			}
		}
	}
}
