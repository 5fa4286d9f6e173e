#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ChunkInput.h"
#include "Engine/BinaryStream.h"
#include "Engine/Chunk.h"
#include "Engine/RecordStream.h"

namespace Vantor3D
{
	namespace
	{
		constexpr char kMagic[3] = {'H', 'B', 'F'};
		constexpr uint8_t kStorageCompressed = 'Z';
		constexpr uint8_t kStorageStored = 0xFF;
		constexpr uint32_t kFirstVersion = 6;
		constexpr uint32_t kLastVersion = 8;
		// From this version on a reserved word follows the version.
		constexpr uint32_t kVersionWithReservedWord = 8;
		// A compressed file inflates to at most this many bytes; zlib's ratio of about 1000:1
		// would otherwise let a small file demand gigabytes.
		constexpr uint32_t kMaximumInflatedSize = 64 * 1024 * 1024;
		// Compressed bytes are fed to zlib in pieces this large.
		constexpr size_t kInflateInputPiece = 64 * 1024;
		// The inflate buffer starts this large and doubles as output actually arrives, so a
		// declared size the data cannot back is never allocated up front.
		constexpr size_t kInflateFirstOutput = 64 * 1024;

		struct tFileHeader
		{
			uint8_t storage = 0;
			uint32_t version = 0;
		};

		// Reads and checks the 8 header bytes: magic, storage and a version this engine reads.
		bool ReadHeader(Stream* pStream, tFileHeader& header)
		{
			uint8_t bytes[8];
			if (!CRecordReader(pStream).Bytes(bytes, sizeof(bytes)) || memcmp(bytes, kMagic, sizeof(kMagic)) != 0)
				return false;
			header.storage = bytes[3];
			header.version = static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8 |
				static_cast<uint32_t>(bytes[6]) << 16 | static_cast<uint32_t>(bytes[7]) << 24;
			return (header.storage == kStorageCompressed || header.storage == kStorageStored) &&
				header.version >= kFirstVersion && header.version <= kLastVersion;
		}

		// Ends a zlib inflate stream however its use ends.
		class CInflateStream
		{
		public:
			CInflateStream() { m_bOpen = inflateInit(&m_Stream) == Z_OK; }
			~CInflateStream()
			{
				if (m_bOpen)
					inflateEnd(&m_Stream);
			}
			CInflateStream(const CInflateStream&) = delete;
			CInflateStream& operator=(const CInflateStream&) = delete;

			bool IsOpen() const { return m_bOpen; }
			z_stream* operator->() { return &m_Stream; }
			z_stream* Get() { return &m_Stream; }

		private:
			z_stream m_Stream{};
			bool m_bOpen;
		};

		// Inflates exactly compressedSize bytes of the stream (a zlib stream) into out, which must
		// come to exactly uncompressedSize bytes.
		bool Inflate(Stream* pSource, uint32_t compressedSize, uint32_t uncompressedSize, std::vector<uint8_t>& out)
		{
			if (uncompressedSize > kMaximumInflatedSize)
				return false;
			CInflateStream zlib;
			if (!zlib.IsOpen())
				return false;
			CRecordReader reader(pSource);
			std::vector<uint8_t> input(std::min<size_t>(compressedSize, kInflateInputPiece));
			uint32_t compressedLeft = compressedSize;
			// One byte beyond the declared size catches data that inflates to more.
			size_t outputLimit = static_cast<size_t>(uncompressedSize) + 1;
			out.clear();
			int status = Z_OK;
			while (status != Z_STREAM_END)
			{
				if (zlib->avail_in == 0)
				{
					if (compressedLeft == 0)
						return false;
					size_t count = std::min<size_t>(compressedLeft, input.size());
					if (!reader.Bytes(input.data(), count))
						return false;
					compressedLeft -= static_cast<uint32_t>(count);
					zlib->next_in = input.data();
					zlib->avail_in = static_cast<uInt>(count);
				}
				if (zlib->total_out == out.size())
				{
					if (out.size() == outputLimit)
						return false;
					out.resize(std::min(outputLimit, std::max(out.size() * 2, kInflateFirstOutput)));
				}
				zlib->next_out = out.data() + zlib->total_out;
				zlib->avail_out = static_cast<uInt>(out.size() - zlib->total_out);
				status = inflate(zlib.Get(), Z_NO_FLUSH);
				if (status != Z_OK && status != Z_STREAM_END)
					return false;
			}
			if (zlib->total_out != uncompressedSize)
				return false;
			out.resize(uncompressedSize);
			return true;
		}
	}

	bool CRootChunk::IsChunkFile(Stream* pStream)
	{
		long position = pStream->Tell();
		tFileHeader header;
		bool result = ReadHeader(pStream, header);
		pStream->Seek(position, SEEK_ORIGIN_SET);
		return result;
	}

	std::unique_ptr<CRootChunk> CRootChunk::Load(Stream* pStream)
	{
		tFileHeader header;
		if (!ReadHeader(pStream, header))
			return nullptr;
		CChunkInput fileInput(pStream, header.version);
		if (header.version >= kVersionWithReservedWord && !fileInput.Skip(4))
			return nullptr;

		Strong<Stream> pBody = pStream;
		std::vector<uint8_t> inflated;
		if (header.storage == kStorageCompressed)
		{
			uint32_t uncompressedSize;
			uint32_t compressedSize;
			uint32_t reserved;
			if (!fileInput.ReadUInt32(uncompressedSize) || !fileInput.ReadUInt32(compressedSize) ||
				!fileInput.ReadUInt32(reserved) || !Inflate(pStream, compressedSize, uncompressedSize, inflated))
				return nullptr;
			pBody = Strong<Stream>::Adopt(new CMemoryStream(inflated.data(), inflated.size()));
		}

		CChunkInput input(pBody, header.version);
		// The root's own type id is not used: the root is always a root chunk.
		uint32_t rootType;
		if (!input.ReadUInt32(rootType))
			return nullptr;
		auto pRoot = std::make_unique<CRootChunk>();
		pRoot->m_uiVersion = header.version;
		if (!pRoot->Read(input, 0))
			return nullptr;
		return pRoot;
	}
}
