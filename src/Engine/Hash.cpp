#include "Engine/Hash.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Engine/VantorStream.h"

namespace Vantor3D
{
	namespace
	{
		// Lower-cased text is hashed through a small buffer instead of a copy of the whole text.
		constexpr size_t kLowerCasePiece = 256;
		// Streams are hashed in blocks this large.
		constexpr size_t kHashReadBlock = 1024 * 1024;
		// Digested streams are read in pieces this large.
		constexpr size_t kDigestReadPiece = 1024;

		// tolower of the "C" locale, fixed so keys never depend on the process locale: keys
		// travel to clients, which must compute the same ones.
		unsigned char LowerCase(unsigned char c)
		{
			return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
		}

		size_t BoundedLength(const char* text, size_t length)
		{
			if (!text)
				return 0;
			const void* end = memchr(text, 0, length);
			return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : length;
		}
	}

	void CRC32Hash::AddData(const void* data, size_t size)
	{
		// zlib keeps the register complemented between calls; ours is the raw register.
		m_uiAccumulator = ~static_cast<uint32_t>(crc32_z(~m_uiAccumulator, static_cast<const Bytef*>(data), size));
	}

	void CRC32Hash::AddString(const char* text, bool lowerCase)
	{
		AddString(text, text ? strlen(text) : 0, lowerCase);
	}

	void CRC32Hash::AddString(const char* text, size_t length, bool lowerCase)
	{
		length = BoundedLength(text, length);
		if (!lowerCase)
		{
			AddData(text, length);
			return;
		}
		unsigned char piece[kLowerCasePiece];
		for (size_t done = 0; done < length;)
		{
			size_t count = std::min(length - done, kLowerCasePiece);
			for (size_t i = 0; i < count; ++i)
				piece[i] = LowerCase(static_cast<unsigned char>(text[done + i]));
			AddData(piece, count);
			done += count;
		}
	}

	uint32_t CRC32Hash::Key(const char* text, bool lowerCase)
	{
		CRC32Hash hash;
		hash.AddString(text, lowerCase);
		return hash.GetKey();
	}

	uint32_t CRC32Hash::Key(const char* text, size_t length, bool lowerCase)
	{
		CRC32Hash hash;
		hash.AddString(text, length, lowerCase);
		return hash.GetKey();
	}

	uint32_t CRC32Hash::GetHash(Stream* pStream)
	{
		// A buffer per call rather than one shared block: files are hashed from more than
		// one thread.
		auto pBlock = std::make_unique_for_overwrite<uint8_t[]>(kHashReadBlock);
		CRC32Hash hash;
		for (;;)
		{
			size_t read = pStream->Read(pBlock.get(), kHashReadBlock);
			if (read == 0)
				break;
			hash.AddData(pBlock.get(), read);
		}
		return hash.GetKey();
	}

	CMessageDigest::CMessageDigest(const evp_md_st* pAlgorithm) : m_pAlgorithm(pAlgorithm), m_pContext(EVP_MD_CTX_new())
	{
		m_bFailed = !m_pContext || EVP_DigestInit_ex(m_pContext, m_pAlgorithm, nullptr) != 1;
	}

	CMessageDigest::~CMessageDigest()
	{
		EVP_MD_CTX_free(m_pContext);
	}

	bool CMessageDigest::Add(const void* data, size_t size)
	{
		if (!m_bFailed && size != 0)
			m_bFailed = EVP_DigestUpdate(m_pContext, data, size) != 1;
		return !m_bFailed;
	}

	bool CMessageDigest::AddStream(Stream* pStream)
	{
		uint8_t piece[kDigestReadPiece];
		for (;;)
		{
			size_t read = pStream->Read(piece, sizeof(piece));
			if (read == 0)
				return !m_bFailed;
			if (!Add(piece, read))
				return false;
		}
	}

	bool CMessageDigest::Finish(uint8_t* digest)
	{
		bool ok = !m_bFailed && EVP_DigestFinal_ex(m_pContext, digest, nullptr) == 1;
		m_bFailed = !m_pContext || EVP_DigestInit_ex(m_pContext, m_pAlgorithm, nullptr) != 1;
		return ok;
	}

	CMD5Hash::CMD5Hash() : CMessageDigest(EVP_md5())
	{
	}

	CSHA256::CSHA256() : CMessageDigest(EVP_sha256())
	{
	}

	std::string HexDigits(const uint8_t* data, size_t size, bool upperCase)
	{
		const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
		std::string text(size * 2, '0');
		for (size_t i = 0; i < size; ++i)
		{
			text[2 * i] = digits[data[i] >> 4];
			text[2 * i + 1] = digits[data[i] & 0x0F];
		}
		return text;
	}

	std::string HashedFileName(const char* path)
	{
		std::string lower(path ? path : "");
		for (char& c : lower)
			c = static_cast<char>(LowerCase(static_cast<unsigned char>(c)));
		CSHA256 sha;
		CSHA256::Digest digest{};
		if (!sha.Add(lower.data(), lower.size()) || !sha.Finish(digest))
			return std::string();
		return HexDigits(digest.data(), digest.size(), true);
	}
}
