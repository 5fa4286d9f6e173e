#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/VantorStream.h"

namespace ZelkorTest
{
	// One member of a test archive, with the header quirks a test may want.
	struct tTarMember
	{
		std::string name;
		std::string data;
		char type = '0';
		std::string prefix;
		bool ustar = true; // "ustar\0" magic; otherwise the old GNU "ustar  " one
		uint64_t modifiedTime = 0;
		bool signedChecksum = false;     // sum the header bytes as signed chars
		int checksumError = 0;           // added to the stored checksum
		const char* sizeField = nullptr; // raw text of the size field instead of the data length
	};

	// Builds POSIX tar archives in memory, header by header.
	class CTarBuilder
	{
	public:
		static constexpr size_t kBlock = 512;

		CTarBuilder& Add(const tTarMember& member)
		{
			AppendHeader(member);
			m_Bytes += member.data;
			m_Bytes.append((kBlock - member.data.size() % kBlock) % kBlock, '\0');
			return *this;
		}

		CTarBuilder& File(const std::string& name, const std::string& data)
		{
			tTarMember member;
			member.name = name;
			member.data = data;
			return Add(member);
		}

		// Appends raw bytes (a cut-off member, stray data).
		CTarBuilder& Raw(const std::string& bytes)
		{
			m_Bytes += bytes;
			return *this;
		}

		// The archive, with the two zero blocks that end it when asked for.
		std::string Build(bool endBlocks = true) const
		{
			return endBlocks ? m_Bytes + std::string(2 * kBlock, '\0') : m_Bytes;
		}

		// The header block alone, for tests that cut an archive inside a member.
		static std::string Header(const tTarMember& member)
		{
			CTarBuilder builder;
			builder.AppendHeader(member);
			return builder.m_Bytes;
		}

	private:
		void AppendHeader(const tTarMember& member)
		{
			char header[kBlock] = {};
			memcpy(header, member.name.data(), std::min<size_t>(member.name.size(), 100));
			snprintf(header + 100, 8, "%07o", 0644);
			snprintf(header + 108, 8, "%07o", 0);
			snprintf(header + 116, 8, "%07o", 0);
			if (member.sizeField)
				memcpy(header + 124, member.sizeField, std::min<size_t>(strlen(member.sizeField), 12));
			else
				snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(member.data.size()));
			snprintf(header + 136, 12, "%011llo", static_cast<unsigned long long>(member.modifiedTime));
			header[156] = member.type;
			memcpy(header + 257,
				member.ustar ? "ustar\0"
							   "00"
							 : "ustar  \0",
				8);
			memcpy(header + 345, member.prefix.data(), std::min<size_t>(member.prefix.size(), 155));

			memset(header + 148, ' ', 8);
			long long sum = 0;
			for (char byte : header)
				sum += member.signedChecksum ? static_cast<signed char>(byte) : static_cast<unsigned char>(byte);
			char checksum[8];
			snprintf(checksum, sizeof(checksum), "%06llo", sum + member.checksumError);
			memcpy(header + 148, checksum, 7);
			m_Bytes.append(header, kBlock);
		}

		std::string m_Bytes;
	};

	// A stream that owns a copy of the bytes, positioned at 0.
	inline Vantor3D::Strong<Vantor3D::Stream> MakeStream(const std::string& bytes)
	{
		auto pStream = Vantor3D::Strong<Vantor3D::Stream>::Adopt(new Vantor3D::CUnlimitedStream());
		pStream->Write(bytes.data(), bytes.size());
		pStream->Seek(0, Vantor3D::SEEK_ORIGIN_SET);
		return pStream;
	}

	// Everything from the stream's position to its end.
	inline std::string ReadAll(Vantor3D::Stream* pStream)
	{
		std::string text;
		char chunk[256];
		while (size_t count = pStream->Read(chunk, sizeof(chunk)))
			text.append(chunk, count);
		return text;
	}
}
