#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;
struct evp_md_st;

namespace Vantor3D
{
	class Stream;

	// CRC-32 (IEEE 802.3, as zlib computes it) over a running accumulator. The 32-bit keys of
	// every name that operators and scripts type (events, commands, resources, configuration
	// variables) are made with the lower-casing feed, so those names are case-insensitive.
	class CRC32Hash
	{
	public:
		CRC32Hash() { Start(); }

		// Starts a new key.
		void Start() { m_uiAccumulator = 0xFFFFFFFF; }

		void AddData(const void* data, size_t size);
		// Feeds a NUL-terminated text; with lowerCase every byte goes through tolower first.
		void AddString(const char* text, bool lowerCase);
		// Feeds at most length bytes of text, stopping early at a NUL.
		void AddString(const char* text, size_t length, bool lowerCase);

		// The key of everything fed since Start: the complement of the accumulator.
		uint32_t GetKey() const { return ~m_uiAccumulator; }

		// The key of one name, the way every name registry makes it.
		static uint32_t Key(const char* text, bool lowerCase);
		static uint32_t Key(const char* text, size_t length, bool lowerCase);

		// The CRC-32 of everything from the stream's position to its end.
		static uint32_t GetHash(Stream* pStream);

	private:
		uint32_t m_uiAccumulator;
	};

	// A running message digest computed by OpenSSL.
	class CMessageDigest
	{
	public:
		~CMessageDigest();
		CMessageDigest(const CMessageDigest&) = delete;
		CMessageDigest& operator=(const CMessageDigest&) = delete;

		bool Add(const void* data, size_t size);
		// Feeds everything from the stream's position to its end, in pieces of 1024 bytes.
		bool AddStream(Stream* pStream);

	protected:
		explicit CMessageDigest(const evp_md_st* pAlgorithm);
		// Writes the digest (the algorithm's size) and starts over.
		bool Finish(uint8_t* digest);

	private:
		const evp_md_st* m_pAlgorithm;
		evp_md_ctx_st* m_pContext;
		bool m_bFailed = false;
	};

	// MD5 (RFC 1321): the digests of the anticheat files.
	class CMD5Hash : public CMessageDigest
	{
	public:
		static constexpr size_t kDigestSize = 16;
		using Digest = std::array<uint8_t, kDigestSize>;

		CMD5Hash();
		bool Finish(Digest& digest) { return CMessageDigest::Finish(digest.data()); }
	};

	// SHA-256 (FIPS 180-4): the hashed names of client files.
	class CSHA256 : public CMessageDigest
	{
	public:
		static constexpr size_t kDigestSize = 32;
		using Digest = std::array<uint8_t, kDigestSize>;

		CSHA256();
		bool Finish(Digest& digest) { return CMessageDigest::Finish(digest.data()); }
	};

	// Bytes as hexadecimal digits, two per byte.
	std::string HexDigits(const uint8_t* data, size_t size, bool upperCase);

	// The name a client file is published under: the SHA-256 of the lower-cased path as
	// 64 upper-case hexadecimal digits (empty if the digest could not be computed).
	std::string HashedFileName(const char* path);
}
