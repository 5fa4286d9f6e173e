#pragma once

// Builds chunk files byte by byte, independently of the engine's reader, so tests check the
// reader against the file layout itself.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Chunk.h"
#include "Engine/ElementChunk.h"

namespace ChunkFiles
{
	inline void U8(std::string& out, uint8_t value)
	{
		out.push_back(static_cast<char>(value));
	}

	inline void U16(std::string& out, uint16_t value)
	{
		U8(out, static_cast<uint8_t>(value));
		U8(out, static_cast<uint8_t>(value >> 8));
	}

	inline void U32(std::string& out, uint32_t value)
	{
		for (int i = 0; i < 4; ++i)
			U8(out, static_cast<uint8_t>(value >> (8 * i)));
	}

	inline void VarUInt(std::string& out, uint32_t value)
	{
		while (value > 127)
		{
			U8(out, static_cast<uint8_t>(value | 0x80));
			value >>= 7;
		}
		U8(out, static_cast<uint8_t>(value));
	}

	inline void CompactString(std::string& out, const std::string& text)
	{
		VarUInt(out, static_cast<uint32_t>(text.size()));
		out += text;
	}

	// One encoded attribute: type code, name, payload as it goes on the wire.
	struct Attribute
	{
		uint8_t type;
		std::string name;
		std::string payload;
	};

	inline Attribute Text(const std::string& name, const std::string& value)
	{
		std::string payload;
		CompactString(payload, value);
		return {2, name, payload};
	}

	// The data of an element chunk: text as a compact string, then the attribute map.
	inline std::string ElementData(const std::string& text, const std::vector<Attribute>& attributes = {})
	{
		std::string out;
		CompactString(out, text);
		VarUInt(out, static_cast<uint32_t>(attributes.size()));
		for (const Attribute& attribute : attributes)
		{
			U8(out, attribute.type);
			CompactString(out, attribute.name);
			out += attribute.payload;
		}
		return out;
	}

	struct Node
	{
		uint32_t type = Vantor3D::CHUNK_ELEMENT;
		std::string name;
		std::string data;
		std::vector<Node> children;
		// Version 6 only: extra header bytes after the name, and padding after the data.
		std::string extraHeader;
		std::string padding;
	};

	inline Node Element(const std::string& name, const std::string& text, const std::vector<Attribute>& attributes = {},
		std::vector<Node> children = {})
	{
		return Node{Vantor3D::CHUNK_ELEMENT, name, ElementData(text, attributes), std::move(children), {}, {}};
	}

	inline std::string Body(const Node& node, uint32_t version)
	{
		std::string out;
		if (version == 6)
		{
			U16(out, static_cast<uint16_t>(node.name.size() + 1 + node.extraHeader.size()));
			CompactString(out, node.name);
			out += node.extraHeader;
			U32(out, static_cast<uint32_t>(4 + node.data.size() + node.padding.size()));
			U32(out, static_cast<uint32_t>(node.data.size()));
			out += node.data;
			out += node.padding;
			U16(out, static_cast<uint16_t>(node.children.size()));
		}
		else
		{
			CompactString(out, node.name);
			U32(out, static_cast<uint32_t>(node.data.size()));
			out += node.data;
			U32(out, static_cast<uint32_t>(node.children.size()));
		}
		for (const Node& child : node.children)
		{
			U32(out, child.type);
			out += Body(child, version);
		}
		return out;
	}

	inline std::string Deflate(const std::string& bytes)
	{
		uLongf size = compressBound(bytes.size());
		std::string out(size, '\0');
		compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(),
			Z_BEST_COMPRESSION);
		out.resize(size);
		return out;
	}

	// What follows the file header: the root's type id and body.
	inline std::string RootBody(const std::vector<Node>& topLevel, uint32_t version)
	{
		std::string out;
		U32(out, 0x12345678); // the root's type id is ignored
		out += Body(Node{0, "", "", topLevel, {}, {}}, version);
		return out;
	}

	inline std::string Header(uint8_t storage, uint32_t version)
	{
		std::string out = "HBF";
		U8(out, storage);
		U32(out, version);
		if (version == 8)
			U32(out, 0xDEADBEEF); // reserved
		return out;
	}

	inline std::string StoredFile(const std::vector<Node>& topLevel, uint32_t version)
	{
		return Header(0xFF, version) + RootBody(topLevel, version);
	}

	// A compressed file whose size fields may be overridden to describe data they do not match.
	inline std::string CompressedFile(uint32_t version, uint32_t uncompressedSize, uint32_t compressedSize,
		const std::string& compressed)
	{
		std::string out = Header('Z', version);
		U32(out, uncompressedSize);
		U32(out, compressedSize);
		U32(out, 0); // reserved
		out += compressed;
		return out;
	}

	inline std::string CompressedFile(const std::vector<Node>& topLevel, uint32_t version)
	{
		std::string body = RootBody(topLevel, version);
		std::string compressed = Deflate(body);
		return CompressedFile(version, static_cast<uint32_t>(body.size()), static_cast<uint32_t>(compressed.size()),
			compressed);
	}
}
